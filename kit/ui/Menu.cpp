/*
 * Keeps a list of MenuItems and a QMenu in step: insertion and removal change items_, the QMenu's
 * actions and the raw back pointers (menu_, supermenu_) together. Qt's aboutToShow runs update(),
 * which validates the items and so sets their enabling. A choice made in Qt comes back through
 * MenuItem::chosen to itemChosen, while one made in code enters at performActionForItemAtIndex;
 * both end in the choice handler when there is one, else in the item's own action.
 */
#include "kit/ui/Menu.h"
#include "kit/ui/Window.h"
#include "kit/ui/ViewHost.h"
#include "kit/ui/View.h"

#include "kit/ui/Application.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>

namespace kit {

Menu::Menu() : qmenu_(new QMenu) {}

std::shared_ptr<Menu> Menu::create(const QString& title)
{
    std::shared_ptr<Menu> menu(new Menu);
    menu->setTitle(title);
    // The connection holds the menu weakly: a shared_ptr captured here would let the QMenu keep
    // its own owner alive, and neither would ever go.
    std::weak_ptr<Menu> weak = menu;
    QObject::connect(menu->qmenu_, &QMenu::aboutToShow, menu->qmenu_, [weak] {
        if (auto m = weak.lock())
            m->update();
    });
    return menu;
}

Menu::~Menu()
{
    // A menu held by a static goes after the application object: Qt's
    // objects are left alone then (the process is ending), since a QAction's
    // going would have the menu bar lay itself out without an application.
    const bool qtAlive = QCoreApplication::instance() != nullptr;
    for (auto& item : items_) {
        if (qtAlive)
            qmenu_->removeAction(item->action_);
        // Items are shared and may outlive the menu, so the raw pointers back to it are cleared in
        // the item and in its submenu.
        item->menu_ = nullptr;
        if (item->submenu_)
            item->submenu_->supermenu_ = nullptr;
    }
    items_.clear();
    if (qtAlive)
        delete qmenu_;
}

void Menu::setTitle(const QString& title)
{
    // The plain title is kept for title(); only the QMenu gets the doubled form, so "Cut & Paste"
    // is stored as is and handed to Qt as "Cut && Paste".
    title_ = title;
    QString escaped = title;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    qmenu_->setTitle(escaped);
}

std::shared_ptr<MenuItem> Menu::itemAtIndex(int index) const
{
    if (index < 0 || index >= int(items_.size()))
        return nullptr;
    return items_[size_t(index)];
}

void Menu::addItem(const std::shared_ptr<MenuItem>& item)
{
    insertItem(item, numberOfItems());
}

void Menu::insertItem(const std::shared_ptr<MenuItem>& item, int index)
{
    if (!item)
        return;
    auto keep = item;
    if (item->menu_)
        item->menu_->removeItem(item.get());
    // The index is clamped after the removal above, which may have shortened this very menu:
    // moving the first of three items to index 3 leaves two, so 3 becomes 2 and the item lands
    // last.
    index = std::clamp(index, 0, numberOfItems());
    // The action now at that index is the one to insert before; a null one makes Qt append, which
    // keeps the QMenu's order equal to that of items_.
    QAction* before = index < numberOfItems() ? items_[size_t(index)]->action_ : nullptr;
    qmenu_->insertAction(before, item->action_);
    items_.insert(items_.begin() + index, item);
    item->menu_ = this;
    if (item->submenu_)
        item->submenu_->supermenu_ = this;
}

std::shared_ptr<MenuItem> Menu::addItemWithTitle(const QString& title, const QString& action,
                                                 const QString& keyEquivalent)
{
    return insertItemWithTitle(title, action, keyEquivalent, numberOfItems());
}

std::shared_ptr<MenuItem> Menu::insertItemWithTitle(const QString& title, const QString& action,
                                                    const QString& keyEquivalent, int index)
{
    auto item = MenuItem::create(title, action, keyEquivalent);
    insertItem(item, index);
    return item;
}

void Menu::addSeparator()
{
    addItem(MenuItem::separatorItem());
}

void Menu::removeItem(const std::shared_ptr<MenuItem>& item)
{
    removeItem(item.get());
}

void Menu::removeItem(MenuItem* item)
{
    // The pointer is only compared, not followed, so an item of another menu or a null one gives
    // -1 and nothing happens.
    const int index = indexOfItem(item);
    if (index >= 0)
        removeItemAtIndex(index);
}

void Menu::detach(MenuItem& item)
{
    qmenu_->removeAction(item.action_);
    item.menu_ = nullptr;
    if (item.submenu_)
        item.submenu_->supermenu_ = nullptr;
}

void Menu::removeItemAtIndex(int index)
{
    if (index < 0 || index >= numberOfItems())
        return;
    auto item = items_[size_t(index)];
    detach(*item);
    items_.erase(items_.begin() + index);
}

void Menu::removeAllItems()
{
    // The list is emptied before the items are detached, so the menu already counts none; the
    // local vector keeps them alive until the last one is detached.
    auto items = std::move(items_);
    items_.clear();
    for (auto& item : items)
        detach(*item);
}

int Menu::indexOfItem(const MenuItem* item) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item)
            return int(i);
    return -1;
}

int Menu::indexOfItemWithTag(int tag) const
{
    // The first match wins. Items start with tag 0, so a search for 0 also finds separators and
    // items that were never given a tag.
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->tag() == tag)
            return int(i);
    return -1;
}

