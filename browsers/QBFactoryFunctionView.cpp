/*
 * Runs the factory panel: it makes a factory design, gives it a random start and lets each
 * section's button draw a new text template, background, effect, font or colour. A randomize
 * method draws a value and hands it to the scroll container around the canvas; without a container
 * or design it does nothing. The design is decorated once a container exists, and joins the
 * library at once if the window has opened, else after the panel's next paint. The name sources,
 * filter maker and picture list are static and outlive any one panel.
 */
#include "browsers/QBFactoryFunctionView.h"

#include "browsers/QBFactoryFocusView.h"
#include "browsers/QBFactoryScrollFocusView.h"
#include "browsers/QBTemplateShellHooks.h"
#include "browsers/QBFactoryPictureSourceInterface.h"
#include "browsers/WFImportImagesButtonInterface.h"
#include "browsers/WFMontageInterface.h"
#include "canvas/QBPassThroughView.h"
#include "common/QBLocalizedString.h"
#include "controls/QBDocEditorHost.h"
#include "controls/QBFunctionRegistry.h"
#include "import/QBImageFilter.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/Random.h"
#include "kit/foundation/UndoManager.h"
#include "kit/graphics/Image.h"
#include "kit/graphics/ImageRep.h"
#include "kit/textsystem/FontManager.h"
#include "kit/ui/ColorWell.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDrawing.h"
#include "model/QBTagProcessor.h"
#include "model/WFTracks.h"
#include "model/services/QBImportTracksButtonInterface.h"
#include "model/services/WFImportControllerInterface.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGridLayout>
#include <QPainter>
#include <QPushButton>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>

namespace {

// Holds the panel made last. A static inside a function is set up on first use, so the slot works
// whatever order the program's statics start in.
QBFactoryFunctionView*& instanceSlot()
{
    static QBFactoryFunctionView* panel = nullptr;
    return panel;
}

// Empty until setFontNameSource fills it; randomizeFont asks the shared font manager while it is
// empty.
QBFactoryFunctionView::FontNameSource& fontNameSource()
{
    static QBFactoryFunctionView::FontNameSource source;
    return source;
}

QBFactoryFunctionView::FilterNameSource& filterNameSource()
{
    static QBFactoryFunctionView::FilterNameSource source;
    return source;
}

QBFactoryFunctionView::FilterMaker& filterMaker()
{
    static QBFactoryFunctionView::FilterMaker maker;
    return maker;
}

// No value means the system folders. A value that is an empty list means no folders at all, which
// candidatePictures keeps apart from unset.
std::optional<QStringList>& pictureFolders()
{
    static std::optional<QStringList> folders;
    return folders;
}

// The flag tells a list not yet built from one that was built and came out empty, so that a system
// without pictures is not walked again on each draw.
struct Candidates {
    bool built = false;
    QStringList files;
};

Candidates& candidates()
{
    static Candidates c;
    return c;
}

bool isPictureFile(const QFileInfo& info)
{
    // Only the last suffix counts and case does not: "a.tar.PNG" gives "png" and passes. A file of
    // exactly kMaxPictureFileBytes is still accepted.
    static const QSet<QString> kinds{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                     QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("gif"),
                                     QStringLiteral("bmp"), QStringLiteral("pdf"), QStringLiteral("eps")};
    return info.isFile() && kinds.contains(info.suffix().toLower())
           && info.size() <= QBFactoryFunctionView::kMaxPictureFileBytes;
}

// Walks a folder for pictures without following symbolic links to folders,
// within the depth and count caps.
void collectPictures(const QString& folder, int depth, QStringList& out)
{
    // The starting folder has depth 0, so subfolders are read down to kMaxPictureFolderDepth
    // levels below it. The list is shared by the whole walk, so the count cap covers all folders
    // together.
    if (depth > QBFactoryFunctionView::kMaxPictureFolderDepth
        || out.size() >= QBFactoryFunctionView::kMaxPictureCandidates)
        return;
    QDir dir(folder);
    // Sorting by name keeps the choice steady when the count cap cuts the walk short.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (out.size() >= QBFactoryFunctionView::kMaxPictureCandidates)
            return;
        // A linked folder could lead back to one of its own parents. A link to a file passes on to
        // isPictureFile, which then measures the file it points to.
        if (entry.isSymLink() && entry.isDir())
            continue;
        if (entry.isDir())
            collectPictures(entry.filePath(), depth + 1, out);
        else if (isPictureFile(entry))
            out << entry.filePath();
    }
}

QStringList systemPictureFolders()
{
    QStringList folders{QStringLiteral("/usr/share/backgrounds"), QStringLiteral("/usr/share/wallpapers")};
    for (const QString& dir : kit::Paths::dataDirs()) {
        const QString backgrounds = QDir(dir).filePath(QStringLiteral("backgrounds"));
        // If a data folder is /usr/share, its backgrounds path equals the first entry. Listing it
        // twice would make its pictures twice as likely and use up the count cap.
        if (!folders.contains(backgrounds))
            folders << backgrounds;
    }
    return folders;
}

std::shared_ptr<QBImageFilterInterface> defaultFilterMaker(const QString& name)
{
    auto filter = std::make_shared<QBImageFilter>(0);
    // The filter is described by a list under kFiltersKey, here with the one drawn name in it.
    filter->setFilter(1024, QVariantMap{{QString::fromLatin1(QBImageFilter::kFiltersKey), QStringList{name}}});
    return filter;
}

