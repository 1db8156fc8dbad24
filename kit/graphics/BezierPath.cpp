/*
 * Builds an outline as a list of elements, answers geometric questions about it, and draws it
 * through Qt. The append and shape methods funnel into moveToPoint, lineToPoint, curveToPoint and
 * closePath, which keep each subpath starting with a MoveTo; the walking methods rely on that to
 * track a current point. Flattening feeds hit testing, while fill, stroke and clipping convert the
 * elements to a QPainterPath and hand it to the current context. New paths copy their attributes
 * from a per-thread set of defaults.
 */
#include "kit/graphics/BezierPath.h"

#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/GraphicsContext.h"

#include <QPainterPath>
#include <QPen>
#include <cmath>

namespace kit {

namespace {

// Starting values for the attributes of new paths. There is no dash here: a new path starts solid
// with phase 0.
struct Defaults {
    float lineWidth = 1;
    LineCapStyle cap = LineCapStyle::Butt;
    LineJoinStyle join = LineJoinStyle::Miter;
    float miterLimit = 10;
    float flatness = 0.6f;
    WindingRule winding = WindingRule::NonZero;
};

// Per thread: a worker drawing thumbnails must not see the main thread's
// temporary changes of a default.
Defaults& defaults()
{
    // Each thread builds its own copy with the values above on first use, so a default set on one
    // thread is not inherited by threads started later.
    thread_local Defaults d;
    return d;
}

// Floor for the flattening tolerance. Without it a flatness of 0 or less would push almost every
// curve to the subdivision limit.
constexpr float MinFlatness = 0.01f;
// Bounds the recursion: one curve yields at most 2^16 = 65536 lines, even if its control points
// never come within tolerance.
constexpr int MaxSubdivision = 16;

// Working point in double precision, so that repeated halving and trigonometry do not pile up
// float rounding; fp() rounds once when the result goes back into the path.
struct DPoint {
    double x, y;
};

DPoint dp(Point p) { return {p.x, p.y}; }
Point fp(DPoint p) { return Point(float(p.x), float(p.y)); }
DPoint mid(DPoint a, DPoint b) { return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5}; }

// Distance of p from the line through a and b (from a when they coincide).
double distanceFromLine(DPoint p, DPoint a, DPoint b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len = std::hypot(dx, dy);
    // A curve that ends where it began has a chord of zero length. Measuring from the point itself
    // keeps such a loop from being taken as flat, and avoids dividing by zero below.
    if (len == 0)
        return std::hypot(p.x - a.x, p.y - a.y);
    // The cross product is the area of the parallelogram spanned by the line and the vector from a
    // to p; dividing by the base length leaves the height, which is the distance.
    return std::abs((p.x - a.x) * dy - (p.y - a.y) * dx) / len;
}

// Appends the end points of the lines replacing a cubic curve; the curve lies
// inside the hull of its control points, so keeping both control points within
// the tolerance of the chord keeps the whole curve within it.
void flattenCubic(DPoint p0, DPoint p1, DPoint p2, DPoint p3, double tolerance, int depth,
                  std::vector<DPoint>& out)
{
    // Only the end point is emitted, because the start is already the previous point of the
    // output.
    if (depth >= MaxSubdivision
        || (distanceFromLine(p1, p0, p3) <= tolerance && distanceFromLine(p2, p0, p3) <= tolerance)) {
        out.push_back(p3);
        return;
    }
    // De Casteljau split at t = 0.5: repeated midpoints give the control points of both halves,
    // which meet at m. For (0,0), (0,8), (8,8), (8,0) this gives p012 = (2,6), p123 = (6,6) and m
    // = (4,6).
    const DPoint p01 = mid(p0, p1), p12 = mid(p1, p2), p23 = mid(p2, p3);
    const DPoint p012 = mid(p01, p12), p123 = mid(p12, p23);
    const DPoint m = mid(p012, p123);
    // The first half must go before the second, since the points are appended in the order they
    // lie along the curve.
    flattenCubic(p0, p01, p012, m, tolerance, depth + 1, out);
    flattenCubic(m, p123, p23, p3, tolerance, depth + 1, out);
}

// One coordinate of a cubic at parameter t, in Bernstein form; a and d are the end values, b and c
// the control values.
double cubicAt(double a, double b, double c, double d, double t)
{
    const double u = 1 - t;
    return u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d;
}

// Parameters in (0, 1) where the derivative of a cubic component vanishes.
void cubicExtrema(double a, double b, double c, double d, std::vector<double>& ts)
{
    // Derivative / 3 = A t^2 + B t + C.
    const double A = -a + 3 * b - 3 * c + d;
    const double B = 2 * (a - 2 * b + c);
    const double C = b - a;
    auto add = [&](double t) {
        if (t > 0 && t < 1)
            ts.push_back(t);
    };
    // Without a quadratic term the derivative is linear and the formula below would divide by
    // zero. For 0, 1, 1, 0: A = 0, B = -2, C = 1, so t = 0.5. If B vanishes too, the derivative is
    // constant and there is no single turning point to add.
    if (std::abs(A) < 1e-12) {
        if (std::abs(B) > 1e-12)
            add(-C / B);
        return;
    }
    // A negative discriminant means the component runs in one direction throughout, so its end
    // points already bound it.
    const double disc = B * B - 4 * A * C;
    if (disc < 0)
        return;
    const double s = std::sqrt(disc);
    add((-B + s) / (2 * A));
    add((-B - s) / (2 * A));
}

Qt::PenCapStyle qtCap(LineCapStyle s)
{
    switch (s) {
    case LineCapStyle::Round: return Qt::RoundCap;
    case LineCapStyle::Square: return Qt::SquareCap;
    case LineCapStyle::Butt: break;
    }
    // Reached for Butt through the break, and also gives any other value a defined result.
    return Qt::FlatCap;
}

Qt::PenJoinStyle qtJoin(LineJoinStyle s)
{
    switch (s) {
    case LineJoinStyle::Round: return Qt::RoundJoin;
    case LineJoinStyle::Bevel: return Qt::BevelJoin;
    case LineJoinStyle::Miter: break;
    }
    // Beyond the limit the platform bevels the corner, as SVG does; Qt's
    // plain miter join would clip it instead.
    return Qt::SvgMiterJoin;
}

// The platform's limit is the ratio of the miter's length (inner to outer
// corner) to the line width; Qt's SVG miter join uses the same ratio. Below 1
// every corner would bevel anyway.
double qtMiterLimit(float limit) { return std::max(1.0, double(limit)); }

} // namespace

