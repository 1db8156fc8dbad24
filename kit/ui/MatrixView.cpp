/*
 * Lays out, draws and tracks a grid of equally sized cells kept in one vector, row after row.
 * Frames and hit tests are computed from cell size and spacing when needed, so no positions are
 * stored. The selection exists twice, as a selected place and as the state of the cells, and the
 * two must change together; selectCellAtRow does this for single selection and listClick for
 * lists. A mouse press goes through trackTo, which sets the clicked cell, and the release sends
 * the action. Arrow keys pass through keyDown to the actions registered in the constructor and end
 * in moveSelectionBy.
 */
#include "kit/ui/MatrixView.h"

#include "kit/graphics/BezierPath.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/Event.h"

#include <algorithm>
#include <cmath>

namespace kit {

MatrixView::MatrixView(Rect frame, MatrixMode mode) : View(frame), mode_(mode)
{
    registerAction(QStringLiteral("moveUp:"), [this](const Sender&) { moveSelectionBy(-1, 0); });
    registerAction(QStringLiteral("moveDown:"), [this](const Sender&) { moveSelectionBy(1, 0); });
    registerAction(QStringLiteral("moveLeft:"), [this](const Sender&) { moveSelectionBy(0, -1); });
    registerAction(QStringLiteral("moveRight:"), [this](const Sender&) { moveSelectionBy(0, 1); });
}

MatrixView::~MatrixView() = default;

void MatrixView::setFlipped(bool flipped)
{
    flipped_ = flipped;
    setNeedsDisplay(true);
}

// ---- cells

void MatrixView::renewRows(int rows, int columns)
{
    rows = std::max(rows, 0);
    columns = std::max(columns, 0);
    // Cells are moved into a fresh vector because a new column count changes their index: going
    // from 3 to 2 columns, the cell at row 1, column 1 moves from index 4 to 3. Cells left behind
    // are destroyed when the old vector is replaced.
    std::vector<std::unique_ptr<ActionCell>> next(std::size_t(rows) * std::size_t(columns));
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < columns_; ++c) {
            std::unique_ptr<ActionCell>& cell = grid_[std::size_t(indexOf(r, c))];
            if (r < rows && c < columns)
                next[std::size_t(r * columns + c)] = std::move(cell);
            else if (cell)
                dropToolTip(cell.get());
        }
    }
    grid_ = std::move(next);
    // The counts change only after the moves, since indexOf uses columns_ and had to address the
    // old grid until now. They must be set before the next loop, which indexes the new one.
    rows_ = rows;
    columns_ = columns;
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < columns_; ++c)
            if (!grid_[std::size_t(indexOf(r, c))])
                grid_[std::size_t(indexOf(r, c))] = makeCellAtRow(r, c);
    // Surviving cells keep their place, so the selection needs clearing only when its row or
    // column is gone.
    if (selectedRow_ >= rows_ || selectedColumn_ >= columns_)
        selectedRow_ = selectedColumn_ = -1;
    setNeedsDisplay(true);
}

void MatrixView::addRow()
{
    renewRows(rows_ + 1, std::max(columns_, 1));
}

void MatrixView::addRowWithCells(std::vector<std::unique_ptr<ActionCell>> cells)
{
    // An empty matrix takes its column count from the first row, at least 1. Later rows keep that
    // count: surplus cells are destroyed with the argument, and missing or null ones come from
    // makeCellAtRow.
    if (columns_ == 0)
        columns_ = std::max<int>(1, int(cells.size()));
    const int row = rows_;
    grid_.resize(std::size_t(rows_ + 1) * std::size_t(columns_));
    ++rows_;
    for (int c = 0; c < columns_; ++c) {
        std::unique_ptr<ActionCell> cell = c < int(cells.size()) ? std::move(cells[std::size_t(c)]) : nullptr;
        grid_[std::size_t(indexOf(row, c))] = cell ? std::move(cell) : makeCellAtRow(row, c);
    }
    setNeedsDisplay(true);
}

void MatrixView::removeRow(int row)
{
    if (row < 0 || row >= rows_)
        return;
    for (int c = 0; c < columns_; ++c)
        dropToolTip(grid_[std::size_t(indexOf(row, c))].get());
    // A row is one contiguous run in the vector, so erasing it moves the later rows up. A
    // selection below must follow: with row 4 selected, removing row 2 leaves row 3 selected,
    // which is the same cell.
    grid_.erase(grid_.begin() + indexOf(row, 0), grid_.begin() + indexOf(row, 0) + columns_);
    --rows_;
    if (selectedRow_ == row)
        selectedRow_ = selectedColumn_ = -1;
    else if (selectedRow_ > row)
        --selectedRow_;
    setNeedsDisplay(true);
}