QStringList defaultFilterNames()
{
    QStringList names;
    // A category without names is skipped. A name that sits in two categories appears twice and is
    // drawn twice as often.
    for (const QString& category : QBImageFilter::filterCategories()) {
        if (const std::optional<QStringList> inCategory = QBImageFilter::filterNamesForCategory(category))
            names += *inCategory;
    }
    return names;
}

} // namespace

// ---- registration

void QBFactoryFunctionView::registerPanel()
{
    QBFunctionRegistry::registerPanel(kQBFactoryFunction, [] { return new QBFactoryFunctionView; });
    // The host owns the view, while the calls hold bare pointers to the view and the container.
    // They may be used only as long as those two live. Refresh, focus and undo go straight to the
    // canvas; the design, view type and focus release go through the outer view.
    QBFunctionRegistry::registerEditor(kQBFactoryFunction, [] {
        auto* container = new QBFactoryScrollFocusView(kit::Rect(0, 0, 400, 300));
        auto* view = new QBPassThroughView(kit::Rect(0, 0, 400, 300), container);
        QBDocEditorHost::Calls calls;
        calls.setDocument = [view](const QBiAppDocumentPtr& document) {
            // A document of another kind becomes null in this cast, so the view receives no design
            // rather than a wrong one.
            view->setDocument(std::dynamic_pointer_cast<QBDesignDocument>(document));
        };
        calls.setViewType = [view](int viewType) { view->setViewType(viewType); };
        calls.releaseFocus = [view] { view->releaseFocus(); };
        calls.refreshDocHasChanged = [container] { container->factoryCanvas()->refreshDocHasChanged(); };
        calls.setFirstResponderHere = [container] { container->factoryCanvas()->setFirstResponderHere(); };
        calls.undoManager = [container]() { return container->factoryCanvas()->undoManager(); };
        return new QBDocEditorHost(std::unique_ptr<kit::View>(view), std::move(calls));
    });
}

QBFactoryFunctionView* QBFactoryFunctionView::instance()
{
    return instanceSlot();
}

// ---- random numbers

float QBFactoryFunctionView::getRandomFloat0To1()
{
    // Scales a draw below 2^31 into the range 0 to 1. The largest draws round up to 2^31 as a
    // float, so exactly 1 can occur.
    return float(kit::Random::next()) * float(std::ldexp(1.0, -31));
}

float QBFactoryFunctionView::getRandomHalfTo1()
{
    // The same draw at half the scale plus 0.5: a draw of 0 gives 0.5, and a draw of 2^30 gives
    // 0.75.
    return float(kit::Random::next()) * float(std::ldexp(1.0, -32)) + 0.5f;
}

bool QBFactoryFunctionView::getRandomBool()
{
    // The limit is 2^30 - 1, so the upper half of the draws gives true and the lower half false.
    return kit::Random::next() > 1073741823L;
}

// Both ends are included, so 6 means seven equally likely values, 0 to 6. A draw of 2^30 with n =
// 6 gives 0.5 * 7 = 3.5, cut to 3. For a list, pass its size minus one; zero and negative limits
// give 0.
int QBFactoryFunctionView::getRandomLong0To(int n)
{
    if (n < 1)
        return 0;
    const double value = double(kit::Random::next()) * std::ldexp(1.0, -31) * double(n + 1);
    // random() stays below 2^31, so the product stays below n + 1.
    return std::min(n, int(std::trunc(value)));
}

// ---- the panel

QBFactoryFunctionView::QBFactoryFunctionView(QWidget* parent) : QWidget(parent)
{
    kit::setWidgetTag(this, kTag);
    // Set before build, so that code reached while the controls are made can already find the
    // panel through instance().
    instanceSlot() = this;
    build();
    resize(960, 96);
    kit::NotificationCenter& center = kit::NotificationCenter::defaultCenter();
    center.addObserver(this, [this](const kit::Notification&) { windowWillOpen(); },
                       QStringLiteral("QBiAppWindowWillOpenNotification"));
    // The notification comes for every window, so the boxes change only when the sender is this
    // panel's own. The window is looked up on each call because the panel may not have one yet.
    const auto keyChanged = [this](const kit::Notification& n) {
        if (kit::Window* w = kit::Window::forWidget(this); w && n.object == static_cast<const void*>(w))
            refreshBoxes();
    };
    center.addObserver(this, keyChanged, QString::fromLatin1(kit::WindowDidBecomeKeyNotification));
    center.addObserver(this, keyChanged, QString::fromLatin1(kit::WindowDidResignKeyNotification));
    // Disabled until a factory design exists.
    setDocument(std::shared_ptr<QBDesignDocument>());
}

QBFactoryFunctionView::~QBFactoryFunctionView()
{
    // The observers captured this panel's address, so they have to go before it does.
    kit::NotificationCenter::defaultCenter().removeObserver(this);
    // A newer panel may have taken the slot already; clearing it then would hide a live panel.
    if (instanceSlot() == this)
        instanceSlot() = nullptr;
}

