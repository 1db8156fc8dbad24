/*
 * Walks menu trees recursively: each function handles one menu's items in order and calls itself
 * on their submenus. Titles and menus are changed in place; collecting the leaves appends to the
 * caller's vector and changes no menu.
 */
#include "controls/QBNSMenuExtensions.h"

namespace {
// Items of this tag keep their titles (they name things the user chose).
constexpr int kKeepTitleTag = 2;
}

void replaceString(kit::Menu& menu, const QString& from, const QString& to)
{
    for (const auto& item : menu.itemArray()) {
        // QString finds an empty string in every title and would insert `to` between the
        // characters, hence the test of `from`.
        if (!item->isSeparatorItem() && item->tag() != kKeepTitleTag && !from.isEmpty()) {
            const QString title = item->title();
            if (title.contains(from)) {
                QString replaced = title;
                replaced.replace(from, to);   // never searches inserted text again
                item->setTitle(replaced);
            }
        }
        if (item->submenu())
            replaceString(*item->submenu(), from, to);
    }
}

void removeItemWithSelector(kit::Menu& menu, const QString& selector)
{
    if (selector.isEmpty())
        return;
    const auto items = menu.itemArray();
    for (const auto& item : items) {
        if (item->action() == selector) {
            // Ends this level only: a caller further up goes on with its next item, so one call
            // can remove an item from several menus.
            menu.removeItem(item);
            return;
        }
        if (item->submenu())
            removeItemWithSelector(*item->submenu(), selector);
    }
}

void leafMenuItemsInto(const kit::Menu& menu, std::vector<std::shared_ptr<kit::MenuItem>>& items)
{
    for (const auto& item : menu.itemArray()) {
        if (item->submenu())
            leafMenuItemsInto(*item->submenu(), items);
        else if (!item->isSeparatorItem())
            items.push_back(item);
    }
}
