// Single-precision points, sizes, rectangles and character ranges.
//
// Coordinates are points (1/72 inch) with y growing upwards unless a view says
// it is flipped. The rectangle rules are the platform's own, which the model
// and the views depend on:
//  - a rectangle is empty when its width or its height is <= 0;
//  - a point on the maximum edge lies outside (half-open on both axes);
//  - empty rectangles intersect nothing, and an empty intersection is the
//    zero rectangle;
//  - a union ignores empty rectangles.
// Rectangles with negative sizes are not normalised implicitly; use
// standardized() where a caller may build one.
#pragma once

#include <QtGlobal>
#include <limits>

class QPointF;
class QSizeF;
class QRectF;

namespace kit {

struct Point {
    float x = 0;
    float y = 0;

    constexpr Point() = default;
    constexpr Point(float x_, float y_) : x(x_), y(y_) {}

    QPointF toQPointF() const;
    static Point fromQPointF(const QPointF& p);

    friend constexpr bool operator==(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }
    friend constexpr bool operator!=(const Point& a, const Point& b) { return !(a == b); }
};

struct Size {
    float width = 0;
    float height = 0;

    constexpr Size() = default;
    constexpr Size(float w, float h) : width(w), height(h) {}

    QSizeF toQSizeF() const;
    static Size fromQSizeF(const QSizeF& s);

    friend constexpr bool operator==(const Size& a, const Size& b) { return a.width == b.width && a.height == b.height; }
    friend constexpr bool operator!=(const Size& a, const Size& b) { return !(a == b); }
};

// The edge a slice is taken from in Rect::divide.
enum class RectEdge { MinX, MinY, MaxX, MaxY };

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}

    float minX() const { return origin.x; }
    float midX() const { return origin.x + size.width * 0.5f; }
    float maxX() const { return origin.x + size.width; }
    float minY() const { return origin.y; }
    float midY() const { return origin.y + size.height * 0.5f; }
    float maxY() const { return origin.y + size.height; }
    float width() const { return size.width; }
    float height() const { return size.height; }

    // Width or height <= 0.
    bool isEmpty() const { return !(size.width > 0) || !(size.height > 0); }

    // minX <= x < maxX and minY <= y < maxY: the maximum edges are outside.
    bool containsPoint(Point p) const;

    // The test a view uses for a mouse location. In a flipped (y-down) space
    // the top edge (minY) is inside and the bottom edge (maxY) outside; in an
    // unflipped space the bottom edge (minY) is outside and the top edge
    // (maxY) inside, so that the visually same pixel row is hit either way.
    bool mouseInRect(Point p, bool flipped) const;

    // False when either rectangle is empty or they only touch.
    bool intersects(const Rect& other) const;

    // The common part; the zero rectangle when there is none.
    Rect intersection(const Rect& other) const;

    // The smallest rectangle holding both; an empty rectangle is ignored, and
    // two empty rectangles give the zero rectangle.
    Rect unionWith(const Rect& other) const;

    // Grows inwards by dx on the left and the right, dy at the bottom and the
    // top (negative values grow outwards).
    Rect insetBy(float dx, float dy) const;
    Rect offsetBy(float dx, float dy) const;

    // The smallest rectangle with integral edges holding this one; the zero
    // rectangle when this one is empty.
    Rect integral() const;

    // True when other is not empty and lies wholly inside this rectangle
    // (shared edges included).
    bool containsRect(const Rect& other) const;

    // Cuts a slice of `amount` off the given edge; the remainder is the rest.
    // The amount is clamped to [0, the extent along that axis].
    void divide(Rect* slice, Rect* remainder, float amount, RectEdge edge) const;

    // A rectangle with non-negative width and height covering the same area.
    Rect standardized() const;

    QRectF toQRectF() const;
    static Rect fromQRectF(const QRectF& r);

    friend constexpr bool operator==(const Rect& a, const Rect& b) { return a.origin == b.origin && a.size == b.size; }
    friend constexpr bool operator!=(const Rect& a, const Rect& b) { return !(a == b); }
};

inline constexpr Point makePoint(float x, float y) { return Point(x, y); }
inline constexpr Size makeSize(float w, float h) { return Size(w, h); }
inline constexpr Rect makeRect(float x, float y, float w, float h) { return Rect(x, y, w, h); }

inline constexpr Point ZeroPoint{};
inline constexpr Size ZeroSize{};
inline constexpr Rect ZeroRect{};

// Euclidean distance between two points.
float distanceBetween(Point a, Point b);

// A range of characters or glyphs: [location, location + length).
struct Range {
    // The "not found" location, as answered by searches that find nothing.
    static constexpr qsizetype NotFound = std::numeric_limits<qsizetype>::max();

    qsizetype location = 0;
    qsizetype length = 0;

    constexpr Range() = default;
    constexpr Range(qsizetype loc, qsizetype len) : location(loc), length(len) {}

    constexpr qsizetype maxRange() const { return location + length; }
    // location <= loc < maxRange (an empty range holds nothing).
    constexpr bool locationInRange(qsizetype loc) const { return loc >= location && loc - location < length; }
    // The overlap. Ranges that only touch give an empty range where they
    // meet; disjoint ranges give the empty range at 0, as the platform does.
    Range intersection(const Range& other) const;
    // From the smaller location to the larger end.
    Range unionRange(const Range& other) const;

    friend constexpr bool operator==(const Range& a, const Range& b) { return a.location == b.location && a.length == b.length; }
    friend constexpr bool operator!=(const Range& a, const Range& b) { return !(a == b); }
};

inline constexpr Range makeRange(qsizetype loc, qsizetype len) { return Range(loc, len); }

} // namespace kit