void QBFactoryFunctionView::build()
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(3);
    // Titles and actions are matched by position and have to follow the order of the Gate values,
    // because the loop uses one index for both as well as for gates_ and boxes_.
    const char* titles[GateCount] = {"FactoryTextTemplate", "FactoryBackground", "FactoryEffect", "FactoryFont",
                                     "FactoryTextColor"};
    const std::function<void()> actions[GateCount] = {
        [this] { randomizeTextTemplate(); }, [this] { randomizeBackground(); }, [this] { randomizeEffect(); },
        [this] { randomizeFont(); }, [this] { randomizeColor(); }};
    for (int g = 0; g < GateCount; ++g) {
        auto* random = new QPushButton(QBLocalizedString(QString::fromLatin1(titles[g])), this);
        random->setObjectName(QStringLiteral("random%1").arg(g));
        // The function is copied into the connection, since the actions array ends with build.
        connect(random, &QPushButton::clicked, this, [f = actions[g]] { f(); });
        grid->addWidget(random, 0, g);
        auto* gateButton = new QPushButton(this);
        gateButton->setCheckable(true);
        // Checked before toggled is connected, so that clickedGate does not run while the boxes
        // are still being made.
        gateButton->setChecked(true);
        gateButton->setFixedSize(18, 18);
        gateButton->setObjectName(QStringLiteral("gate%1").arg(g));
        gateButton->setToolTip(QBLocalizedString(QStringLiteral("ToolTipFactoryGate"))
                                   .replace(QLatin1String("%@"), QBLocalizedString(QString::fromLatin1(titles[g]))));
        connect(gateButton, &QPushButton::toggled, this, [this, g] { clickedGate(Gate(g)); });
        gates_[g] = gateButton;
        grid->addWidget(gateButton, 1, g, Qt::AlignHCenter);
        auto* box = new QWidget(this);
        box->setFixedHeight(5);
        // Without this the palette colour that refreshBoxes sets would not be painted.
        box->setAutoFillBackground(true);
        boxes_[g] = box;
        grid->addWidget(box, 2, g);
    }
    effectTextField_ = boxes_[EffectGate];

    // Random All and Design from Factory answer Alt and their first letter.
    const auto mnemonic = [](const QString& title) {
        // In a Qt button text "&" marks the shortcut letter and "&&" shows a plain "&". The
        // title's own signs are doubled first, then one is put in front: "R&D" becomes "&R&&D",
        // which shows R&D and answers Alt+R.
        QString text = title;
        text.replace(QLatin1Char('&'), QLatin1String("&&"));
        return QLatin1Char('&') + text;
    };
    auto* randomAll = new QPushButton(mnemonic(QBLocalizedString(QStringLiteral("FactoryRandomAll"))), this);
    randomAll->setObjectName(QStringLiteral("randomAll"));
    connect(randomAll, &QPushButton::clicked, this, [this] { randomizeAll(); });
    grid->addWidget(randomAll, 0, GateCount);

    colorWell_ = new kit::ColorWell(this);
    colorWell_->setFixedSize(36, 20);
    colorWell_->setTarget(this);
    colorWell_->setAction(QStringLiteral("color:"));
    // The well sends its action by name, so the same name has to be registered here for the colour
    // to arrive in color().
    registerAction(QStringLiteral("color:"), [this](const kit::Sender&) { color(colorWell_->color()); });
    grid->addWidget(colorWell_, 1, GateCount + 1);

    auto* fontButton = new QPushButton(QBLocalizedString(QStringLiteral("FactoryFont")) + QStringLiteral("…"), this);
    fontButton->setFlat(true);
    connect(fontButton, &QPushButton::clicked, this, [this] { clickedFontButton(); });
    grid->addWidget(fontButton, 0, GateCount + 1);

    insertImageButton_ = new QPushButton(QBLocalizedString(QStringLiteral("FactoryInsertImage")), this);
    connect(insertImageButton_, &QPushButton::clicked, this, [this] { insertImage(); });
    grid->addWidget(insertImageButton_, 1, GateCount);

    importTracksButton_ = QBImportTracksButtonInterface::make(this);
    // make may return nothing. A plain button then fills the grid cell and keeps the layout the
    // same; enableButtonsFor holds it off.
    if (importTracksButton_) {
        grid->addWidget(importTracksButton_->widget(), 0, GateCount + 2);
    } else {
        tracksPlaceholder_ = new QPushButton(QBLocalizedString(QStringLiteral("FactoryTrackSource")), this);
        grid->addWidget(tracksPlaceholder_, 0, GateCount + 2);
    }
    importImagesButton_ = WFImportImagesButtonInterface::make(this);
    if (importImagesButton_) {
        importImagesButton_->setSkipBorder(true);
        grid->addWidget(importImagesButton_->widget(), 1, GateCount + 2);
    } else {
        auto* placeholder = new QPushButton(QBLocalizedString(QStringLiteral("FactoryPictureSource")), this);
        placeholder->setFlat(true);
        imagesPlaceholder_ = placeholder;
        grid->addWidget(placeholder, 1, GateCount + 2);
    }

    designFromFactoryButton_ =
        new QPushButton(mnemonic(QBLocalizedString(QStringLiteral("FactoryDesignFromFactory"))), this);
    designFromFactoryButton_->setObjectName(QStringLiteral("designFromFactory"));
    connect(designFromFactoryButton_, &QPushButton::clicked, this, [this] { designFromFactory(kit::Sender(static_cast<QObject*>(this))); });
    grid->addWidget(designFromFactoryButton_, 0, GateCount + 3);
    // An empty last column takes the spare width, so the controls stay together at the left.
    grid->setColumnStretch(GateCount + 4, 1);
    refreshBoxes();
}

