/*
 * Turns Qt mouse events into one press, drag and release sequence for a grid of cells. The Qt
 * handlers pass the position on to mouseDown, mouseDragged and mouseUp, which find the cell by its
 * frame, drive its tracking and highlight, and keep the selection in step; the release also sends
 * the matrix's action. grid_ holds the cells row by row, with null for an empty slot. selected_
 * and downCell_ point at cells of that grid, so code that deletes a cell must clear them first.
 */
#include "controls/QBMatrix.h"

#include "kit/ui/Application.h"
#include "kit/ui/Event.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>

#include <optional>

namespace {

// Makes a mouse event the application's current one while a handler runs, so
// that cells deciding on it (a double click locking a button) see it.
class CurrentEventScope {
public:
    CurrentEventScope(kit::EventType type, kit::Point p, int clickCount)
    {
        auto& app = kit::Application::shared();
        if (const kit::Event* prev = app.currentEvent())
            saved_ = *prev;
        event_ = kit::Event::mouseEvent(type, p, 0, clickCount);
        app.setCurrentEvent(&event_);
    }
    ~CurrentEventScope() { kit::Application::shared().setCurrentEvent(saved_ ? &*saved_ : nullptr); }

private:
    kit::Event event_;
    std::optional<kit::Event> saved_;
};

kit::Point pointOf(const QMouseEvent* e)
{
    return kit::Point(float(e->position().x()), float(e->position().y()));
}

} // namespace

QBMatrix::QBMatrix(QWidget* parent) : QWidget(parent)
{
    setProperty(kit::CellMatrixProperty, true);
}

// The cells are child widgets, so the QWidget destructor deletes them; grid_ itself frees nothing.
QBMatrix::~QBMatrix() = default;

void QBMatrix::renewRows(int rows, int columns)
{
    rows = std::max(0, rows);
    columns = std::max(0, columns);
    // Cells keep their row and column, not their index: the cell at row 1, column 0 moves from
    // index 3 to index 4 when three columns become four. Cells outside the new size are deleted,
    // and new slots start out null.
    std::vector<kit::ButtonCell*> grid(size_t(rows * columns), nullptr);
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < columns_; ++c) {
            kit::ButtonCell* cell = grid_[size_t(r * columns_ + c)];
            if (!cell)
                continue;
            if (r < rows && c < columns) {
                grid[size_t(r * columns + c)] = cell;
            } else {
                if (cell == selected_)
                    selected_ = nullptr;
                if (cell == downCell_)
                    downCell_ = nullptr;
                delete cell;
            }
        }
    rows_ = rows;
    columns_ = columns;
    grid_ = std::move(grid);
    layoutCells();
}

// Replaces and deletes the slot's former cell; a null cell just empties the slot. Outside the grid
// nothing happens, and the cell stays with the caller.
void QBMatrix::putCell(kit::ButtonCell* cell, int row, int column)
{
    if (row < 0 || column < 0 || row >= rows_ || column >= columns_)
        return;
    kit::ButtonCell*& slot = grid_[size_t(row * columns_ + column)];
    // Without this return, putting a cell into its own slot would delete it and then use it.
    if (slot == cell)
        return;
    if (slot) {
        if (slot == selected_)
            selected_ = nullptr;
        if (slot == downCell_)
            downCell_ = nullptr;
        delete slot;
    }
    slot = cell;
    if (cell) {
        cell->setParent(this);
        // Mouse events fall through to the matrix, which does the tracking for its cells.
        cell->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        // Qt leaves a child hidden when it is added to a parent already on screen, so it has to be
        // shown.
        cell->show();
    }
    layoutCells();
}

kit::ButtonCell* QBMatrix::cellAtRow(int row, int column) const
{
    if (row < 0 || column < 0 || row >= rows_ || column >= columns_)
        return nullptr;
    return grid_[size_t(row * columns_ + column)];
}

