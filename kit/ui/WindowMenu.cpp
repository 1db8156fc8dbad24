/*
 * Keeps its own front-to-back record of top-level widgets and builds on it a window menu and the
 * commands that restack windows. The record follows focus changes and the raises made here; the
 * other functions read it through orderedWindows, which adds visible windows it does not hold yet.
 * The menu is refilled from the listable windows each time it is about to show, and its items go
 * to one shared target. Raising and recording go together, so code that restacks must do both.
 */
#include "kit/ui/WindowMenu.h"

#include "kit/ui/Application.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/Sheet.h"
#include "kit/ui/Window.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace kit {

namespace {

// Entries turn null when their widget is destroyed, and stay until the next prune.
struct StackState {
    // Front to back.
    std::vector<QPointer<QWidget>> order;
    std::function<bool(const QWidget*)> excluded;
    bool connected = false;
};

StackState& state()
{
    // Allocated and never deleted, so it stays usable while other statics are destroyed at exit.
    static StackState* s = new StackState;
    return *s;
}

void prune()
{
    auto& o = state().order;
    o.erase(std::remove_if(o.begin(), o.end(), [](const QPointer<QWidget>& w) { return w.isNull(); }), o.end());
}

void moveToFront(QWidget* w)
{
    auto& o = state().order;
    // Removing the old entry first keeps each widget in the record once: moving C forward in A, B,
    // C gives C, A, B.
    o.erase(std::remove(o.begin(), o.end(), w), o.end());
    o.insert(o.begin(), QPointer<QWidget>(w));
}

void followActivation()
{
    // Without a GUI application the flag stays unset, so a later call tries again.
    if (state().connected || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    state().connected = true;
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, qGuiApp, [](QWindow* focus) {
        // No window of the application has focus; the last order stands.
        if (!focus)
            return;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->windowHandle() == focus) {
                moveToFront(w);
                return;
            }
        }
    });
}

bool isApplicationWindow(const QWidget* w)
{
    // The record also holds plain Qt top-level widgets, which have no Window wrapper and do not
    // count here.
    const auto windows = Application::shared().windows();
    return std::any_of(windows.begin(), windows.end(), [w](Window* k) { return k->widget() == w; });
}

bool isListable(const QWidget* w)
{
    if (!w || !w->isVisible() || !w->isWindow())
        return false;
    // Panels, dialogs, tool windows and sheets stay out, as panels do.
    if (w->windowType() != Qt::Window || Sheet::isSheet(w))
        return false;
    // The title becomes the menu item's text, so an untitled window would give a blank item.
    if (w->windowTitle().isEmpty())
        return false;
    if (state().excluded && state().excluded(w))
        return false;
    return true;
}

void raiseAll(const std::vector<QWidget*>& backToFront)
{
    // Each raise goes to the very top, so the last widget in the vector ends up frontmost.
    for (QWidget* w : backToFront) {
        w->raise();
        moveToFront(w);
    }
}

class OrderFrontTarget : public Responder {
public:
    OrderFrontTarget()
    {
        registerAction(QString::fromLatin1(WindowMenu::kOrderFrontWindowAction), [](const Sender& s) {
            auto* item = s.as<MenuItem>();
            if (!item)
                return;
            auto* w = item->representedObject().value<QWidget*>();
            // Only a window that is still listed: the item may outlive it.
            const auto listed = WindowMenu::listedWindows();
            if (w && std::find(listed.begin(), listed.end(), w) != listed.end()) {
                WindowMenu::orderFront(w);
                w->activateWindow();
            }
        });
    }
};

OrderFrontTarget& orderFrontTarget()
{
    static OrderFrontTarget* t = new OrderFrontTarget;
    return *t;
}

} // namespace

// The result is a snapshot. Hidden windows are skipped but keep their place in the record, and
// unseen ones are not recorded until they are focused or raised.
std::vector<QWidget*> WindowMenu::orderedWindows()
{
    followActivation();
    prune();
    std::vector<QWidget*> result;
    for (const auto& w : state().order)
        if (w->isVisible() && w->isWindow())
            result.push_back(w);
    // Windows not seen yet: behind the known ones, oldest first.
    std::vector<QWidget*> unseen;
    for (Window* k : Application::shared().windows()) {
        QWidget* w = k->widget();
        if (w && w->isVisible() && std::find(result.begin(), result.end(), w) == result.end()
            && std::find(unseen.begin(), unseen.end(), w) == unseen.end())
            unseen.push_back(w);
    }
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && std::find(result.begin(), result.end(), w) == result.end()
                && std::find(unseen.begin(), unseen.end(), w) == unseen.end())
                unseen.push_back(w);
        }
    }
    result.insert(result.end(), unseen.begin(), unseen.end());
    return result;
}

