// An outline view without a widget: rows are the data source's items with
// the children of expanded items after their parent, as the source list
// shows them. Records what its controller asks of it.
#pragma once

#include "kit/ui/OutlineViewInterface.h"

#include <functional>
#include <set>
#include <vector>

class FakeOutlineView : public kit::OutlineViewInterface {
public:
    explicit FakeOutlineView(kit::OutlineViewDataSource* source) : source_(source) {}

    void reloadData() override;
    int numberOfRows() const override { return int(rows_.size()); }
    int rowForItem(kit::OutlineItem item) const override;
    kit::OutlineItem itemAtRow(int row) const override;
    int selectedRow() const override { return selected_.empty() ? -1 : *selected_.begin(); }
    std::vector<int> selectedRows() const { return {selected_.begin(), selected_.end()}; }
    void selectRow(int row, bool byExtendingSelection) override;
    void deselectRow(int row) override { selected_.erase(row); }
    void deselectAll() override { selected_.clear(); }
    void expandItem(kit::OutlineItem item) override;
    void collapseItem(kit::OutlineItem item);
    bool isItemExpanded(kit::OutlineItem item) const override { return expanded_.count(item) != 0; }
    void editColumn(int column, int row, bool select) override
    {
        editedColumn = column;
        editedRow = row;
    }
    bool isInWindow() const override { return inWindow; }

    bool inWindow = true;
    int reloads = 0;
    int editedColumn = -1;
    int editedRow = -1;
    // Called with the row when the selection changes (the source list's
    // selection-did-change).
    std::function<void()> onSelectionChange;

private:
    void addRows(kit::OutlineItem parent);

    kit::OutlineViewDataSource* source_;
    std::vector<kit::OutlineItem> rows_;
    std::set<kit::OutlineItem> expanded_;
    std::set<int> selected_;
};
