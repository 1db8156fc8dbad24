/*
 * Shows the templates of one category as a strip of pictures beside a large preview, with a second
 * strip of text templates to mix into the previewed design. A category is read and its previews
 * decoded on a worker; the result returns to the main thread as a Loaded value, and applyLoaded
 * drops it when its generation is no longer the current one. A selection in the strip comes back
 * through the delegate method, which remembers the index per category, informs the Templates panel
 * and then fills the preview. Deleting and restoring go through the same reload, with an undo step
 * registered for each. The view also shows download progress and turns dropped pictures into
 * backgrounds and dragged templates into files.
 */
#include "browsers/QBTemplateView.h"

#include "browsers/QBPasteboardPicture.h"
#include "browsers/QBPreviewView.h"
#include "browsers/WFDotMacController.h"
#include "browsers/QBTemplateFunctionView.h"
#include "browsers/QBTemplateShellHooks.h"
#include "canvas/QBTextTemplatesInterface.h"
#include "common/QBLocalizedString.h"
#include "controls/QBFunctionRegistry.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/MainThread.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Parallel.h"
#include "model/services/WFImportControllerInterface.h"
#include "kit/foundation/Paths.h"
#include "kit/ui/Alert.h"
#include "kit/ui/Application.h"
#include "kit/ui/Event.h"
#include "kit/ui/PopUpButton.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/ViewHost.h"
#include "browsers/QBElementsFocusView.h"
#include "browsers/QBTemplateElementsScrollView.h"
#include "kit/ui/Window.h"
#include "kit/graphics/ImageRep.h"
#include "kit/ui/DragDrop.h"
#include "kit/ui/Pasteboard.h"
#include "model/QBDesignTemplate.h"
#include "model/QBImageItem.h"
#include "model/QBLabelSpec.h"
#include "model/QBNSImageRepExtensions.h"
#include "model/QBTemplateCategory.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>

namespace {

// Holds the view set by setTemplateViewForTesting. The pointer owns nothing, so the destructor
// clears it when it names the view being destroyed.
QBTemplateView*& testView()
{
    static QBTemplateView* v = nullptr;
    return v;
}

constexpr char kKBytesKey[] = "KBytes";
constexpr char kDeleteTitleKey[] = "DeleteTemplateTitle";
constexpr char kDoDeleteKey[] = "DoDelete";
constexpr char kTemplateKey[] = "Template";
constexpr char kMenuClearKey[] = "MenuClear";
constexpr char kUntitledKey[] = "Untitled";
constexpr char kCancelKey[] = "Cancel";
constexpr int kNameLimit = 255; // bytes of UTF-8
// One strip cell is the picture plus two points. The constructor adds the small scroller's width
// to this for the fixed width of both strips.
constexpr float kStripCell = QBTemplateView::kStripImageSize + 2;

kit::ScrollView* makeStripScrollView()
{
    auto* scroll = new kit::ScrollView(kit::Rect(0, 0, 100, 100));
    scroll->setHasHorizontalScroller(false);
    scroll->setHasVerticalScroller(true);
    scroll->setVerticalLineScroll(130);
    scroll->setAutoresizingMask(kit::ViewWidthSizable | kit::ViewHeightSizable);
    return scroll;
}

// Trims to at most `bytes` of UTF-8 without splitting a character.
QString cutToBytes(const QString& text, int bytes)
{
    // Chops whole characters from the end until the UTF-8 form fits. With "aé" and a limit of 2,
    // the three bytes are too many, so "é" goes and "a" remains. A character outside the basic
    // plane takes two QChars, and both must go together or half a surrogate pair would be left. A
    // limit of zero or less gives an empty string.
    QString out = text;
    while (!out.isEmpty() && out.toUtf8().size() > bytes)
        out.chop(out.size() >= 2 && out.at(out.size() - 1).isLowSurrogate() ? 2 : 1);
    return out;
}

// An empty title counts as blank too. Only space, tab, line feed and carriage return are skipped,
// so a title made of other white space is kept as it is.
bool isBlank(const QString& text)
{
    for (QChar c : text)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            return false;
    return true;
}

} // namespace

// What one load hands from its worker to the main thread. The worker fills it completely before
// the hand-over and applyLoaded only reads it, so it needs no lock.
struct QBTemplateView::Loaded {
    quint64 generation = 0;
    std::shared_ptr<QBTemplateCategory> category;
    std::vector<std::shared_ptr<QBDesignTemplate>> templates;
    // The index to select when no usable one is remembered; -1 means the list holds no template
    // that is already here.
    int defaultIndex = -1;
};

