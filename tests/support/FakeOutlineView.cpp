/*
 * Keeps a flat list of visible rows, rebuilt from the data source by reloadData, which has to run
 * once before there are rows. Expanding or collapsing changes the expanded set, reloads, and then
 * posts the notification, so observers already find the new rows. Selection is stored as row
 * numbers and therefore has to be mapped again on a reload.
 */
#include "FakeOutlineView.h"

#include "kit/foundation/NotificationCenter.h"

#include <algorithm>

void FakeOutlineView::reloadData()
{
    ++reloads;
    // The item is taken before the rows are cleared, since a row number means nothing afterwards.
    // Only the lowest selected row is carried over.
    const kit::OutlineItem selected = itemAtRow(selectedRow());
    rows_.clear();
    addRows(nullptr);
    // The selection follows its item, as the platform's view keeps it.
    selected_.clear();
    if (selected) {
        const int row = rowForItem(selected);
        if (row >= 0)
            selected_.insert(row);
    }
}

// Walks depth first from the null root: with A expanded over A1 and A2, and B beside it, the rows
// are A, A1, A2, B.
void FakeOutlineView::addRows(kit::OutlineItem parent)
{
    const int n = source_->numberOfChildrenOfItem(parent);
    for (int i = 0; i < n; ++i) {
        kit::OutlineItem child = source_->child(i, parent);
        rows_.push_back(child);
        if (expanded_.count(child) && source_->isItemExpandable(child))
            addRows(child);
    }
}

int FakeOutlineView::rowForItem(kit::OutlineItem item) const
{
    auto it = std::find(rows_.begin(), rows_.end(), item);
    return it == rows_.end() ? -1 : int(it - rows_.begin());
}

kit::OutlineItem FakeOutlineView::itemAtRow(int row) const
{
    return row >= 0 && row < int(rows_.size()) ? rows_[size_t(row)] : nullptr;
}

// A row out of range selects nothing, but still clears the old selection unless extending, and the
// callback runs either way.
void FakeOutlineView::selectRow(int row, bool byExtendingSelection)
{
    if (!byExtendingSelection)
        selected_.clear();
    if (row >= 0 && row < int(rows_.size()))
        selected_.insert(row);
    if (onSelectionChange)
        onSelectionChange();
}

void FakeOutlineView::expandItem(kit::OutlineItem item)
{
    if (!item || !source_->isItemExpandable(item) || expanded_.count(item))
        return;
    expanded_.insert(item);
    reloadData();
    kit::NotificationCenter::defaultCenter().postNotification(
        QString::fromLatin1(kit::OutlineViewItemDidExpandNotification), this,
        {{QString::fromLatin1(kit::kOutlineViewItemKey), kit::outlineItemToVariant(item)}});
}

void FakeOutlineView::collapseItem(kit::OutlineItem item)
{
    // Only this item is forgotten; expanded descendants stay in the set and show their children
    // again when it is reopened.
    if (!expanded_.erase(item))
        return;
    reloadData();
    kit::NotificationCenter::defaultCenter().postNotification(
        QString::fromLatin1(kit::OutlineViewItemDidCollapseNotification), this,
        {{QString::fromLatin1(kit::kOutlineViewItemKey), kit::outlineItemToVariant(item)}});
}
