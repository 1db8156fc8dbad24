/*
 * Takes the held items in list order, each through prepare, draw and finish, with the same view
 * and design element.
 */
#include "canvas/QBPDFRenderer.h"

#include "model/QBGraphicsItem.h"

QBPDFRenderer::QBPDFRenderer(kit::Rect frame, QBObjectList items) : kit::View(frame), items_(std::move(items)) {}

void QBPDFRenderer::drawRect(kit::Rect)
{
    for (const QBGraphicsItemPtr& item : items_) {
        item->prepareForDrawing(this, designElement_, nullptr);
        item->drawIn(this, designElement_);
        item->noMoreDrawingIn(this);
    }
}