// Compares only the points the element type uses: three for a curve, one otherwise.
bool BezierPath::sameElement(const Element& a, const Element& b)
{
    if (a.type != b.type)
        return false;
    const int n = a.type == BezierPath::ElementType::CurveTo ? 3 : 1;
    for (int i = 0; i < n; ++i)
        if (a.pts[i] != b.pts[i])
            return false;
    return true;
}

// The four-iterator form of std::equal also handles paths of different length. Coordinates and
// attributes are compared exactly, without a tolerance, and the dash phase counts even when there
// is no dash.
bool operator==(const BezierPath& a, const BezierPath& b)
{
    return std::equal(a.elements_.begin(), a.elements_.end(), b.elements_.begin(), b.elements_.end(), &BezierPath::sameElement) && a.windingRule_ == b.windingRule_ && a.lineWidth_ == b.lineWidth_
        && a.lineCap_ == b.lineCap_ && a.lineJoin_ == b.lineJoin_ && a.miterLimit_ == b.miterLimit_
        && a.flatness_ == b.flatness_ && a.dash_ == b.dash_ && a.dashPhase_ == b.dashPhase_;
}

// The defaults are copied at construction, so changing a default later leaves existing paths as
// they are.
BezierPath::BezierPath()
    : windingRule_(defaults().winding), lineWidth_(defaults().lineWidth), lineCap_(defaults().cap),
      lineJoin_(defaults().join), miterLimit_(defaults().miterLimit), flatness_(defaults().flatness)
{
}

BezierPath BezierPath::bezierPathWithRect(const Rect& r)
{
    BezierPath p;
    p.appendBezierPathWithRect(r);
    return p;
}

BezierPath BezierPath::bezierPathWithOvalInRect(const Rect& r)
{
    BezierPath p;
    p.appendBezierPathWithOvalInRect(r);
    return p;
}

// ---- element model

BezierPath::ElementType BezierPath::elementAtIndex(qsizetype index, Point pts[3]) const
{
    // The range check comes first, so a bad index leaves the caller's buffer untouched.
    if (index < 0 || index >= elementCount())
        return ElementType::ClosePath;
    const Element& e = elements_[size_t(index)];
    if (pts) {
        const int n = e.type == ElementType::CurveTo ? 3 : 1;
        for (int i = 0; i < n; ++i)
            pts[i] = e.pts[i];
    }
    return e.type;
}