void MatrixView::putCell(std::unique_ptr<ActionCell> cell, int row, int column)
{
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_ || !cell)
        return;
    std::unique_ptr<ActionCell>& place = grid_[std::size_t(indexOf(row, column))];
    dropToolTip(place.get());
    // The old cell is destroyed by the assignment below, so pointers to it must be dropped first.
    if (clicked_ == place.get())
        clicked_ = nullptr;
    place = std::move(cell);
    // The new cell takes its state from the selected place, whatever state it came with, so that
    // place and state agree.
    place->setState(row == selectedRow_ && column == selectedColumn_ ? 1 : 0);
    setNeedsDisplayInRect(cellFrameAtRow(row, column));
}

std::vector<std::unique_ptr<ActionCell>> MatrixView::takeAllCells()
{
    // Ownership passes to the caller. The column count stays, so rows added later have the same
    // width as before.
    std::vector<std::unique_ptr<ActionCell>> out = std::move(grid_);
    grid_.clear();
    rows_ = 0;
    toolTips_.clear();
    clicked_ = nullptr;
    selectedRow_ = selectedColumn_ = -1;
    setNeedsDisplay(true);
    return out;
}

ActionCell* MatrixView::cellAtRow(int row, int column) const
{
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_)
        return nullptr;
    return grid_[std::size_t(indexOf(row, column))].get();
}

std::vector<ActionCell*> MatrixView::cells() const
{
    std::vector<ActionCell*> out;
    out.reserve(grid_.size());
    for (const auto& cell : grid_)
        out.push_back(cell.get());
    return out;
}

std::unique_ptr<ActionCell> MatrixView::makeCellAtRow(int, int)
{
    auto cell = std::make_unique<ActionCell>();
    cell->setEnabled(false);
    return cell;
}

// ---- geometry

void MatrixView::setCellSize(Size size)
{
    cellSize_ = size;
    setNeedsDisplay(true);
}

void MatrixView::setIntercellSpacing(Size spacing)
{
    spacing_ = spacing;
    setNeedsDisplay(true);
}

Rect MatrixView::cellFrameAtRow(int row, int column) const
{
    const Rect b = bounds();
    const float x = b.minX() + float(column) * (cellSize_.width + spacing_.width);
    const float down = float(row) * (cellSize_.height + spacing_.height);
    // With the default 100 by 17 cells and spacing 1, row 2, column 1 starts at x 101, 36 below
    // the top. In an unflipped view 200 high its y is 200 - 36 - 17 = 147, the cell's lower edge.
    const float y = flipped_ ? b.minY() + down : b.maxY() - down - cellSize_.height;
    return Rect(x, y, cellSize_.width, cellSize_.height);
}

bool MatrixView::getRowColumnOfCell(const ActionCell* cell, int* row, int* column) const
{
    if (!cell)
        return false;
    for (std::size_t i = 0; i < grid_.size(); ++i) {
        if (grid_[i].get() == cell) {
            if (row)
                *row = int(i) / columns_;
            if (column)
                *column = int(i) % columns_;
            return true;
        }
    }
    return false;
}

bool MatrixView::getRowColumnForPoint(Point p, int* row, int* column) const
{
    const Rect b = bounds();
    const float stepX = cellSize_.width + spacing_.width;
    const float stepY = cellSize_.height + spacing_.height;
    // This also guards the divisions below against a zero step.
    if (stepX <= 0 || stepY <= 0)
        return false;
    const float dx = p.x - b.minX();
    const float dy = flipped_ ? p.y - b.minY() : b.maxY() - p.y;
    if (dx < 0 || dy < 0)
        return false;
    // A step is a cell plus the spacing after it. With 100 wide cells and spacing 1, an offset of
    // 100.5 gives column 0 but lies beyond its 100 units, so the check below rejects it; 101
    // starts column 1.
    const int c = int(std::floor(dx / stepX));
    const int r = int(std::floor(dy / stepY));
    if (r >= rows_ || c >= columns_)
        return false;
    // Clicks in the spacing hit no cell.
    if (dx - float(c) * stepX >= cellSize_.width || dy - float(r) * stepY >= cellSize_.height)
        return false;
    if (row)
        *row = r;
    if (column)
        *column = c;
    return true;
}

ActionCell* MatrixView::cellAtPoint(Point p) const
{
    int r = 0;
    int c = 0;
    return getRowColumnForPoint(p, &r, &c) ? cellAtRow(r, c) : nullptr;
}

