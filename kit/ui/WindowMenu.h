// The Window menu and kit's stacking order of the application's windows.
//
// Qt cannot ask the window system for the order of top-level windows, so kit
// keeps its own: a window moves to the front when it becomes active or is
// brought forward through orderFront. Windows kit has not seen come behind
// those it has, oldest first. Raising is a request: on Wayland the
// compositor decides, so the order kit keeps is what was asked for.
//
// The menu lists the application's ordinary titled windows (not panels,
// dialogs or sheets) below "Bring All to Front"; a filter can keep windows
// out (the main window, which the application shows by its own command).
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace kit {

class Menu;

class WindowMenu {
public:
    // The action of "Bring All to Front" and of the window items.
    static constexpr char kArrangeInFrontAction[] = "arrangeInFront:";
    static constexpr char kOrderFrontWindowAction[] = "orderFrontWindowItem:";

    // ---- stacking order
    // The visible top-level windows of the application, front to back.
    static std::vector<QWidget*> orderedWindows();
    // Brings the window to the front (and records it there).
    static void orderFront(QWidget* window);
    // Places the window directly behind `neighbour` (both top-level).
    static void orderWindowBehind(QWidget* window, QWidget* neighbour);

    // ---- the menu
    // A menu titled `title`: "Bring All to Front" (titled `bringAllTitle`,
    // action arrangeInFront:), then, while it opens, a separator and one
    // item per listed window, the key window checked.
    static std::shared_ptr<Menu> create(const QString& title, const QString& bringAllTitle);
    // The windows the menu lists now, front to back.
    static std::vector<QWidget*> listedWindows();
    // Windows for which the predicate answers true are not listed.
    static void setExclusionPredicate(std::function<bool(const QWidget*)> excluded);

    // Bring All to Front: brings the listed windows forward, keeping their
    // order. When `mainWindow` is given (it is never listed), it keeps its
    // place directly behind the nearest application window that stood in
    // front of it, or comes to the front when none did.
    static void arrangeInFront(QWidget* mainWindow);

    // Tests: forgets the recorded order and the predicate.
    static void resetForTesting();
};

} // namespace kit