// The caller must supply three points for a curve and one for any other element. A null pointer or
// an index out of range changes nothing.
void BezierPath::setAssociatedPoints(const Point* pts, qsizetype index)
{
    if (!pts || index < 0 || index >= elementCount())
        return;
    Element& e = elements_[size_t(index)];
    const int n = e.type == ElementType::CurveTo ? 3 : 1;
    for (int i = 0; i < n; ++i)
        e.pts[i] = pts[i];
}

// Searches backwards for the latest MoveTo, so the cost grows with the length of the last subpath.
Point BezierPath::subpathStart() const
{
    for (auto it = elements_.rbegin(); it != elements_.rend(); ++it)
        if (it->type == ElementType::MoveTo)
            return it->pts[0];
    return Point();
}

bool BezierPath::hasCurrentPoint() const { return !elements_.empty(); }

Point BezierPath::currentPoint() const
{
    if (elements_.empty())
        return Point();
    const Element& e = elements_.back();
    // A curve keeps its end point last, after its two control points. The other types use slot 0,
    // which for a ClosePath holds the start of its subpath.
    return e.type == ElementType::CurveTo ? e.pts[2] : e.pts[0];
}

void BezierPath::ensureSubpathForDrawingOp(Point firstPoint)
{
    if (elements_.empty()) {
        moveToPoint(firstPoint);
        return;
    }
    // Example: after closing a subpath that began at (0,0), a line to (5,5) is stored as MoveTo
    // (0,0), LineTo (5,5). Without the MoveTo, the reversing walk would drop the line, because it
    // stops at the close.
    if (elements_.back().type == ElementType::ClosePath)
        moveToPoint(elements_.back().pts[0]);
}

void BezierPath::moveToPoint(Point p) { elements_.push_back({ElementType::MoveTo, {p, Point(), Point()}}); }

void BezierPath::lineToPoint(Point p)
{
    if (elements_.empty()) {
        moveToPoint(p);
        return;
    }
    ensureSubpathForDrawingOp(p);
    elements_.push_back({ElementType::LineTo, {p, Point(), Point()}});
}

void BezierPath::curveToPoint(Point end, Point c1, Point c2)
{
    // With no start point there is nothing to curve from, so the control points are dropped and
    // just the end point is kept.
    if (elements_.empty()) {
        moveToPoint(end);
        return;
    }
    ensureSubpathForDrawingOp(end);
    // The arguments come end point first, but storage is control, control, end. Every reader of
    // pts depends on this order.
    elements_.push_back({ElementType::CurveTo, {c1, c2, end}});
}

void BezierPath::closePath()
{
    // Closing an empty or already closed path does nothing, so repeated calls do not pile up
    // ClosePath elements.
    if (elements_.empty() || elements_.back().type == ElementType::ClosePath)
        return;
    elements_.push_back({ElementType::ClosePath, {subpathStart(), Point(), Point()}});
}

// On an empty path currentPoint() is the zero point, so the offset is taken from the origin.
void BezierPath::relativeMoveToPoint(Point d)
{
    const Point c = currentPoint();
    moveToPoint(Point(c.x + d.x, c.y + d.y));
}

void BezierPath::relativeLineToPoint(Point d)
{
    const Point c = currentPoint();
    lineToPoint(Point(c.x + d.x, c.y + d.y));
}

void BezierPath::relativeCurveToPoint(Point dEnd, Point d1, Point d2)
{
    // All three offsets are measured from the same current point, not from one another.
    const Point c = currentPoint();
    curveToPoint(Point(c.x + dEnd.x, c.y + dEnd.y), Point(c.x + d1.x, c.y + d1.y), Point(c.x + d2.x, c.y + d2.y));
}

// Drops the elements only; line width, dash, winding rule and the other attributes stay.
void BezierPath::removeAllPoints() { elements_.clear(); }

// ---- shapes

void BezierPath::appendBezierPathWithRect(const Rect& r)
{
    moveToPoint(Point(r.minX(), r.minY()));
    lineToPoint(Point(r.maxX(), r.minY()));
    lineToPoint(Point(r.maxX(), r.maxY()));
    lineToPoint(Point(r.minX(), r.maxY()));
    closePath();
}

void BezierPath::appendBezierPathWithOvalInRect(const Rect& r)
{
    // Control-point distance of a quarter circle made of one cubic.
    constexpr double k = 0.55228474983079339840;
    // The four curves meet at the middles of the sides, with each control point lying on a side of
    // the rectangle. For a 100 by 50 rectangle, kx is about 27.6 and ky about 13.8.
    const double x0 = r.minX(), x1 = r.maxX(), y0 = r.minY(), y1 = r.maxY();
    const double cx = (x0 + x1) * 0.5, cy = (y0 + y1) * 0.5;
    const double kx = (x1 - x0) * 0.5 * k, ky = (y1 - y0) * 0.5 * k;
    auto P = [](double x, double y) { return Point(float(x), float(y)); };
    moveToPoint(P(x1, cy));
    curveToPoint(P(cx, y1), P(x1, cy + ky), P(cx + kx, y1));
    curveToPoint(P(x0, cy), P(cx - kx, y1), P(x0, cy + ky));
    curveToPoint(P(cx, y0), P(x0, cy - ky), P(cx - kx, y0));
    curveToPoint(P(x1, cy), P(cx + kx, y0), P(x1, cy - ky));
    closePath();
}