QBTemplateView::QBTemplateView(QWidget* parent) : QWidget(parent), alive_(std::make_shared<bool>(true))
{
    kit::setWidgetTag(this, kQBTemplateViewTag);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);

    verticalSelectView_ = new QBVerticalSelectView(kit::Rect());
    verticalSelectView_->setImageSize(kit::Size(kStripImageSize, kStripImageSize));
    verticalSelectView_->setNumberOfColumns(1);
    // Only the left strip lets its pictures be dragged out. The right strip has the same delegate,
    // which is why verticalSelectViewDidSelect has to look at its sender.
    verticalSelectView_->setAllowsDraggingFrom(true);
    verticalSelectView_->setDelegate(this);
    scrollView_ = makeStripScrollView();
    scrollView_->setDocumentView(verticalSelectView_);
    stripHost_ = new kit::ViewHost(scrollView_, this);
    stripHost_->setRootFollowsSize(true);
    const int stripWidth = int(kStripCell + kit::Scroller::scrollerWidth(kit::ControlSize::Small)) + 2;
    stripHost_->setFixedWidth(stripWidth);
    layout->addWidget(stripHost_);

    previewView_ = new QBPreviewView(kit::Rect(0, 0, 300, 300));
    previewView_->setAutoresizingMask(kit::ViewWidthSizable | kit::ViewHeightSizable);
    // A picture dropped on the preview goes to insertFromPasteboard, whose result tells whether it
    // was placed.
    previewView_->setDropHandler([this](const std::shared_ptr<kit::Pasteboard>& pb) { return insertFromPasteboard(pb); });
    previewHost_ = new kit::ViewHost(previewView_, this);
    previewHost_->setRootFollowsSize(true);
    layout->addWidget(previewHost_, 1);

    rightSelectView_ = new QBVerticalSelectView(kit::Rect());
    rightSelectView_->setImageSize(kit::Size(kStripImageSize, kStripImageSize));
    rightSelectView_->setNumberOfColumns(1);
    rightSelectView_->setDelegate(this);
    rightScrollView_ = makeStripScrollView();
    rightScrollView_->setDocumentView(rightSelectView_);
    rightHost_ = new kit::ViewHost(rightScrollView_, this);
    rightHost_->setRootFollowsSize(true);
    rightHost_->setFixedWidth(stripWidth);
    layout->addWidget(rightHost_);

    // The download bar and its Cancel button, shown over the preview only
    // while a download runs.
    progressIndicator_ = new QProgressBar(previewHost_);
    progressIndicator_->setRange(0, 1000);
    progressIndicator_->setTextVisible(false);
    progressIndicator_->setFixedSize(200, 16);
    progressIndicator_->hide();
    cancelButton_ = new QPushButton(QBLocalizedString(QLatin1String(kCancelKey)), previewHost_);
    cancelButton_->adjustSize();
    cancelButton_->hide();
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancel(); });

    // validateUserInterfaceItem compares these same action names, so a name changed here must
    // change there too.
    registerAction(QStringLiteral("delete:"), &QBTemplateView::delete_);
    registerAction(QStringLiteral("exportAny:"), &QBTemplateView::exportAny);
    kit::NotificationCenter::defaultCenter().addObserver(
        this, [this](const kit::Notification&) { stopWorkers(); },
        QString::fromLatin1(kit::ApplicationWillTerminateNotification));
}

QBTemplateView::~QBTemplateView()
{
    *alive_ = false;
    // The observers capture this view, so they are removed before anything else is taken apart.
    kit::NotificationCenter::defaultCenter().removeObserver(this);
    // The workers read generation_ through a plain pointer to this view. They must have ended
    // before the members are destroyed.
    stopWorkers();
    verticalSelectView_->setDelegate(nullptr);
    rightSelectView_->setDelegate(nullptr);
    if (testView() == this)
        testView() = nullptr;
}

void QBTemplateView::registerEditor()
{
    QBFunctionRegistry::registerEditor(kQBTemplatesFunction, [] { return new QBTemplateView; });
}

QBTemplateView* QBTemplateView::templateView()
{
    if (testView())
        return testView();
    return QBShellServices::mainWindowObjectWithTag<QBTemplateView>(kQBTemplateViewTag);
}

void QBTemplateView::setTemplateViewForTesting(QBTemplateView* view)
{
    testView() = view;
}

QBTemplateFunctionView* QBTemplateView::functionView() const
{
    return QBTemplateFunctionView::functionView();
}

// Never returns null: a view outside a kit window falls back to its own manager. Deletions made
// before and after a move into such a window may therefore be recorded by different managers.
kit::UndoManager* QBTemplateView::undoManager()
{
    // The window's, so that Edit > Undo reaches a deleted template.
    if (kit::Window* window = kit::Window::forWidget(this))
        if (kit::UndoManager* manager = window->undoManager())
            return manager;
    return &ownUndoManager_;
}

// ---- appearing

void QBTemplateView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Spontaneous show events come from the window system, such as when a minimized window is
    // restored. The reload and the change of focus below belong only to shows made by the
    // application.
    if (e->spontaneous())
        return;
    // The pop-up may have moved on while this view was hidden, so the panel's category is taken
    // over here. An unchanged category is not loaded again.
    if (QBTemplateFunctionView* panel = functionView())
        if (auto current = panel->currentCategory(); current && current != category_)
            setCategoryThreaded(current);
    previewView_->setMixin(nullptr);
    loadTextData();
    setFocusToVerticalSelectView();
    kit::NotificationCenter::defaultCenter().addObserver(
        this, [this](const kit::Notification& n) { setTracksNotification(n); }, QLatin1String(kImportTracksNotification));
}

void QBTemplateView::hideEvent(QHideEvent* e)
{
    kit::NotificationCenter::defaultCenter().removeObserver(this, QLatin1String(kImportTracksNotification));
    QWidget::hideEvent(e);
}

