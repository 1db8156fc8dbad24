// Mouse cursors: standard shapes or an image with a hot spot, with the
// platform's push/pop stack and `set`. Windows apply the cursor rectangles of
// their views as the mouse moves.
#pragma once

#include "kit/graphics/Geometry.h"

#include <QCursor>
#include <QImage>
#include <QString>

namespace kit {

class Cursor {
public:
    enum class Shape {
        Arrow, IBeam, PointingHand, Crosshair, ClosedHand, OpenHand,
        ResizeLeft, ResizeRight, ResizeLeftRight, ResizeUp, ResizeDown, ResizeUpDown,
        DisappearingItem, OperationNotAllowed, Image,
    };

    Cursor() : Cursor(Shape::Arrow) {}
    explicit Cursor(Shape shape);
    // `hotSpot` in image pixels from the image's top-left corner.
    Cursor(const QImage& image, Point hotSpot);

    static Cursor arrowCursor();
    static Cursor IBeamCursor();
    static Cursor pointingHandCursor();
    static Cursor crosshairCursor();
    static Cursor closedHandCursor();
    static Cursor openHandCursor();
    static Cursor resizeLeftCursor();
    static Cursor resizeRightCursor();
    static Cursor resizeLeftRightCursor();
    static Cursor resizeUpCursor();
    static Cursor resizeDownCursor();
    static Cursor resizeUpDownCursor();
    static Cursor disappearingItemCursor();
    static Cursor operationNotAllowedCursor();

    Shape shape() const { return shape_; }
    QImage image() const { return image_; }
    Point hotSpot() const { return hotSpot_; }
    QCursor qcursor() const;
    bool operator==(const Cursor& other) const;
    bool operator!=(const Cursor& other) const { return !(*this == other); }

    // Makes this the current cursor (until something else sets one).
    void set() const;
    // Pushes this cursor on the stack and sets it; pop restores the one below.
    void push() const;
    static void pop();
    // The cursor last set, and the stack depth (for tests and the window).
    static Cursor currentCursor();
    static int stackDepth();

private:
    Shape shape_ = Shape::Arrow;
    QImage image_;
    Point hotSpot_{};
    qint64 imageKey_ = 0;
};

} // namespace kit
