/*
 * Computes the size of an image button and paints it in three stages. drawWithFrame paints the
 * bezel and passes the inner rectangle to drawInteriorWithFrame, which centres the image and hands
 * it to drawImageUpright, where the direction of the y axis is settled. Without a valid image,
 * sizing and interior drawing fall back to ActionCell. The border width must be the same in sizing
 * and drawing, or an image given its full cell size would no longer fit.
 */
#include "kit/ui/ImageButtonCell.h"

#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Color.h"
#include "kit/graphics/GraphicsContext.h"

#include <QPainter>

namespace kit {

namespace {
constexpr float kBorder = 2.0f;
}

ImageButtonCell::ImageButtonCell() = default;

ImageButtonCell::ImageButtonCell(const Image& image) : image_(image) {}

Size ImageButtonCell::cellSizeForBounds(const Rect& bounds) const
{
    Size s = image_.isValid() ? image_.size() : ActionCell::cellSizeForBounds(bounds);
    if (bordered_) {
        s.width += 2 * kBorder;
        s.height += 2 * kBorder;
    }
    // A bordered 16 by 16 image asks for 20 by 20; in bounds 18 wide and 30 high the answer is 18
    // by 20.
    return Size(std::min(s.width, bounds.width()), std::min(s.height, bounds.height()));
}

void ImageButtonCell::drawWithFrame(const Rect& frame, View* view)
{
    GraphicsContext* context = GraphicsContext::currentContext();
    if (bordered_ && context) {
        // The half-unit inset keeps the one-unit outline inside the frame, because a stroke
        // spreads half its width to each side of the path.
        BezierPath path = BezierPath::bezierPathWithRect(frame.insetBy(0.5f, 0.5f));
        Color::calibratedWhite(isHighlighted() ? 0.8f : 0.97f).setFill();
        path.fill();
        Color::grayColor().setStroke();
        path.setLineWidth(1);
        path.stroke();
    }
    drawInteriorWithFrame(bordered_ ? frame.insetBy(kBorder, kBorder) : frame, view);
}

void ImageButtonCell::drawInteriorWithFrame(const Rect& frame, View* view)
{
    if (!image_.isValid()) {
        ActionCell::drawInteriorWithFrame(frame, view);
        return;
    }
    const Size s = image_.size();
    // Width and height are limited separately, so proportions may change: a 40 by 10 image in a 20
    // by 20 frame gets a 20 by 10 target.
    const float w = std::min(s.width, frame.width());
    const float h = std::min(s.height, frame.height());
    const Rect target(frame.midX() - w / 2, frame.midY() - h / 2, w, h);
    const float fraction = isEnabled() ? 1.0f : 0.5f;
    drawImageUpright(image_, target, fraction);
    if (isHighlighted()) {
        // Darken only where the image is drawn.
        GraphicsContext* context = GraphicsContext::currentContext();
        if (context && context->painter()) {
            Image dark(image_);
            QImage bitmap = image_.bitmap().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter p(&bitmap);
            // SourceAtop keeps the bitmap's own alpha, so transparent pixels stay transparent and
            // the black, at 90 of 255, tints only the picture.
            p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            p.fillRect(bitmap.rect(), QColor(0, 0, 0, 90));
            p.end();
            dark.setBitmap(bitmap);
            drawImageUpright(dark, target, fraction);
        }
    }
}

void ImageButtonCell::drawImageUpright(const Image& image, const Rect& frame, float fraction)
{
    GraphicsContext* context = GraphicsContext::currentContext();
    if (!context || !context->painter() || !image.isValid())
        return;
    // Device y grows downwards in Qt, so a positive vertical scale means that the current space
    // does too. An image whose flipped flag agrees with that is drawn directly; otherwise it is
    // mirrored below.
    const bool yDown = context->painter()->worldTransform().m22() > 0;
    if (yDown == image.isFlipped()) {
        image.drawInRect(frame, Rect(), CompositingOperation::SourceOver, fraction);
        return;
    }
    // Mirror about the frame's middle so that the picture shows upright.
    GraphicsContext::saveGraphicsState();
    AffineTransform flip;
    // Together with the scale this maps y to minY + maxY - y. For a frame from 10 to 30, 10
    // becomes 30 and 30 becomes 10, so the picture turns over but stays in its frame.
    flip.translate(0, frame.minY() + frame.maxY());
    flip.scaleXY(1, -1);
    context->concat(flip);
    image.drawInRect(frame, Rect(), CompositingOperation::SourceOver, fraction);
    GraphicsContext::restoreGraphicsState();
}

} // namespace kit
