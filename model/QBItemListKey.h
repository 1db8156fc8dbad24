// Whether a list of graphics items still holds the very items, in the same
// order, that it held when the key was taken: for caches of what is derived
// from a list (its text boxes, their chains). Items are compared by their
// shared owners, which the key keeps without keeping the items alive, so an
// item freed and another made at its address never look the same.
#pragma once

#include <memory>
#include <vector>

class QBGraphicsItem;

class QBItemListKey {
public:
    bool matches(const std::vector<std::shared_ptr<QBGraphicsItem>>& items) const;
    void assign(const std::vector<std::shared_ptr<QBGraphicsItem>>& items);

private:
    std::vector<std::weak_ptr<QBGraphicsItem>> items_;
    bool assigned_ = false;
};
