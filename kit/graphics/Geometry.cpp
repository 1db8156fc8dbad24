/*
 * Does the arithmetic of float rectangles and integer ranges and converts points, sizes and
 * rectangles to and from Qt's floating-point types. Most rectangle operations work on the minimum
 * and maximum edges and turn the result back into origin and size. Tests for empty input come
 * before the edge results are trusted in intersects, intersection, unionWith and integral, whereas
 * insetBy, offsetBy and divide work on the numbers as given. Results are new values, and no state
 * is shared between calls.
 */
#include "kit/graphics/Geometry.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <cmath>

namespace kit {

QPointF Point::toQPointF() const { return QPointF(x, y); }
Point Point::fromQPointF(const QPointF& p) { return Point(float(p.x()), float(p.y())); }

QSizeF Size::toQSizeF() const { return QSizeF(width, height); }
Size Size::fromQSizeF(const QSizeF& s) { return Size(float(s.width()), float(s.height())); }

bool Rect::containsPoint(Point p) const
{
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::mouseInRect(Point p, bool flipped) const
{
    // For a rectangle from y 0 to y 10, a point at y 0 hits only in the flipped case and a point
    // at y 10 only in the unflipped one.
    if (flipped)
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    return p.x >= minX() && p.x < maxX() && p.y > minY() && p.y <= maxY();
}

bool Rect::intersects(const Rect& o) const
{
    // The edge comparisons alone would accept a zero-width rectangle at x 5 inside one spanning 0
    // to 10, so empty input has to be ruled out first.
    if (isEmpty() || o.isEmpty())
        return false;
    return minX() < o.maxX() && o.minX() < maxX() && minY() < o.maxY() && o.minY() < maxY();
}

Rect Rect::intersection(const Rect& o) const
{
    const float x0 = std::max(minX(), o.minX());
    const float y0 = std::max(minY(), o.minY());
    const float x1 = std::min(maxX(), o.maxX());
    const float y1 = std::min(maxY(), o.maxY());
    // The negated comparisons reject touching edges, where x1 equals x0, as well as separated
    // ones.
    if (isEmpty() || o.isEmpty() || !(x1 > x0) || !(y1 > y0))
        return Rect();
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::unionWith(const Rect& o) const
{
    const bool e1 = isEmpty(), e2 = o.isEmpty();
    if (e1 && e2)
        return Rect();
    if (e1)
        return o;
    if (e2)
        return *this;
    const float x0 = std::min(minX(), o.minX());
    const float y0 = std::min(minY(), o.minY());
    const float x1 = std::max(maxX(), o.maxX());
    const float y1 = std::max(maxY(), o.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::insetBy(float dx, float dy) const
{
    // The size is not held at zero: insetting a width of 10 by 6 gives width -2, which isEmpty
    // then reports as empty.
    return Rect(origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy);
}

Rect Rect::offsetBy(float dx, float dy) const
{
    return Rect(origin.x + dx, origin.y + dy, size.width, size.height);
}

Rect Rect::integral() const
{
    if (isEmpty())
        return Rect();
    // The edges are rounded, not the size: x 0.5 with width 1 spans 0.5 to 1.5, so it becomes x 0
    // with width 2.
    const float x0 = std::floor(minX()), y0 = std::floor(minY());
    const float x1 = std::ceil(maxX()), y1 = std::ceil(maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool Rect::containsRect(const Rect& o) const
{
    return !o.isEmpty() && minX() <= o.minX() && minY() <= o.minY() && o.maxX() <= maxX()
        && o.maxY() <= maxY();
}

void Rect::divide(Rect* slice, Rect* remainder, float amount, RectEdge edge) const
{
    // Both results start as copies, which keeps the other axis intact and lets slice or remainder
    // point at this very rectangle, since nothing is written until the end.
    Rect s = *this, r = *this;
    const bool horizontal = edge == RectEdge::MinX || edge == RectEdge::MaxX;
    // A negative size counts as 0 because std::clamp requires its lower bound not to exceed the
    // upper one.
    const float extent = std::max(0.0f, horizontal ? size.width : size.height);
    const float a = std::clamp(amount, 0.0f, extent);
    switch (edge) {
    case RectEdge::MinX:
        s.size.width = a;
        r.origin.x += a;
        r.size.width = extent - a;
        break;
    // Taking 30 off the right of a span from 0 to 100 gives a slice from 70 to 100; the remainder
    // keeps its origin and shrinks to 70.
    case RectEdge::MaxX:
        s.origin.x = maxX() - a;
        s.size.width = a;
        r.size.width = extent - a;
        break;
    case RectEdge::MinY:
        s.size.height = a;
        r.origin.y += a;
        r.size.height = extent - a;
        break;
    case RectEdge::MaxY:
        s.origin.y = maxY() - a;
        s.size.height = a;
        r.size.height = extent - a;
        break;
    }
    if (slice)
        *slice = s;
    if (remainder)
        *remainder = r;
}

Rect Rect::standardized() const
{
    Rect r = *this;
    if (r.size.width < 0) {
        // The origin must move before the sign is flipped: x 10 with width -4 becomes x 6 with
        // width 4.
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

QRectF Rect::toQRectF() const { return QRectF(origin.x, origin.y, size.width, size.height); }

Rect Rect::fromQRectF(const QRectF& r)
{
    return Rect(float(r.x()), float(r.y()), float(r.width()), float(r.height()));
}

float distanceBetween(Point a, Point b)
{
    // Widening b's coordinates makes the subtraction run in double, so nearby large values lose no
    // digits before hypot.
    return float(std::hypot(double(b.x) - a.x, double(b.y) - a.y));
}

Range Range::intersection(const Range& o) const
{
    // The strict comparisons let touching ranges through: (0, 5) and (5, 3) give (5, 0).
    if (maxRange() < o.location || o.maxRange() < location)
        return Range(0, 0);
    const qsizetype loc = std::max(location, o.location);
    const qsizetype end = std::min(maxRange(), o.maxRange());
    return Range(loc, end - loc);
}

Range Range::unionRange(const Range& o) const
{
    // Any gap is included, and empty ranges count too, unlike in Rect::unionWith: (0, 0) with (5,
    // 1) gives (0, 6).
    const qsizetype loc = std::min(location, o.location);
    const qsizetype end = std::max(maxRange(), o.maxRange());
    return Range(loc, end - loc);
}

} // namespace kit
