/*
 * Shows one function at a time: a panel below a header of two segmented controls, and a matching
 * editor in the host view. Panels and editors are built on first use, cached, and parented to a
 * hidden stash until needed. Choosing a segment runs setFunction, which swaps the panel, sets the
 * height, sends the view type again and then hands the editor to the host. The original height of
 * each panel is recorded when it is built, because layout later resizes it. The chosen function is
 * read from the defaults at startup, applied when the window first opens, and written back at
 * termination.
 */
#include "shell/QBFunctionHolderView.h"

#include "browsers/QBFactoryFunctionViewInterface.h"
#include "model/services/QBTemplateViewInterface.h"
#include "common/QBLocalizedString.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/UndoManager.h"
#include "kit/ui/SegmentedControl.h"
#include "kit/ui/SplitView.h"
#include "kit/ui/WebView.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "model/services/QBShellServices.h"
#include "controls/QBDocEditorView.h"
#include "controls/QBFunctionRegistry.h"
#include "controls/QBHorizontalSplitView.h"
#include "shell/QBiAppFocusView.h"
#include "shell/QBiAppWindowController.h"
#include "shell/WFServerSettings.h"

#include <QPainter>

const QString QBFunctionHolderView::kFunctionKey = QStringLiteral("function");

namespace {

// Indexed by segment number, as kLabelKeys is, so both tables must keep the order of the function
// numbers and have an entry for each segment.
const char* const kToolTipKeys[] = {"ToolTipTemplate", "ToolTipFactory", "ToolTipEdit", "ToolTipPaper",
                                    "ToolTipStore"};
const char* const kLabelKeys[] = {"FunctionTemplates", "FunctionFactory", "FunctionEdit", "FunctionPaper",
                                  "FunctionStore"};
constexpr char kCanvasLabelKey[] = "ViewTypeCanvas";
constexpr char kGridLabelKey[] = "ViewTypeGrid";
constexpr int kViewTypeCanvas = 0;
constexpr int kViewTypeGrid = 1;
constexpr int kControlMargin = 4;
constexpr int kViewTypeControlWidth = 150;
constexpr char kStorePagePath[] = "/quillmark/quillmarkzvstore.html";
constexpr char kLocalizedStoreURLKey[] = "LocalizedStoreURL";
constexpr char kVendorKey[] = "qmVendor";
constexpr char kManufacturerKey[] = "QBplumeManufacturer";
constexpr char kStoreViewClass[] = "QBWebView";
constexpr char kCartViewClass[] = "QBWebFunctionView";
// The cart sits 1 point inside the panel area on every side.
constexpr int kCartInset = 1;

// A lookup that gives back the key itself counts as no translation, so a translation spelled
// exactly like its key is treated as missing too.
bool isTranslated(const char* key)
{
    return QBLocalizedString(QLatin1String(key)) != QLatin1String(key);
}

// The functions that lock the split to the right while they are shown; setFunction asks this for
// both the function being left and the one being entered.
bool hidesLibrary(int function)
{
    return function == kQBTemplatesFunction || function == kQBFactoryFunction || function == kQBStoreFunction;
}

} // namespace

QBFunctionHolderView::QBFunctionHolderView(QWidget* parent)
    : QWidget(parent), functionControl_(new kit::SegmentedControl(this)),
      viewElementControl_(new kit::SegmentedControl(this)), functionView_(new QWidget(this)), stash_(new QWidget(this))
{
    kit::setWidgetTag(this, kTag);
    kit::setWidgetTag(functionControl_, kFunctionControlTag);
    // Parked panels and editors stay children of this hidden widget, so they are owned and yet
    // never appear.
    stash_->hide();
    functionControl_->setSegmentCount(kFunctionCount);
    for (int i = 0; i < kFunctionCount; ++i)
        functionControl_->setLabel(QBLocalizedString(QLatin1String(kLabelKeys[i])), i);
    functionControl_->setAction([this](kit::SegmentedControl& c) { setFunction(c.selectedSegment()); });
    viewElementControl_->setSegmentCount(2);
    viewElementControl_->setTag(kViewTypeCanvas, 0);
    viewElementControl_->setTag(kViewTypeGrid, 1);
    viewElementControl_->setLabel(QBLocalizedString(QLatin1String(kCanvasLabelKey)), 0);
    viewElementControl_->setLabel(QBLocalizedString(QLatin1String(kGridLabelKey)), 1);
    // The action passes the tag of the segment, not its index, to setViewType.
    viewElementControl_->setAction(
        [this](kit::SegmentedControl& c) { setViewType(c.tagForSegment(c.selectedSegment())); });
    // Without a panel the view is only as high as its header.
    resize(600, kHeaderHeight);
    QBiAppApplication::setFunctionHolder(this);
}

