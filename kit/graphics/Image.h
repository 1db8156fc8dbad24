// A bitmap with a size in points.
//
// The size may differ from the pixel size (a 300 dpi bitmap of 600 x 300
// pixels may be 144 x 72 points); drawing maps the whole bitmap onto the
// size. Source rectangles are in the image's own point space, y up with
// (0, 0) at the bottom-left corner; the zero rectangle means the whole image.
//
// Copies share the pixels until one of them is drawn into (QImage's implicit
// sharing); a copy never carries a focus lock.
#pragma once

#include "kit/graphics/Geometry.h"
#include "kit/graphics/GraphicsContext.h"

#include <QImage>
#include <memory>

namespace kit {

class Image {
public:
    // No bitmap: isValid() is false and drawing does nothing.
    Image();
    // A transparent bitmap of one pixel per point (rounded up, at least one
    // pixel), or `pixelsPerPoint` pixels per point.
    explicit Image(Size size, float pixelsPerPoint = 1);
    // The bitmap at one point per pixel, or at the given size.
    explicit Image(const QImage& bitmap);
    Image(const QImage& bitmap, Size size);

    Image(const Image& other);
    Image& operator=(const Image& other);
    ~Image();

    bool isValid() const { return !bitmap_.isNull(); }
    Size size() const { return size_; }
    // Changes the size in points; the pixels stay.
    void setSize(Size s) { size_ = s; }
    const QImage& bitmap() const { return bitmap_; }
    void setBitmap(const QImage& bitmap) { bitmap_ = bitmap; }

    // A flipped image has its y axis pointing down: drawn into a flipped
    // (y-down) space it comes out upright, and source rectangles measure y
    // from its top. An unflipped image drawn into a flipped space appears
    // upside down, as on the platform.
    bool isFlipped() const { return flipped_; }
    void setFlipped(bool f) { flipped_ = f; }

    // Draws the `source` part (zero rectangle: all) into `destination` in the
    // current user space, with the operation and an opacity in [0, 1].
    void drawInRect(const Rect& destination, const Rect& source, CompositingOperation op,
                    float fraction) const;
    // The same with the destination's size taken from the source part.
    void drawAtPoint(Point p, const Rect& source, CompositingOperation op, float fraction) const;
    // Draws the whole image with its bottom-left corner at p (mapped through
    // the current transform) at its size in base units, upright and
    // unscaled whatever the current transform rotates or scales, as the
    // platform's compositing calls do. `fraction` is the opacity.
    void compositeToPoint(Point p, CompositingOperation op, float fraction = 1) const;

    // Makes a context drawing into the bitmap current (y up, one unit one
    // point); unlockFocus puts the previous context back. Locks do not nest;
    // a second lockFocus is ignored. An image without a bitmap gets a
    // transparent one of its size first.
    void lockFocus();
    void unlockFocus();
    bool isFocused() const { return focus_ != nullptr; }

private:
    QImage bitmap_;
    Size size_;
    bool flipped_ = false;
    std::unique_ptr<GraphicsContext> focus_;
    std::unique_ptr<GraphicsContext::Scope> focusScope_;
};

} // namespace kit
