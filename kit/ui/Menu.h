// A menu over a QMenu, holding MenuItems in order. With auto-enabling on (the
// default) every item is validated before the menu shows and before its key
// equivalent fires: it is enabled when its target, or the responder chain from
// the key window's first responder, answers its action and that responder's
// validateMenuItem does not refuse (validation may also set the item's state
// and title). Items with a submenu stay enabled; items without an action are
// disabled, except in a menu whose choices its owner handles (a pop-up).
// With auto-enabling off, items keep the enabling they are given.
#pragma once

#include "kit/graphics/Geometry.h"

#include "kit/ui/MenuItem.h"

#include <QPoint>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QWidget;

namespace kit {

class Menu : public std::enable_shared_from_this<Menu> {
public:
    static std::shared_ptr<Menu> create(const QString& title = {});
    ~Menu();
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    QMenu* qmenu() const { return qmenu_; }
    QString title() const { return title_; }
    void setTitle(const QString& title);

    int numberOfItems() const { return int(items_.size()); }
    const std::vector<std::shared_ptr<MenuItem>>& itemArray() const { return items_; }
    std::shared_ptr<MenuItem> itemAtIndex(int index) const;

    // An item lives in one menu at a time: adding it elsewhere first takes it
    // out of its present menu.
    void addItem(const std::shared_ptr<MenuItem>& item);
    void insertItem(const std::shared_ptr<MenuItem>& item, int index);
    std::shared_ptr<MenuItem> addItemWithTitle(const QString& title, const QString& action = {},
                                               const QString& keyEquivalent = {});
    std::shared_ptr<MenuItem> insertItemWithTitle(const QString& title, const QString& action,
                                                  const QString& keyEquivalent, int index);
    void addSeparator();
    void removeItem(const std::shared_ptr<MenuItem>& item);
    void removeItem(MenuItem* item);
    void removeItemAtIndex(int index);
    void removeAllItems();

    // -1 when none matches.
    int indexOfItem(const MenuItem* item) const;
    int indexOfItemWithTag(int tag) const;
    int indexOfItemWithTitle(const QString& title) const;
    int indexOfItemWithRepresentedObject(const QVariant& object) const;
    int indexOfItemWithSubmenu(const Menu* submenu) const;
    int indexOfItemWithTarget(const Responder* target, const QString& action) const;
    std::shared_ptr<MenuItem> itemWithTag(int tag) const;
    std::shared_ptr<MenuItem> itemWithTitle(const QString& title) const;

    bool autoenablesItems() const { return autoenables_; }
    void setAutoenablesItems(bool autoenables) { autoenables_ = autoenables; }
    // Validates the items now (as before showing).
    void update();
    // Validates one item by the rules above; answers its enabling.
    bool validateItem(MenuItem& item);

    // The menu whose item has this menu as submenu, or nullptr.
    Menu* supermenu() const { return supermenu_; }

    // Chooses the item as a user would (validation first; a disabled item
    // does nothing); answers whether its action was handled.
    bool performActionForItemAtIndex(int index);

    // Shows the menu as a context menu at a global position (not blocking).
    void popUpAtGlobalPosition(QPoint globalPos, MenuItem* positioned = nullptr);

    // Pulls the menu down at a point of a view (the view's bounds space) and
    // tracks it until it closes; the chosen item's action runs. The first
    // item is the pull-down's title and is not shown. Answers the chosen
    // item, or nullptr.
    MenuItem* popUpPullDownInView(class View* view, Point point);
    // Tests answer the tracking themselves: the handler gets the menu and
    // answers the index of the item to choose (-1 for none).
    static void setTrackingHandler(std::function<int(Menu&)> handler);

    // Replaces what a choice does for every item of this menu (pop-up
    // buttons select the item and send their own action).
    void setChoiceHandler(std::function<void(MenuItem&)> handler) { choiceHandler_ = std::move(handler); }
    const std::function<void(MenuItem&)>& choiceHandler() const { return choiceHandler_; }

private:
    Menu();
    friend class MenuItem;
    void itemChosen(MenuItem& item);
    void detach(MenuItem& item);

    QMenu* qmenu_ = nullptr;
    QString title_;
    std::vector<std::shared_ptr<MenuItem>> items_;
    bool autoenables_ = true;
    Menu* supermenu_ = nullptr;
    std::function<void(MenuItem&)> choiceHandler_;
};

} // namespace kit