int Menu::indexOfItemWithTitle(const QString& title) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (!items_[i]->isSeparatorItem() && items_[i]->title() == title)
            return int(i);
    return -1;
}

int Menu::indexOfItemWithRepresentedObject(const QVariant& object) const
{
    // An invalid variant stands for no object; without this check and the one in the loop, items
    // that carry none could match each other.
    if (!object.isValid())
        return -1;
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->representedObject().isValid() && items_[i]->representedObject() == object)
            return int(i);
    return -1;
}

int Menu::indexOfItemWithSubmenu(const Menu* submenu) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (submenu && items_[i]->submenu().get() == submenu)
            return int(i);
    return -1;
}

int Menu::indexOfItemWithTarget(const Responder* target, const QString& action) const
{
    // A null target finds the items that send along the responder chain, and an empty action
    // matches whatever action the item has.
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->target() == target && (action.isEmpty() || items_[i]->action() == action))
            return int(i);
    return -1;
}

std::shared_ptr<MenuItem> Menu::itemWithTag(int tag) const
{
    // A failed search passes -1 on, which itemAtIndex turns into nullptr.
    return itemAtIndex(indexOfItemWithTag(tag));
}

std::shared_ptr<MenuItem> Menu::itemWithTitle(const QString& title) const
{
    return itemAtIndex(indexOfItemWithTitle(title));
}

// While auto-enabling is on, the result is written to the item and replaces whatever setEnabled
// gave it before; with it off, the item's own enabling is only read.
bool Menu::validateItem(MenuItem& item)
{
    if (item.isSeparatorItem())
        return false;
    if (!autoenables_)
        return item.isEnabled();
    bool enabled;
    if (item.hasSubmenu())
        enabled = true;
    else if (item.action().isEmpty())
        enabled = bool(choiceHandler_);   // a pop-up's items act through their button
    else
        enabled = Application::shared().validateItem(item, item.target());
    item.setEnabled(enabled);
    return enabled;
}

void Menu::update()
{
    // Validation may change the menu (a validator that rebuilds it); walk a copy.
    auto items = items_;
    // An item taken out by an earlier validation has lost its menu_ and is skipped; the copied
    // list keeps it alive until the walk ends.
    for (auto& item : items)
        if (item->menu_ == this)
            validateItem(*item);
}

bool Menu::performActionForItemAtIndex(int index)
{
    auto item = itemAtIndex(index);
    // Validating here rather than trusting the last update() means the choice follows the present
    // target and responder chain.
    if (!item || item->isSeparatorItem() || !validateItem(*item))
        return false;
    item->syncCheck();
    // A choice handler counts as having handled the choice, whatever it does; without one the
    // answer is that of the item's action.
    if (choiceHandler_) {
        choiceHandler_(*item);
        return true;
    }
    return item->performAction();
}

void Menu::popUpAtGlobalPosition(QPoint globalPos, MenuItem* positioned)
{
    update();
    // Qt places the menu so that the given item lies at the position; an item of another menu is
    // ignored.
    qmenu_->popup(globalPos, positioned && positioned->menu_ == this ? positioned->action_ : nullptr);
}

namespace {
std::function<int(Menu&)>& trackingHandler()
{
    static std::function<int(Menu&)> handler;
    return handler;
}
} // namespace

void Menu::setTrackingHandler(std::function<int(Menu&)> handler)
{
    // An empty function brings back the normal tracking, since popUpPullDownInView tests whether a
    // handler is set.
    trackingHandler() = std::move(handler);
}

MenuItem* Menu::popUpPullDownInView(View* view, Point point)
{
    update();
    int chosen = -1;
    if (trackingHandler()) {
        chosen = trackingHandler()(*this);
    } else if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        // Nothing is shown and nobody could choose: no item.
        return nullptr;
    } else if (view && view->host()) {
        ViewHost* host = view->host();
        // The point goes from the view's space to the host widget's and then to the screen's,
        // which is what exec expects.
        const QPointF local = host->widgetPointFromBase(view->convertPointToView(point, nullptr));
        const QPoint global = host->mapToGlobal(local.toPoint());
        // The title item of a pull-down is not one of its choices.
        QAction* title = items_.empty() ? nullptr : items_.front()->action_;
        const bool titleWasVisible = title && title->isVisible();
        if (title)
            title->setVisible(false);
        QAction* picked = qmenu_->exec(global);
        if (title)
            title->setVisible(titleWasVisible);
        for (int i = 0; i < int(items_.size()); ++i)
            if (picked && items_[size_t(i)]->action_ == picked)
                chosen = i;
        // exec has already triggered the action; the item ran its choice.
        if (chosen >= 0)
            return items_[size_t(chosen)].get();
        return nullptr;
    }
    if (chosen < 0 || chosen >= int(items_.size()))
        return nullptr;
    std::shared_ptr<MenuItem> item = items_[size_t(chosen)];
    // An item with a submenu only leads to further items, so it does not count as a choice.
    if (item->hasSubmenu())
        return nullptr;
    performActionForItemAtIndex(chosen);
    return item.get();
}

// The end of the path Qt takes when it triggers an item; unlike performActionForItemAtIndex it
// neither validates again nor reports whether the action was handled.
void Menu::itemChosen(MenuItem& item)
{
    if (choiceHandler_)
        choiceHandler_(item);
    else
        item.performAction();
}

} // namespace kit
