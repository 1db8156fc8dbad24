/*
 * Tests a list against a weak snapshot, position by position.
 */
#include "model/QBItemListKey.h"

bool QBItemListKey::matches(const std::vector<std::shared_ptr<QBGraphicsItem>>& items) const
{
    // Without assigned_, a fresh key would match an empty list.
    if (!assigned_ || items.size() != items_.size())
        return false;
    // Equivalent owners share one control block, even once expired.
    for (size_t i = 0; i < items.size(); ++i)
        if (items_[i].owner_before(items[i]) || items[i].owner_before(items_[i]))
            return false;
    return true;
}

void QBItemListKey::assign(const std::vector<std::shared_ptr<QBGraphicsItem>>& items)
{
    items_.assign(items.begin(), items.end());
    assigned_ = true;
}
