// What the element grid and the element strip share: a matrix of element
// cells that follows the elements of one design, with thumbnails from the
// thumbnail controller. Binding the same design again brings the cells up
// to date; the cells are built anew only when they no longer follow the
// design's elements.
#pragma once

#include "browsers/QBElementCell.h"
#include "browsers/QBThumbSubscriber.h"
#include "kit/ui/MatrixView.h"

#include <functional>
#include <memory>
#include <vector>

class QBDesignDocument;
class QBDesignElement;

class QBElementMatrixView : public kit::MatrixView, public QBThumbSubscriber {
public:
    static kit::Color backgroundColor() { return kit::Color::calibratedWhite(0.95f); }
    bool isOpaque() const override { return true; }

    std::vector<QBElementCell*> elementCells() const;
    bool wantThumbUpdatedFor(const std::shared_ptr<QBDesignElement>& element) override;

protected:
    // Flipped, on the light grey, double clicks to "doubleClickAction:".
    explicit QBElementMatrixView(kit::Rect frame);

    // Asks the thumbnail controller for the design's thumbnails.
    void subscribe();
    // Thumbnails sized to the cells.
    void updateThumbSize();
    // Thumbnails sized to the cells and, while in a view tree, asked for.
    void sizeThumbsAndSubscribe();
    // Walks the design's elements that have a label kind beside the cells,
    // in order: each cell shows its element (redrawn when `redraw`), then
    // `each` sees the pair. Answers how many cells matched, or -1 when the
    // cells no longer follow the elements.
    int matchCells(bool redraw, const std::function<void(QBElementCell*, const std::shared_ptr<QBDesignElement>&)>& each);

    std::shared_ptr<QBDesignDocument> document_;
};