void QBTemplateView::setTracksNotification(const kit::Notification& notification)
{
    // The object is the track list just imported, which the import
    // controller already holds as its draft; it is only compared.
    WFImportControllerInterface* import = WFImportControllerInterface::importController();
    const std::shared_ptr<WFTracks> tracks = import ? import->draftTracks() : nullptr;
    if (!tracks || notification.object != static_cast<const void*>(tracks.get()))
        return;
    // Both the preview's cached drawing and the element thumbnails may still show the earlier
    // tracks. They are dropped before the redraw, or the old pictures would be used again.
    previewView_->removeDisplayCache();
    if (std::shared_ptr<QBDesignDocument> design = previewView_->document())
        design->markAllElementThumbnailsInvalid();
    if (elementsFocusView_ && viewType_ != 0)
        elementsFocusView_->refreshDocHasChanged();
    else
        previewView_->setNeedsDisplay(true);
}

void QBTemplateView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    layoutDownload();
}

void QBTemplateView::setFocusToVerticalSelectView()
{
    if (kit::Window* window = kit::Window::forWidget(this))
        window->makeFirstResponder(verticalSelectView_);
}

// ---- categories

int QBTemplateView::selectedIndexForCategory(const std::shared_ptr<QBTemplateCategory>& category) const
{
    // Returns -1 both for no category and for one in which nothing has been selected yet. The key
    // is the localized name and not the object, so the memory outlasts a category object that is
    // replaced by one of the same name.
    if (!category)
        return -1;
    return selectedIndices_.value(category->localizedName(), -1);
}

void QBTemplateView::setSelectedIndex(int index, const std::shared_ptr<QBTemplateCategory>& category)
{
    if (category)
        selectedIndices_.insert(category->localizedName(), index);
}

void QBTemplateView::setCategoryThreaded(const std::shared_ptr<QBTemplateCategory>& category)
{
    // Undo steps hold the template and category they were made for, so a real change of category
    // discards them. Setting the same category again keeps them and only reloads.
    if (category != category_) {
        category_ = category;
        if (kit::UndoManager* manager = undoManager())
            manager->removeAllActions();
    }
    reloadData();
}

void QBTemplateView::reloadData()
{
    if (!category_) {
        // Raising the generation makes a load still on its way useless, so it cannot fill the
        // strip again after it has been emptied here.
        ++generation_;
        loading_ = false;
        templates_.clear();
        verticalSelectView_->removeAllImages();
        displaySelectedTemplate(false);
        return;
    }
    startLoad(category_);
}

void QBTemplateView::startLoad(const std::shared_ptr<QBTemplateCategory>& category)
{
    // Each load takes the next number. If load 5 is still decoding when load 6 starts, generation_
    // is 6 and the result of 5 is discarded, either in the worker or in applyLoaded, whichever
    // order they finish in.
    const quint64 generation = ++generation_;
    if (stopped_->load()) {
        loading_ = false;
        return;
    }
    loading_ = true;
    // The block on the main thread may run after the view has gone, because waiting for the
    // workers does not cover it. It therefore checks this flag before it touches the view.
    std::weak_ptr<bool> alive = alive_;
    std::shared_ptr<std::atomic<bool>> stopped = stopped_;
    // The view waits for its workers before it goes, so `self` outlives them.
    QBTemplateView* self = this;
    workers_.start([self, alive, stopped, generation, category] {
        // Reading the list may load the folder under the category's lock and
        // start a server update; the previews are decoded here, in locals,
        // unless a later load or quitting made them useless.
        auto loaded = std::make_shared<Loaded>();
        loaded->generation = generation;
        loaded->category = category;
        loaded->templates = templatesWithPreviews(category, stopped.get());
        // Checked once more after the slow part, so that a superseded result is not even handed
        // over.
        if (stopped->load() || self->generation_.load() != generation)
            return;
        loaded->defaultIndex = defaultIndex(loaded->templates);
        kit::performOnMainThread([self, alive, loaded] {
            if (auto a = alive.lock(); a && *a)
                self->applyLoaded(*loaded);
        }, false);
    });
}

// Runs at application termination and from the destructor. The flag makes decoding skip the
// remaining previews, the raised generation rejects results already queued, and startLoad begins
// nothing new while the flag is set. Returns false when workers are still running after the given
// time.
bool QBTemplateView::stopWorkers(int timeoutMs)
{
    *stopped_ = true;
    ++generation_;
    loading_ = false;
    if (workers_.waitForAll(timeoutMs))
        return true;
    kit::log(QStringLiteral("Template category loads did not end in time"));
    return false;
}

std::vector<std::shared_ptr<QBDesignTemplate>> QBTemplateView::templatesWithPreviews(
    const std::shared_ptr<QBTemplateCategory>& category, const std::atomic<bool>* stop)
{
    std::vector<std::shared_ptr<QBDesignTemplate>> templates = category->templates();
    // The previews are independent pictures: decoded over the cores.
    kit::forEachIndexInParallel(templates.size(), [&templates, stop](std::size_t i) {
        // The picture is decoded for its effect on the template, so the result is dropped. After a
        // stop the remaining templates are skipped but stay in the list, so the caller has to
        // check the flag before using it. A null `stop` decodes everything.
        if (templates[i] && !(stop && stop->load()))
            (void)templates[i]->previewImage();
    });
    return templates;
}

int QBTemplateView::defaultIndex(const std::vector<std::shared_ptr<QBDesignTemplate>>& templates)
{
    // Searches from the end for a template that is not a network proxy. With two local templates
    // followed by a proxy the result is 1; a list of proxies alone gives -1, so a default
    // selection does not start a download by itself.
    for (int i = int(templates.size()) - 1; i >= 0; --i)
        if (templates[size_t(i)] && !templates[size_t(i)]->proxyIsNetworkProxy())
            return i;
    return -1;
}