QBFactoryScrollFocusView* QBFactoryFunctionView::scrollFocusView() const
{
    // Asks for the one container instance instead of searching the view tree, so the panel reaches
    // it wherever it sits. It can be null, and callers test for that.
    return QBFactoryScrollFocusView::factoryScrollFocusViewInstance();
}

QBFactoryFocusView* QBFactoryFunctionView::focusView() const
{
    QBFactoryScrollFocusView* container = scrollFocusView();
    return container ? container->factoryCanvas() : nullptr;
}

// ---- the factory design

std::shared_ptr<QBDesignDocument> QBFactoryFunctionView::getOrCreateFactoryDocument()
{
    createFactoryDocIfNeeded();
    // Covers a design made before the editor existed: its decoration waited for a container, and
    // the first request after one appears makes up for it.
    if (decorationPending_ && scrollFocusView())
        decorateFactoryDoc();
    return factoryDocument_;
}

void QBFactoryFunctionView::createFactoryDocIfNeeded()
{
    if (factoryDocument_)
        return;
    auto d = std::make_shared<QBDesignDocument>();
    d->setName(QBLocalizedString(QString::fromLatin1(kFactoryKey)));
    fontSizeBasis_ = kMinFontSizeBasis;
    // Stored before decorating, because decorateFactoryDoc reads the member, and because a call
    // back into getOrCreateFactoryDocument has to find this design instead of making a second one.
    factoryDocument_ = d;
    decorationPending_ = true;
    if (scrollFocusView())
        decorateFactoryDoc();
    // Before the window has opened the design is only marked, and update() asks for the paint that
    // leads to the adding.
    if (windowHasOpened_) {
        addFactoryDocToList();
    } else {
        factoryDocNeedsAdding_ = true;
        update();
    }
}

void QBFactoryFunctionView::decorateFactoryDoc()
{
    // Cleared before the container is touched. The canvas's setDocument calls
    // getOrCreateFactoryDocument, which would start the decoration again if the flag were still
    // set.
    decorationPending_ = false;
    const std::shared_ptr<QBDesignDocument> d = factoryDocument_;
    QBFactoryScrollFocusView* container = scrollFocusView();
    if (!d || !container)
        return;
    // The container needs the design first, since the template and the background below are
    // applied through it.
    container->setDocument(d);
    const int count = container->countAvailableMixins();
    if (count > 0)
        container->applyMixinNumber(getRandomLong0To(count - 1), true);
    // Set before the picture is drawn, because getRandomImageFromTracks reads the tracks from the
    // design.
    d->setTrackPreview(true, QBTrackPreviewList::draftTracks());
    std::shared_ptr<kit::ImageRep> background;
    WFImportControllerInterface* imports = WFImportControllerInterface::importController();
    const std::shared_ptr<WFTracks> drafts = imports ? imports->draftTracks() : nullptr;
    if (drafts && drafts->numberOfTracks() > 0)
        background = getRandomImageFromTracks();
    // No draft tracks, or none with a usable picture, falls back to a picture file. If that fails
    // as well, the background stays as it is.
    if (!background)
        background = getRandomImage();
    if (background)
        container->setBackgroundImage(background, std::nullopt, nullptr, false);
}

void QBFactoryFunctionView::addFactoryDocToList()
{
    // Cleared before the hook runs, so that a repaint caused by the adding does not queue it
    // again.
    factoryDocNeedsAdding_ = false;
    const QBTemplateShellHooks::Hooks& hooks = QBTemplateShellHooks::hooks();
    if (factoryDocument_ && hooks.addDocument)
        hooks.addDocument(factoryDocument_, QBLocalizedString(QString::fromLatin1(kFactoryKey)), true, false);
}

void QBFactoryFunctionView::designFromFactory(const kit::Sender&)
{
    // The panel lets go of the design first, so that the library takes it
    // as an ordinary design rather than the factory's.
    const std::shared_ptr<QBDesignDocument> design = factoryDocument_;
    // The local pointer keeps the design alive while the panel drops both of its own. With the
    // members empty, the next getOrCreateFactoryDocument makes a new factory design, and clearing
    // the two flags keeps old pending work from reaching it.
    factoryDocument_.reset();
    document_.reset();
    factoryDocNeedsAdding_ = false;
    decorationPending_ = false;
    if (!design)
        return;
    const QBTemplateShellHooks::Hooks& hooks = QBTemplateShellHooks::hooks();
    // The factory's entry goes before the design is added again as an ordinary one, so the library
    // does not list it twice.
    if (hooks.removeDocument)
        hooks.removeDocument(design);
    design->setFileName(QString());
    if (hooks.addToDocumentController)
        hooks.addToDocumentController(design);
    if (hooks.addDocument)
        hooks.addDocument(design, QString(), true, true);
    // Comes last, so that Edit opens when the design is already in the library.
    QBShellServices::shared().setCurrentFunction(kQBEditFunctionCode);
}

void QBFactoryFunctionView::setFunction(int function)
{
    if (function != kQBFactoryFunction)
        return;
    // The design has to exist before setDocument, which only picks up factoryDocument_ and enables
    // the controls for it.
    createFactoryDocIfNeeded();
    setDocument(std::shared_ptr<QBDesignDocument>());
}