std::vector<kit::ButtonCell*> QBMatrix::cells() const
{
    std::vector<kit::ButtonCell*> out;
    for (kit::ButtonCell* c : grid_)
        if (c)
            out.push_back(c);
    return out;
}

void QBMatrix::setCellSize(QSize size)
{
    cellSize_ = size;
    layoutCells();
}

void QBMatrix::setIntercellSpacing(QSize spacing)
{
    spacing_ = spacing;
    layoutCells();
}

void QBMatrix::sizeToCells()
{
    // Spacing lies only between cells: three columns of 32 with a spacing of 2 give 96 + 4 = 100.
    // The inner max keeps an empty grid from counting a spacing of -1.
    resize(std::max(0, columns_ * cellSize_.width() + std::max(0, columns_ - 1) * spacing_.width()),
           std::max(0, rows_ * cellSize_.height() + std::max(0, rows_ - 1) * spacing_.height()));
}

QRect QBMatrix::cellFrameAtRow(int row, int column) const
{
    return QRect(column * (cellSize_.width() + spacing_.width()), row * (cellSize_.height() + spacing_.height()),
                 cellSize_.width(), cellSize_.height());
}

void QBMatrix::layoutCells()
{
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < columns_; ++c)
            if (kit::ButtonCell* cell = grid_[size_t(r * columns_ + c)])
                cell->setGeometry(cellFrameAtRow(r, c));
    update();
}

// Row and column are written only when the cell is found, and either pointer may be null.
bool QBMatrix::getRowColumnOfCell(const kit::ButtonCell* cell, int* row, int* column) const
{
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < columns_; ++c)
            if (cell && grid_[size_t(r * columns_ + c)] == cell) {
                if (row)
                    *row = r;
                if (column)
                    *column = c;
                return true;
            }
    return false;
}

kit::ButtonCell* QBMatrix::cellAtPoint(kit::Point p) const
{
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < columns_; ++c) {
            const QRect f = cellFrameAtRow(r, c);
            // The right and bottom edges belong to the next cell: with cells 32 wide and no
            // spacing, x 32 is in column 1. A point in a gap matches no frame and gives null.
            if (p.x >= f.x() && p.x < f.x() + f.width() && p.y >= f.y() && p.y < f.y() + f.height())
                return grid_[size_t(r * columns_ + c)];
        }
    return nullptr;
}

// Ignores null and cells outside this grid. The others are switched off before the cell goes on,
// and setState is called only where the state really changes.
void QBMatrix::selectCell(kit::ButtonCell* cell)
{
    int r, c;
    if (!cell || !getRowColumnOfCell(cell, &r, &c))
        return;
    for (kit::ButtonCell* other : cells())
        if (other != cell && other->state() != kit::OffState)
            other->setState(kit::OffState);
    selected_ = cell;
    if (cell->state() != kit::OnState)
        cell->setState(kit::OnState);
    update();
}

void QBMatrix::deselectAllCells()
{
    for (kit::ButtonCell* cell : cells())
        cell->setState(kit::OffState);
    selected_ = nullptr;
    update();
}

void QBMatrix::mouseDown(kit::Point p, int clickCount)
{
    if (!isEnabled())
        return;
    CurrentEventScope current(kit::LeftMouseDown, p, clickCount);
    if (kit::ButtonCell* cell = cellAtPoint(p)) {
        downCell_ = cell;
        // selectCell switches the old cell's state off but does not touch its highlight, so that
        // is cleared here.
        if (selected_ && selected_ != cell) {
            selected_->setState(kit::OffState);
            selected_->setHighlighted(false);
        }
        selectCell(cell);
        // Starts the cell's tracking, which for a hold-for-menu cell arms its timer.
        cell->startTrackingAt(p, this);
        cell->setHighlighted(true);
        update();
    }
    lastLocation_ = p;
}

