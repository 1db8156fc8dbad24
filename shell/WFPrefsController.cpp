/*
 * Runs the preferences window: a toolbar, panes loaded from built-in plug-ins on first use, and a
 * frame that grows or shrinks to the chosen pane. init() makes the instance and its window with
 * the toolbar alone. The ways of choosing a pane meet in showPreferencePaneWithIndex(), which
 * tells the old pane it is left, resizes the window and then puts in the new view. Toolbar tags,
 * panes_ and paneSizes_ share one index, and a current index of -1 means no pane has been shown
 * yet. At termination the frame and that index go to the defaults for the next start.
 */
#include "shell/WFPrefsController.h"

#include "common/QBLocalizedString.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/PreferencePane.h"
#include "kit/ui/Responder.h"
#include "kit/ui/Toolbar.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Posted by the application object (same names as the platform's).
constexpr char kApplicationWillTerminate[] = "NSApplicationWillTerminateNotification";
constexpr char kApplicationDidBecomeActive[] = "NSApplicationDidBecomeActiveNotification";

constexpr char kWindowTitleKey[] = "Preferences";
constexpr float kWindowWidth = 520;
// Limits a stored frame's width and height, and also how far its origin may lie from zero on
// either axis.
constexpr float kMaxStoredSide = 20000;

struct ItemInfo {
    const char* identifier;
    const char* labelKey;
    const char* image;
};
// In default order; each item's tag is its index.
constexpr ItemInfo kItems[] = {
    {WFEditToolbarItemIdentifier, "Edit", "TBEdit"},
    {WFPaperToolbarItemIdentifier, "Paper", "TBPaper"},
    {WFSharingToolbarItemIdentifier, "Sharing", "TBSharing"},
    {WFUpdateToolbarItemIdentifier, "Update", "TBUpdate"},
    {WFDotMacToolbarItemIdentifier, ".Mac", "TBDotMac"},
};

// Milliseconds a pane change takes to resize the window; zero or less sets the frame at once.
int g_animationMs = 150;

WFPrefsController*& instanceSlot()
{
    static WFPrefsController* instance = nullptr;
    return instance;
}

// The size a pane's view asks for: the size it was given, else its layout's.
kit::Size sizeOfView(QWidget* view)
{
    if (!view->testAttribute(Qt::WA_Resized))
        view->adjustSize();
    return kit::Size(float(view->width()), float(view->height()));
}

} // namespace

WFPrefsController* WFPrefsController::init()
{
    if (!instanceSlot()) {
        instanceSlot() = new WFPrefsController;
        instanceSlot()->awakeFromNib();
    }
    return instanceSlot();
}

WFPrefsController* WFPrefsController::sharedInstance()
{
    return instanceSlot();
}

void WFPrefsController::resetForTesting()
{
    delete instanceSlot();
    instanceSlot() = nullptr;
}

void WFPrefsController::setAnimationDurationForTesting(int ms)
{
    g_animationMs = ms;
}

WFPrefsController::WFPrefsController() = default;

WFPrefsController::~WFPrefsController()
{
    // The registered lambdas capture this and must not be called once the members below are gone.
    kit::NotificationCenter::defaultCenter().removeObserver(this);
    if (window_)
        window_->setDelegate(nullptr);
    // The shown view belongs to its pane, not to the window.
    setPaneView(nullptr);
    // A bare pointer into panes_, so it is dropped before they are destroyed.
    current_ = nullptr;
    panes_.clear();
    window_.reset();
}

// Follows the order of kItems, so both must change together. An index outside 1 to 4, -1 included,
// gives the Edit item.
QString WFPrefsController::identifierAtIndex(int index)
{
    switch (index) {
    case 1:
        return QLatin1String(WFPaperToolbarItemIdentifier);
    case 2:
        return QLatin1String(WFSharingToolbarItemIdentifier);
    case 3:
        return QLatin1String(WFUpdateToolbarItemIdentifier);
    case 4:
        return QLatin1String(WFDotMacToolbarItemIdentifier);
    default:
        return QLatin1String(WFEditToolbarItemIdentifier);
    }
}

QString WFPrefsController::stringFromRect(const kit::Rect& r)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(double(r.origin.x))
        .arg(double(r.origin.y))
        .arg(double(r.size.width))
        .arg(double(r.size.height));
}