QBFunctionHolderView::~QBFunctionHolderView()
{
    // Panels and editors go with their Qt parents (this view, or the host).
    if (QBiAppApplication::functionHolder() == this)
        QBiAppApplication::setFunctionHolder(nullptr);
}

// Values outside 1 to 4 become 0, so -1 and 7 both lead to the first function, and the result can
// index the panel and editor caches.
int QBFunctionHolderView::functionIndex(int function)
{
    return function >= 1 && function <= 4 ? function : 0;
}

// Only selects the stored segment; the panel is built later by windowWillOpen.
void QBFunctionHolderView::awakeFromNib()
{
    const QVariant stored = kit::Defaults::standard()->objectForKey(kFunctionKey);
    int function = stored.isValid() ? stored.toInt() : 0;
    // The stored number may come from a run with more segments: with four segments left, a stored
    // 4 falls back to 0.
    if (function < 0 || function >= functionControl_->segmentCount())
        function = 0;
    functionControl_->setSelectedSegment(function);
    viewElementControl_->selectSegmentWithTag(viewType_);
    for (int i = 0; i < functionControl_->segmentCount(); ++i)
        functionControl_->setToolTip(QBLocalizedString(QLatin1String(kToolTipKeys[i])), i);
}

// Takes effect once. Later openings keep the function that is already shown.
void QBFunctionHolderView::windowWillOpen()
{
    if (windowOpenedOnce_)
        return;
    setFunction(functionControl_->selectedSegment());
    if (kit::Window* w = kitWindow())
        w->setFrameAutosaveName(QStringLiteral("quillmark"));
    windowOpenedOnce_ = true;
}

void QBFunctionHolderView::applicationWillTerminate()
{
    kit::Defaults::standard()->setObject(currentFunction(), kFunctionKey);
}

kit::Window* QBFunctionHolderView::kitWindow() const
{
    return kit::Window::forWidget(window());
}

// Answers the height a panel had when first asked about, and 0 for none. It must be called before
// the panel is laid out, since layoutPanel changes height() and the first value is kept from then
// on.
int QBFunctionHolderView::originalFrameHeightFor(QWidget* panel)
{
    if (!panel)
        return 0;
    auto it = frameHeights_.find(panel);
    if (it != frameHeights_.end())
        return it->second;
    const int h = panel->height();
    frameHeights_[panel] = h;
    return h;
}

// A translated vendor wins over the one in the defaults. In loadWebViews, a vendor that is not
// empty selects the custom store.
QString QBFunctionHolderView::storeVendor()
{
    if (isTranslated(kVendorKey))
        return QBLocalizedString(QLatin1String(kVendorKey));
    return kit::Defaults::standard()->stringForKey(QLatin1String(kManufacturerKey));
}

QString QBFunctionHolderView::storePageAddress()
{
    QString host = storeWebHost();
    // The path begins with a slash, so all trailing slashes of the host go first; a host ending in
    // two slashes loses both.
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host + QLatin1String(kStorePagePath);
}

QString QBFunctionHolderView::storeWebHost()
{
    return WFServerSettings::webHost();
}

