/*
 * Runs a button that pops up a menu when held down and shows the chosen item's picture on its own.
 * startTrackingAt() starts a one-shot timer; stopTracking() cancels it if the mouse comes up
 * first, leaving an ordinary click, otherwise popupMenu() tracks the menu, selects the chosen item
 * and sends its action. setSelectedItem() leads to setImage(), which draws the picture over a base
 * image kept from the first call. The menu runs a nested event loop in which the button may be
 * deleted, so popupMenu() checks for that before going on.
 */
#include "controls/QBButtonMenuCell.h"

#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/Application.h"
#include "kit/ui/Window.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <QPointer>
#include <functional>
#include <utility>
#include <vector>

namespace {
// Where the chosen item's picture goes when the owner set no rectangle.
const kit::Rect kDefaultImageDestination(1, 1, 14, 14);
constexpr int kMenuFontSize = 10;
// Room beside an item's title and picture: the style's margins, frame and
// right border, with some to spare.
constexpr int kMenuTitleAllowance = 48;
}

namespace {

// The window's current event is preferred and the application's is the fallback. The click count
// is written only when the answer is true.
bool currentEventIsLeftMouseUp(QWidget* view, int* clickCount)
{
    const kit::Event* event = nullptr;
    if (view)
        if (kit::Window* w = kit::Window::forWidget(view))
            event = w->currentEvent();
    if (!event)
        event = kit::Application::shared().currentEvent();
    if (!event || event->type() != kit::LeftMouseUp)
        return false;
    if (clickCount)
        *clickCount = event->clickCount();
    return true;
}

} // namespace

// Turning the button off always unlocks it. When locking is allowed and a left mouse-up is being
// handled, a click count of 2 locks and any other count, such as 1 or 3, unlocks. Otherwise, as
// when code sets the state, the lock stays as it was.
bool lockedAfterSetState(QWidget* view, int state, bool allowsLocking, bool locked)
{
    if (state != kit::OnState)
        return false;
    int clicks = 0;
    if (currentEventIsLeftMouseUp(view, &clicks) && allowsLocking)
        return clicks == 2;
    return locked;
}

// Points the choice handlers of the menu and every submenu at `chosen`,
// remembering each one's own handler in `previous`.
void catchChoices(kit::Menu& menu, std::shared_ptr<kit::MenuItem>& chosen,
                  std::vector<std::pair<kit::Menu*, std::function<void(kit::MenuItem&)>>>& previous)
{
    previous.emplace_back(&menu, menu.choiceHandler());
    // The handler holds `chosen` by reference, so it must be replaced before that variable goes
    // out of scope; trackPullDownMenu() does so after the menu closes.
    menu.setChoiceHandler([&chosen](kit::MenuItem& item) { chosen = item.shared_from_this(); });
    for (const auto& item : menu.itemArray())
        if (item->hasSubmenu())
            catchChoices(*item->submenu(), chosen, previous);
}

std::shared_ptr<kit::MenuItem> trackPullDownMenu(kit::Menu& menu, const QRect& globalFrame)
{
    std::shared_ptr<kit::MenuItem> chosen;
    // The choice comes back here instead of sending the item's own action,
    // also for an item chosen in a submenu.
    std::vector<std::pair<kit::Menu*, std::function<void(kit::MenuItem&)>>> previous;
    catchChoices(menu, chosen, previous);
    QFont font = menu.qmenu()->font();
    font.setPointSize(kMenuFontSize);
    // The font has to be set before the widening below, which measures titles with the menu's own
    // font.
    menu.qmenu()->setFont(font);
    menu.update();
    QBButtonMenuCell::widenToShowWholeTitles(menu.qmenu(), globalFrame.center());
    // Blocks until the menu closes; `chosen` stays null when it is dismissed without a choice.
    menu.qmenu()->exec(globalFrame.bottomLeft());
    for (auto& [each, handler] : previous)
        each->setChoiceHandler(std::move(handler));
    return chosen;
}