void BezierPath::appendBezierPathWithArcWithCenter(Point center, float radius, float startAngle,
                                                   float endAngle, bool clockwise)
{
    // A negative radius is taken by its size.
    const double r = std::abs(double(radius));
    const double a0 = startAngle;
    double a1 = endAngle;
    // Leaves before the path is touched, as a non-finite sweep could not be turned into a segment
    // count further down.
    if (!std::isfinite(a0) || !std::isfinite(a1) || !std::isfinite(r))
        return;
    // Moves the end by whole turns to the proper side of the start. Clockwise from 0 to 90 turns
    // the end into -270, a sweep of 270 degrees downwards; counter-clockwise from 350 to 10 turns
    // it into 370, a sweep of 20.
    if (clockwise) {
        if (a1 > a0)
            a1 -= 360.0 * std::ceil((a1 - a0) / 360.0);
    } else {
        if (a1 < a0)
            a1 += 360.0 * std::ceil((a0 - a1) / 360.0);
    }
    double sweep = a1 - a0;
    // Cuts sweeps beyond a full turn, so 0 to 720 draws one circle rather than two on top of each
    // other, which would also double its winding.
    sweep = std::clamp(sweep, -360.0, 360.0);

    const double cx = center.x, cy = center.y;
    auto at = [&](double deg) {
        const double rad = deg * M_PI / 180.0;
        return DPoint{cx + r * std::cos(rad), cy + r * std::sin(rad)};
    };
    const Point start = fp(at(a0));
    if (hasCurrentPoint())
        lineToPoint(start);
    else
        moveToPoint(start);
    // The joining line or MoveTo to the start has been added by now and remains even when there is
    // no arc to draw.
    if (sweep == 0 || r == 0)
        return;

    // The small deduction keeps a sweep that rounding left a hair above a multiple of 90 from
    // getting an extra curve. A sweep of 270 gives 3 pieces, one of 100 gives 2 pieces of 50.
    const int n = std::max(1, int(std::ceil(std::abs(sweep) / 90.0 - 1e-9)));
    const double step = sweep / n;
    // Control-point distance as a fraction of the radius, about 0.5523 for a 90-degree piece,
    // matching the oval's constant. It is negative for a clockwise step, which turns the tangents
    // round, so the formulas below serve both directions.
    const double k = 4.0 / 3.0 * std::tan(step * M_PI / 180.0 / 4.0);
    for (int i = 0; i < n; ++i) {
        const double s = a0 + step * i;
        // The last piece ends on the full sweep itself instead of on a rounded multiple of the
        // step.
        const double e = (i == n - 1) ? a0 + sweep : s + step;
        const double sr = s * M_PI / 180.0, er = e * M_PI / 180.0;
        const DPoint p0 = at(s), p3 = at(e);
        // Each control point lies on the tangent at its end of the piece: the circle's direction
        // at angle s is (-sin s, cos s). c1 goes forward from p0, c2 backward from p3.
        const DPoint c1{p0.x - k * r * std::sin(sr), p0.y + k * r * std::cos(sr)};
        const DPoint c2{p3.x + k * r * std::sin(er), p3.y - k * r * std::cos(er)};
        curveToPoint(fp(p3), fp(c1), fp(c2));
    }
}