// Has no effect until loadWebViews has succeeded, which happens when the Store panel or editor is
// first requested.
void QBFunctionHolderView::showInStore(const QUrl& url)
{
    if (!webView_)
        return;
    webView_->setStoreURL(url.toString(QUrl::FullyEncoded));
    webView_->reload();
}

// Creates the store page and the cart as a pair. Both members are set only once both views exist;
// on an early return the unique pointers delete what was made, and the next call tries again.
void QBFunctionHolderView::loadWebViews()
{
    if (webView_)
        return;
    const std::shared_ptr<kit::Bundle> bundle = QBiAppWindowController::webBundle();
    if (!bundle)
        return;
    std::unique_ptr<kit::WebView> page =
        kit::WebView::createWithURL(*bundle, QLatin1String(kStoreViewClass), storePageAddress());
    if (!page)
        return;
    const bool customStore = isTranslated(kLocalizedStoreURLKey) || !storeVendor().isEmpty();
    std::unique_ptr<QWidget> cart;
    // A custom store has no cart of its own. An empty widget of height 0 stands in, so the panel
    // area closes up when Store is shown.
    if (customStore) {
        cart = std::make_unique<QWidget>();
        cart->resize(0, 0);
        page->setLoadInOtherFrame(false);
    } else {
        cart = kit::WebView::create(*bundle, QLatin1String(kCartViewClass));
        if (!cart)
            return;
    }
    webView_ = page.release();
    webFunctionView_ = cart.release();
    // From here on the Qt parent owns both views, which is why the pointers were released.
    webView_->setParent(stash_);
    webFunctionView_->setParent(stash_);
    originalFrameHeightFor(webFunctionView_);
}

QWidget* QBFunctionHolderView::viewForFunction(int function)
{
    const int i = functionIndex(function);
    // When the web views cannot be made, Store falls through to the registry's panel like any
    // other function.
    if (i == kQBStoreFunction) {
        loadWebViews();
        if (webFunctionView_)
            return webFunctionView_;
    }
    if (!panels_[size_t(i)]) {
        QWidget* panel = QBFunctionRegistry::makePanel(i);
        panel->setParent(stash_);
        // Recorded now, while the panel still has the height it was built with.
        originalFrameHeightFor(panel);
        panels_[size_t(i)] = panel;
    }
    return panels_[size_t(i)];
}

QWidget* QBFunctionHolderView::viewForEditor(int function)
{
    const int i = functionIndex(function);
    if (i == kQBStoreFunction) {
        loadWebViews();
        if (webView_)
            return webView_;
    }
    if (!editors_[size_t(i)]) {
        QWidget* editor = QBFunctionRegistry::makeEditor(i);
        editor->setParent(stash_);
        editors_[size_t(i)] = editor;
    }
    return editors_[size_t(i)];
}

int QBFunctionHolderView::currentFunction() const
{
    return functionControl_->selectedSegment();
}

// The segment is selected first because setViewType, called within setFunction, reads the function
// from the control.
void QBFunctionHolderView::setCurrentFunction(int function)
{
    functionControl_->setSelectedSegment(function);
    setFunction(function);
}

// Compares by identity and does not build the editor: a cast of an empty cache slot gives null and
// the answer is false. The document is tested first so that no document never matches a view
// without a design.
bool QBFunctionHolderView::isTemplateDoc(const QBiAppDocumentPtr& document) const
{
    auto* view = dynamic_cast<QBTemplateViewInterface*>(editors_[kQBTemplatesFunction]);
    return document && view && view->instantiatedDesign() == document;
}

bool QBFunctionHolderView::isFactoryDoc(const QBiAppDocumentPtr& document) const
{
    auto* panel = dynamic_cast<QBFactoryFunctionViewInterface*>(panels_[kQBFactoryFunction]);
    return document && panel && panel->factoryDocument() == document;
}