QImage QBTemplateView::imageForTemplate(const std::shared_ptr<QBDesignTemplate>& designTemplate)
{
    return designTemplate ? designTemplate->previewImageForDisplay() : QImage();
}

void QBTemplateView::applyLoaded(const Loaded& loaded)
{
    if (loaded.generation != generation_.load() || loaded.category != category_ || stopped_->load())
        return; // a later load is on its way
    loading_ = false;
    templates_ = loaded.templates;
    // Strip item i must stay template i. An empty entry therefore still adds a null picture
    // instead of being left out.
    std::vector<QImage> images;
    images.reserve(templates_.size());
    for (const auto& t : templates_)
        images.push_back(imageForTemplate(t));
    int index = selectedIndexForCategory(category_);
    // The list may have become shorter since the index was remembered. A remembered 5 in a list of
    // three templates falls back to the default index.
    if (index < 0 || index >= int(templates_.size()))
        index = loaded.defaultIndex;
    if (pendingSelect_) {
        // A template opened by name: that one, or none at all, never the
        // one that happens to have the same place.
        if (pendingSelect_->category == category_)
            index = indexOfTemplateNamed(pendingSelect_->name);
        // The request is dropped even when it was made for another category. Kept, it could change
        // the selection in a much later load.
        pendingSelect_.reset();
    }
    // Tells verticalSelectViewDidSelect that a selection reported meanwhile comes from the new
    // list and not from the user. Undo steps then survive, and an unchanged index is still
    // displayed because it may now stand for another template.
    applying_ = true;
    applyIndex_ = index;
    // A list can arrive while a download has the strip disabled. The strip is enabled just long
    // enough to take the pictures, then returned to its earlier state.
    const bool wasDisabled = verticalSelectView_->isDisabled();
    verticalSelectView_->enable();
    verticalSelectView_->setImages(images, index);
    if (wasDisabled)
        verticalSelectView_->disable();
    applying_ = false;
    verticalSelectView_->scrollToSelection();
    verticalSelectView_->setNeedsDisplay(true);
}

// A category that is not on display needs nothing here, since setCategoryThreaded loads it when it
// is shown.
void QBTemplateView::reloadDataForCategory(const std::shared_ptr<QBTemplateCategory>& category)
{
    if (category && category == category_)
        reloadData();
}

void QBTemplateView::reloadDataSelectLast()
{
    pendingSelect_.reset();
    // With the remembered index gone and no name pending, applyLoaded selects the default: the
    // last template that is not a network proxy.
    if (category_)
        selectedIndices_.remove(category_->localizedName());
    reloadData();
    setFocusToVerticalSelectView();
}

void QBTemplateView::reloadImageDataForCategory(const std::shared_ptr<QBTemplateCategory>& category, int index)
{
    // The index counts in the list shown now, so a request for another category or a place outside
    // that list is ignored. Only one picture is exchanged; the selection and the rest of the strip
    // stay.
    if (!category || category != category_ || index < 0 || index >= int(templates_.size()))
        return;
    verticalSelectView_->replaceImage(imageForTemplate(templates_[size_t(index)]), index);
}

int QBTemplateView::indexOfTemplateNamed(const QString& templateName) const
{
    // Compares the file name without folder or extension, not the title shown in the panel. The
    // first match wins, and -1 means there is none.
    for (size_t i = 0; i < templates_.size(); ++i)
        if (templates_[i] && QFileInfo(templates_[i]->pathWithoutExtension()).fileName() == templateName)
            return int(i);
    return -1;
}

void QBTemplateView::select(const QString& templateName)
{
    // While a load is on its way the shown list is another category's (or
    // an older one): the name is looked up when the load lands.
    if (loading_) {
        // The category is kept with the name so that a load for a different category does not
        // apply it. A second call before the load lands replaces the first.
        pendingSelect_ = PendingSelect{category_, templateName};
        return;
    }
    pendingSelect_.reset();
    selectTemplateIndex(indexOfTemplateNamed(templateName));
}

void QBTemplateView::selectTemplateIndex(int index)
{
    // Only the strip is told here. The index is remembered in verticalSelectViewDidSelect, so
    // storing it here first would make that method take the selection for an unchanged one and
    // show nothing.
    if (index == selectedIndexForCategory(category_))
        return;
    verticalSelectView_->select(index);
    setFocusToVerticalSelectView();
    verticalSelectView_->setNeedsDisplay(true);
}

std::shared_ptr<QBDesignTemplate> QBTemplateView::selectedTemplate() const
{
    const int index = selectedIndexForCategory(category_);
    // The remembered index may be older than the list, for instance while a load is running, so it
    // is checked against the current size.
    if (index < 0 || index >= int(templates_.size()))
        return nullptr;
    return templates_[size_t(index)];
}

