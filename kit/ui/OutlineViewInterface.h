// What a controller drives of an outline view, and what the view asks of its
// data source. The widget (kit::OutlineView) implements the view side; a
// controller written against this interface can be tested with a fake.
//
// Items are identities owned by the data source, as the platform's outline
// view never owns its items: the view keeps them only between reloads, and
// the null item stands for the top level.
#pragma once

#include <QString>
#include <QVariant>

namespace kit {

using OutlineItem = const void*;

// Posted with the view as object and the item under kOutlineViewItemKey.
inline constexpr char OutlineViewItemDidExpandNotification[] = "NSOutlineViewItemDidExpandNotification";
inline constexpr char OutlineViewItemDidCollapseNotification[] = "NSOutlineViewItemDidCollapseNotification";
inline constexpr char OutlineViewSelectionDidChangeNotification[] = "NSOutlineViewSelectionDidChangeNotification";
inline constexpr char kOutlineViewItemKey[] = "NSObject";

// Items travel in notifications' userInfo as numbers.
inline QVariant outlineItemToVariant(OutlineItem item)
{
    return QVariant::fromValue<qulonglong>(reinterpret_cast<quintptr>(item));
}
inline OutlineItem outlineItemFromVariant(const QVariant& value)
{
    return reinterpret_cast<OutlineItem>(static_cast<quintptr>(value.toULongLong()));
}

// The data source's answers (the item null is the top level).
class OutlineViewDataSource {
public:
    virtual ~OutlineViewDataSource() = default;
    virtual OutlineItem child(int index, OutlineItem item) = 0;
    virtual bool isItemExpandable(OutlineItem item) = 0;
    virtual int numberOfChildrenOfItem(OutlineItem item) = 0;
    // The text shown for the item.
    virtual QVariant objectValueForItem(OutlineItem item) = 0;
    // Stores an edited value; the base ignores it.
    virtual void setObjectValue(const QVariant& value, OutlineItem item) {}
};

// The view as its controller drives it. Rows count the shown rows from 0
// (the children of expanded items follow their parent); -1 is no row.
class OutlineViewInterface {
public:
    virtual ~OutlineViewInterface() = default;

    // Asks the data source again for everything and redraws.
    virtual void reloadData() = 0;
    virtual int numberOfRows() const = 0;
    virtual int rowForItem(OutlineItem item) const = 0;
    // Null beyond the rows.
    virtual OutlineItem itemAtRow(int row) const = 0;
    // The (first) selected row, or -1.
    virtual int selectedRow() const = 0;
    // Selects the row alone or adds it to the selection.
    virtual void selectRow(int row, bool byExtendingSelection) = 0;
    virtual void deselectRow(int row) = 0;
    virtual void deselectAll() = 0;
    // Shows the item's children.
    virtual void expandItem(OutlineItem item) = 0;
    virtual bool isItemExpanded(OutlineItem item) const = 0;
    // Starts in-place editing of a cell, with its text selected or not.
    virtual void editColumn(int column, int row, bool select) = 0;
    // Whether the view is in a window (views that left the screen answer
    // false and are forgotten by their controllers).
    virtual bool isInWindow() const = 0;
    // Redraws without asking the data source.
    virtual void setNeedsDisplay() {}
};

} // namespace kit
