#include "model/ShapeExtensions.h"

#include "model/QBGraphicsUtil.h"

#include <QPainterPath>
#include <array>
#include <cmath>

using kit::BezierPath;
using kit::Point;
using ElementType = kit::BezierPath::ElementType;

namespace {

// The rectangle is nudged off the outline's vertices so that no corner of it
// sits exactly on one, where crossings would be found twice or not at all.
constexpr float kRectNudge = 0.05f;
// The flatness the clipped outline is flattened with.
constexpr float kClipFlatness = 0.3f;
// Crossings kept per rectangle edge; more are ignored.
constexpr int kMaxCrossingsPerEdge = 16;
// The stretch of the bands around outline edges.
constexpr float kOutlineBandStretch = 2.0f;
// How far left of the path the containment ray starts.
constexpr float kRayLead = 10.0f;

// The point an element ends at: a close element's point is its subpath's start.
Point pointOf(const BezierPath& path, qsizetype index)
{
    Point pts[3];
    const ElementType type = path.elementAtIndex(index, pts);
    return type == ElementType::CurveTo ? pts[2] : pts[0];
}

ElementType typeOf(const BezierPath& path, qsizetype index)
{
    return path.elementAtIndex(index, nullptr);
}

double signedArea(const Point* pts, int count)
{
    double area = 0;
    for (int i = 0; i < count; ++i) {
        const Point& a = pts[i];
        const Point& b = pts[(i + 1) % count];
        area += double(a.x) * b.y - double(b.x) * a.y;
    }
    return area / 2;
}

// The quadrilateral of a selection band.
std::array<Point, 4> bandCorners(Point a, Point b, float stretch)
{
    Point lo = a;
    Point hi = b;
    if (hi.y < lo.y)
        std::swap(lo, hi);
    const float k = std::trunc(1.0f + stretch);
    const float kx = hi.x >= lo.x ? -k : k;
    const float ky = -k;
    if (std::fabs(lo.x - hi.x) > std::fabs(lo.y - hi.y)) {
        return {Point(lo.x + kx, lo.y + ky), Point(lo.x + kx, lo.y - ky), Point(hi.x - kx, hi.y - ky),
                Point(hi.x - kx, hi.y + ky)};
    }
    return {Point(lo.x + kx, lo.y + ky), Point(lo.x - kx, lo.y + ky), Point(hi.x - kx, hi.y - ky),
            Point(hi.x + kx, hi.y - ky)};
}

void appendPolygon(BezierPath& path, const Point* pts, int count)
{
    path.moveToPoint(pts[0]);
    for (int i = 1; i < count; ++i)
        path.lineToPoint(pts[i]);
    path.closePath();
}

// A crossing of a rectangle edge with the outline.
struct Crossing {
    Point point;
    qsizetype elementIndex = 0;
    float distance = 0; // squared, from the start of the edge
    bool inside = false; // the walk's state just before this crossing
};

// The crossings of one rectangle edge, kept sorted by distance in a fixed
// array: a new record goes before the first with a greater distance.
struct CrossingList {
    std::array<Crossing, kMaxCrossingsPerEdge> items;
    int count = 0;

    bool full() const { return count >= kMaxCrossingsPerEdge; }
    void insert(const Crossing& c)
    {
        if (full())
            return;
        int at = count;
        for (int i = 0; i < count; ++i) {
            if (items[i].distance > c.distance) {
                at = i;
                break;
            }
        }
        for (int i = count; i > at; --i)
            items[i] = items[i - 1];
        items[at] = c;
        ++count;
    }
};

// The clipping walk around the rectangle path; see bezierPathIntersectingClosedPath.
class ClipWalk {
public:
    ClipWalk(const BezierPath& outline, const BezierPath& rect, BezierPath& out)
        : f_(outline), w_(rect), d_(out)
    {
    }

