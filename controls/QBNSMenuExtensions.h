// Menu helpers: title replacement through a menu tree, removing the item of
// an action, and collecting the leaf items.
#pragma once

#include "kit/ui/Menu.h"

#include <memory>
#include <vector>

// In every item except those tagged 2, replaces each occurrence of `from` in
// the title by `to`; descends into every submenu (also of tag-2 items).
void replaceString(kit::Menu& menu, const QString& from, const QString& to);

// Removes the first item of the menu whose action is `selector` and stops
// walking this menu there; items with a submenu get the same treatment on
// their submenu and the walk goes on. An empty selector removes nothing.
void removeItemWithSelector(kit::Menu& menu, const QString& selector);

// Appends, depth first in menu order, every item that has no submenu and is
// no separator.
void leafMenuItemsInto(const kit::Menu& menu, std::vector<std::shared_ptr<kit::MenuItem>>& items);
