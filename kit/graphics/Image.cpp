/*
 * Keeps a QImage together with a size in points and converts between the two whenever it draws or
 * is drawn into. Drawing goes to the thread's current GraphicsContext, with source rectangles
 * turned into pixel rectangles first. Locking focus reverses the roles: a context over the image's
 * own bitmap becomes current until the lock ends. That context points at the bitmap member, so
 * assignment and destruction end the lock first.
 */
#include "kit/graphics/Image.h"

#include <cmath>

namespace kit {

namespace {

int pixelsFor(float points, float pixelsPerPoint)
{
    // The small subtraction stops float error from adding a pixel: 10 points at 1.1f come to about
    // 11.0000002, which would otherwise round up to 12.
    const double px = std::ceil(double(points) * pixelsPerPoint - 1e-6);
    return px < 1 ? 1 : px > 1e5 ? 100000 : int(px);
}

QImage transparentBitmap(Size size, float pixelsPerPoint)
{
    QImage img(pixelsFor(size.width, pixelsPerPoint), pixelsFor(size.height, pixelsPerPoint),
               QImage::Format_ARGB32_Premultiplied);
    // QImage leaves new pixels uninitialised.
    img.fill(Qt::transparent);
    return img;
}

} // namespace

Image::Image() = default;

Image::Image(Size size, float pixelsPerPoint)
    : bitmap_(transparentBitmap(size, pixelsPerPoint > 0 ? pixelsPerPoint : 1)), size_(size)
{
}

Image::Image(const QImage& bitmap) : bitmap_(bitmap), size_(float(bitmap.width()), float(bitmap.height())) {}

Image::Image(const QImage& bitmap, Size size) : bitmap_(bitmap), size_(size) {}

Image::Image(const Image& other)
    // A bitmap being painted on must not be shared with the copy.
    : bitmap_(other.focus_ ? other.bitmap_.copy() : other.bitmap_), size_(other.size_), flipped_(other.flipped_)
{
}

Image& Image::operator=(const Image& other)
{
    if (this == &other)
        return *this;
    // Must come before the bitmap is replaced, since a focus context still paints into it.
    unlockFocus();
    bitmap_ = other.focus_ ? other.bitmap_.copy() : other.bitmap_;
    size_ = other.size_;
    flipped_ = other.flipped_;
    return *this;
}

Image::~Image() { unlockFocus(); }

void Image::drawInRect(const Rect& destination, const Rect& source, CompositingOperation op, float fraction) const
{
    GraphicsContext* ctx = GraphicsContext::currentContext();
    if (!ctx || !isValid())
        return;
    const Rect src = source == ZeroRect ? Rect(ZeroPoint, size_) : source;
    if (src.isEmpty())
        return;
    const double sx = size_.width > 0 ? bitmap_.width() / double(size_.width) : 1.0;
    const double sy = size_.height > 0 ? bitmap_.height() / double(size_.height) : 1.0;
    if (!flipped_) {
        // Flips y, as pixel rows count from the top. With 600 x 300 pixels at 144 x 72 points,
        // source (0, 0, 72, 36) becomes pixels (0, 150, 300, 150).
        const QRectF px(src.minX() * sx, (double(size_.height) - src.maxY()) * sy, src.width() * sx,
                        src.height() * sy);
        ctx->drawBitmap(bitmap_, px, destination, op, fraction);
        return;
    }
    // A flipped image's rows run upwards in its own space: the source part is
    // measured from the top and drawn mirrored.
    const QRectF px(src.minX() * sx, src.minY() * sy, src.width() * sx, src.height() * sy);
    // Rounds outwards to whole pixels for the copy; inPart keeps the fractional edges.
    const QRect whole = px.toAlignedRect().intersected(bitmap_.rect());
    if (whole.isEmpty())
        return;
    const QImage part = bitmap_.copy(whole).mirrored(false, true);
    // QRect::bottom() is the last row, hence the + 1. For px from 2.5 to 5.25, rows 2 to 5 are
    // copied and the mirrored part starts at 6 - 5.25 = 0.75.
    const QRectF inPart(px.x() - whole.x(), whole.bottom() + 1 - px.bottom(), px.width(), px.height());
    ctx->drawBitmap(part, inPart, destination, op, fraction);
}

void Image::drawAtPoint(Point p, const Rect& source, CompositingOperation op, float fraction) const
{
    const Size s = source == ZeroRect ? size_ : source.size;
    drawInRect(Rect(p, s), source, op, fraction);
}

void Image::compositeToPoint(Point p, CompositingOperation op, float fraction) const
{
    GraphicsContext* ctx = GraphicsContext::currentContext();
    if (!ctx || !isValid())
        return;
    const Point b = ctx->currentTransform().transformPoint(p);
    ctx->save();
    AffineTransform t;
    t.translate(b.x, b.y);
    // In a flipped base the image still rises from p, upright.
    if (ctx->isFlipped())
        t.scaleXY(1, -1);
    // Replaces the transform instead of concatenating, so only p's mapped position survives, not
    // rotation or scale.
    ctx->setTransform(t);
    drawInRect(Rect(ZeroPoint, size_), ZeroRect, op, fraction);
    ctx->restore();
}

void Image::lockFocus()
{
    if (focus_)
        return;
    if (bitmap_.isNull())
        bitmap_ = transparentBitmap(size_, 1);
    switch (bitmap_.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
    case QImage::Format_Alpha8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
    case QImage::Format_Invalid:
        // Has to precede forImage, which takes the bitmap's final pixels and size.
        bitmap_ = bitmap_.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        break;
    default:
        break;
    }
    const float sx = size_.width > 0 ? float(bitmap_.width() / double(size_.width)) : 1.0f;
    const float sy = size_.height > 0 ? float(bitmap_.height() / double(size_.height)) : 1.0f;
    focus_ = GraphicsContext::forImage(&bitmap_, sx, sy);
    if (focus_)
        focusScope_ = std::make_unique<GraphicsContext::Scope>(focus_.get());
}

void Image::unlockFocus()
{
    // The scope goes first: it puts the previous context back while the focus context still
    // exists. Without a lock both resets do nothing.
    focusScope_.reset();
    focus_.reset();
}

} // namespace kit