void QBTemplateView::displaySelectedTemplate(bool reloadImage)
{
    const int index = selectedIndexForCategory(category_);
    if (!category_ || index < 0 || index >= int(templates_.size())) {
        previewedBasis_.reset();
        setSubViewDocument(nullptr);
        return;
    }
    const std::shared_ptr<QBDesignTemplate> designTemplate = templates_[size_t(index)];
    QBTemplateFunctionView* panel = functionView();
    if (designTemplate->proxyIsNetworkProxy()) {
        if (panel)
            panel->disableNew();
        verticalSelectView_->setNeedsDisplay(true);
        // Forgetting the previewed template makes the comparison further down fail once the real
        // file has arrived, so that its design is then instantiated. The end of the download leads
        // back here through endDownload.
        previewedBasis_.reset();
        setSubViewDocument(nullptr);
        WFCategoryUpdaterInterface::loadTemplate(designTemplate->pathWithoutExtension(), category_);
        return;
    }
    if (panel)
        panel->enableNew();
    // Displaying the same template again keeps the design already in the preview, with any
    // background picture or text mixed into it. Another template, or one forgotten through
    // previewedBasis_, gets a fresh design.
    if (designTemplate != previewedBasis_.lock()) {
        previewedBasis_ = designTemplate;
        if (category_->categoryType() == kQBDotMacTemplatesCategory)
            if (WFDotMacController* dotMac = WFDotMacController::dotMacController())
                dotMac->getDocumentForTemplate(designTemplate);
        setSubViewDocument(designTemplate->instantiateDesign());
    }
    if (reloadImage)
        reloadImageDataForCategory(category_, index);
}

void QBTemplateView::setSubViewDocument(const std::shared_ptr<QBDesignDocument>& document)
{
    previewView_->setPreviewDocument(document);
    // The elements view receives the document only while it is in use; setViewType passes it on
    // when switching over.
    if (elementsFocusView_ && viewType_ != 0)
        elementsFocusView_->setDocument(document);
}

std::shared_ptr<QBDesignDocument> QBTemplateView::instantiatedDesign() const
{
    return previewView_->document();
}

std::shared_ptr<QBDesignDocument> QBTemplateView::giveOverInstantiatedDesign()
{
    // The design leaves the preview before others receive it, so the two do not share one
    // document. Forgetting the basis makes the next display of this template instantiate a new
    // design. An empty preview gives null, and nothing is added.
    previewedBasis_.reset();
    std::shared_ptr<QBDesignDocument> design = previewView_->document();
    setSubViewDocument(nullptr);
    if (!design)
        return nullptr;
    // The call returns a copy, which this reference keeps alive to the end of the method. Both
    // hooks thus come from one installed set, and either may be empty before the shell has
    // installed them.
    const QBTemplateShellHooks::Hooks& hooks = QBTemplateShellHooks::hooks();
    if (hooks.addDocument)
        hooks.addDocument(design, QString(), true, true);
    if (hooks.addToDocumentController)
        hooks.addToDocumentController(design);
    // With no file name and a change recorded, the new design counts as an unsaved document.
    design->setFileName(QString());
    design->updateChangeCount(kit::Document::ChangeDone);
    return design;
}

void QBTemplateView::setViewType(int viewType)
{
    // Stored first because setSubViewDocument and setTracksNotification read it to decide which
    // view to update. Zero is the whole preview; any other value is the elements view, built on
    // first use and kept afterwards.
    viewType_ = viewType;
    if (viewType != 0) {
        if (!elementsFocusView_) {
            const QSize area = previewHost_->size();
            // The host may have no size before its first layout, so each side is at least 1.
            const kit::Rect frame(0, 0, float(std::max(area.width(), 1)), float(std::max(area.height(), 1)));
            elementsScrollView_ = new QBTemplateElementsScrollView(frame);
            const kit::Size content = kit::ScrollView::contentSizeForFrameSize(frame.size, false, true, kit::BorderType::NoBorder);
            elementsFocusView_ = QBElementsFocusView::elementsFocusViewWithFrame(kit::Rect(kit::ZeroPoint, content)).release();
            elementsScrollView_->setDocumentView(elementsFocusView_);
            elementsHost_ = new kit::ViewHost(elementsScrollView_, this);
            elementsHost_->setRootFollowsSize(true);
            // Placed directly after the preview, so the elements view takes its position between
            // the two strips when the preview is hidden.
            if (auto* box = qobject_cast<QBoxLayout*>(layout()))
                box->insertWidget(box->indexOf(previewHost_) + 1, elementsHost_, 1);
        }
        previewHost_->hide();
        elementsHost_->show();
        elementsFocusView_->setDocument(previewView_->document());
        if (kit::Window* w = elementsFocusView_->window())
            w->makeFirstResponder(elementsFocusView_);
        return;
    }
    if (elementsHost_)
        elementsHost_->hide();
    previewHost_->show();
    // The current element may have changed while the elements view was in front, so the preview is
    // set to the document's own.
    if (previewView_->document())
        previewView_->setViewElement(previewView_->document()->currentDesignElement());
}

// ---- the strips