void BezierPath::appendBezierPathWithArcFromPoint(Point p1, Point p2, float radius)
{
    if (!hasCurrentPoint()) {
        moveToPoint(p1);
        return;
    }
    const DPoint p0 = dp(currentPoint());
    const DPoint q1 = dp(p1), q2 = dp(p2);
    // Both vectors point away from the corner p1, so the angle between them is the inside angle of
    // the corner.
    DPoint u{p0.x - q1.x, p0.y - q1.y}, v{q2.x - q1.x, q2.y - q1.y};
    const double lu = std::hypot(u.x, u.y), lv = std::hypot(v.x, v.y);
    // Cross product of the incoming and outgoing directions: positive for a left turn in y-up
    // space, negative for a right turn.
    const double turn = (q1.x - p0.x) * (q2.y - q1.y) - (q1.y - p0.y) * (q2.x - q1.x);
    // Dividing turn by lu * lv gives the sine of the turn, so the collinearity test does not
    // depend on how long the lines are. Passing it keeps theta away from 0 and 180 degrees, where
    // the tangent distance or the bisector below would break down.
    if (radius <= 0 || lu == 0 || lv == 0 || std::abs(turn) < 1e-9 * lu * lv) {
        lineToPoint(p1);
        return;
    }
    u = {u.x / lu, u.y / lu};
    v = {v.x / lv, v.y / lv};
    const double cosTheta = std::clamp(u.x * v.x + u.y * v.y, -1.0, 1.0);
    const double theta = std::acos(cosTheta); // angle at p1 between the two lines
    const double r = radius;
    // Example: from (0,0) with p1 = (10,0), p2 = (10,10) and radius 2, theta is 90 degrees and d
    // is 2, so the tangent points are (8,0) and (10,2).
    const double d = r / std::tan(theta / 2); // p1 to each tangent point
    const DPoint t1{q1.x + u.x * d, q1.y + u.y * d};
    const DPoint t2{q1.x + v.x * d, q1.y + v.y * d};
    // The centre lies on the bisector of the corner, at distance h from p1. In the example h is
    // about 2.83 and the centre is (8,2), with the arc running from -90 to 0 degrees.
    DPoint w{u.x + v.x, u.y + v.y};
    const double lw = std::hypot(w.x, w.y);
    w = {w.x / lw, w.y / lw};
    const double h = r / std::sin(theta / 2);
    const DPoint c{q1.x + w.x * h, q1.y + w.y * h};
    const double s = std::atan2(t1.y - c.y, t1.x - c.x) * 180.0 / M_PI;
    const double e = std::atan2(t2.y - c.y, t2.x - c.x) * 180.0 / M_PI;
    // A left turn (counter-clockwise in y-up space) rounds the corner
    // counter-clockwise.
    appendBezierPathWithArcWithCenter(fp(c), radius, float(s), float(e), turn < 0);
}

void BezierPath::appendBezierPathWithPoints(const Point* points, qsizetype count)
{
    if (!points || count <= 0)
        return;
    // After a ClosePath, lineToPoint would restart at the closed subpath's start and draw a
    // joining line from there, so a new MoveTo is used instead.
    if (hasCurrentPoint() && elements_.back().type != ElementType::ClosePath)
        lineToPoint(points[0]);
    else
        moveToPoint(points[0]);
    for (qsizetype i = 1; i < count; ++i)
        lineToPoint(points[i]);
}

void BezierPath::appendBezierPath(const BezierPath& other)
{
    // Inserting a vector's own range into itself is not allowed, since growing it can invalidate
    // the source iterators; hence the copy.
    if (&other == this) {
        const std::vector<Element> copy = elements_;
        elements_.insert(elements_.end(), copy.begin(), copy.end());
        return;
    }
    // Only elements are taken over: no joining line is added, and this path keeps its own
    // attributes.
    elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
}

// ---- derived paths and queries

void BezierPath::transformUsingAffineTransform(const AffineTransform& t)
{
    // A ClosePath's stored start point is mapped as well, which keeps it equal to the transformed
    // MoveTo. Line width and dash lengths are not scaled.
    for (Element& e : elements_) {
        const int n = e.type == ElementType::CurveTo ? 3 : 1;
        for (int i = 0; i < n; ++i)
            e.pts[i] = t.transformPoint(e.pts[i]);
    }
}

BezierPath BezierPath::bezierPathByFlatteningPath() const
{
    // Copying the whole path and then clearing its elements carries over all attributes, including
    // the winding rule containsPoint uses.
    BezierPath out = *this;
    out.elements_.clear();
    out.elements_.reserve(elements_.size());
    const double tolerance = std::max(double(flatness_), double(MinFlatness));
    Point cur;
    std::vector<DPoint> pts;
    for (const Element& e : elements_) {
        switch (e.type) {
        case ElementType::MoveTo:
        case ElementType::LineTo:
        case ElementType::ClosePath:
            out.elements_.push_back(e);
            // For a ClosePath this is the subpath's start, which is where the current point
            // returns to.
            cur = e.pts[0];
            break;
        case ElementType::CurveTo:
            pts.clear();
            flattenCubic(dp(cur), dp(e.pts[0]), dp(e.pts[1]), dp(e.pts[2]), tolerance, 0, pts);
            for (size_t i = 0; i < pts.size(); ++i)
                out.elements_.push_back({ElementType::LineTo, {i + 1 == pts.size() ? e.pts[2] : fp(pts[i]), Point(), Point()}});
            cur = e.pts[2];
            break;
        }
    }
    return out;
}