void MatrixView::sizeToCells()
{
    // Spacing lies only between cells: three columns of 100 with spacing 1 take 302, not 303.
    const float w = columns_ > 0 ? float(columns_) * cellSize_.width + float(columns_ - 1) * spacing_.width : 0;
    const float h = rows_ > 0 ? float(rows_) * cellSize_.height + float(rows_ - 1) * spacing_.height : 0;
    setFrameSize(Size(w, h));
}

void MatrixView::scrollCellToVisibleAtRow(int row, int column)
{
    if (cellAtRow(row, column))
        scrollRectToVisible(cellFrameAtRow(row, column));
}

// ---- selection

ActionCell* MatrixView::selectedCell() const { return cellAtRow(selectedRow_, selectedColumn_); }

std::vector<ActionCell*> MatrixView::selectedCells() const
{
    std::vector<ActionCell*> out;
    // In list mode the cell states decide, so several cells may count; otherwise only the selected
    // place does.
    if (mode_ == MatrixMode::List) {
        for (const auto& cell : grid_)
            if (cell && cell->state() != 0)
                out.push_back(cell.get());
        return out;
    }
    if (ActionCell* cell = selectedCell())
        out.push_back(cell);
    return out;
}

void MatrixView::selectAll()
{
    if (mode_ != MatrixMode::List)
        return;
    for (const auto& cell : grid_)
        if (cell && cell->isEnabled())
            cell->setState(1);
    setNeedsDisplay(true);
}

// Applies a click in list mode. A plain or Command click moves the anchor, while a Shift click
// leaves it, so that repeated Shift clicks stretch the range from the same start. The clicked
// place becomes the selected one even when Command has just turned its cell off.
void MatrixView::listClick(int row, int column, ModifierFlags modifiers)
{
    ActionCell* clicked = cellAtRow(row, column);
    if (!clicked)
        return;
    if (modifiers & CommandKeyMask) {
        clicked->setState(clicked->state() ? 0 : 1);
        anchorRow_ = row;
        anchorColumn_ = column;
    } else if ((modifiers & ShiftKeyMask) && cellAtRow(anchorRow_, anchorColumn_)) {
        const int from = indexOf(anchorRow_, anchorColumn_);
        const int to = indexOf(row, column);
        // The range runs in reading order and is not a rectangle. With 3 columns, an anchor at row
        // 0, column 2 and a click at row 2, column 0 turn on indexes 2 to 6. Enabled cells outside
        // it go off, and disabled ones keep their state.
        for (int i = 0; i < int(grid_.size()); ++i)
            if (grid_[i] && grid_[i]->isEnabled())
                grid_[i]->setState(i >= std::min(from, to) && i <= std::max(from, to) ? 1 : 0);
    } else {
        for (const auto& cell : grid_)
            if (cell)
                cell->setState(cell.get() == clicked ? 1 : 0);
        anchorRow_ = row;
        anchorColumn_ = column;
    }
    selectedRow_ = row;
    selectedColumn_ = column;
    setNeedsDisplay(true);
}

void MatrixView::selectCellAtRow(int row, int column)
{
    // The old cell is switched off before the place changes, because selectedCell finds it through
    // that place.
    if (ActionCell* old = selectedCell()) {
        old->setState(0);
        setNeedsDisplayInCell(old);
    }
    if (!cellAtRow(row, column)) {
        selectedRow_ = selectedColumn_ = -1;
        return;
    }
    selectedRow_ = row;
    selectedColumn_ = column;
    ActionCell* cell = selectedCell();
    cell->setState(1);
    setNeedsDisplayInCell(cell);
}

bool MatrixView::selectCell(const ActionCell* cell)
{
    int r = -1;
    int c = -1;
    if (!getRowColumnOfCell(cell, &r, &c))
        return false;
    selectCellAtRow(r, c);
    return true;
}

void MatrixView::deselectAllCells() { selectCellAtRow(-1, -1); }

ActionCell* MatrixView::clickedCell() const
{
    int r = -1;
    int c = -1;
    // Looking the pointer up in the grid yields null for a cell that is no longer there, and only
    // compares addresses without reading through the pointer.
    return getRowColumnOfCell(clicked_, &r, &c) ? cellAtRow(r, c) : nullptr;
}

// ---- actions

bool MatrixView::sendAction()
{
    if (action_.isEmpty())
        return false;
    // With a target set, only that target is asked; without one the matrix starts with itself. The
    // result tells whether the action was performed.
    return target_ ? target_->tryToPerform(action_, Sender(this)) : tryToPerform(action_, Sender(this));
}