void QBTemplateView::verticalSelectViewDidSelect(QBVerticalSelectView* sender, int index)
{
    if (sender == rightSelectView_) {
        QBTextTemplatesInterface* texts = QBTextTemplatesInterface::textTemplates();
        std::shared_ptr<QBDesignDocument> textTemplate;
        if (texts && index >= 0 && index < texts->count())
            textTemplate = texts->design(index);
        previewView_->setMixin(textTemplate);
        // Without a text template the design is made anew from its basis, so text mixed in earlier
        // does not stay behind. The call that follows finds the same basis and does not
        // instantiate it again.
        if (!textTemplate)
            if (auto basis = previewedBasis_.lock())
                setSubViewDocument(basis->instantiateDesign());
        displaySelectedTemplate(false);
        return;
    }
    if (sender != verticalSelectView_)
        return;
    kit::UndoManager* manager = undoManager();
    // A selection by the user ends the chance to undo a deletion. Selections caused by undo, redo
    // or a landing list must not, or the step that doDelete has just registered would be lost when
    // its reload arrives.
    if (manager && !manager->isUndoing() && !manager->isRedoing() && !applying_)
        manager->removeAllActions();
    if (index == selectedIndexForCategory(category_) && !applying_)
        return;
    if (applying_ && index != applyIndex_)
        applyIndex_ = index;
    // Must come before displaySelectedTemplate, which reads the remembered index to find what to
    // show.
    setSelectedIndex(index, category_);
    if (QBTemplateFunctionView* panel = functionView())
        panel->selectTemplateIndex(index);
    displaySelectedTemplate(false);
}

void QBTemplateView::verticalSelectViewDidOpen(QBVerticalSelectView* sender, int index)
{
    if (sender != verticalSelectView_)
        return;
    if (QBTemplateFunctionView* panel = functionView())
        panel->designFromTemplate();
}

// Item i of the right strip is text template i, the number verticalSelectViewDidSelect passes to
// the interface. Without that interface the strip is emptied.
void QBTemplateView::loadTextData()
{
    std::vector<QImage> images;
    if (QBTextTemplatesInterface* texts = QBTextTemplatesInterface::textTemplates())
        for (int i = 0; i < texts->count(); ++i)
            images.push_back(texts->previewImageForDisplay(i));
    rightSelectView_->setImages(images, -2); // nothing selected, nothing reported
    rightSelectView_->setNeedsDisplay(true);
}

// ---- the download display

void QBTemplateView::layoutDownload()
{
    const QSize area = previewHost_->size();
    // Centres the bar and puts the button 20 below it. In a preview of 500 by 400 the bar of 200
    // by 16 lands at 150, 192, and the button's top is at 228.
    const int x = (area.width() - progressIndicator_->width()) / 2;
    const int y = (area.height() - progressIndicator_->height()) / 2;
    progressIndicator_->move(x, y);
    cancelButton_->move(x + (progressIndicator_->width() - cancelButton_->width()) / 2,
                        y + progressIndicator_->height() + 20);
}

void QBTemplateView::startDownload()
{
    QBTemplateFunctionView* panel = functionView();
    // The pop-up and the strip stay locked until endDownload, so the selection the download
    // belongs to cannot be changed there meanwhile.
    if (panel && panel->categories())
        panel->categories()->setEnabled(false);
    cancelPressed_ = false;
    endedByCancel_ = false;
    downloading_ = true;
    verticalSelectView_->disable();
    progressIndicator_->setValue(0);
    layoutDownload();
    progressIndicator_->show();
    cancelButton_->show();
}

bool QBTemplateView::downloadProgressUpdate(double fraction)
{
    // A fraction of 0.4256 becomes 425 of 1000, and values outside 0 to 1 are clamped. After 500,
    // a report of 0.3 leaves the bar at 500. The return value is how the downloading code learns
    // that Cancel was pressed.
    const int value = int(std::clamp(fraction, 0.0, 1.0) * progressIndicator_->maximum());
    if (value > progressIndicator_->value())
        progressIndicator_->setValue(value); // only ever forward
    return cancelPressed_;
}

void QBTemplateView::cancel()
{
    // The first press only sets the flag, which the next progress report returns. If no report
    // comes, a second press takes the display down at once, and the later end of that download is
    // then ignored, even a successful one.
    if (!cancelPressed_) {
        cancelPressed_ = true;
        return;
    }
    endDownload(false);
    endedByCancel_ = true;
}

// A running display is taken down before the template is shown. On success the strip's picture is
// reloaded as well, because it was made while the template was still a proxy.
void QBTemplateView::endDownload(bool success)
{
    if (downloading_) {
        downloading_ = false;
        progressIndicator_->hide();
        cancelButton_->hide();
        verticalSelectView_->enable();
        QBTemplateFunctionView* panel = functionView();
        if (panel && panel->categories())
            panel->categories()->setEnabled(true);
    } else if (endedByCancel_) {
        // The display was ended by a second Cancel; this is the download's
        // own end, which shows nothing more.
        endedByCancel_ = false;
        return;
    }
    // A peer's template is fetched without the bar, so its end comes with
    // no display running: it is shown all the same.
    if (success)
        displaySelectedTemplate(true);
}

bool QBTemplateView::isDownloadShown() const
{
    // isHidden looks only at the bar's own state, so the answer stays true when a parent is
    // hidden, for example while the elements view is in front.
    return downloading_ && !progressIndicator_->isHidden();
}

double QBTemplateView::downloadProgress() const
{
    return double(progressIndicator_->value()) / progressIndicator_->maximum();
}

// ---- deleting

bool QBTemplateView::canDelete() const
{
    // The menu item, the Delete keys and delete_ itself all ask here, so a new restriction belongs
    // in this one place.
    return selectedIndexForCategory(category_) != -1 && category_ && category_->categoryNo() != 1
        && category_->categoryType() != kQBDotMacTemplatesCategory && selectedTemplate();
}