BezierPath BezierPath::bezierPathByReversingPath() const
{
    BezierPath out = *this;
    out.elements_.clear();
    size_t i = 0;
    while (i < elements_.size()) {
        // One subpath: a MoveTo and what follows up to the next MoveTo.
        size_t end = i + 1;
        while (end < elements_.size() && elements_[end].type != ElementType::MoveTo)
            ++end;
        const Point start = elements_[i].pts[0];
        struct Seg {
            bool curve;
            Point c1, c2, to;
        };
        std::vector<Seg> segs;
        // ends holds one point more than segs: ends[k] is where segs[k] begins and ends[k + 1]
        // where it finishes. Walking backwards, segment k therefore leads to ends[k].
        std::vector<Point> ends{start};
        bool closed = false;
        for (size_t j = i + 1; j < end; ++j) {
            const Element& e = elements_[j];
            if (e.type == ElementType::LineTo) {
                segs.push_back({false, {}, {}, e.pts[0]});
                ends.push_back(e.pts[0]);
            } else if (e.type == ElementType::CurveTo) {
                segs.push_back({true, e.pts[0], e.pts[1], e.pts[2]});
                ends.push_back(e.pts[2]);
            } else if (e.type == ElementType::ClosePath) {
                closed = true;
                break;
            }
        }
        // The line implied by closing is made explicit, so that it is reversed like the others. It
        // is not needed when the last segment already returns to the start.
        if (closed && ends.back() != start) {
            segs.push_back({false, {}, {}, start});
            ends.push_back(start);
        }
        out.elements_.push_back({ElementType::MoveTo, {ends.back(), Point(), Point()}});
        for (size_t k = segs.size(); k-- > 0;) {
            const Point to = ends[k];
            // For the rectangle (0,0), (10,0), (10,5), (0,5) the result is a move to (0,0), lines
            // to (0,5), (10,5) and (10,0), then a close. A curve in this position must still be
            // written, as a close draws only a straight line.
            if (closed && k == 0 && !segs[k].curve)
                break; // the close draws this line
            // Travelling a cubic the other way swaps its control points.
            if (segs[k].curve)
                out.elements_.push_back({ElementType::CurveTo, {segs[k].c2, segs[k].c1, to}});
            else
                out.elements_.push_back({ElementType::LineTo, {to, Point(), Point()}});
        }
        if (closed)
            out.elements_.push_back({ElementType::ClosePath, {ends.back(), Point(), Point()}});
        i = end;
    }
    return out;
}

Rect BezierPath::bounds() const
{
    if (elements_.empty())
        return Rect();
    // Starting from infinities lets the first point set all four limits.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    auto add = [&](double x, double y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    };
    Point cur;
    std::vector<double> ts;
    for (const Element& e : elements_) {
        if (e.type == ElementType::CurveTo) {
            const DPoint p0 = dp(cur), p1 = dp(e.pts[0]), p2 = dp(e.pts[1]), p3 = dp(e.pts[2]);
            add(p3.x, p3.y);
            add(p0.x, p0.y);
            ts.clear();
            // Turning points in x and y go into one list. Evaluating both coordinates at each of
            // them is harmless, because the result lies on the curve either way. Components 0, 1,
            // 1, 0 reach 0.75 at t = 0.5, so the limit is 0.75 and not the control value 1.
            cubicExtrema(p0.x, p1.x, p2.x, p3.x, ts);
            cubicExtrema(p0.y, p1.y, p2.y, p3.y, ts);
            for (double t : ts)
                add(cubicAt(p0.x, p1.x, p2.x, p3.x, t), cubicAt(p0.y, p1.y, p2.y, p3.y, t));
            cur = e.pts[2];
        } else {
            add(e.pts[0].x, e.pts[0].y);
            cur = e.pts[0];
        }
    }
    return Rect(float(x0), float(y0), float(x1 - x0), float(y1 - y0));
}