QBHorizontalSplitView* QBFunctionHolderView::splitView() const
{
    if (kit::Window* w = kitWindow())
        return dynamic_cast<QBHorizontalSplitView*>(w->widgetWithTag(QBHorizontalSplitView::kTag));
    // Not in a window yet: look among the ancestors.
    for (QWidget* p = parentWidget(); p; p = p->parentWidget()) {
        if (auto* s = dynamic_cast<QBHorizontalSplitView*>(p))
            return s;
    }
    return nullptr;
}

// Segments are dropped from the end, so this relies on Store being the last one. The check keeps a
// repeated call from removing another function.
void QBFunctionHolderView::removeWebStoreButton()
{
    if (showsStoreFunction())
        functionControl_->setSegmentCount(functionControl_->segmentCount() - 1);
}

bool QBFunctionHolderView::showsStoreFunction() const
{
    return functionControl_->segmentCount() > kQBStoreFunction;
}

void QBFunctionHolderView::setFunction(int function)
{
    QWidget* panel = viewForFunction(function);
    if (panel == currentPanel_)
        return;
    kit::Window* w = kitWindow();
    // End editing.
    if (w && !w->makeFirstResponder(nullptr))
        w->endEditingFor(nullptr);
    // Switching function clears undo, unless it happens inside an undo.
    if (w) {
        if (kit::UndoManager* undo = w->undoManager(); undo && !undo->isUndoing() && !undo->isRedoing())
            undo->removeAllActions();
    }
    const int leaving = shownFunction_;
    if (currentPanel_) {
        currentPanel_->hide();
        currentPanel_->setParent(stash_);
    }
    if (host_)
        host_->removeSubview(stash_);
    QBHorizontalSplitView* split = splitView();
    // Undo the lock of the function being left before applying that of the new one. Going from
    // Templates to Factory does both, and the reverse order would release the new lock.
    if (split && leaving >= 0 && hidesLibrary(leaving))
        split->uncollapseLHS();
    const int index = functionIndex(function);
    if (split && hidesLibrary(index))
        split->lockSplitToRight();
    // This must precede setViewType below, which leaves the panel height alone while the control
    // is hidden.
    viewElementControl_->setHidden(index == kQBPaperFunction || index == kQBStoreFunction);

    currentPanel_ = panel;
    shownFunction_ = index;
    panel->setParent(functionView_);
    setHeightForPanel(originalFrameHeightFor(panel));
    layoutPanel();
    // Qt hides a widget when its parent changes, so the panel has to be shown again.
    panel->show();

    const int previousViewType = viewType_;
    // No view type equals -1, so the call gets past the equality test and the new panel receives
    // the current type even though it has not changed.
    viewType_ = -1;
    setViewType(previousViewType);
    if (auto* r = dynamic_cast<QBFunctionReceiver*>(panel))
        r->setFunction(index);
    if (host_) {
        // The host is emptied while the split is rearranged for the new panel height, and the
        // editor goes in only afterwards.
        host_->setSubview(nullptr);
        if (auto* s = dynamic_cast<kit::SplitView*>(parentWidget()))
            s->adjustSubviews();
        host_->setSubview(viewForEditor(index));
    }
    if (parentWidget())
        parentWidget()->update();
    update();
}

void QBFunctionHolderView::setViewType(int viewType)
{
    if (viewType == viewType_)
        return;
    viewType_ = viewType;
    if (auto* r = dynamic_cast<QBViewTypeReceiver*>(currentPanel_))
        r->setViewType(viewType);
    if (host_)
        host_->setViewType(viewType);
    // isHidden reads the control's own flag, so this also works before the window is on screen.
    // Paper and Store keep the height setFunction gave them.
    if (viewElementControl_->isHidden())
        return;
    // The element grid takes the panel's room, except in Templates.
    const int h = (viewType == kViewTypeGrid && currentFunction() != kQBTemplatesFunction)
        ? 0
        : originalFrameHeightFor(currentPanel_);
    setHeightForPanel(h);
    update();
}

void QBFunctionHolderView::switchToViewType(int viewType)
{
    viewElementControl_->selectSegmentWithTag(viewType);
    setViewType(viewType);
}