// The argument is ignored, since the panel works on the factory design alone. With no factory
// design the controls go off and document_ keeps its value.
void QBFactoryFunctionView::setDocument(const std::shared_ptr<QBDesignDocument>&)
{
    enableButtonsFor(factoryDocument_);
    if (factoryDocument_)
        document_ = factoryDocument_;
}

void QBFactoryFunctionView::setDocument(const QBiAppDocumentPtr&)
{
    setDocument(std::shared_ptr<QBDesignDocument>());
}

void QBFactoryFunctionView::enableButtonsFor(const std::shared_ptr<QBDesignDocument>& document)
{
    // A design with an empty display name counts as none here and leaves the controls off.
    const bool enabled = document && !document->displayName().isEmpty();
    // This reaches every button that is a direct child, the gates and placeholders included. The
    // exceptions below therefore have to come after the loop, or it would switch them on again.
    for (QObject* child : children()) {
        if (auto* button = qobject_cast<QAbstractButton*>(child))
            button->setEnabled(enabled);
    }
    if (colorWell_)
        colorWell_->setEnabled(enabled);
    if (importTracksButton_)
        importTracksButton_->setButtonEnabled(enabled);
    if (importImagesButton_)
        importImagesButton_->widget()->setEnabled(enabled);
    // The picture sheet and the two sources come with the import; until it
    // is there they stay off.
    if (insertImageButton_)
        insertImageButton_->setEnabled(enabled && QBFactoryPictureSourceInterface::importImageController());
    if (tracksPlaceholder_)
        tracksPlaceholder_->setEnabled(false);
    if (imagesPlaceholder_)
        imagesPlaceholder_->setEnabled(false);
}

void QBFactoryFunctionView::postFocusViewDidMoveToSuperview(kit::View* superview)
{
    if (!superview)
        return;
    // A colour chosen before the canvas came into view is handed over now, through _setColor
    // rather than the setColor used for a new choice.
    if (QBFactoryScrollFocusView* container = scrollFocusView(); container && currentColor_)
        container->_setColor(currentColor_);
    enableButtonsFor(factoryDocument_);
}

void QBFactoryFunctionView::windowWillOpen()
{
    // Only notes the opening. A waiting design is added from paintEvent, not from here.
    windowHasOpened_ = true;
}

// ---- the sections

bool QBFactoryFunctionView::gate(Gate g) const
{
    return gates_[g] && gates_[g]->isChecked();
}

void QBFactoryFunctionView::setGate(Gate g, bool on)
{
    if (gates_[g])
        gates_[g]->setChecked(on);
}

void QBFactoryFunctionView::clickedGate(Gate)
{
    refreshBoxes();
}

void QBFactoryFunctionView::randomizeTextTemplate()
{
    QBFactoryScrollFocusView* container = scrollFocusView();
    if (!container || !factoryDocument_)
        return;
    const int count = container->countAvailableMixins();
    // Without text templates there is nothing to apply and nothing to undo.
    if (count < 1)
        return;
    // The limit is inclusive, so count - 1 keeps the number within the templates: with 5 of them
    // it draws 0 to 4.
    container->applyMixinNumber(getRandomLong0To(count - 1), true);
}

void QBFactoryFunctionView::randomizeBackground()
{
    QBFactoryScrollFocusView* container = scrollFocusView();
    if (!container || !factoryDocument_)
        return;
    // Draws from picture files only, not from the tracks' pictures. A null result leaves the
    // background alone.
    if (const std::shared_ptr<kit::ImageRep> rep = getRandomImage())
        container->setBackgroundImage(rep, std::nullopt, nullptr, true);
}

void QBFactoryFunctionView::randomizeEffect()
{
    QBFactoryScrollFocusView* container = scrollFocusView();
    if (!container || !factoryDocument_)
        return;
    // No effect on offer leaves the background as it is.
    if (const std::shared_ptr<QBImageFilterInterface> filter = randomFilter())
        container->setBackgroundFilter(filter);
}

unsigned QBFactoryFunctionView::drawFontTraitMask()
{
    unsigned mask = 0;
    // Two coin tosses must both succeed, so italic comes up one time in four, and bold likewise.
    // The opposite trait is set otherwise, so each mask asks for one side of both pairs.
    mask |= (getRandomBool() && getRandomBool()) ? kit::ItalicFontMask : kit::UnitalicFontMask;
    mask |= (getRandomBool() && getRandomBool()) ? kit::BoldFontMask : kit::UnboldFontMask;
    // One chance in seven. Narrow is drawn on its own and can join expanded or condensed, whereas
    // those two exclude each other.
    if (getRandomLong0To(6) == 0)
        mask |= kit::NarrowFontMask;
    if (getRandomLong0To(6) == 0)
        mask |= kit::ExpandedFontMask;
    else if (getRandomLong0To(6) == 0)
        mask |= kit::CondensedFontMask;
    // A chain in which at most one is chosen: small caps 1/7, poster 6/7 * 1/7 = 6/49, fixed pitch
    // 36/49 * 1/5, about 15 in 100.
    if (getRandomLong0To(6) == 0)
        mask |= kit::SmallCapsFontMask;
    else if (getRandomLong0To(6) == 0)
        mask |= kit::PosterFontMask;
    else if (getRandomLong0To(4) == 0)
        mask |= kit::FixedPitchFontMask;
    return mask;
}