    void run()
    {
        const qsizetype n = w_.elementCount();
        bool started = false;
        for (qsizetype i = 0; i < n; ++i) {
            Point pts[3];
            const ElementType type = w_.elementAtIndex(i, pts);
            const Point p = type == ElementType::CurveTo ? pts[2] : pts[0];
            switch (type) {
            case ElementType::MoveTo:
                if (i == 0 || p != subpathStart_) {
                    startSubpath(p);
                    started = true;
                } else {
                    // A move back to the start closes the walk.
                    finish();
                    return;
                }
                break;
            case ElementType::LineTo:
            case ElementType::CurveTo:
                edge(previous_, p);
                previous_ = p;
                break;
            case ElementType::ClosePath:
                edge(previous_, subpathStart_);
                previous_ = subpathStart_;
                break;
            }
        }
        // kit paths end a closed rectangle with the close element alone: the
        // walk is over once the closing edge is done.
        if (started)
            finish();
    }

    // Whether following the outline between an exit and the next entry went
    // outside the rectangle: the outline crosses the rectangle there again
    // (a hole wider than a strip splits it in two), which one walk cannot
    // describe.
    bool leftRectangle() const { return leftRectangle_; }

private:
    void startSubpath(Point p)
    {
        subpathStart_ = p;
        previous_ = p;
        inside_ = trueContainsPoint(f_, p);
        if (inside_)
            addPoint(d_, p);
        startInside_ = inside_;
    }

    void edge(Point a, Point b)
    {
        CrossingList list;
        if (carried_)
            list.insert(*carried_); // distance 0: always first
        bool found = false;
        qsizetype index = 0;
        Point at;
        while (!list.full() && intersectionOfLineFrom(f_, a, b, &at, &index)) {
            if (!(haveLastCrossing_ && at == lastCrossing_)) {
                list.insert(Crossing{at, index, QBGraphicsUtil::squaredDistanceFrom(a, at), false});
                lastCrossing_ = at;
                haveLastCrossing_ = true;
                found = true;
            }
            ++index;
        }
        if (found && !savedEntryTaken_) {
            savedEntryTaken_ = true;
            if (!startInside_) {
                // The first crossing of a walk that began outside is an entry;
                // the outline up to it is followed at the end.
                const int first = carried_ ? 1 : 0;
                if (first < list.count)
                    savedEntry_ = list.items[first];
            }
        }

        process(list);

        const bool endInside = trueContainsPoint(f_, b);
        bool corrected = false;
        if (endInside != inside_) {
            inside_ = endInside;
            corrected = true;
        }
        if (inside_) {
            addPoint(d_, b);
            carried_.reset();
        } else if (list.count > 0) {
            Crossing last = list.items[list.count - 1];
            last.distance = 0;
            if (corrected)
                last.inside = !last.inside;
            carried_ = last;
        }
    }

    // Walks the crossings of one edge in order; between an exit and the next
    // entry the outline itself bounds the area, so it is followed.
    void process(CrossingList& list)
    {
        bool state = list.count > 0 && carried_ ? carried_->inside : inside_;
        for (int k = 0; k < list.count; ++k) {
            Crossing& c = list.items[k];
            c.inside = state;
            if (!state && k != 0) {
                const Crossing& exit = list.items[k - 1];
                addPoint(d_, exit.point);
                const qsizetype before = d_.elementCount();
                addElementsToPath(f_, d_, exit.elementIndex, exit.point, c.elementIndex, c.point, w_);
                for (qsizetype i = before; i < d_.elementCount() && !leftRectangle_; ++i)
                    leftRectangle_ = !w_.containsPoint(pointOf(d_, i));
            }
            state = !state;
            addPoint(d_, c.point);
        }
        inside_ = state;
    }

    void finish()
    {
        if (!savedEntry_)
            return;
        CrossingList list;
        if (carried_)
            list.insert(*carried_);
        Crossing entry = *savedEntry_;
        entry.distance = carried_ ? 1.0f : 0.0f;
        list.insert(entry);
        process(list);
    }