void WindowMenu::orderFront(QWidget* window)
{
    if (!window)
        return;
    followActivation();
    // A child widget may be passed; its top-level window is raised, without being activated.
    window = window->window();
    window->raise();
    moveToFront(window);
}

// With A, B, C, D front to back, putting D behind B gives A, B, D, C: D, B and A are raised in
// that turn and C is left alone.
void WindowMenu::orderWindowBehind(QWidget* window, QWidget* neighbour)
{
    if (!window || !neighbour || window == neighbour)
        return;
    std::vector<QWidget*> order = orderedWindows();
    order.erase(std::remove(order.begin(), order.end(), window), order.end());
    auto at = std::find(order.begin(), order.end(), neighbour);
    // A hidden neighbour is not in the order, so nothing moves.
    if (at == order.end())
        return;
    order.insert(at + 1, window);
    // Qt raises only to the top, so everything from the window forward is
    // raised again from the back.
    const auto pos = std::find(order.begin(), order.end(), window);
    std::vector<QWidget*> backToFront(order.begin(), pos + 1);
    std::reverse(backToFront.begin(), backToFront.end());
    raiseAll(backToFront);
}

std::vector<QWidget*> WindowMenu::listedWindows()
{
    std::vector<QWidget*> result;
    for (QWidget* w : orderedWindows())
        if (isListable(w))
            result.push_back(w);
    return result;
}

void WindowMenu::setExclusionPredicate(std::function<bool(const QWidget*)> excluded)
{
    state().excluded = std::move(excluded);
}

std::shared_ptr<Menu> WindowMenu::create(const QString& title, const QString& bringAllTitle)
{
    auto menu = Menu::create(title);
    menu->addItemWithTitle(bringAllTitle, QString::fromLatin1(kArrangeInFrontAction));
    // A shared pointer held by the connection would keep the menu alive as long as its QMenu.
    std::weak_ptr<Menu> weak = menu;
    // Runs after the menu's own validation, so it validates again.
    QObject::connect(menu->qmenu(), &QMenu::aboutToShow, menu->qmenu(), [weak] {
        auto m = weak.lock();
        if (!m)
            return;
        // Everything after the first item is rebuilt, so items a caller appends are lost at the
        // next showing.
        while (m->numberOfItems() > 1)
            m->removeItemAtIndex(m->numberOfItems() - 1);
        const auto listed = listedWindows();
        if (listed.empty()) {
            m->update();
            return;
        }
        m->addSeparator();
        for (QWidget* w : listed) {
            auto item = MenuItem::create(w->windowTitle(), QString::fromLatin1(kOrderFrontWindowAction));
            item->setTarget(&orderFrontTarget());
            item->setRepresentedObject(QVariant::fromValue(w));
            item->setState(w->isActiveWindow() ? OnState : OffState);
            m->addItem(item);
        }
        m->update();
    });
    return menu;
}

// Brings the listed windows forward while the main window keeps its place behind its neighbour.
// With A, M, B and M as main, B and A are raised, giving A, B, M; then M goes behind A, giving A,
// M, B again.
void WindowMenu::arrangeInFront(QWidget* mainWindow)
{
    if (mainWindow)
        mainWindow = mainWindow->window();
    // Taken before anything is raised, since raising rewrites the record the neighbour is found
    // in.
    const std::vector<QWidget*> order = orderedWindows();
    // The main window's front neighbour: walking from the back towards the
    // front, the first application window met after the main window.
    QWidget* neighbour = nullptr;
    if (mainWindow) {
        auto main = std::find(order.begin(), order.end(), mainWindow);
        if (main != order.end()) {
            // The reversed iterator starts at the element just in front of the main window, so the
            // first match is the nearest.
            for (auto it = std::make_reverse_iterator(main); it != order.rend(); ++it) {
                if (isApplicationWindow(*it)) {
                    neighbour = *it;
                    break;
                }
            }
        }
    }
    // The listed windows forward, in their order.
    std::vector<QWidget*> listed = listedWindows();
    listed.erase(std::remove(listed.begin(), listed.end(), mainWindow), listed.end());
    std::reverse(listed.begin(), listed.end());
    raiseAll(listed);
    if (!mainWindow || !mainWindow->isVisible())
        return;
    if (neighbour && neighbour->isVisible())
        orderWindowBehind(mainWindow, neighbour);
    else
        orderFront(mainWindow);
}

// The connected flag stays set because the focus connection is still in place; clearing it would
// connect a second time.
void WindowMenu::resetForTesting()
{
    state().order.clear();
    state().excluded = nullptr;
}

} // namespace kit