float QBFactoryFunctionView::clampedSizeAdjust(float basis, float adjust)
{
    // Returns the part of the step that still fits between the limits. With the basis at its
    // minimum a step of -3 becomes 0; with the basis one below the maximum, +3 becomes 1.
    if (basis + adjust < kMinFontSizeBasis)
        return kMinFontSizeBasis - basis;
    if (basis + adjust > kMaxFontSizeBasis)
        return kMaxFontSizeBasis - basis;
    return adjust;
}

void QBFactoryFunctionView::setFontNameSource(FontNameSource source)
{
    fontNameSource() = std::move(source);
}

void QBFactoryFunctionView::randomizeFont()
{
    QBFactoryScrollFocusView* container = scrollFocusView();
    if (!container || !factoryDocument_)
        return;
    const auto namesWith = [](unsigned traits) {
        return fontNameSource() ? fontNameSource()(traits)
                                : kit::FontManager::sharedFontManager().availableFontNamesWithTraits(traits);
    };
    // A bounded number of trait draws, then any face; with no face at all
    // the fonts stay as they are.
    QStringList names;
    lastTraitDraws_ = 0;
    // Many trait mixes match no installed font, so the mask is drawn again up to kMaxTraitDraws
    // times. The count stays in lastTraitDraws_ after the call.
    while (names.isEmpty() && lastTraitDraws_ < kMaxTraitDraws) {
        ++lastTraitDraws_;
        names = namesWith(drawFontTraitMask());
    }
    if (names.isEmpty())
        names = namesWith(0);
    if (names.isEmpty())
        return;
    const QString name = names.size() > 1 ? names.at(getRandomLong0To(int(names.size()) - 1)) : names.front();
    // Only the name of this font is used; the 12 is a filler, since convertFont takes the size
    // from the font being replaced.
    newFont_ = kit::Font::fontWithName(name, 12);
    // The draw of 0 to 6 less 3 gives a step of -3 to 3 points. The basis starts at its minimum,
    // so the first random font cannot shrink the text.
    newFontSizeAdjust_ = clampedSizeAdjust(fontSizeBasis_, float(getRandomLong0To(6) - 3));
    fontSizeBasis_ += newFontSizeAdjust_;
    // The panel passes itself so that its convertFont can be asked for each font's replacement.
    // newFont_ has to be set during this call and is cleared right after, so later calls to
    // convertFont change nothing.
    container->changeFont(*this);
    newFont_.reset();
    container->setFontManagerFont(document_.get());
}

kit::Font QBFactoryFunctionView::convertFont(const kit::Font& font) const
{
    if (!newFont_)
        return font;
    // Each text keeps its own size apart from the step: 14 points with a step of -3 become 11. The
    // result does not go below 1 point.
    return kit::Font::fontWithName(newFont_->fontName(), std::max(1.0, font.pointSize() + newFontSizeAdjust_));
}

bool QBFactoryFunctionView::isColorSimilar(const kit::Color& a, const kit::Color& b)
{
    const float dr = std::abs(a.redComponent() - b.redComponent());
    const float dg = std::abs(a.greenComponent() - b.greenComponent());
    const float db = std::abs(a.blueComponent() - b.blueComponent());
    // Similar means that all three differences are under 0.4 and at least one is under 0.2. Greys
    // of 0.5 and 0.8 differ by 0.3 throughout and count as different; (0.6, 0.8, 0.8) against the
    // 0.5 grey has a 0.1 and counts as similar. Alpha is not compared.
    return dr < 0.4f && dg < 0.4f && db < 0.4f && (dr < 0.2f || dg < 0.2f || db < 0.2f);
}

void QBFactoryFunctionView::randomizeColor()
{
    QBFactoryScrollFocusView* container = scrollFocusView();
    if (!container || !factoryDocument_)
        return;
    kit::Color next;
    // Draws again until the colour clearly differs from the current one, so that a click shows a
    // change. Without a current colour the first draw stands.
    do {
        // Alpha runs from 0.8 to 1. Draws of 0.2 and more are cut to 1, so about four colours in
        // five are opaque.
        const float alpha = std::min(1.0f, getRandomFloat0To1() + 0.8f);
        const float blue = getRandomFloat0To1();
        const float green = getRandomFloat0To1();
        const float red = getRandomFloat0To1();
        next = kit::Color::calibratedRGB(red, green, blue, alpha);
    } while (currentColor_ && isColorSimilar(next, *currentColor_));
    // Stored before the container and the well are told. If the well reports the same colour back,
    // color() finds it already current and stops.
    currentColor_ = next;
    container->setColor(next);
    if (colorWell_)
        colorWell_->setColor(next);
}

void QBFactoryFunctionView::randomizeAll()
{
    QBFactoryScrollFocusView* container = scrollFocusView();
    if (!container || !factoryDocument_)
        return;
    bool any = false;
    for (int g = 0; g < GateCount; ++g)
        any = any || gate(Gate(g));
    // With all gates off it returns before a group is opened, so no empty undo step is left
    // behind.
    if (!any)
        return;
    kit::UndoManager* manager = container->factoryCanvas()->undoManager();
    // The grouping turns all sections' changes into one undo step. The manager comes from the
    // canvas's window and may be null; the sections then still run, without a group.
    if (manager)
        manager->beginUndoGrouping();
    if (gate(TextTemplateGate))
        randomizeTextTemplate();
    if (gate(BackgroundGate)) {
        const std::shared_ptr<kit::ImageRep> rep = getRandomImage();
        // With both gates on, the effect goes along with the new picture in one call.
        // randomizeEffect handles the case where the background stays.
        const std::shared_ptr<QBImageFilterInterface> filter = gate(EffectGate) ? randomFilter() : nullptr;
        if (rep)
            container->setBackgroundImage(rep, std::nullopt, filter, false);
    } else if (gate(EffectGate)) {
        randomizeEffect();
    }
    if (gate(FontGate))
        randomizeFont();
    if (gate(ColorGate))
        randomizeColor();
    if (manager) {
        manager->endUndoGrouping();
        manager->setActionName(QBLocalizedString(QString::fromLatin1(kMenuRandomAll)));
    }
}