    const BezierPath& f_;
    const BezierPath& w_;
    BezierPath& d_;
    Point subpathStart_;
    Point previous_;
    bool inside_ = false;
    bool startInside_ = false;
    std::optional<Crossing> carried_;
    std::optional<Crossing> savedEntry_;
    bool savedEntryTaken_ = false;
    Point lastCrossing_;
    bool haveLastCrossing_ = false;
    bool leftRectangle_ = false;
};

// The exact intersection of the two areas, for the shapes the walk cannot
// follow; none when less than three elements remain.
std::optional<BezierPath> areaIntersection(const BezierPath& outline, const BezierPath& rect)
{
    const QPainterPath area = outline.toQPainterPath().intersected(rect.toQPainterPath());
    BezierPath result = BezierPath::fromQPainterPath(area.simplified());
    if (result.elementCount() <= 2)
        return std::nullopt;
    return result;
}

} // namespace

void cv(BezierPath& path, Point control1, Point control2, Point end)
{
    path.curveToPoint(end, control1, control2);
}

void addPoint(BezierPath& path, Point point)
{
    if (path.isEmpty()) {
        path.moveToPoint(point);
        return;
    }
    if (pointOf(path, path.elementCount() - 1) == point)
        return;
    path.lineToPoint(point);
}

qsizetype lastMoveBeforeElement(const BezierPath& path, qsizetype index)
{
    for (qsizetype i = std::min(index, path.elementCount()) - 1; i >= 0; --i) {
        if (typeOf(path, i) == ElementType::MoveTo)
            return i;
    }
    return 0;
}

qsizetype elementEndingSubpath(const BezierPath& path, qsizetype index)
{
    const qsizetype n = path.elementCount();
    for (qsizetype i = std::max<qsizetype>(index + 1, 0); i < n; ++i) {
        if (typeOf(path, i) == ElementType::MoveTo)
            return i - 1;
    }
    return n - 1;
}

bool intersectionOfLineFrom(const BezierPath& path, Point a, Point b, Point* at, qsizetype* elementIndex)
{
    const qsizetype n = path.elementCount();
    for (qsizetype i = std::max<qsizetype>(*elementIndex, 0); i < n; ++i) {
        Point pts[3];
        const ElementType type = path.elementAtIndex(i, pts);
        // Only straight segments count; a close runs from the subpath's last
        // point back to its start (pts[0]).
        if ((type != ElementType::LineTo && type != ElementType::ClosePath) || i == 0)
            continue;
        Point crossing;
        if (QBGraphicsUtil::intersectionOfLineFrom(pointOf(path, i - 1), pts[0], a, b, &crossing)) {
            if (at)
                *at = crossing;
            *elementIndex = i;
            return true;
        }
    }
    return false;
}

bool trueContainsPoint(const BezierPath& path, Point point)
{
    if (!path.containsPoint(point))
        return false;
    if (path.windingRule() == kit::WindingRule::NonZero)
        return true;
    const Point start(path.bounds().minX() - kRayLead, point.y);
    int count = 0;
    qsizetype index = 0;
    Point at;
    Point previous;
    bool havePrevious = false;
    while (intersectionOfLineFrom(path, start, point, &at, &index)) {
        if (!havePrevious || at != previous)
            ++count;
        previous = at;
        havePrevious = true;
        ++index;
    }
    return count % 2 == 1;
}

