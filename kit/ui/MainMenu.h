// The application's main menu: one root Menu whose items carry the top-level
// menus as submenus. It is shown in a QMenuBar on the windows that ask for one
// and kept in step with the root menu. Key equivalents of its items work in
// every window of the application, and each is validated right before it
// fires, so a shortcut acts only when its menu item would be enabled.
#pragma once

#include "kit/ui/Menu.h"

#include <memory>

class QMenuBar;
class QWidget;

namespace kit {

class MainMenu {
public:
    // The root menu, made empty on first use.
    static std::shared_ptr<Menu> mainMenu();
    static void setMainMenu(std::shared_ptr<Menu> menu);

    // A menu bar for a window showing the root menu's submenus; it follows
    // later changes of the root menu.
    static QMenuBar* createMenuBar(QWidget* window);

    // Depth-first searches over the whole main menu.
    static std::shared_ptr<MenuItem> itemWithTag(int tag);
    static std::shared_ptr<MenuItem> itemWithTitle(const QString& title);
    static std::shared_ptr<MenuItem> itemWithAction(const QString& action);
    // The top-level menu with that title.
    static std::shared_ptr<Menu> submenuWithTitle(const QString& title);

    // Validates the main menu's items whose key equivalent is this key
    // combination; answers the first that is enabled (nullptr when none).
    static std::shared_ptr<MenuItem> validateItemsForShortcut(const QKeySequence& shortcut);
};

// Depth-first search through a menu and its submenus.
std::shared_ptr<MenuItem> findItemInMenu(const Menu& menu, const std::function<bool(const MenuItem&)>& match);

} // namespace kit