// Needs no curve evaluation. A cubic stays within the hull of its control points, so this
// rectangle covers the drawn outline but can be larger than bounds().
Rect BezierPath::controlPointBounds() const
{
    if (elements_.empty())
        return Rect();
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Element& e : elements_) {
        const int n = e.type == ElementType::CurveTo ? 3 : 1;
        for (int i = 0; i < n; ++i) {
            x0 = std::min(x0, e.pts[i].x);
            y0 = std::min(y0, e.pts[i].y);
            x1 = std::max(x1, e.pts[i].x);
            y1 = std::max(y1, e.pts[i].y);
        }
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool BezierPath::containsPoint(Point pt) const
{
    if (elements_.empty())
        return false;
    // Hit testing wants more precision than drawing tolerates.
    BezierPath flat = *this;
    // Set on the copy only, so the path's own flatness is unchanged; a finer setting than 0.05 is
    // kept.
    flat.flatness_ = std::min(flatness_, 0.05f);
    flat = flat.bezierPathByFlatteningPath();

    const double px = pt.x, py = pt.y;
    // Signed count of the edges crossed by a ray from the point towards +x. In a counter-clockwise
    // square from (0,0) to (10,10), the point (5,5) meets the rising right edge and gets 1, while
    // the falling left edge lies behind it and adds nothing.
    int winding = 0;
    auto edge = [&](Point a, Point b) {
        const double ax = a.x, ay = a.y, bx = b.x, by = b.y;
        const double side = (bx - ax) * (py - ay) - (px - ax) * (by - ay);
        // An edge includes its lower end but not its upper one, so a vertex shared by two rising
        // edges counts once and horizontal edges do not count.
        if (ay <= py) {
            if (by > py && side > 0)
                ++winding; // upward crossing with the point on the left
        } else if (by <= py && side < 0) {
            --winding; // downward crossing with the point on the right
        }
    };
    Point start, cur;
    bool open = false;
    for (const Element& e : flat.elements_) {
        switch (e.type) {
        case ElementType::MoveTo:
            // A subpath left open gets its missing closing edge before the next one begins; the
            // last one gets it after the loop.
            if (open)
                edge(cur, start);
            start = cur = e.pts[0];
            open = true;
            break;
        case ElementType::LineTo:
            edge(cur, e.pts[0]);
            cur = e.pts[0];
            break;
        case ElementType::ClosePath:
            edge(cur, start);
            cur = start;
            open = false;
            break;
        case ElementType::CurveTo:
            break; // flattened away
        }
    }
    if (open)
        edge(cur, start);
    // Comparing the remainder with 0 rather than 1 matters, because -1 % 2 is -1 in C++.
    return windingRule_ == WindingRule::EvenOdd ? (winding % 2) != 0 : winding != 0;
}

// ---- attributes

void BezierPath::setLineDash(const float* pattern, qsizetype count, float phase)
{
    // The old pattern is dropped first, so a null pointer or a count of 0 or less switches back to
    // solid lines. The phase is stored even then.
    dash_.clear();
    dashPhase_ = phase;
    if (pattern && count > 0)
        dash_ = QVector<float>(pattern, pattern + count);
}

void BezierPath::setLineDash(const QVector<float>& pattern, float phase)
{
    setLineDash(pattern.constData(), pattern.size(), phase);
}

float BezierPath::defaultLineWidth() { return defaults().lineWidth; }
void BezierPath::setDefaultLineWidth(float w) { defaults().lineWidth = w; }
LineCapStyle BezierPath::defaultLineCapStyle() { return defaults().cap; }
void BezierPath::setDefaultLineCapStyle(LineCapStyle s) { defaults().cap = s; }
LineJoinStyle BezierPath::defaultLineJoinStyle() { return defaults().join; }
void BezierPath::setDefaultLineJoinStyle(LineJoinStyle s) { defaults().join = s; }
float BezierPath::defaultMiterLimit() { return defaults().miterLimit; }
void BezierPath::setDefaultMiterLimit(float m) { defaults().miterLimit = m; }
float BezierPath::defaultFlatness() { return defaults().flatness; }
void BezierPath::setDefaultFlatness(float f) { defaults().flatness = f; }
WindingRule BezierPath::defaultWindingRule() { return defaults().winding; }
void BezierPath::setDefaultWindingRule(WindingRule r) { defaults().winding = r; }

// ---- drawing

QPainterPath BezierPath::toQPainterPath() const
{
    QPainterPath p;
    p.setFillRule(windingRule_ == WindingRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    for (const Element& e : elements_) {
        switch (e.type) {
        case ElementType::MoveTo: p.moveTo(e.pts[0].toQPointF()); break;
        case ElementType::LineTo: p.lineTo(e.pts[0].toQPointF()); break;
        case ElementType::CurveTo: p.cubicTo(e.pts[0].toQPointF(), e.pts[1].toQPointF(), e.pts[2].toQPointF()); break;
        case ElementType::ClosePath: p.closeSubpath(); break;
        }
    }
    return p;
}

// Only the outline and fill rule come from Qt; the other attributes are the calling thread's
// defaults. Qt paths have no close element, so a closed subpath arrives as lines and curves
// leading back to its start, without a ClosePath.
BezierPath BezierPath::fromQPainterPath(const QPainterPath& qp)
{
    BezierPath p;
    p.setWindingRule(qp.fillRule() == Qt::OddEvenFill ? WindingRule::EvenOdd : WindingRule::NonZero);
    const int n = qp.elementCount();
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = qp.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement: p.moveToPoint(Point(float(e.x), float(e.y))); break;
        case QPainterPath::LineToElement: p.lineToPoint(Point(float(e.x), float(e.y))); break;
        case QPainterPath::CurveToElement:
            // Qt spreads a cubic over three elements: the first holds control point 1, and the two
            // data elements after it hold control point 2 and the end. All three are read here, so
            // the index skips the data elements.
            if (i + 2 < n) {
                const QPainterPath::Element c2 = qp.elementAt(i + 1), end = qp.elementAt(i + 2);
                p.curveToPoint(Point(float(end.x), float(end.y)), Point(float(e.x), float(e.y)),
                               Point(float(c2.x), float(c2.y)));
                i += 2;
            }
            break;
        case QPainterPath::CurveToDataElement: break;
        }
    }
    return p;
}