void addFullyEnclosedSubpathsWithin(const BezierPath& path, const BezierPath& enclosing, BezierPath& output)
{
    // The output may be the enclosing path: judge against it as it was.
    const BezierPath within = enclosing;
    const qsizetype n = path.elementCount();
    qsizetype i = 0;
    while (i < n) {
        if (typeOf(path, i) != ElementType::MoveTo) {
            ++i;
            continue;
        }
        const qsizetype first = i;
        const qsizetype last = elementEndingSubpath(path, i);
        bool enclosed = true;
        for (qsizetype j = first; j <= last && enclosed; ++j) {
            const Point p = pointOf(path, j);
            if (!trueContainsPoint(within, p)) {
                enclosed = false;
            } else if (j > first) {
                qsizetype index = 0;
                if (intersectionOfLineFrom(within, pointOf(path, j - 1), p, nullptr, &index))
                    enclosed = false;
            }
        }
        if (enclosed && last - first > 2) {
            output.moveToPoint(pointOf(path, first));
            for (qsizetype j = first + 1; j <= last; ++j)
                output.lineToPoint(pointOf(path, j));
            output.closePath();
        }
        i = last + 1;
    }
}

void addElementsToPath(const BezierPath& path, BezierPath& output, qsizetype fromIndex, Point fromPoint,
                       qsizetype toIndex, Point toPoint, const BezierPath& within)
{
    const qsizetype n = path.elementCount();
    if (fromIndex < 0 || fromIndex >= n || toIndex < 0 || toIndex >= n)
        return;
    const qsizetype s = lastMoveBeforeElement(path, fromIndex);
    const qsizetype e = elementEndingSubpath(path, toIndex);
    if (lastMoveBeforeElement(path, toIndex) != s) {
        addPoint(output, fromPoint);
        return;
    }
    // Exit and entry on one segment: the segment itself joins them.
    if (fromIndex == toIndex)
        return;

    auto previous = [s, e](qsizetype i) { return i <= s ? e : i - 1; };
    auto next = [s, e](qsizetype i) { return i >= e ? s : i + 1; };

    const Point a = pointOf(path, fromIndex);
    const Point b = pointOf(path, previous(fromIndex));
    const Point b2 = pointOf(path, previous(toIndex));
    const bool inA = within.containsPoint(a);
    const bool inB = within.containsPoint(b);
    const bool backwards = (inB && !inA) || (inA && inB && !within.containsPoint(b2));

    // Every step visits a new element of [s, e], so the walk ends within one
    // round even on inconsistent input.
    const qsizetype limit = e - s + 1;
    qsizetype i = fromIndex;
    if (backwards) {
        for (qsizetype step = 0; step < limit; ++step) {
            i = previous(i);
            addPoint(output, pointOf(path, i));
            if (i == toIndex)
                break;
        }
    } else {
        for (qsizetype step = 0; step < limit; ++step) {
            addPoint(output, pointOf(path, i));
            i = next(i);
            if (i == toIndex)
                break;
        }
    }
}

bool hasAlignmentOfLineFrom(const BezierPath& path, Point a, Point b)
{
    const kit::Rect other = kit::Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x),
                                      std::fabs(b.y - a.y));
    Point start;
    const qsizetype n = path.elementCount();
    for (qsizetype i = 0; i < n; ++i) {
        const ElementType type = typeOf(path, i);
        const Point p = pointOf(path, i);
        if (type == ElementType::MoveTo) {
            start = p;
            continue;
        }
        if (p == start)
            continue;
        // The platform's rectangle test fails for flat rectangles, so
        // horizontal and vertical segments never align.
        const kit::Rect bounds(std::min(start.x, p.x), std::min(start.y, p.y), std::fabs(p.x - start.x),
                               std::fabs(p.y - start.y));
        if (bounds.intersects(other) && QBGraphicsUtil::coincidentSegmentsFrom(start, p, a, b))
            return true;
    }
    return false;
}

bool hasAlignmentWithPath(const BezierPath& path, const BezierPath& other)
{
    Point start;
    const qsizetype n = other.elementCount();
    for (qsizetype i = 0; i < n; ++i) {
        const ElementType type = typeOf(other, i);
        const Point p = pointOf(other, i);
        if (type == ElementType::MoveTo) {
            start = p;
            continue;
        }
        if (p == start)
            continue;
        if (hasAlignmentOfLineFrom(path, start, p))
            return true;
    }
    return false;
}