void QBButtonMenuCell::widenToShowWholeTitles(QMenu* menu, QPoint at)
{
    if (!menu)
        return;
    // The style shortens an item's title in the middle when the menu is
    // narrower than it ("Desktop ...tures..."): the menu is made wide enough
    // for every title with its picture, check column and margins, and only
    // what would not fit on the screen is left to be shortened.
    const QFontMetrics metrics(menu->font());
    int widest = 0;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        QString text = action->text();
        // Ampersands mark mnemonics and a tab starts the shortcut column, so "&Copy\tCtrl+C" is
        // measured as "Copy".
        text.remove(QLatin1Char('&'));
        widest = std::max(widest, metrics.horizontalAdvance(text.section(QLatin1Char('\t'), 0, 0)));
    }
    if (widest == 0)
        return;
    const int picture = menu->style() ? menu->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, menu) : 16;
    // With a widest title of 120 and 16-pixel pictures this gives 120 + 20 + 48 = 188; with
    // 24-pixel pictures 120 + 28 + 48 = 196.
    int wanted = widest + std::max(picture + 4, 20) + kMenuTitleAllowance;
    const QScreen* screen = QGuiApplication::screenAt(at);
    // No screen is found when the point lies outside all of them.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        wanted = std::min(wanted, screen->availableGeometry().width());
    // The minimum width only ever grows here, so a larger one set earlier is kept.
    menu->setMinimumWidth(std::max(menu->minimumWidth(), wanted));
}

QBButtonMenuCell::QBButtonMenuCell(QWidget* parent) : kit::ButtonCell(parent)
{
    initValues();
}

QBButtonMenuCell::QBButtonMenuCell(const kit::Image& image, QWidget* parent) : kit::ButtonCell(image, parent)
{
    initValues();
}

QBButtonMenuCell::~QBButtonMenuCell()
{
    if (popupTimer_)
        popupTimer_->invalidate();
}

void QBButtonMenuCell::initValues()
{
    popupTimer_.reset();
    baseImage_ = kit::Image();
    baseImageTaken_ = false;
    selectedItem_.reset();
    allowsLocking_ = lastClickLocked_ = hasImageDestinationRect_ = skipBorder_ = false;
}

std::mutex& QBButtonMenuCell::imageLock()
{
    // One lock shared by all buttons, since it guards the drawing of composites and not one
    // object's fields.
    static std::mutex lock;
    return lock;
}

void QBButtonMenuCell::setImageDestinationRect(const kit::Rect& rect)
{
    imageDestinationRect_ = rect;
    hasImageDestinationRect_ = true;
}

void QBButtonMenuCell::setState(int state)
{
    kit::ButtonCell::setState(state);
    lastClickLocked_ = lockedAfterSetState(controlView(), state, allowsLocking_, lastClickLocked_);
}

void QBButtonMenuCell::drawWithFrame(QPainter& painter, const kit::Rect& frame, QWidget* view)
{
    if (!skipBorder_)
        kit::ButtonCell::drawWithFrame(painter, frame, view);
    drawInteriorWithFrame(painter, frame, view);
}

bool QBButtonMenuCell::tryToPerform(const QString& action, const kit::Sender& object)
{
    if (action.isEmpty())
        return false;
    // The button itself comes first. If it knows the action, its answer is final, even false, and
    // the target is not asked.
    if (respondsToAction(action))
        return performAction(action, object);
    if (kit::Responder* t = target())
        return t->performAction(action, object);
    return false;
}

void QBButtonMenuCell::drawSelectedImage(const kit::Image& image)
{
    // The flag stays unset, so the default is put back on each drawing until an owner sets a
    // rectangle. On a 16 by 16 base it leaves a margin of one point all round.
    if (!hasImageDestinationRect_)
        imageDestinationRect_ = kDefaultImageDestination;
    image.drawInRect(imageDestinationRect_, kit::Rect(), kit::CompositingOperation::SourceOver, 1.0f);
}

void QBButtonMenuCell::setImage(const kit::Image& image)
{
    // The base is taken once, from the image shown before the first call. Taking it again later
    // would pick up a composite, and each new picture would be drawn over the last one.
    if (!baseImageTaken_) {
        baseImage_ = this->image();
        baseImageTaken_ = true;
    }
    if (!baseImage_.isValid()) {
        // Nothing to draw onto: show the given picture as it is.
        kit::ButtonCell::setImage(image);
        return;
    }
    const kit::Size size = baseImage_.size();
    // Pixels per point, so that the composite keeps the base's resolution: a bitmap 32 pixels wide
    // shown 16 points wide gives 2. A zero width would divide by zero and falls back to 1.
    const float scale = size.width > 0 ? float(baseImage_.bitmap().width()) / size.width : 1.0f;
    kit::Image composite(size, scale);
    {
        // drawSelectedImage() runs with this lock held, and std::mutex is not recursive, so it
        // must not call setImage().
        std::lock_guard<std::mutex> guard(imageLock());
        composite.lockFocus();
        baseImage_.drawInRect(kit::Rect(0, 0, size.width, size.height), kit::Rect(),
                              kit::CompositingOperation::SourceOver, 1.0f);
        if (image.isValid())
            drawSelectedImage(image);
        composite.unlockFocus();
    }
    // The base class's version is named because this override would call itself.
    kit::ButtonCell::setImage(composite);
}