bool MatrixView::sendDoubleAction()
{
    if (doubleAction_.isEmpty())
        return false;
    return target_ ? target_->tryToPerform(doubleAction_, Sender(this)) : tryToPerform(doubleAction_, Sender(this));
}

// ---- tool tips

void MatrixView::setToolTip(const QString& toolTip, const ActionCell* cell)
{
    if (!cell)
        return;
    if (toolTip.isEmpty())
        toolTips_.erase(cell);
    else
        toolTips_[cell] = toolTip;
}

QString MatrixView::toolTipForCell(const ActionCell* cell) const
{
    const auto it = toolTips_.find(cell);
    return it == toolTips_.end() ? QString() : it->second;
}

QString MatrixView::toolTipAtPoint(Point p) const { return toolTipForCell(cellAtPoint(p)); }

// Tips are keyed by cell address, so an entry must go when its cell leaves the grid; otherwise a
// new cell at the same address would inherit the tip.
void MatrixView::dropToolTip(const ActionCell* cell)
{
    if (cell)
        toolTips_.erase(cell);
}

// ---- drawing

void MatrixView::setNeedsDisplayInCell(const ActionCell* cell)
{
    int r = -1;
    int c = -1;
    if (getRowColumnOfCell(cell, &r, &c))
        setNeedsDisplayInRect(cellFrameAtRow(r, c));
}

void MatrixView::drawRect(Rect dirtyRect)
{
    if (drawsBackground_) {
        background_.setFill();
        BezierPath::fillRect(dirtyRect);
    }
    drawCellsInRect(dirtyRect);
}

void MatrixView::drawCellsInRect(Rect rect)
{
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < columns_; ++c) {
            const Rect frame = cellFrameAtRow(r, c);
            ActionCell* cell = grid_[std::size_t(indexOf(r, c))].get();
            if (cell && frame.intersects(rect))
                cell->drawWithFrame(frame, this);
        }
    }
}

// ---- events

void MatrixView::trackTo(Point p)
{
    int r = -1;
    int c = -1;
    if (!getRowColumnForPoint(p, &r, &c))
        return;
    ActionCell* cell = cellAtRow(r, c);
    if (!cell || !cell->isEnabled())
        return;
    clicked_ = cell;
    if (mode_ == MatrixMode::Radio && (r != selectedRow_ || c != selectedColumn_))
        selectCellAtRow(r, c);
}

void MatrixView::mouseDown(const Event& e)
{
    const Point p = convertPoint(e.locationInWindow(), nullptr);
    // Cleared so that a press that hits no enabled cell sends nothing on release, unless the drag
    // reaches one.
    clicked_ = nullptr;
    tracking_ = true;
    trackTo(p);
    int r = -1;
    int c = -1;
    if (mode_ == MatrixMode::List && clicked_ && getRowColumnOfCell(clicked_, &r, &c))
        listClick(r, c, e.modifierFlags());
    if (e.clickCount() == 2 && clicked_) {
        // Ending the tracking here makes mouseUp return early, so the second click sends only the
        // double action.
        tracking_ = false;
        sendDoubleAction();
    }
}

void MatrixView::mouseDragged(const Event& e)
{
    if (tracking_)
        trackTo(convertPoint(e.locationInWindow(), nullptr));
}

void MatrixView::mouseUp(const Event& e)
{
    if (!tracking_)
        return;
    tracking_ = false;
    trackTo(convertPoint(e.locationInWindow(), nullptr));
    if (clicked_)
        sendAction();
}

void MatrixView::keyDown(const Event& e) { interpretKeyEvents({e}); }

bool MatrixView::moveSelectionBy(int rows, int columns)
{
    if (rows_ == 0 || columns_ == 0)
        return false;
    int r = selectedRow_;
    int c = selectedColumn_;
    // Without a selection, the first key press selects the first cell whatever the direction. If
    // that cell is disabled, the search goes on from there.
    if (r < 0 || c < 0) {
        r = 0;
        c = 0;
        if (cellAtRow(r, c) && cellAtRow(r, c)->isEnabled()) {
            selectCellAtRow(r, c);
            scrollCellToVisibleAtRow(r, c);
            sendAction();
            return true;
        }
    }
    // Skip disabled cells on the way; stop at the edge.
    for (;;) {
        r += rows;
        c += columns;
        ActionCell* cell = cellAtRow(r, c);
        if (!cell)
            return false;
        if (cell->isEnabled())
            break;
    }
    selectCellAtRow(r, c);
    scrollCellToVisibleAtRow(r, c);
    sendAction();
    return true;
}

} // namespace kit