void QBMatrix::mouseDragged(kit::Point p)
{
    if (!isEnabled())
        return;
    CurrentEventScope current(kit::LeftMouseDragged, p, clickCount_);
    kit::ButtonCell* c = cellAtPoint(p);
    // Within the same cell the drag only continues its tracking. On a change, the old cell is
    // stopped with mouseIsUp false, which also cancels a pending hold timer, before the new one
    // starts. Either side may be null, so a press in a gap can still pick up a cell when dragged
    // onto it.
    if (c == downCell_) {
        if (c)
            c->continueTracking(lastLocation_, p, this);
    } else {
        if (selected_ && c && c != selected_) {
            selected_->setState(kit::OffState);
            selected_->setHighlighted(false);
            update();
        }
        if (downCell_) {
            downCell_->stopTracking(lastLocation_, p, this, false);
            downCell_->setState(kit::OffState);
            downCell_->setHighlighted(false);
        }
        if (c) {
            c->startTrackingAt(p, this);
            selectCell(c);
        }
        downCell_ = c;
        if (c) {
            c->setHighlighted(true);
            c->setState(kit::OnState);
        }
        update();
    }
    lastLocation_ = p;
}

void QBMatrix::mouseUp(kit::Point p, int clickCount)
{
    if (!isEnabled())
        return;
    // Saved first, because mouseDragged overwrites lastLocation_ with p, and stopTracking needs
    // the point before the release.
    const kit::Point before = lastLocation_;
    clickCount_ = clickCount;
    // Brings downCell_ up to date with the release point. Over a gap it becomes null, so letting
    // go there sends no action.
    mouseDragged(p);
    // Opened after mouseDragged has closed its own scope, so that the cell sees a mouse-up, not a
    // drag, as the current event.
    CurrentEventScope current(kit::LeftMouseUp, p, clickCount);
    if (kit::ButtonCell* cell = downCell_) {
        cell->stopTracking(before, p, this, true);
        // Kept on purpose: these handlers replace the platform matrix's
        // tracking, which is what switches a clicked cell on. Without it a
        // click would switch nothing on and the cell's double-click lock,
        // decided on this mouse-up, could never happen.
        cell->setState(kit::OnState);
        sendMatrixAction();
        cell->setHighlighted(false);
        update();
    }
    downCell_ = nullptr;
}

void QBMatrix::sendMatrixAction()
{
    if (action_.isEmpty())
        return;
    const kit::Sender sender(static_cast<QObject*>(this));
    // A target that knows the action performs it directly; otherwise tryToPerform is used on the
    // target or, with no target set, on the application. The sender is the matrix, not the clicked
    // cell.
    if (target_ && target_->respondsToAction(action_))
        target_->performAction(action_, sender);
    else if (target_)
        target_->tryToPerform(action_, sender);
    else
        kit::Application::shared().tryToPerform(action_, sender);
}

void QBMatrix::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Remembered for the release, as Qt's release event carries no click count.
    clickCount_ = 1;
    mouseDown(pointOf(event), 1);
}

// Qt sends press, release, double click, release, with this event in place of the second press. It
// must therefore start the tracking itself, and the second release then reports a count of 2.
void QBMatrix::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    clickCount_ = 2;
    mouseDown(pointOf(event), 2);
}

bool QBMatrix::event(QEvent* event)
{
    // The cells take no mouse events of their own, so the matrix shows the
    // tip of the cell under the pointer.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const kit::ButtonCell* cell = cellAtPoint(kit::Point(float(help->pos().x()), float(help->pos().y())));
        // Passing the cell's geometry makes Qt hide the tip once the pointer leaves that cell.
        if (cell && !cell->toolTip().isEmpty())
            QToolTip::showText(help->globalPos(), cell->toolTip(), this, cell->geometry());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void QBMatrix::mouseMoveEvent(QMouseEvent* event)
{
    // buttons() gives the buttons held down; for a move event, button() is always Qt::NoButton.
    if (event->buttons() & Qt::LeftButton)
        mouseDragged(pointOf(event));
}

void QBMatrix::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    mouseUp(pointOf(event), clickCount_);
}