namespace {

// The pen for a stroke: Qt measures dashes in pen widths, we in points.
QPen makePen(float width, LineCapStyle cap, LineJoinStyle join, float miter, const QVector<float>& dash,
             float phase, const QColor& color)
{
    QPen pen(color);
    pen.setWidthF(std::max(0.0f, width));
    // A cosmetic pen ignores the painter's scaling, which keeps a zero-width line equally thin
    // under any transform.
    pen.setCosmetic(width <= 0);
    pen.setCapStyle(qtCap(cap));
    pen.setJoinStyle(qtJoin(join));
    pen.setMiterLimit(qtMiterLimit(miter));
    // One negative, infinite or NaN length rejects the whole pattern, leaving the pen solid.
    bool usable = !dash.isEmpty();
    bool anyLength = false;
    for (float d : dash) {
        if (d < 0 || !std::isfinite(d))
            usable = false;
        if (d > 0)
            anyLength = true;
    }
    if (usable && anyLength) {
        const double unit = width > 0 ? width : 1.0;
        QList<qreal> pattern;
        // Qt expects an even number of entries. A single length of 4 at width 2 becomes the
        // pattern 2, 2: on for 4 points, off for 4 points.
        const int reps = dash.size() % 2 ? 2 : 1;
        for (int r = 0; r < reps; ++r)
            for (float d : dash)
                // Qt drops zero-length dashes; a tiny one keeps round caps as dots.
                pattern.append(std::max(double(d), 1e-4) / unit);
        pen.setDashPattern(pattern);
        // The phase is given in the same units as the pattern, so it is divided by the width too.
        pen.setDashOffset(phase / unit);
    }
    return pen;
}

} // namespace

void BezierPath::fill() const
{
    if (GraphicsContext* ctx = GraphicsContext::currentContext())
        ctx->fillPath(toQPainterPath(), ctx->fillColor());
}

void BezierPath::stroke() const
{
    GraphicsContext* ctx = GraphicsContext::currentContext();
    // An empty path stops here, before a pen is built; fill and the clip methods pass an empty
    // path on to the context.
    if (!ctx || elements_.empty())
        return;
    ctx->strokePath(toQPainterPath(), makePen(lineWidth_, lineCap_, lineJoin_, miterLimit_, dash_, dashPhase_,
                                              ctx->strokeColor().toQColor()));
}

void BezierPath::addClip() const
{
    // The flag is the only difference from setClip: false narrows the existing clip, true replaces
    // it.
    if (GraphicsContext* ctx = GraphicsContext::currentContext())
        ctx->clipToPath(toQPainterPath(), false);
}

void BezierPath::setClip() const
{
    if (GraphicsContext* ctx = GraphicsContext::currentContext())
        ctx->clipToPath(toQPainterPath(), true);
}

void BezierPath::fillRect(const Rect& r) { bezierPathWithRect(r).fill(); }

// The rectangle is a fresh path, so its width, joins and other line attributes are the calling
// thread's defaults at this moment.
void BezierPath::strokeRect(const Rect& r) { bezierPathWithRect(r).stroke(); }

void BezierPath::strokeLineFromPoint(Point a, Point b)
{
    BezierPath p;
    p.moveToPoint(a);
    p.lineToPoint(b);
    p.stroke();
}

void BezierPath::clipRect(const Rect& r) { bezierPathWithRect(r).addClip(); }

} // namespace kit