void QBFactoryFunctionView::color(const kit::Color& wellColor)
{
    // Stops a colour that is already current from being applied again, as when the well repeats
    // its action.
    if (currentColor_ && *currentColor_ == wellColor)
        return;
    currentColor_ = wellColor;
    if (QBFactoryScrollFocusView* container = scrollFocusView())
        container->setColor(wellColor);
}

void QBFactoryFunctionView::setColor(const std::optional<kit::Color>& c)
{
    // Takes over a colour reported from elsewhere: it updates the panel and the well but, unlike
    // color(), does not pass it to the container. No colour shows as white.
    currentColor_ = c.value_or(kit::Color::whiteColor());
    if (colorWell_)
        colorWell_->setColor(*currentColor_);
}

void QBFactoryFunctionView::clickedFontButton()
{
    kit::FontManager::sharedFontManager().toggleFontPanel();
}

void QBFactoryFunctionView::insertImage()
{
    if (QBFactoryScrollFocusView* container = scrollFocusView())
        container->importImage();
}

void QBFactoryFunctionView::changeImageForNewTracks()
{
    QBFactoryScrollFocusView* container = scrollFocusView();
    if (!container)
        return;
    // Tracks without a usable picture leave the present background in place.
    if (const std::shared_ptr<kit::ImageRep> rep = getRandomImageFromTracks())
        container->setBackgroundImage(rep, std::nullopt, nullptr, false);
}

// ---- effects and pictures

void QBFactoryFunctionView::setFilterNameSource(FilterNameSource source)
{
    filterNameSource() = std::move(source);
}

void QBFactoryFunctionView::setFilterMaker(FilterMaker maker)
{
    filterMaker() = std::move(maker);
}

std::shared_ptr<QBImageFilterInterface> QBFactoryFunctionView::randomFilter()
{
    const QStringList names = filterNameSource() ? filterNameSource()() : defaultFilterNames();
    if (names.isEmpty())
        return nullptr;
    const QString name = names.at(getRandomLong0To(int(names.size()) - 1));
    // A custom maker is given the drawn name just as the default one is. No names at all gives
    // null, which callers treat as no effect.
    return filterMaker() ? filterMaker()(name) : defaultFilterMaker(name);
}

void QBFactoryFunctionView::setPictureFoldersForTesting(std::optional<QStringList> folders)
{
    pictureFolders() = std::move(folders);
    // The stored list came from the old folders, so it has to be built anew.
    resetCandidatesForTesting();
}

void QBFactoryFunctionView::resetCandidatesForTesting()
{
    candidates() = Candidates{};
}

QStringList QBFactoryFunctionView::candidatePictures()
{
    Candidates& c = candidates();
    // The folders are read once and the list is kept, so pictures added later do not appear until
    // it is reset.
    if (c.built)
        return c.files;
    c.built = true;
    for (const QString& folder : pictureFolders().value_or(systemPictureFolders())) {
        const QFileInfo info(folder);
        // A starting folder that is itself a link is skipped, in line with the rule for folders
        // inside the walk.
        if (info.isDir() && !info.isSymLink())
            collectPictures(folder, 0, c.files);
    }
    if (QBFactoryPictureSourceInterface* controller = QBFactoryPictureSourceInterface::importImageController()) {
        for (const QString& folder : controller->libraryPaths()) {
            QDir dir(folder);
            for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Readable, QDir::Name)) {
                // Leaves only this folder's loop. The cap covers the whole list, so the folders
                // after it stop at their first file too.
                if (c.files.size() >= kMaxPictureCandidates)
                    break;
                if (isPictureFile(entry))
                    c.files << entry.filePath();
            }
        }
    }
    return c.files;
}

std::shared_ptr<kit::ImageRep> QBFactoryFunctionView::getRandomImage()
{
    const QStringList files = candidatePictures();
    if (files.isEmpty())
        return nullptr;
    const QFileInfo chosen(files.at(getRandomLong0To(int(files.size()) - 1)));
    // The file may have changed since the list was made.
    if (!chosen.isFile() || chosen.size() > kMaxPictureFileBytes)
        return nullptr;
    return kit::ImageRep::imageRepWithContentsOfFile(chosen.filePath());
}