std::optional<BezierPath> bezierPathIntersectingClosedPath(const BezierPath& closedPath,
                                                           const BezierPath& rectPath)
{
    BezierPath outline = closedPath;
    outline.setFlatness(kClipFlatness);
    const BezierPath flat = outline.bezierPathByFlatteningPath();

    BezierPath rect = rectPath;
    for (qsizetype i = 0; i < rect.elementCount(); ++i) {
        Point pts[3];
        const ElementType type = rect.elementAtIndex(i, pts);
        if (type == ElementType::ClosePath)
            continue;
        const int count = type == ElementType::CurveTo ? 3 : 1;
        for (int k = 0; k < count; ++k)
            pts[k] = Point(pts[k].x + kRectNudge, pts[k].y + kRectNudge);
        rect.setAssociatedPoints(pts, i);
    }

    BezierPath result;
    // Holes (the centre hole of a disc) are extra subpaths; the even-odd rule
    // keeps them cut out whichever way they run.
    result.setWindingRule(kit::WindingRule::EvenOdd);
    ClipWalk walk(flat, rect, result);
    walk.run();
    if (walk.leftRectangle())
        return areaIntersection(flat, rect);

    if (!result.isEmpty()) {
        result.closePath();
        addFullyEnclosedSubpathsWithin(flat, result, result);
        return result;
    }
    addFullyEnclosedSubpathsWithin(flat, rect, result);
    if (result.elementCount() > 2)
        return result;
    return std::nullopt;
}

std::optional<BezierPath> bezierPathIntersectingClosedPath(const BezierPath& closedPath, const kit::Rect& rect)
{
    return bezierPathIntersectingClosedPath(closedPath, BezierPath::bezierPathWithRect(rect));
}

BezierPath bezierPathSelectingLine(Point a, Point b, float stretch)
{
    const std::array<Point, 4> corners = bandCorners(a, b, stretch);
    BezierPath path;
    appendPolygon(path, corners.data(), 4);
    return path;
}

BezierPath bezierPathSelectingPath(const BezierPath& path)
{
    const BezierPath flat = path.bezierPathByFlatteningPath();
    BezierPath bands;
    bands.setWindingRule(kit::WindingRule::NonZero);
    auto addBand = [&bands](Point a, Point b) {
        std::array<Point, 4> corners = bandCorners(a, b, kOutlineBandStretch);
        // Bands of opposite turn would cancel where they overlap (at every
        // corner of an outline); one turn for all keeps the union filled.
        if (signedArea(corners.data(), 4) < 0)
            std::reverse(corners.begin(), corners.end());
        appendPolygon(bands, corners.data(), 4);
    };
    const qsizetype n = flat.elementCount();
    for (qsizetype i = 1; i < n; ++i) {
        Point pts[3];
        const ElementType type = flat.elementAtIndex(i, pts);
        if (type == ElementType::LineTo || type == ElementType::ClosePath)
            addBand(pointOf(flat, i - 1), pts[0]);
    }
    return bands;
}

BezierPath bezierPathWithRoundRectInRect(const kit::Rect& rect, float radius)
{
    const kit::Rect inner = rect.insetBy(radius, radius);
    const float ix = inner.minX(), iy = inner.minY(), iw = inner.width(), ih = inner.height();
    BezierPath path;
    path.appendBezierPathWithArcWithCenter(Point(ix, iy), radius, 180, 270);
    path.relativeLineToPoint(Point(iw, 0));
    path.appendBezierPathWithArcWithCenter(Point(ix + iw, iy), radius, 270, 360);
    path.relativeLineToPoint(Point(0, ih));
    path.appendBezierPathWithArcWithCenter(Point(ix + iw, iy + ih), radius, 0, 90);
    path.relativeLineToPoint(Point(-iw, 0));
    path.appendBezierPathWithArcWithCenter(Point(ix, iy + ih), radius, 90, 180);
    path.closePath();
    return path;
}