// Takes the numbers in order and ignores what stands between them, so "{{200, 400}, {520, 78}}"
// gives origin 200, 400 and size 520 by 78.
std::optional<kit::Rect> WFPrefsController::rectFromString(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("-?\\d+(?:\\.\\d+)?(?:[eE][-+]?\\d+)?"));
    std::vector<float> v;
    auto it = number.globalMatch(text);
    // Reads up to five numbers, one more than needed, so that a text with too many is refused
    // rather than cut to its first four.
    while (it.hasNext() && v.size() < 5)
        v.push_back(it.next().captured().toFloat());
    if (v.size() != 4)
        return std::nullopt;
    // A number too large for a float, such as 1e99, converts to infinity and is refused here.
    for (float f : v)
        if (!std::isfinite(f))
            return std::nullopt;
    return kit::Rect(v[0], v[1], v[2], v[3]);
}

void WFPrefsController::awakeFromNib()
{
    window_ = std::make_unique<kit::Window>(kit::Rect(200, 400, kWindowWidth, 1),
                                            kit::TitledWindowMask | kit::ClosableWindowMask
                                                | kit::MiniaturizableWindowMask);
    window_->setTitle(QBLocalizedString(QLatin1String(kWindowTitleKey)));
    setupToolbar();
    holder_ = new QWidget;
    auto* layout = new QVBoxLayout(holder_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    window_->setContentWidget(holder_);
    // The window at load holds the toolbar alone; panes add their height.
    kit::Rect frame = window_->frame();
    frame.size.height = float(toolbar_->sizeHint().height());
    window_->setFrame(frame, false);

    // A stored frame is outside input: only a sane rectangle is taken.
    const QString stored = kit::Defaults::standard()->stringForKey(QLatin1String(WFPrefsWindowFrameKey));
    if (std::optional<kit::Rect> r = rectFromString(stored)) {
        if (r->size.height > 0 && r->size.width > 0 && r->size.height < kMaxStoredSide && r->size.width < kMaxStoredSide
            && std::fabs(r->origin.x) < kMaxStoredSide && std::fabs(r->origin.y) < kMaxStoredSide)
        {
            // The window has not been shown: its frame is its content area,
            // which is what was stored. All of it stays on the screen.
            window_->setFrame(*r, false);
            window_->constrainFrameToScreen();
        }
    }
    // Taken after a stored frame is applied: this height is the one applicationWillTerminate()
    // stores again.
    originalFrame_ = window_->frame();
    originalTitle_ = window_->title();
    currentIndex_ = -1;
    window_->setDelegate(this);

    kit::NotificationCenter& center = kit::NotificationCenter::defaultCenter();
    center.addObserver(
        this, [this](const kit::Notification&) { applicationWillTerminate(); },
        QLatin1String(kApplicationWillTerminate));
    center.addObserver(
        this, [this](const kit::Notification&) { applicationDidActivate(); },
        QLatin1String(kApplicationDidBecomeActive));
}

void WFPrefsController::setupToolbar()
{
    toolbar_ = new kit::Toolbar(QLatin1String(WFPrefsToolbarIdentifier));
    const std::shared_ptr<kit::Bundle> main = kit::Bundle::mainBundle();
    // changePreference() hands the tag on as pane index, so it must count up from 0 with the
    // table.
    int tag = 0;
    for (const ItemInfo& info : kItems) {
        const QString imagePath = main->pathForResource(QLatin1String(info.image), QStringLiteral("png"));
        toolbar_->addItem(QLatin1String(info.identifier), QBLocalizedString(QLatin1String(info.labelKey)),
                          imagePath.isEmpty() ? QImage() : QImage(imagePath), tag++,
                          [this](kit::ToolbarItem& sender) { changePreference(sender); });
    }
    toolbar_->attachToWindow(window_.get());
}

void WFPrefsController::preferences(const kit::Sender&)
{
    // Before a pane has been shown the index is -1, which asks for the remembered pane; afterwards
    // the current pane is selected anew.
    showPreferencePaneWithIndex(currentIndex_);
}

void WFPrefsController::showPreferencePaneWithName(const QString& name)
{
    int count = 0;
    int found = -1;
    for (kit::ToolbarItem* item : toolbar_->items()) {
        if (item->label().isEmpty())
            continue;
        if (item->label() == name)
            found = count;
        ++count;
    }
    if (found >= 0)
        showPreferencePaneWithIndex(found);
}

void WFPrefsController::changePreference(kit::ToolbarItem& sender)
{
    showPreferencePaneWithIndex(sender.tag());
}

void WFPrefsController::updatePreferences()
{
    // Counted even without a current pane: applicationWillTerminate() compares the count to learn
    // whether hiding the window has already led here.
    ++unselects_;
    if (current_)
        current_->didUnselect();
}

void WFPrefsController::loadPreferences()
{
    if (loaded_)
        return;
    // Set before the work, so a missing list or a pane that fails is not tried again in this run.
    loaded_ = true;
    const QVariant list = kit::Bundle::mainBundle()->objectForInfoDictionaryKey(QLatin1String(WFPreferencePanesKey));
    const QVariantList names = list.typeId() == QMetaType::QVariantList ? list.toList() : QVariantList();
    panes_.reserve(size_t(names.size()));
    paneSizes_.reserve(size_t(names.size()));
    for (const QVariant& entry : names) {
        std::unique_ptr<kit::PreferencePane> pane;
        kit::Size size;
        const QString name = entry.typeId() == QMetaType::QString ? entry.toString() : QString();
        std::shared_ptr<kit::Bundle> bundle = name.isEmpty() ? nullptr : kit::Bundle::builtInPlugIn(name);
        const kit::BundleClass* principal = bundle ? bundle->principalClass() : nullptr;
        if (principal)
            pane = principal->makeAs<kit::PreferencePane>();
        if (pane) {
            pane->initWithBundle(bundle);
            // Measured before the view is put in the holder, whose layout may resize it. Later
            // window changes go by this stored size.
            if (QWidget* view = pane->loadMainView())
                size = sizeOfView(view);
        } else if (!name.isEmpty()) {
            kit::log(QStringLiteral("Failed loading: %1").arg(name));
        }
        // A failed pane is kept as an empty pointer, so later panes keep the index that matches
        // their toolbar tag. If the second of five fails, the third still sits at 2.
        panes_.push_back(std::move(pane));
        paneSizes_.push_back(size);
    }
    // Items without a working pane cannot be chosen.
    for (kit::ToolbarItem* item : toolbar_->items()) {
        const int i = item->tag();
        item->setEnabled(i >= 0 && size_t(i) < panes_.size() && panes_[size_t(i)]);
    }
}

void WFPrefsController::setPaneView(QWidget* view)
{
    if (shownView_ == view)
        return;
    // The old view leaves the holder's ownership here, so destroying the window later cannot
    // delete a view that belongs to its pane.
    if (shownView_) {
        holder_->layout()->removeWidget(shownView_);
        shownView_->hide();
        // Handed back to its pane (or deleted, for the placeholder).
        if (shownView_->property("qmPlaceholder").toBool())
            delete shownView_;
        else
            shownView_->setParent(nullptr);
    }
    shownView_ = view;
    if (view) {
        view->setParent(holder_);
        holder_->layout()->addWidget(view);
        view->show();
    }
}

void WFPrefsController::animateToFrame(const kit::Rect& target)
{
    const kit::Rect start = window_->frame();
    if (g_animationMs <= 0 || !window_->isVisible()) {
        window_->setFrame(target, true);
        return;
    }
    // Runs to its end before the pane is put in, as the platform's
    // animated resize does.
    QVariantAnimation animation;
    animation.setStartValue(QRectF(start.origin.x, start.origin.y, start.size.width, start.size.height));
    animation.setEndValue(QRectF(target.origin.x, target.origin.y, target.size.width, target.size.height));
    animation.setDuration(g_animationMs);
    QObject::connect(&animation, &QVariantAnimation::valueChanged, [this](const QVariant& v) {
        const QRectF r = v.toRectF();
        window_->setFrame(kit::Rect(float(r.x()), float(r.y()), float(r.width()), float(r.height())), true);
    });
    // The local loop keeps this call from returning until the resize is over, while events, the
    // animation's timer among them, are still handled.
    QEventLoop loop;
    QObject::connect(&animation, &QVariantAnimation::finished, &loop, &QEventLoop::quit);
    animation.start();
    // Had the animation ended within start(), its quit would have come before the loop ran and
    // could not stop it, so the loop is entered just while it is running.
    if (animation.state() == QAbstractAnimation::Running)
        loop.exec();
    window_->setFrame(target, true);
}

void WFPrefsController::showPreferencePaneWithIndex(int index)
{
    if (!loaded_)
        loadPreferences();
    const int count = int(panes_.size());
    int i = index;
    // -1 asks for the pane remembered from the last run, or the first when none is stored. No
    // click has moved the toolbar's selection in this case, so it is set here.
    if (i == -1) {
        const QVariant last = kit::Defaults::standard()->objectForKey(QLatin1String(WFPrefsLastPane));
        i = last.isValid() ? int(kit::Defaults::standard()->integerForKey(QLatin1String(WFPrefsLastPane))) : 0;
        // A remembered pane that no longer exists reads as the first.
        if (i < 0 || i >= count)
            i = 0;
        toolbar_->setSelectedItemIdentifier(identifierAtIndex(i));
    }
    // Also the way out when no pane is loaded at all, where even index 0 is out of range.
    if (i < 0 || i >= count) {
        window_->makeKeyAndOrderFront();
        return;
    }

    kit::Size oldSize;
    if (currentIndex_ != -1 && current_) {
        oldSize = paneSizes_[size_t(currentIndex_)];
        current_->didUnselect();
    }
    const kit::Size newSize = paneSizes_[size_t(i)];
    kit::PreferencePane* pane = panes_[size_t(i)].get();
    current_ = pane;

    if (pane && pane->mainView()) {
        // A blank widget of the old pane's size holds the place while the window resizes;
        // setPaneView() knows it by the property and deletes it when the real view goes in.
        auto* placeholder = new QWidget;
        placeholder->setProperty("qmPlaceholder", true);
        placeholder->setFixedSize(int(oldSize.width), int(oldSize.height));
        pane->willSelect();
        kit::Rect frame = window_->frame();
        // The y axis points up, so the origin moves to keep the top edge. Going from a pane 200
        // high to one of 300, a frame at y 400 and 278 high becomes y 300 and 378 high; the top
        // stays at 678.
        frame.size.height = frame.size.height - oldSize.height + newSize.height;
        frame.origin.y = frame.origin.y + oldSize.height - newSize.height;
        // The top edge stays unless the taller window would then pass the
        // bottom of the screen's available area: it moves up to end there.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            // Qt measures from the top of the screen, the frame from the bottom. With a screen
            // height of 1080 and an available area from 25 to 1040, the lowest origin is 1080 -
            // 1040 = 40.
            const QRect a = screen->availableGeometry();
            frame.origin.y = std::max(frame.origin.y, float(screen->geometry().height() - (a.y() + a.height())));
        }
        setPaneView(placeholder);
        animateToFrame(frame);
        setPaneView(pane->mainView());
        // Taller than the screen, or its frame other than reckoned: all of it
        // is put on the screen.
        window_->constrainFrameToScreen();
        pane->didSelect();
        currentIndex_ = i;
    } else {
        // A pane without a view is never shown: the previous one stays.
        current_ = currentIndex_ >= 0 ? panes_[size_t(currentIndex_)].get() : nullptr;
        // The previous pane was told above that it was left, so both select calls are sent to
        // bring it back.
        if (current_) {
            current_->willSelect();
            current_->didSelect();
        }
        // A click may have moved the toolbar's selection to the item that failed; it goes back to
        // the pane still shown.
        if (currentIndex_ >= 0)
            toolbar_->setSelectedItemIdentifier(identifierAtIndex(currentIndex_));
    }
    window_->makeKeyAndOrderFront();
}