std::shared_ptr<kit::ImageRep> QBFactoryFunctionView::getRandomImageFromTracks()
{
    if (!factoryDocument_)
        return nullptr;
    const std::shared_ptr<WFTracks> tracks = factoryDocument_->tracks();
    if (!tracks)
        return nullptr;
    // Reading the pictures can throw. The error is logged and answered with null, so callers go on
    // as if the tracks had no picture.
    try {
        std::vector<std::shared_ptr<kit::Image>> images;
        // Track numbers run from 1, while trackAtIndex below counts from 0. Tracks that repeat a
        // picture are left out, so an album cover shared by ten tracks counts once in the draw.
        for (int n = 1; n <= tracks->numberOfTracks(); ++n) {
            if (QBTagProcessor::imageIsDuplicateFromTrackNo(n, tracks))
                continue;
            if (std::shared_ptr<kit::Image> image = QBTagProcessor::imageFromTrackNo(n, tracks, false))
                images.push_back(image);
        }
        if (images.empty())
            return nullptr;
        const bool photoLibrary = tracks->metaInfo().value(QStringLiteral("XSRC")).toString() == QLatin1String("iPhoto");
        const QString album = tracks->numberOfTracks() > 0
                                  ? tracks->trackAtIndex(0).value(QStringLiteral("TALB")).toString()
                                  : QString();
        // The full picture from the photo library, pointed there for the fetch.
        const auto fullPicture = [this, &album](int index) -> std::shared_ptr<kit::Image> {
            QBFactoryPictureSourceInterface* controller = QBFactoryPictureSourceInterface::importImageController();
            if (!controller)
                return nullptr;
            // The fetch changes the controller's path and source kind, so both are noted first and
            // put back afterwards. The path is set only when one was found and it differs.
            const QString previousPath = controller->scriptPath();
            const int previousKind = controller->sourceKind();
            const QString photoPath =
                importImagesButton_ ? importImagesButton_->scriptPathForApp(QStringLiteral("iPhoto")) : QString();
            const bool changed = !photoPath.isEmpty() && photoPath != previousPath;
            if (changed)
                controller->setScriptPath(photoPath);
            controller->setSourceKind(QBFactoryPictureSourceInterface::kPhotoLibrarySource);
            std::shared_ptr<kit::Image> picture = controller->getImage(index, album);
            if (changed)
                controller->setScriptPath(previousPath);
            controller->setSourceKind(previousKind);
            return picture;
        };
        std::shared_ptr<kit::Image> result;
        // With two or more pictures, six draws in seven make a montage; the seventh shows a single
        // picture.
        if (images.size() > 1 && getRandomLong0To(6) != 0) {
            const size_t target = std::min(images.size(), size_t(kMaxMontageImages));
            std::vector<int> chosen;
            // Picks already chosen are thrown away, so the montage repeats none. The loop can end
            // because target is never above the number of pictures.
            while (chosen.size() < target) {
                const int pick = getRandomLong0To(int(images.size()) - 1);
                if (std::find(chosen.begin(), chosen.end(), pick) == chosen.end())
                    chosen.push_back(pick);
            }
            WFMontageInterface::Request request;
            for (int index : chosen) {
                std::shared_ptr<kit::Image> image = images[size_t(index)];
                // The full pictures are fetched only for a montage of up to four; larger ones use
                // the pictures already at hand. A failed fetch also keeps those.
                if (photoLibrary && chosen.size() <= 4) {
                    if (std::shared_ptr<kit::Image> full = fullPicture(index))
                        image = full;
                }
                request.images.push_back(image);
            }
            const kit::Size largest = QBLabelSpec::maxElementDimensions();
            const float side = std::max(largest.width, largest.height);
            // A square with the longer side of the largest element covers it either way: 400 by
            // 300 would ask for 400 by 400.
            request.size = kit::Size(side, side);
            // Until the montage is there, the first chosen picture stands in.
            result = WFMontageInterface::available() ? WFMontageInterface::montage(request) : request.images.front();
        } else {
            const int index = getRandomLong0To(int(images.size()) - 1);
            result = images[size_t(index)];
            if (photoLibrary) {
                if (std::shared_ptr<kit::Image> full = fullPicture(index))
                    result = full;
            }
        }
        if (!result || !result->isValid())
            return nullptr;
        return kit::ImageRep::imageRepWithBitmap(result->bitmap(), result->size());
    } catch (const std::exception& e) {
        kit::log(QString::fromLatin1(kTracksImageLog).arg(QStringLiteral("std::exception"), QString::fromUtf8(e.what())));
        return nullptr;
    }
}

// ---- drawing

void QBFactoryFunctionView::refreshBoxes()
{
    kit::Window* w = kit::Window::forWidget(this);
    // A panel that is not in a window yet counts as active and gets the full colours.
    const bool key = !w || w->isKeyWindow();
    const QColor off = QColor::fromRgbF(0.667f, 0.667f, 0.667f);
    const QColor on = key ? QColor::fromRgbF(0.1875f, 0.5f, 0.875f) : off;
    const QColor light = key ? QColor::fromRgb(115, 183, 250) : off;
    for (int g = 0; g < GateCount; ++g) {
        if (!boxes_[g])
            continue;
        QPalette palette = boxes_[g]->palette();
        // A closed gate is grey in any window. An open one is blue, lighter for the effect, and
        // turns the same grey while the window is not the key window.
        palette.setColor(QPalette::Window, gate(Gate(g)) ? (g == EffectGate ? light : on) : off);
        boxes_[g]->setPalette(palette);
        boxes_[g]->update();
    }
    update();
}

void QBFactoryFunctionView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // Added right after this paint, never inside it: adding selects the
    // design in the library, which shows it and repaints the window.
    if (factoryDocNeedsAdding_)
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Several paints can queue this call before the first one runs. That one clears
                // the flag, and the rest find nothing to do.
                if (factoryDocNeedsAdding_)
                    addFactoryDocToList();
            },
            Qt::QueuedConnection);
}