bool QBTemplateView::validateUserInterfaceItem(kit::ValidatedItem& item)
{
    if (item.action() == QLatin1String("delete:"))
        return canDelete();
    if (item.action() == QLatin1String("exportAny:"))
        return selectedIndexForCategory(category_) != -1 && selectedTemplate();
    return true;
}

void QBTemplateView::keyDown(const kit::Event& e)
{
    const QString chars = e.charactersIgnoringModifiers();
    if (!chars.isEmpty() && (chars.at(0).unicode() == kForwardDeleteKey || chars.at(0).unicode() == kDeleteKey)
        && canDelete()) {
        delete_({});
        return;
    }
    kit::Responder::keyDown(e);
}

void QBTemplateView::delete_(const kit::Sender&)
{
    if (!canDelete())
        return;
    // Template and category are fixed now, since the selection may change while the sheet is open.
    const std::shared_ptr<QBDesignTemplate> designTemplate = selectedTemplate();
    const std::shared_ptr<QBTemplateCategory> category = category_;
    std::weak_ptr<bool> alive = alive_;
    const QString message = QBLocalizedString(QLatin1String(kDoDeleteKey))
                                .replace(QLatin1String("%@"), QBLocalizedString(QLatin1String(kTemplateKey)));
    const auto done = [this, alive, designTemplate, category](int code) {
        if (auto a = alive.lock(); !a || !*a)
            return;
        if (code != kit::NSAlertDefaultReturn)
            return;
        // Cleared before doDelete registers its own step, so that only this latest deletion can be
        // undone. A repeated deletion calls doDelete directly and skips this.
        if (kit::UndoManager* manager = undoManager())
            manager->removeAllActions();
        doDelete(designTemplate, category);
    };
    kit::beginAlertSheet(QBLocalizedString(QLatin1String(kDeleteTitleKey)), QString(),
                         QBLocalizedString(QLatin1String(kCancelKey)), QString(), window(), done, message);
}

void QBTemplateView::doDelete(const std::shared_ptr<QBDesignTemplate>& designTemplate,
                              const std::shared_ptr<QBTemplateCategory>& category)
{
    if (!designTemplate || !category)
        return;
    QBTemplateFunctionView* panel = functionView();
    if (panel)
        panel->writeTemplateIfAny();
    int position = -1;
    // The position has to be found before the removal. For the category on display it is taken
    // from the shown list, because the remembered index counts in that one.
    const auto list = category == category_ ? templates_ : category->templates();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == designTemplate)
            position = int(i);
    // The remembered index moves only once the template has really gone.
    if (!category->removeTemplate(designTemplate))
        return;
    // Keeps the same template selected when an earlier one goes: with 3 remembered, removing 1
    // gives 2. Removing 3 itself also gives 2, the one before it. Removing 0 while it is selected
    // gives -1, and applyLoaded then takes the default. A removal after the selection changes
    // nothing.
    const int remembered = selectedIndexForCategory(category);
    if (position >= 0 && remembered >= position)
        setSelectedIndex(remembered - 1, category);
    if (previewedBasis_.lock() == designTemplate) {
        previewedBasis_.reset();
        setSubViewDocument(nullptr);
    }
    registerDeleteStep(false, designTemplate, category);
    showCategory(category);
    if (panel)
        panel->selectTemplateIndex(-1);
    setFocusToVerticalSelectView();
}

void QBTemplateView::undoDelete(const std::shared_ptr<QBDesignTemplate>& designTemplate,
                                const std::shared_ptr<QBTemplateCategory>& category)
{
    if (!designTemplate || !category)
        return;
    QBTemplateFunctionView* panel = functionView();
    if (panel)
        panel->writeTemplateIfAny();
    registerDeleteStep(true, designTemplate, category);
    if (!category->doNotRemoveTemplate(designTemplate))
        return;
    // Reselected once the list is back: the restored template's path is
    // remembered as the index to show.
    const QString path = designTemplate->pathWithoutExtension();
    // The list is read again and searched by path, not by object. Should two entries have the same
    // path, the later one is selected. The index must be set before showCategory, whose reload
    // uses it.
    const auto restored = category->templates();
    for (int i = int(restored.size()) - 1; i >= 0; --i)
        if (restored[size_t(i)] && restored[size_t(i)]->pathWithoutExtension() == path) {
            setSelectedIndex(i, category);
            break;
        }
    showCategory(category);
    setFocusToVerticalSelectView();
}

void QBTemplateView::registerDeleteStep(bool redoDelete, const std::shared_ptr<QBDesignTemplate>& designTemplate,
                                        const std::shared_ptr<QBTemplateCategory>& category)
{
    kit::UndoManager* manager = undoManager();
    if (!manager)
        return;
    std::weak_ptr<bool> alive = alive_;
    // doDelete and undoDelete each register the other through here, so a deletion can be undone
    // and repeated in turn. The step holds template and category by shared pointer, which keeps
    // both alive until the step is discarded.
    manager->registerUndo(this, [this, alive, redoDelete, designTemplate, category] {
        if (auto a = alive.lock(); !a || !*a)
            return;
        if (redoDelete)
            doDelete(designTemplate, category);
        else
            undoDelete(designTemplate, category);
    });
    manager->setActionName(QBLocalizedString(QLatin1String(kMenuClearKey)));
}