void WFPrefsController::applicationWillTerminate()
{
    if (!window_)
        return;
    // Key state and count are read before the window is hidden, since orderOut() can change both.
    const bool wasKey = window_->isKeyWindow();
    const int unselectsBefore = unselects_;
    // Without the decorations, which a shown window's frame includes: the
    // frame at load was taken from the hidden window, and the next start
    // sets the stored one on a hidden window again.
    kit::Rect frame = window_->contentRectForFrameRect(window_->frame());
    window_->orderOut();
    // Stored with the height at load and the top edge kept.
    const float delta = frame.size.height - originalFrame_.size.height;
    // A window 378 high at y 300 with a load height of 78 has a delta of 300: it is stored 78 high
    // at y 600, and the top stays at 678.
    frame.size.height = originalFrame_.size.height;
    frame.origin.y += delta;
    std::shared_ptr<kit::Defaults> defaults = kit::Defaults::standard();
    defaults->setObject(stringFromRect(frame), QLatin1String(WFPrefsWindowFrameKey));
    // If no pane was shown this stores -1, which the next start reads as the first pane.
    defaults->setInteger(currentIndex_, QLatin1String(WFPrefsLastPane));
    // Ordering out may already have resigned key (and so unselected).
    if (wasKey && unselects_ == unselectsBefore)
        updatePreferences();
    defaults->synchronize();
}

void WFPrefsController::applicationDidActivate()
{
    // Before the first pane is shown there is none to tell; afterwards the current pane gets
    // willSelect() alone, without didSelect().
    if (current_)
        current_->willSelect();
}

void WFPrefsController::windowDidResignKey(kit::Window* window)
{
    // Losing key status counts as leaving the pane, though it stays current and in place.
    if (window == window_.get())
        updatePreferences();
}