void QBButtonMenuCell::setSelectedItem(const std::shared_ptr<kit::MenuItem>& item)
{
    if (!item || item == selectedItem_ || item->image().isNull())
        return;
    // The old item is switched off before the new one goes on, which keeps a single item marked.
    if (selectedItem_)
        selectedItem_->setState(kit::OffState);
    selectedItem_ = item;
    item->setState(kit::OnState);
    setImage(kit::Image(item->image()));
    updateSelectedItemToolTip();
    if (QWidget* cv = controlView())
        cv->update();
}

void QBButtonMenuCell::setSelectedItemToolTipFormat(const QString& format)
{
    selectedItemToolTipFormat_ = format;
    updateSelectedItemToolTip();
}

void QBButtonMenuCell::updateSelectedItemToolTip()
{
    if (selectedItemToolTipFormat_.isEmpty() || !selectedItem_)
        return;
    // Items that show just a picture may have no title; the action's tool tip then supplies the
    // name. A format "Insert %@" and the name "Table" give "Insert Table".
    QString name = selectedItem_->title();
    if (name.isEmpty() && selectedItem_->qaction())
        name = selectedItem_->qaction()->toolTip();
    QString tip = selectedItemToolTipFormat_;
    setToolTip(tip.replace(QLatin1String("%@"), name));
}

bool QBButtonMenuCell::startTrackingAt(kit::Point p, QWidget* view)
{
    const bool answer = kit::ButtonCell::startTrackingAt(p, view);
    if (!hasMenu())
        return answer;
    // A timer left from an earlier press is stopped, so two popups cannot be pending at once.
    if (popupTimer_)
        popupTimer_->invalidate();
    QPointer<QBButtonMenuCell> self(this);
    popupTimer_ = kit::Timer::scheduledTimer(popupTimeInterval(), false, [self](kit::Timer&) {
        if (self)
            self->popupMenu();
    });
    // With a menu the answer is true whatever the base class said, so that tracking goes on while
    // the timer runs; continueTracking() does the same.
    return true;
}

bool QBButtonMenuCell::continueTracking(kit::Point last, kit::Point current, QWidget* view)
{
    if (hasMenu())
        return true;
    return kit::ButtonCell::continueTracking(last, current, view);
}

void QBButtonMenuCell::stopTracking(kit::Point last, kit::Point stop, QWidget* view, bool mouseIsUp)
{
    if (popupTimer_) {
        popupTimer_->invalidate();
        popupTimer_.reset();
    }
    kit::ButtonCell::stopTracking(last, stop, view, mouseIsUp);
}

QRect QBButtonMenuCell::frameInControlView() const
{
    QWidget* cv = controlView();
    // The result is in the control view's coordinates. A button that is its own control view uses
    // rect(); otherwise geometry() is relative to the parent widget, which fits when the control
    // view is that parent.
    if (cv == this)
        return rect();
    return geometry();
}

std::shared_ptr<kit::MenuItem> QBButtonMenuCell::trackMenu(kit::Menu& menu, const QRect& globalFrame)
{
    return trackPullDownMenu(menu, globalFrame);
}

void QBButtonMenuCell::popupMenu()
{
    // The timer has fired, so it is dropped and stopTracking() finds nothing to cancel.
    popupTimer_.reset();
    auto menu = this->menu();
    if (!menu)
        return;
    QPointer<QBButtonMenuCell> self(this);
    QWidget* cv = controlView();
    const QRect frame = frameInControlView();
    const QRect global(cv->mapToGlobal(frame.topLeft()), frame.size());
    auto chosen = trackMenu(*menu, global);
    if (!self)
        return;
    if (chosen) {
        setSelectedItem(chosen);
        // The copied pointer keeps the item alive while its action runs, even if the action
        // changes the selection. Choosing the current item again leaves the selection alone but
        // still sends the action.
        if (auto selected = selectedItem_)
            tryToPerform(selected->action(), kit::Sender(static_cast<kit::ValidatedItem*>(selected.get())));
        // The action may have deleted the button as well, so the check is repeated before members
        // are touched.
        if (!self)
            return;
        if (isInMatrix()) {
            setHighlighted(false);
            controlView()->update();
        }
    }
    // Reached without a choice too, so a dismissed menu does not leave the button drawn as
    // pressed.
    setHighlighted(false);
    controlView()->update();
}
