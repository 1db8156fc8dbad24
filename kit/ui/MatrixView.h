// A matrix: a view that holds cells of one size in rows and columns with
// spacing between them, draws them, and follows the mouse and the arrow keys
// for them. Radio mode keeps at most one cell selected (its state on).
// Row 0 is at the top whether the view is flipped or not.
//
// A subclass makes the cells that fill new places (makeCellAtRow) and may
// take the mouse itself; the matrix owns every cell put into it.
#pragma once

#include "kit/graphics/Color.h"
#include "kit/ui/ActionCell.h"
#include "kit/ui/Event.h"
#include "kit/ui/ToolTipOwner.h"
#include "kit/ui/View.h"

#include <map>
#include <memory>
#include <vector>

namespace kit {

// How clicks select. Radio keeps one cell on. List selects the clicked cell
// alone; with Command it toggles that cell, with Shift it selects the range
// from the last plain click; every cell whose state is on counts as
// selected. The others keep the states and only track the clicked cell.
enum class MatrixMode { Radio, Highlight, List, Track };

class MatrixView : public View, public ToolTipOwner {
public:
    explicit MatrixView(Rect frame = Rect{}, MatrixMode mode = MatrixMode::Radio);
    ~MatrixView() override;

    MatrixMode mode() const { return mode_; }
    void setMode(MatrixMode mode) { mode_ = mode; }
    bool isFlipped() const override { return flipped_; }
    void setFlipped(bool flipped);

    // ---- cells
    int numberOfRows() const { return rows_; }
    int numberOfColumns() const { return columns_; }
    // Resizes the grid; cells keep their row and column where these still
    // exist, new places get makeCellAtRow's cells.
    void renewRows(int rows, int columns);
    // A row at the end, filled with new cells.
    void addRow();
    // A row at the end holding the given cells (missing ones made new; more
    // than the columns are dropped).
    void addRowWithCells(std::vector<std::unique_ptr<ActionCell>> cells);
    void removeRow(int row);
    // Replaces the cell at that place (the old one is destroyed).
    void putCell(std::unique_ptr<ActionCell> cell, int row, int column);
    // Takes every cell out, row by row, leaving no rows.
    std::vector<std::unique_ptr<ActionCell>> takeAllCells();
    ActionCell* cellAtRow(int row, int column) const;
    // Row by row.
    std::vector<ActionCell*> cells() const;
    // The cell for a new place: by default a disabled empty cell.
    virtual std::unique_ptr<ActionCell> makeCellAtRow(int row, int column);

    // ---- geometry (bounds space)
    Size cellSize() const { return cellSize_; }
    void setCellSize(Size size);
    Size intercellSpacing() const { return spacing_; }
    void setIntercellSpacing(Size spacing);
    Rect cellFrameAtRow(int row, int column) const;
    bool getRowColumnOfCell(const ActionCell* cell, int* row, int* column) const;
    // The place under the point, spacing excluded; false outside the cells.
    bool getRowColumnForPoint(Point p, int* row, int* column) const;
    ActionCell* cellAtPoint(Point p) const;
    // The frame just around the cells.
    void sizeToCells();
    void scrollCellToVisibleAtRow(int row, int column);

    // ---- selection
    ActionCell* selectedCell() const;
    int selectedRow() const { return selectedRow_; }
    int selectedColumn() const { return selectedColumn_; }
    std::vector<ActionCell*> selectedCells() const;
    // Selects that place (a negative row or column deselects).
    void selectCellAtRow(int row, int column);
    bool selectCell(const ActionCell* cell);
    void deselectAllCells();
    // List mode: turns every enabled cell on.
    void selectAll();
    // The cell the last click went to.
    ActionCell* clickedCell() const;

    // ---- actions (sent with the matrix as the sender)
    Responder* target() const { return target_; }
    void setTarget(Responder* target) { target_ = target; }
    QString action() const { return action_; }
    void setAction(const QString& action) { action_ = action; }
    QString doubleAction() const { return doubleAction_; }
    void setDoubleAction(const QString& action) { doubleAction_ = action; }
    bool sendAction();
    bool sendDoubleAction();

    // ---- tool tips
    void setToolTip(const QString& toolTip, const ActionCell* cell);
    QString toolTipForCell(const ActionCell* cell) const;
    QString toolTipAtPoint(Point p) const override;

    // ---- drawing
    Color backgroundColor() const { return background_; }
    void setBackgroundColor(const Color& color) { background_ = color; }
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool draws) { drawsBackground_ = draws; }
    bool isOpaque() const override { return drawsBackground_; }
    // Marks the cell's frame for redisplay.
    void setNeedsDisplayInCell(const ActionCell* cell);
    void drawRect(Rect dirtyRect) override;
    // Draws the cells that meet the rectangle.
    void drawCellsInRect(Rect rect);

    // ---- events
    bool acceptsFirstResponder() override { return acceptsFirstResponder_; }
    void setAcceptsFirstResponder(bool accepts) { acceptsFirstResponder_ = accepts; }
    void mouseDown(const Event& e) override;
    void mouseDragged(const Event& e) override;
    void mouseUp(const Event& e) override;
    // Arrow keys move the selection (moveUp: and the others).
    void keyDown(const Event& e) override;
    // Selects the enabled neighbour in that direction, without wrapping;
    // answers whether the selection moved.
    virtual bool moveSelectionBy(int rows, int columns);

private:
    int indexOf(int row, int column) const { return row * columns_ + column; }
    void dropToolTip(const ActionCell* cell);
    void trackTo(Point p);
    void listClick(int row, int column, ModifierFlags modifiers);

    MatrixMode mode_;
    bool flipped_ = true;
    int rows_ = 0;
    int columns_ = 0;
    std::vector<std::unique_ptr<ActionCell>> grid_;
    Size cellSize_{100, 17};
    Size spacing_{1, 1};
    int selectedRow_ = -1;
    int selectedColumn_ = -1;
    const ActionCell* clicked_ = nullptr;
    Responder* target_ = nullptr;
    QString action_;
    QString doubleAction_;
    std::map<const ActionCell*, QString> toolTips_;
    Color background_ = Color::controlColor();
    bool drawsBackground_ = false;
    bool acceptsFirstResponder_ = true;
    bool tracking_ = false;
    int anchorRow_ = -1;
    int anchorColumn_ = -1;
};

} // namespace kit
