/*
 * Shows images as one column of equal cells and turns clicks into a selection. Drawing, scrolling
 * and hit testing agree because cellRect and indexAt use the same cell height, the image height
 * plus twice kSpacing. New images resize the view before an index is selected, and clicks go
 * through the same select as calls from code.
 */
#include "canvas/QBTextTemplateListView.h"

#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Color.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/Event.h"

#include <algorithm>

QBTextTemplateListView::QBTextTemplateListView(kit::Rect frame) : kit::View(frame) {}

void QBTextTemplateListView::setImages(const std::vector<QImage>& images, int index)
{
    images_ = images;
    // The old index may not fit the new images, and select changes nothing while the list is
    // disabled, so the selection is cleared here.
    selected_ = -1;
    // Must come before select, which scrolls to a cell that may lie beyond the old height.
    sizeToFit();
    if (index >= -1)
        select(index);
    setNeedsDisplay(true);
}

void QBTextTemplateListView::select(int index)
{
    if (!enabled_)
        return;
    selected_ = (index >= 0 && index < numberOfImages()) ? index : -1;
    if (selected_ >= 0)
        scrollRectToVisible(cellRect(selected_));
    setNeedsDisplay(true);
    if (superview())
        superview()->setNeedsDisplay(true);
    if (didSelect_)
        didSelect_(index);
}

kit::Rect QBTextTemplateListView::cellRect(int index) const
{
    const float cellHeight = imageSize_.height + 2 * kSpacing;
    return kit::Rect(0, index * cellHeight, std::max(bounds().width(), imageSize_.width + 2 * kSpacing), cellHeight);
}

int QBTextTemplateListView::indexAt(kit::Point point) const
{
    const float cellHeight = imageSize_.height + 2 * kSpacing;
    // The cast below truncates towards zero, so without this test a y just above the list would
    // hit cell 0.
    if (point.y < 0 || cellHeight <= 0)
        return -1;
    // With images 128 high a cell is 136 high, so y = 300 gives 2.2 and index 2.
    const int index = int(point.y / cellHeight);
    return index < numberOfImages() ? index : -1;
}

void QBTextTemplateListView::sizeToFit()
{
    const float width = superview() ? superview()->bounds().width() : imageSize_.width + 2 * kSpacing;
    const float height = numberOfImages() * (imageSize_.height + 2 * kSpacing);
    // At least as high as the superview, so that a short list still fills it with white.
    const kit::Rect f(frame().origin, kit::Size(width, std::max(height, superview() ? superview()->bounds().height() : 0)));
    if (f != frame())
        setFrame(f);
}

void QBTextTemplateListView::drawRect(kit::Rect dirtyRect)
{
    kit::Color::whiteColor().set();
    kit::BezierPath::fillRect(bounds());
    for (int i = 0; i < numberOfImages(); ++i) {
        const kit::Rect cell = cellRect(i);
        if (!cell.intersects(dirtyRect))
            continue;
        if (i == selected_) {
            kit::Color::selectedControlColor().set();
            kit::BezierPath::fillRect(cell);
        }
        const QImage& image = images_[size_t(i)];
        // Also keeps the divisions below from a zero size; the selection colour is already painted
        // by now.
        if (image.isNull() || image.width() <= 0 || image.height() <= 0)
            continue;
        // Fitted into the image square, centred in the cell.
        const float f = std::min(imageSize_.width / image.width(), imageSize_.height / image.height());
        // A 256 by 64 image in a 128 square has f = 0.5 and is drawn 128 by 32; smaller images are
        // enlarged.
        const float w = image.width() * f;
        const float h = image.height() * f;
        const kit::Rect target(cell.midX() - w / 2, cell.midY() - h / 2, w, h);
        kit::GraphicsContext* context = kit::GraphicsContext::currentContext();
        if (!context)
            continue;
        // Bitmaps are placed for a y-up space; this view runs downwards.
        context->save();
        kit::AffineTransform flip;
        // Turns y into minY + maxY - y, which swaps the target's edges and keeps the image in its
        // cell: for 140 to 268 the sum is 408.
        flip.translate(0, target.minY() + target.maxY());
        flip.scaleXY(1, -1);
        flip.concat();
        context->drawBitmap(image, QRectF(0, 0, image.width(), image.height()), target,
                            kit::CompositingOperation::SourceOver, 1.0f);
        context->restore();
    }
}

void QBTextTemplateListView::mouseDown(const kit::Event& event)
{
    if (!enabled_)
        return;
    const int index = indexAt(convertPoint(event.locationInWindow(), nullptr));
    // A click below the last cell keeps the current selection.
    if (index >= 0)
        select(index);
}
