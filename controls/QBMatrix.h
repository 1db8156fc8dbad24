// A matrix of button cells that follows the mouse event by event (press,
// drag, release) instead of in a tracking loop of its own, and sends its
// action when the mouse goes up. While a cell is held, its hold timer runs.
// Selecting a cell switches it on and the others off, as a radio matrix does.
#pragma once

#include "kit/graphics/Geometry.h"
#include "kit/ui/ButtonCell.h"

#include <QWidget>

#include <vector>

class QBMatrix : public QWidget {
    Q_OBJECT
public:
    explicit QBMatrix(QWidget* parent = nullptr);
    ~QBMatrix() override;

    // Grid. Cells are placed row by row at cellSize with the spacing between
    // them; the matrix takes ownership of the cells put in it.
    void renewRows(int rows, int columns);
    int numberOfRows() const { return rows_; }
    int numberOfColumns() const { return columns_; }
    void putCell(kit::ButtonCell* cell, int row, int column);
    kit::ButtonCell* cellAtRow(int row, int column) const;
    // Row by row.
    std::vector<kit::ButtonCell*> cells() const;
    QSize cellSize() const { return cellSize_; }
    void setCellSize(QSize size);
    QSize intercellSpacing() const { return spacing_; }
    void setIntercellSpacing(QSize spacing);
    void sizeToCells();
    QRect cellFrameAtRow(int row, int column) const;
    bool getRowColumnOfCell(const kit::ButtonCell* cell, int* row, int* column) const;
    kit::ButtonCell* cellAtPoint(kit::Point p) const;

    kit::ButtonCell* selectedCell() const { return selected_; }
    void selectCell(kit::ButtonCell* cell);
    void deselectAllCells();

    QString action() const { return action_; }
    void setAction(const QString& action) { action_ = action; }
    kit::Responder* target() const { return target_; }
    void setTarget(kit::Responder* target) { target_ = target; }

    kit::ButtonCell* downCell() const { return downCell_; }
    kit::Point lastLocation() const { return lastLocation_; }

    // The mouse handlers of the matrix, with p in the matrix (y down); clickCount
    // as the platform counts it. Qt mouse events arrive here.
    void mouseDown(kit::Point p, int clickCount = 1);
    void mouseDragged(kit::Point p);
    void mouseUp(kit::Point p, int clickCount = 1);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void layoutCells();
    void sendMatrixAction();

    int rows_ = 0;
    int columns_ = 0;
    std::vector<kit::ButtonCell*> grid_;
    QSize cellSize_{32, 32};
    QSize spacing_{0, 0};
    kit::ButtonCell* selected_ = nullptr;
    kit::ButtonCell* downCell_ = nullptr;
    kit::Point lastLocation_{};
    QString action_;
    kit::Responder* target_ = nullptr;
    int clickCount_ = 1;
};