// Saves the outgoing document if it has unsaved edits, then passes the new one to the current
// panel. Setting the same document again does nothing, not even a save.
void QBFunctionHolderView::setDocument(const QBiAppDocumentPtr& document)
{
    if (document == document_)
        return;
    const QBiAppDocumentPtr old = document_;
    // Pseudo-documents are never written; a design being deleted neither.
    if (old && !old->beingDeleted() && old->isDocumentEdited() && !isFactoryDoc(old) && !isTemplateDoc(old)) {
        if (auto design = std::dynamic_pointer_cast<QBDesignDocument>(old))
            design->saveDocument();
        QBShellServices::shared().saveDocumentList();
    }
    document_ = document;
    // A document made current counts as alive again; with the flag left on, its edits would be
    // skipped by the save above at the next switch.
    if (document_)
        document_->setBeingDeleted(false);
    if (auto* r = dynamic_cast<QBDocumentReceiver*>(currentPanel_))
        r->setDocument(document_);
    // The view type is sent again after the document, so the panel applies it to the new content.
    if (auto* r = dynamic_cast<QBViewTypeReceiver*>(currentPanel_))
        r->setViewType(viewType_);
}

// Takes the height of the panel alone and adds the header; 0 or less leaves just the header.
// Inside a split view the pane frame is changed, as the split decides the sizes of its panes.
void QBFunctionHolderView::setHeightForPanel(int panelHeight)
{
    const int height = kHeaderHeight + qMax(0, panelHeight);
    if (auto* split = dynamic_cast<kit::SplitView*>(parentWidget())) {
        kit::Rect frame = split->paneFrame(this);
        frame.size.height = float(height);
        split->setPaneFrame(this, frame);
        split->adjustSubviews();
    } else {
        resize(width(), height);
    }
    functionView_->setGeometry(0, kHeaderHeight, width(), qMax(0, panelHeight));
    // Fits the panel to the height this view really got, which the split may have made different
    // from the one requested.
    layoutPanel();
}

void QBFunctionHolderView::layoutPanel()
{
    functionView_->setGeometry(0, kHeaderHeight, width(), qMax(0, height() - kHeaderHeight));
    if (!currentPanel_)
        return;
    QRect frame(QPoint(0, 0), functionView_->size());
    // Only a real web cart is inset; the empty widget of a custom store is not. An area of 300 by
    // 200 gives a cart of 298 by 198 at (1, 1).
    if (currentPanel_ == webFunctionView_ && dynamic_cast<kit::WebView*>(currentPanel_))
        frame.adjust(kCartInset, kCartInset, -kCartInset, -kCartInset);
    currentPanel_->setGeometry(frame);
}

void QBFunctionHolderView::resizeEvent(QResizeEvent*)
{
    // At a width of 600 this is 600 - 8 - 150 - 4 = 438: the function control spans 4 to 442, and
    // the view type control starts at 446 after a gap of 4. Below 162 the result is negative and
    // is clamped to 0.
    const int controlsWidth = width() - 2 * kControlMargin - kViewTypeControlWidth - kControlMargin;
    functionControl_->setGeometry(kControlMargin, kControlMargin, qMax(0, controlsWidth),
                                  kHeaderHeight - 2 * kControlMargin);
    viewElementControl_->setGeometry(width() - kControlMargin - kViewTypeControlWidth, kControlMargin,
                                     kViewTypeControlWidth, kHeaderHeight - 2 * kControlMargin);
    layoutPanel();
}

QColor QBFunctionHolderView::backgroundColor()
{
    return QColor::fromRgbF(0.9f, 0.9f, 0.9f, 1);
}

void QBFunctionHolderView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = functionView_->geometry();
    p.fillRect(r, backgroundColor());
    p.setPen(Qt::gray);
    // With a one-pixel pen drawRect reaches one pixel beyond the rectangle's right and bottom, so
    // it is shrunk to keep the border inside.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    isStartingUp_ = false;
}
