/*
 * Pairs the cells of a matrix with one design's elements and ties the matrix to the shared
 * thumbnail controller. sizeThumbsAndSubscribe() sets the picture size before it asks for
 * thumbnails. matchCells() catches up with a changed design without new cells, and its answer
 * tells the caller whether the cells must be rebuilt.
 */
#include "browsers/QBElementMatrixView.h"

#include "browsers/QBElementThumbController.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignElement.h"
#include "model/QBLabelSpec.h"

QBElementMatrixView::QBElementMatrixView(kit::Rect frame) : kit::MatrixView(frame, kit::MatrixMode::Radio)
{
    setFlipped(true);
    setDrawsBackground(true);
    setBackgroundColor(backgroundColor());
    setTarget(this);
    setDoubleAction(QStringLiteral("doubleClickAction:"));
}

std::vector<QBElementCell*> QBElementMatrixView::elementCells() const
{
    std::vector<QBElementCell*> out;
    for (kit::ActionCell* cell : cells())
        if (auto* element = dynamic_cast<QBElementCell*>(cell))
            out.push_back(element);
    return out;
}

bool QBElementMatrixView::wantThumbUpdatedFor(const std::shared_ptr<QBDesignElement>&)
{
    return window() && document_ && document_ == QBElementThumbController::elementThumbController()->workingDoc();
}

void QBElementMatrixView::subscribe()
{
    if (document_)
        QBElementThumbController::elementThumbController()->buildThumbsForDoc(document_, this);
}

void QBElementMatrixView::updateThumbSize()
{
    QBElementCell::matchThumbSize(elementCells(), cellSize());
}

void QBElementMatrixView::sizeThumbsAndSubscribe()
{
    updateThumbSize();
    if (superview())
        subscribe();
}

// document_ must be set. Cells left over do not give -1: with cells for A, B and C and elements A
// and B the answer is 2, so the caller must compare it with the number of cells. On -1 the earlier
// cells may already have been given new elements.
int QBElementMatrixView::matchCells(
    bool redraw, const std::function<void(QBElementCell*, const std::shared_ptr<QBDesignElement>&)>& each)
{
    const std::vector<QBElementCell*> cells = elementCells();
    std::size_t next = 0;
    for (const std::shared_ptr<QBDesignElement>& element : document_->enumerateDesignElements()) {
        if (!QBLabelSpec::getSpecType(element->name()))
            continue;
        if (next >= cells.size() || cells[next]->elementType() != element->name())
            return -1;
        QBElementCell* cell = cells[next++];
        if (cell->element() != element) {
            cell->setElement(element);
            if (redraw)
                setNeedsDisplayInCell(cell);
        }
        if (each)
            each(cell, element);
    }
    return int(next);
}
