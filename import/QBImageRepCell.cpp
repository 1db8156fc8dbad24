/*
 * Draws one picture centred in a cell over a background that shows the selection.
 * drawInteriorWithFrame fills the frame, asks pictureRectInFrame for the place and draws through
 * drawUpright, which undoes a flipped view.
 */
#include "import/QBImageRepCell.h"

#include "kit/graphics/Color.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/ImageRep.h"
#include "kit/ui/View.h"

#include <QPalette>
#include <algorithm>

QBImageRepCell::QBImageRepCell(const std::shared_ptr<kit::ImageRep>& rep) : imageRep_(rep) {}

bool QBImageRepCell::hasPage() const
{
    return imageRep_ && imageRep_->isPDF();
}

kit::Rect QBImageRepCell::pictureRectInFrame(kit::Size picture, const kit::Rect& frame)
{
    if (!(picture.width > 0) || !(picture.height > 0))
        return kit::Rect();
    // The smaller ratio wins, and small pictures are enlarged too. A 200 by 100 picture in a 104
    // by 104 frame gets 0.5 and lands at (2, 27), 100 by 50.
    const float s = std::min((frame.size.width - 4) / picture.width, (frame.size.height - 4) / picture.height);
    // A frame of 4 points or less in either direction has no room inside the margin.
    if (!(s > 0))
        return kit::Rect();
    return kit::Rect((frame.size.width - picture.width * s) / 2 + frame.origin.x,
                     (frame.size.height - picture.height * s) / 2 + frame.origin.y, picture.width * s,
                     picture.height * s);
}

void QBImageRepCell::drawInteriorWithFrame(const kit::Rect& frame, kit::View* view)
{
    const bool selected = state() != 0 || isHighlighted();
    (selected ? kit::Color::fromQColor(QPalette().color(QPalette::Highlight)) : kit::Color::whiteColor()).setFill();
    kit::rectFill(frame);
    if (!imageRep_)
        return;
    const kit::Size size = imageRep_->isPDF() ? imageRep_->bounds().size : imageRep_->size();
    const kit::Rect place = pictureRectInFrame(size, frame);
    if (place.isEmpty())
        return;
    drawUpright(place, view, [this, place] { imageRep_->drawInRect(place); });
}

void QBImageRepCell::drawUpright(const kit::Rect& place, const kit::View* view, const std::function<void()>& draw)
{
    if (!view || !view->isFlipped()) {
        draw();
        return;
    }
    kit::GraphicsContext::saveGraphicsState();
    kit::AffineTransform t;
    // Mirrors about the middle of `place`: with origin 10 and height 50, y becomes 70 - y, so 10
    // and 60 swap and the picture stays in its place.
    t.translate(0, place.origin.y * 2 + place.size.height);
    t.scaleXY(1, -1);
    t.concat();
    draw();
    kit::GraphicsContext::restoreGraphicsState();
}
