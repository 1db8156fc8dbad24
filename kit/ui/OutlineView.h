// An outline view over QTreeView: one column, rows from a data source
// (OutlineViewDataSource), a delegate for display, selection, editing and
// drag and drop, and the platform's expand, collapse and selection
// notifications. Implements OutlineViewInterface for its controller.
//
// The view handles mouse-down itself except on the disclosure triangle (the
// delegate decides what a click does), so clicks and keys reach the
// application the platform's way; in-place editing stays open while the
// delegate refuses to end it.
#pragma once

#include "kit/graphics/Geometry.h"
#include "kit/ui/DragDrop.h"
#include "kit/ui/OutlineViewInterface.h"
#include "kit/ui/Responder.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QTreeView>
#include <memory>

class QLineEdit;

namespace kit {

class Event;
class OutlineView;
class Pasteboard;

// How a row is shown, filled in by the delegate's will-display hook.
struct OutlineCellAppearance {
    QImage image;
    QColor textColor = Qt::black;
    bool bold = false;
};

class OutlineViewDelegate {
public:
    virtual ~OutlineViewDelegate() = default;
    virtual bool shouldSelectItem(OutlineView& view, OutlineItem item) { return true; }
    virtual bool shouldEditItem(OutlineView& view, OutlineItem item) { return true; }
    virtual void willDisplayCell(OutlineView& view, OutlineCellAppearance& cell, OutlineItem item) {}
    virtual void selectionDidChange(OutlineView& view) {}
    // The edited text; false keeps the editor open.
    virtual bool textShouldEndEditing(OutlineView& view, const QString& text) { return true; }
    virtual void textDidEndEditing(OutlineView& view) {}
    // Mouse and keys; answer false to let the view do its default.
    virtual bool mouseDown(OutlineView& view, const Event& e) { return false; }
    virtual void mouseDragged(OutlineView& view, const Event& e) {}
    // The left button released without a drag since its press.
    virtual void mouseUp(OutlineView& view, const Event& e) {}
    virtual bool keyDown(OutlineView& view, const Event& e) { return false; }
    // Drops: the operation for a drop onto `item` (childIndex -1) or between
    // its children (at childIndex); the delegate may retarget with
    // setDropItem.
    virtual DragOperation validateDrop(OutlineView& view, const DraggingInfo& info, OutlineItem item, int childIndex)
    {
        return DragOperationNone;
    }
    virtual bool acceptDrop(OutlineView& view, const DraggingInfo& info, OutlineItem item, int childIndex)
    {
        return false;
    }
};

class OutlineView : public QTreeView, public OutlineViewInterface, public Responder {
    Q_OBJECT
public:
    static const QString kColumnIdentifier; // "DESIGN"
    // Gap between the icon and the text, and after the text's start.
    static constexpr int kIndentation = 16;

    explicit OutlineView(QWidget* parent = nullptr);
    ~OutlineView() override;

    void setDataSource(OutlineViewDataSource* source) { dataSource_ = source; }
    OutlineViewDataSource* dataSource() const { return dataSource_; }
    void setOutlineDelegate(OutlineViewDelegate* delegate) { delegate_ = delegate; }
    OutlineViewDelegate* outlineDelegate() const { return delegate_; }

    // ---- OutlineViewInterface
    void reloadData() override;
    int numberOfRows() const override;
    int rowForItem(OutlineItem item) const override;
    OutlineItem itemAtRow(int row) const override;
    int selectedRow() const override;
    void selectRow(int row, bool byExtendingSelection) override;
    void deselectRow(int row) override;
    void deselectAll() override;
    void expandItem(OutlineItem item) override;
    bool isItemExpanded(OutlineItem item) const override;
    void editColumn(int column, int row, bool select) override;
    bool isInWindow() const override;
    void setNeedsDisplay() override { viewport()->update(); }

    void collapseItem(OutlineItem item);
    // The nesting level of the item's row (0 at the top).
    int levelForItem(OutlineItem item) const;
    int levelForRow(int row) const { return levelForItem(itemAtRow(row)); }
    // The row under a point of the viewport (y down), or -1.
    int rowAtPoint(QPoint p) const;
    // The row's rectangle in the viewport.
    QRect rectOfRow(int row) const;
    // Whether a viewport point lies on the row's disclosure triangle.
    bool isPointOnDisclosureTriangle(int row, QPoint p) const;
    // Width of the disclosure triangle area.
    int expanderCellWidth() const { return indentation(); }
    bool isEditing() const;
    // The text in the open editor.
    QString editedText() const;
    // Ends editing as Return does; answers whether the editor closed.
    bool endEditing();

    // During validation: retargets the drop.
    void setDropItem(OutlineItem item, int childIndex);
    // The most recent mouse-down, in kit terms.
    const Event* lastMouseDown() const { return lastDown_.get(); }
    // Converts a viewport point to the view's event location (the window's
    // base space is not needed by the list; locations are viewport points
    // with y down).
    static Point pointFromViewport(QPoint p) { return Point(float(p.x()), float(p.y())); }

    // The default mouse-down of the tree (selection, expansion) for the
    // event being handled; a delegate calls it for the disclosure triangle.
    void defaultMouseDown();

    // The cell drawing for tests: the appearance the delegate chose for the
    // item.
    OutlineCellAppearance appearanceForItem(OutlineItem item);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    class Model;
    class CellDelegate;
    friend class CellDelegate;
    QModelIndex indexForItem(OutlineItem item) const;
    OutlineItem itemForIndex(const QModelIndex& index) const;
    bool validate(QDropEvent* e, DragOperation* op);
    QLineEdit* openEditor() const;
    void storeMouseDown(QMouseEvent* e, int clicks);

    Model* model_;
    CellDelegate* cellDelegate_;
    OutlineViewDataSource* dataSource_ = nullptr;
    OutlineViewDelegate* delegate_ = nullptr;
    std::unique_ptr<Event> lastDown_;
    QMouseEvent* currentPress_ = nullptr;
    bool dragging_ = false;
    QPoint pressPoint_;
    OutlineItem dropItem_ = nullptr;
    int dropIndex_ = -1;
    bool suppressSelectionNotice_ = false;
};

} // namespace kit
