/*
 * Holds the application's root menu, mirrors it into menu bars and refreshes the enabled state of
 * items just before a shortcut is looked up. The root lives in one function-level static that the
 * searches and the validator reach through mainMenu, which creates it when it is null. An event
 * filter on the application object turns a ShortcutOverride into a call of
 * validateItemsForShortcut, and Qt then picks the action by the state left there. A menu bar
 * shares the root's QAction objects instead of copying them.
 */
#include "kit/ui/MainMenu.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace kit {

namespace {

// Validates key equivalents before Qt's shortcut map looks at them: a
// ShortcutOverride comes first for every key press that may be a shortcut.
class ShortcutValidator : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(event);
            MainMenu::validateItemsForShortcut(QKeySequence(key->keyCombination()));
        }
        // The event is passed on, not consumed: the filter only brings the items up to date, and
        // Qt still does the matching and firing.
        return QObject::eventFilter(watched, event);
    }
};

// Keeps a menu bar showing the root menu's items.
class MenuBarMirror : public QObject {
public:
    // The bar is the parent, so the mirror is destroyed with it and the caller has nothing to
    // keep. The root may go first, which is why both are held in QPointers.
    MenuBarMirror(QMenuBar* bar, QMenu* root) : QObject(bar), bar_(bar), root_(root)
    {
        root_->installEventFilter(this);
        rebuild();
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The rebuild is queued so that it runs from the event loop after the change to the root
        // has finished. With the mirror as context object, a pending call is dropped if the mirror
        // is destroyed first.
        if (watched == root_ &&
            (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionRemoved ||
             event->type() == QEvent::ActionChanged))
            QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }
    void rebuild()
    {
        if (!bar_ || !root_)
            return;
        bar_->clear();
        for (QAction* a : root_->actions())
            bar_->addAction(a);
    }

private:
    QPointer<QMenuBar> bar_;
    QPointer<QMenu> root_;
};

std::shared_ptr<Menu>& rootMenu()
{
    static std::shared_ptr<Menu> root;
    return root;
}

void installValidator()
{
    static bool installed = false;
    // Without a QApplication this returns before setting the flag, so a menu built early does no
    // harm: the next call of mainMenu or setMainMenu tries again.
    if (installed || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    installed = true;
    // Goes with the application object.
    auto* validator = new ShortcutValidator;
    validator->setParent(qApp);
    qApp->installEventFilter(validator);
    // The menus go first thing in the application object's destructor,
    // while Qt can still take their menus and actions down: a static
    // holding them past it would leave those to the process's end.
    qAddPostRoutine([] { rootMenu().reset(); });
}

// Gives the items, at any depth, a context in which their shortcuts fire whichever window of the
// application is active. It covers only items present at the call; validateItemsForShortcut does
// the same for matching items added later.
void makeApplicationWide(Menu& menu)
{
    for (const auto& item : menu.itemArray()) {
        item->qaction()->setShortcutContext(Qt::ApplicationShortcut);
        if (item->submenu())
            makeApplicationWide(*item->submenu());
    }
}

// Records the menu that holds each match, since validation goes through that menu. An item with a
// submenu is searched, never matched itself.
void collectShortcutMatches(Menu& menu, const QKeySequence& seq, std::vector<std::pair<Menu*, std::shared_ptr<MenuItem>>>& out)
{
    for (const auto& item : menu.itemArray()) {
        if (item->submenu())
            collectShortcutMatches(*item->submenu(), seq, out);
        else if (!item->keyEquivalent().isEmpty() && item->qaction()->shortcut() == seq)
            out.emplace_back(&menu, item);
    }
}

} // namespace

std::shared_ptr<Menu> MainMenu::mainMenu()
{
    auto& root = rootMenu();
    if (!root)
        root = Menu::create();
    installValidator();
    return root;
}

// Call this before createMenuBar: an existing bar stays tied to the root it was made from. After a
// null menu, the next mainMenu call makes an empty root.
void MainMenu::setMainMenu(std::shared_ptr<Menu> menu)
{
    rootMenu() = std::move(menu);
    installValidator();
}

QMenuBar* MainMenu::createMenuBar(QWidget* window)
{
    auto root = mainMenu();
    auto* bar = new QMenuBar(window);
    makeApplicationWide(*root);
    new MenuBarMirror(bar, root->qmenu());
    return bar;
}

// Tests an item before its submenu, so with several matches the first in menu order wins, and a
// parent comes before its children.
std::shared_ptr<MenuItem> findItemInMenu(const Menu& menu, const std::function<bool(const MenuItem&)>& match)
{
    for (const auto& item : menu.itemArray()) {
        if (match(*item))
            return item;
        if (item->submenu())
            if (auto found = findItemInMenu(*item->submenu(), match))
                return found;
    }
    return nullptr;
}

std::shared_ptr<MenuItem> MainMenu::itemWithTag(int tag)
{
    return findItemInMenu(*mainMenu(), [tag](const MenuItem& i) { return !i.isSeparatorItem() && i.tag() == tag; });
}

std::shared_ptr<MenuItem> MainMenu::itemWithTitle(const QString& title)
{
    return findItemInMenu(*mainMenu(),
                          [&title](const MenuItem& i) { return !i.isSeparatorItem() && i.title() == title; });
}

// Separators are not filtered out here, and an empty string matches the first item that has no
// action.
std::shared_ptr<MenuItem> MainMenu::itemWithAction(const QString& action)
{
    return findItemInMenu(*mainMenu(), [&action](const MenuItem& i) { return i.action() == action; });
}

std::shared_ptr<Menu> MainMenu::submenuWithTitle(const QString& title)
{
    auto item = mainMenu()->itemWithTitle(title);
    return item ? item->submenu() : nullptr;
}

std::shared_ptr<MenuItem> MainMenu::validateItemsForShortcut(const QKeySequence& shortcut)
{
    if (shortcut.isEmpty())
        return nullptr;
    std::vector<std::pair<Menu*, std::shared_ptr<MenuItem>>> matches;
    collectShortcutMatches(*mainMenu(), shortcut, matches);
    std::shared_ptr<MenuItem> first;
    for (auto& [menu, item] : matches) {
        item->qaction()->setShortcutContext(Qt::ApplicationShortcut);
        // validateItem stands first in the condition so that it runs for every match, even once an
        // enabled one is found. If two items share a key and only the second is enabled, both get
        // their current state and the second is returned.
        if (menu->validateItem(*item) && !first)
            first = item;
    }
    return first;
}

} // namespace kit