void QBTemplateView::showCategory(const std::shared_ptr<QBTemplateCategory>& category)
{
    QBTemplateFunctionView* panel = functionView();
    // The category's place in the pop-up now: entries before it may have
    // gone since it was made.
    const int number = QBTemplateFunctionView::numberOfCategory(category);
    // Another category is reached through the panel, so that the pop-up follows. One that is
    // already shown, or has no place in the pop-up, leads to a reload of the current category.
    if (category != category_ && panel && number >= 0)
        panel->setCategoryNo(number);
    else
        reloadData();
}

void QBTemplateView::exportAny(const kit::Sender&)
{
    const std::shared_ptr<QBDesignTemplate> designTemplate = selectedTemplate();
    if (designTemplate && QBTemplateShellHooks::hooks().exportTemplate)
        QBTemplateShellHooks::hooks().exportTemplate(designTemplate);
}

// ---- pictures onto the preview

std::shared_ptr<const QBLabelSpec> QBTemplateView::currentLabelSpec() const
{
    return previewView_->currentLabelSpec();
}

std::shared_ptr<QBImageItem> QBTemplateView::imageItemFromImageRep(std::shared_ptr<kit::ImageRep> rep) const
{
    if (!rep)
        return nullptr;
    // A PICT above the size limit is exchanged for a bitmap rendering so the item does not carry
    // all its bytes. If the rendering fails, the original picture is kept.
    if (const std::optional<QByteArray> pict = rep->PICTRepresentation(); pict && pict->size() > kMaxKeptPICTBytes)
        if (std::shared_ptr<kit::ImageRep> bitmap = rerendered(*rep))
            rep = bitmap;
    std::shared_ptr<QBImageItem> item = QBImageItem::imageItemWithImage(rep);
    if (!item)
        return nullptr;
    // With no label specification there is nothing to fit to, and the picture keeps the size it
    // came with.
    if (const std::shared_ptr<const QBLabelSpec> spec = currentLabelSpec())
        item->scaleToFit(spec->size(), true, true, true, QBLabelSpec::bleed());
    return item;
}

bool QBTemplateView::insertFromPasteboard(const std::shared_ptr<kit::Pasteboard>& pasteboard)
{
    if (!pasteboard)
        return false;
    std::shared_ptr<QBImageItem> item = imageItemFromImageRep(QBPasteboardPicture::read(*pasteboard));
    // Refuses when the pasteboard gave no picture or when the preview has no document or element
    // to take the background.
    if (!item || !previewView_->document() || !previewView_->element())
        return false;
    previewView_->setBackgroundImageItem(item);
    return true;
}

// ---- drag-out

bool QBTemplateView::canDragOut() const
{
    const std::shared_ptr<QBDesignTemplate> designTemplate = selectedTemplate();
    return designTemplate && !designTemplate->proxyIsNetworkProxy();
}

QString QBTemplateView::promisedFileName(const QString& folder, const QString& title)
{
    QString name = isBlank(title) ? QBLocalizedString(QLatin1String(kUntitledKey)) : title;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.replace(QChar(0), QLatin1Char('-'));
    const QString extension = QStringLiteral(".qmktz");
    for (int n = 0; n < 100000; ++n) {
        const QString number = n == 0 ? QString() : QString::number(n);
        // The number and the extension are never cut, only the title. The extension takes 6 bytes,
        // so the title has 249 without a number and 247 with 12. A title "A/B" gives "A-B.qmktz",
        // then "A-B1.qmktz" when the first is taken.
        const int room = kNameLimit - int(number.toUtf8().size() + extension.toUtf8().size());
        QString candidate = cutToBytes(name, room) + number + extension;
        if (candidate.startsWith(QLatin1Char('.')))
            candidate.replace(0, 1, QLatin1Char('-')); // never a hidden file
        // QFileInfo::exists follows links and is false for a link whose target is missing. The
        // second test makes such a name count as taken too.
        if (!QFileInfo::exists(QDir(folder).filePath(candidate)) && !QFileInfo(QDir(folder).filePath(candidate)).isSymLink())
            return candidate;
    }
    // An empty name tells the caller that all 100000 candidates were in use.
    return QString();
}

QStringList QBTemplateView::namesOfPromisedFilesDroppedAtDestination(const QString& folder)
{
    const std::shared_ptr<QBDesignTemplate> designTemplate = selectedTemplate();
    if (!designTemplate || designTemplate->proxyIsNetworkProxy() || !designTemplate->design())
        return {};
    // Made exclusively: a file that appears between the check and the write
    // moves the name on.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const QString name = promisedFileName(folder, designTemplate->title());
        if (name.isEmpty())
            return {};
        const QString path = QDir(folder).filePath(name);
        QFile placeholder(path);
        // NewOnly fails when the file exists, and the next attempt then picks another name. It
        // also fails in a folder that cannot be written, so the attempts are limited and an empty
        // list is returned.
        if (!placeholder.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            continue;
        placeholder.close();
        // Written behind; the placeholder holds the name until the file
        // replaces it, and goes when the write fails.
        if (QBDesignTemplate::saveDesignTemplate(designTemplate, path, [path](const kit::FileResult& result) {
                // This may run after the method has returned its name, which is why the path is
                // captured by value.
                if (result)
                    return;
                kit::log(QStringLiteral("Could not write the dragged template %1: %2").arg(path, result.message()));
                QFile::remove(path);
            }))
            return {name};
        // The write was not started, so the placeholder is removed here and no name is promised.
        QFile::remove(path);
        return {};
    }
    return {};
}
