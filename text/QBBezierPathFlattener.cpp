/*
 * Turns a flattened path into a table of straight segments with running distances, and answers
 * questions about points, directions and offsets along it. A caller first turns a distance into a
 * segment index, then passes both to the point queries, which work from that segment and, for
 * smoothed directions, its two neighbours. A following line is computed from an earlier one and
 * linked behind it, in a list owned front to back with plain pointers leading back. The lookups by
 * nearest y stop at the first node far enough down, so they need the list in order of yLocation.
 */
#include "text/QBBezierPathFlattener.h"

#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/Color.h"
#include "kit/graphics/GraphicsContext.h"
#include "model/ShapeExtensions2.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kDegreesPerRadian = 360.0 / 6.283185307179586;

} // namespace

QBBezierPathFlattener::QBBezierPathFlattener() = default;

QBBezierPathFlattener::QBBezierPathFlattener(const kit::BezierPath& flattenedPath, float offset)
{
    buildSegments(flattenedPath, offset);
}

QBBezierPathFlattener::~QBBezierPathFlattener()
{
    // Release the rest of the list iteratively: a long list must not recurse
    // once per line.
    std::unique_ptr<QBBezierPathFlattener> next = std::move(next_);
    while (next) {
        // The successor is taken out first, so the destructor run by reset() finds an empty next_
        // and goes no deeper.
        std::unique_ptr<QBBezierPathFlattener> after = std::move(next->next_);
        next.reset();
        next = std::move(after);
    }
}

void QBBezierPathFlattener::buildSegments(const kit::BezierPath& path, float offset)
{
    flattenedPath_ = path;
    segments_.clear();
    segments_.reserve(size_t(path.elementCount()));
    // A path (0,0), (3,4), (3,10) gives lengths 5 and 6 at distances 0 and 5, in all 11. A move
    // adds nothing, so the gap between two subpaths has no length.
    float total = 0;
    qsizetype subpathStart = 0;
    kit::Point previous;     // first point of element i - 1
    bool havePrevious = false;
    for (qsizetype i = 0; i < path.elementCount(); ++i) {
        kit::Point pts[3];
        const auto type = path.elementAtIndex(i, pts);
        kit::Point from, to;
        bool candidate = false;
        switch (type) {
        case kit::BezierPath::ElementType::MoveTo:
            subpathStart = i;
            break;
        case kit::BezierPath::ElementType::LineTo:
            if (havePrevious) {
                from = previous;
                to = pts[0];
                candidate = true;
            }
            break;
        case kit::BezierPath::ElementType::ClosePath:
            if (havePrevious) {
                kit::Point startPts[3];
                path.elementAtIndex(subpathStart, startPts);
                from = previous;
                to = startPts[0];
                candidate = true;
            }
            break;
        case kit::BezierPath::ElementType::CurveTo:
            // A flattened path has none.
            break;
        }
        if (candidate && !(from.x == to.x && from.y == to.y)) {
            QBLineSegment s;
            s.start = from;
            s.end = to;
            s.length = float(std::hypot(double(to.x) - from.x, double(to.y) - from.y));
            // Zero lengths are kept out of the table because the point and angle queries divide by
            // the length; a NaN length fails this test too.
            if (s.length > 0) {
                s.distance = total;
                s.angle = QBLineSegmentAngleUnknown;
                segments_.push_back(s);
                total += s.length;
            }
        }
        previous = type == kit::BezierPath::ElementType::CurveTo ? pts[2] : pts[0];
        havePrevious = true;
    }
    // Building resets the line's place, so yLocation has to be set afterwards, as createFromAs
    // does.
    yLocation_ = 0;
    yOffset_ = offset;
}

std::unique_ptr<QBBezierPathFlattener> QBBezierPathFlattener::init(kit::BezierPath& path, float offset)
{
    path.setFlatness(kFlatness);
    return std::make_unique<QBBezierPathFlattener>(path.bezierPathByFlatteningPath(), offset);
}

std::unique_ptr<QBBezierPathFlattener> QBBezierPathFlattener::initWithOvalPath(kit::BezierPath& path,
                                                                               bool track, float offset)
{
    path.setFlatness(kFlatness);
    kit::BezierPath oval = bezierPathByFlatteningOvalPathTrack(path, track);
    oval.setFlatness(kFlatness);
    return std::make_unique<QBBezierPathFlattener>(oval, offset);
}

QBBezierPathFlattener* QBBezierPathFlattener::createFrom(QBBezierPathFlattener* from, float yPosition,
                                                         float offset)
{
    // A new line at the y of `from` replaces it when `from` is not the head, and `from` is then
    // destroyed. Callers have to go on with the returned node.
    return createFromAs<QBBezierPathFlattener>(from, yPosition, offset);
}

kit::BezierPath QBBezierPathFlattener::computePathFrom(const QBBezierPathFlattener* from, float,
                                                       float offset)
{
    kit::BezierPath path;
    if (!from || from->count() == 0)
        return path;
    for (int i = 0; i < from->count(); ++i) {
        // This is the start of segment i, where the smoothed direction is the mean of two
        // neighbouring segments; the parallel gets one such vertex per segment.
        const kit::Point p = from->pointAtDistance(from->segments_[size_t(i)].distance, i, offset);
        if (i == 0)
            path.moveToPoint(p);
        else
            path.lineToPoint(p);
    }
    if (from->pathIsClosed()) {
        path.closePath();
    } else {
        // An open line also needs its end point: without it a one-segment
        // line would have no parallel at all.
        const int last = from->count() - 1;
        // The last argument keeps the distance from wrapping: length() would become 0, and a
        // one-segment line would end at its own start.
        path.lineToPoint(from->pointAtDistance(from->length(), last, offset, true));
    }
    return path;
}

// ---- the list

QBBezierPathFlattener* QBBezierPathFlattener::linkAfter(std::unique_ptr<QBBezierPathFlattener> receiver,
                                                        QBBezierPathFlattener* other)
{
    if (!receiver || !other || receiver.get() == other)
        return nullptr;
    QBBezierPathFlattener* node = receiver.get();
    // Anything the receiver already had behind it is released by this assignment. No sorting
    // happens here: callers pick an `other` that keeps the list in order of yLocation.
    node->next_ = std::move(other->next_);
    QBBezierPathFlattener* predecessor = other->prev_;
    if (other->yLocation_ == node->yLocation_ && predecessor) {
        // Take other's place: the predecessor owns the receiver now, and other
        // (no longer holding the rest of the list) goes.
        node->prev_ = predecessor;
        std::unique_ptr<QBBezierPathFlattener> replaced = std::move(predecessor->next_);
        predecessor->next_ = std::move(receiver);
        replaced.reset();
    } else {
        other->next_ = std::move(receiver);
        node->prev_ = other;
    }
    // The follower still points back at other, which may just have been destroyed.
    if (node->next_)
        node->next_->prev_ = node;
    return node;
}

QBBezierPathFlattener* QBBezierPathFlattener::pathForLineAt(float y, float h)
{
    for (QBBezierPathFlattener* p = this; p; p = p->next_.get()) {
        if (p->yLocation_ == y && p->yOffset_ == h)
            return p;
    }
    return nullptr;
}

QBBezierPathFlattener* QBBezierPathFlattener::lastPath()
{
    QBBezierPathFlattener* p = this;
    while (p->next_)
        p = p->next_.get();
    return p;
}

QBBezierPathFlattener* QBBezierPathFlattener::pathBeforeYLocation(float y)
{
    for (QBBezierPathFlattener* p = this; p; p = p->next_.get()) {
        if (p->yLocation_ > y)
            return p->prev_ ? p->prev_ : p;
    }
    return nullptr;
}

QBBezierPathFlattener* QBBezierPathFlattener::pathForYLocation(float y)
{
    for (QBBezierPathFlattener* p = this; p; p = p->next_.get()) {
        if (p->yLocation_ - 0.5f < y && y < p->yLocation_ + 0.5f)
            return p;
        // With lines at 10 and 20, a y of 20.3 is caught by the test above, while 15 gets here at
        // the second node, since 19.5 >= 15, and answers the first. Exactly 19.5 does the same.
        if (p->yLocation_ - 0.5f >= y)
            return p->prev_ ? p->prev_ : p;
    }
    return nullptr;
}

// ---- segments and distances

const QBLineSegment* QBBezierPathFlattener::lineSegment(int i) const
{
    if (i < 0 || i >= count())
        return nullptr;
    return &segments_[size_t(i)];
}

float QBBezierPathFlattener::lengthOfLineSegment(int i) const
{
    const QBLineSegment* s = lineSegment(i);
    return s ? s->length : 0.0f;
}

float QBBezierPathFlattener::length() const
{
    if (segments_.empty())
        return 0;
    const QBLineSegment& last = segments_.back();
    return last.distance + last.length;
}

bool QBBezierPathFlattener::pathIsClosed() const
{
    if (segments_.empty())
        return false;
    return segments_.front().start == segments_.back().end;
}

int QBBezierPathFlattener::clampIndex(int i) const
{
    if (segments_.empty())
        return -1;
    return std::clamp(i, 0, count() - 1);
}

float QBBezierPathFlattener::wrapDistance(float d) const
{
    const float total = length();
    // Negative and NaN distances pass through unchanged. For a total of 10, a distance of 25 is
    // two whole turns and 5, and 10 itself becomes 0.
    if (!(total > 0) || !(d >= total))
        return d;
    const float ratio = d / total;
    if (!std::isfinite(ratio))
        return 0;
    // The whole turns come off; a distance too large for a 32-bit count of
    // turns keeps only its remainder.
    if (ratio >= float(std::numeric_limits<int>::max()))
        return float(std::fmod(double(d), double(total)));
    return d - float(int(ratio)) * total;
}

int QBBezierPathFlattener::lineSegmentAtDistance(float d) const
{
    return lineSegmentAtDistance(d, -1);
}

int QBBezierPathFlattener::lineSegmentAtDistance(float d, int hint) const
{
    const float total = length();
    if (std::isnan(total) || total < 0.5f || segments_.empty())
        return 0;
    if (std::isnan(d))
        return 0;
    d = std::max(d, 0.0f);
    if (d >= total)
        d = wrapDistance(d);
    if (d == 0)
        return 0;
    const int n = count();
    // Each segment starts where the one before it ends (its distance is
    // that sum, in the same float arithmetic as the test below).
    for (int k = hint; k >= 0 && k < n && k <= hint + 1; ++k) {
        const QBLineSegment& s = segments_[size_t(k)];
        if (s.distance <= d && d < s.distance + s.length)
            return k;
    }
    int lo = 0;
    int hi = n - 1;
    int mid = (n - 1) / 2;
    // A halving search. Moving right rounds up, so that mid leaves its place even when hi is next
    // to it: with four segments of length 10 and d = 35, mid goes 1, 2, 3. The probe limit ends
    // the loop if rounding has left d in no segment's span.
    for (int probe = 0; probe < n + 3; ++probe) {
        const QBLineSegment& s = segments_[size_t(mid)];
        if (s.distance <= d && d < s.distance + s.length)
            break;
        if (s.distance > d) {
            hi = mid;
            mid = lo + (mid - lo) / 2;
        } else {
            const int candidate = mid + (hi - mid + 1) / 2;
            lo = mid;
            mid = std::min(hi, candidate);
        }
    }
    return std::clamp(mid, 0, n - 1);
}

kit::Point QBBezierPathFlattener::pointAtDistanceIgnoreDrop(float d, int i) const
{
    const int k = clampIndex(i);
    if (k < 0)
        return kit::Point();
    const QBLineSegment& s = segments_[size_t(k)];
    // t is 0 at the segment's start and 1 at its end. For distance 20, length 10 and d = 25 it is
    // 0.5.
    const float t = (d - s.distance) / s.length;
    return kit::Point(s.start.x + t * (s.end.x - s.start.x), s.start.y + t * (s.end.y - s.start.y));
}

kit::Point QBBezierPathFlattener::pointAtDistance(float d, int i) const
{
    // The index is not adjusted when d wraps, so i should be the segment that holds the wrapped
    // distance.
    return pointAtDistanceIgnoreDrop(wrapDistance(d), i);
}

float QBBezierPathFlattener::angleDegreesOfLineSegment(int i) const
{
    const int k = clampIndex(i);
    if (k < 0)
        return 360.0f;
    // The result is stored in the table, so this const method writes on its first call for a
    // segment; two threads must not query one line path at once.
    QBLineSegment& s = segments_[size_t(k)];
    if (s.angle != QBLineSegmentAngleUnknown)
        return s.angle;
    // The length is rounded to float, so the quotient can come out just above 1, for which acos
    // answers NaN.
    const double c = std::clamp((double(s.end.x) - s.start.x) / s.length, -1.0, 1.0);
    float a = float(std::acos(c) * kDegreesPerRadian);
    if (s.end.y > s.start.y || (s.end.y == s.start.y && s.start.x > s.end.x))
        a = 360.0f - a;
    while (a < 0)
        a += 360.0f;
    while (a > 360.0f)
        a -= 360.0f;
    // A segment toward +y has an acos of 90, turned to 270 above and back to 90 here; toward -y
    // gives 270, and +x gives 360, not 0.
    s.angle = 360.0f - a;
    return s.angle;
}

float QBBezierPathFlattener::angleDegreesOfLineSegment(int i, kit::Point p) const
{
    const int k = clampIndex(i);
    if (k < 0)
        return 360.0f;
    const int n = count();
    float prev = angleDegreesOfLineSegment(k == 0 ? n - 1 : k - 1);
    float cur = angleDegreesOfLineSegment(k);
    float next = angleDegreesOfLineSegment(k + 1 == n ? 0 : k + 1);
    // Angles on both sides of 0 are brought to one side before averaging. With prev 350 and cur
    // 10, prev becomes -10 and the mean is 0 instead of 180. The result may thus be negative.
    if (next > 270 && prev < 90)
        next -= 360;
    if (cur > 270 && prev < 90)
        cur -= 360;
    if (prev > 270 && (cur < 90 || next < 90))
        prev -= 360;
    if (cur > 270 && next < 90)
        cur -= 360;
    const QBLineSegment& s = segments_[size_t(k)];
    // f is how far along the segment p lies: 0 gives the mean with prev, 0.5 gives cur, 1 the mean
    // with next. Two segments that meet at a vertex therefore agree there.
    const float f = float(std::hypot(double(p.x) - s.start.x, double(p.y) - s.start.y)) / s.length;
    if (f < 0.5f)
        return cur - (cur - prev) * (0.5f - f);
    return cur + (next - cur) * (f - 0.5f);
}

kit::Point QBBezierPathFlattener::pointAtDistance(float d, int i, float h) const
{
    return pointAtDistance(d, i, h, false);
}

kit::Point QBBezierPathFlattener::pointAtDistance(float d, int i, float h, bool ignoreDrop) const
{
    const kit::Point p = ignoreDrop ? pointAtDistanceIgnoreDrop(d, i) : pointAtDistance(d, i);
    const float theta = angleDegreesOfLineSegment(i, p);
    if (theta == 0.0f || theta == 360.0f)
        return kit::Point(p.x, p.y + h);
    kit::AffineTransform rotation;
    rotation.rotateByDegrees(theta);
    const kit::Point v = rotation.transformPoint(kit::Point(0, h));
    return kit::Point(p.x + v.x, p.y + v.y);
}

// ---- drawing

void QBBezierPathFlattener::underlineFrom(float from, float to, float offset, float width) const
{
    if (segments_.empty())
        return;
    kit::BezierPath path;
    path.setLineWidth(width);
    const int s0 = lineSegmentAtDistance(from);
    // An underline reaching the end of the line runs to the end of its last
    // segment: wrapping that distance to 0 would end the underline before it
    // starts, or send its last point back along the segment's line.
    const float total = length();
    const int s1 = to >= total ? count() - 1 : lineSegmentAtDistance(to);
    auto offsetPoint = [&](float d, int k) { return pointAtDistance(d, k, offset, d >= total); };
    bool first = true;
    for (int k = s0; k <= s1; ++k) {
        const QBLineSegment& s = segments_[size_t(k)];
        if (s.distance > to)
            break;
        // lineSegmentAtDistance wraps, so a `from` past the line's end starts the loop at an early
        // segment. This test then skips what follows, and nothing is stroked.
        if (from > s.distance + s.length)
            continue;
        if (first) {
            path.moveToPoint(offsetPoint(from, k));
            first = false;
        } else {
            path.lineToPoint(offsetPoint(s.distance, k));
        }
        // For three segments of 10, going from 5 to 25 visits 5, 10, 20 and 25. An inner vertex is
        // added once from either side, at the same place up to rounding.
        path.lineToPoint(offsetPoint(std::min(s.distance + s.length, to), k));
    }
    if (!path.isEmpty())
        path.stroke();
}

void QBBezierPathFlattener::drawToDistance(float d) const
{
    if (segments_.empty())
        return;
    kit::GraphicsContext::saveGraphicsState();
    kit::Color::blueColor().set();
    kit::BezierPath path;
    path.setLineWidth(0.25f);
    for (const QBLineSegment& s : segments_) {
        if (s.distance > d)
            break;
        // A segment is drawn to its full end even when d lies inside it. The move before it keeps
        // gaps between subpaths unstroked.
        path.moveToPoint(s.start);
        path.lineToPoint(s.end);
    }
    if (!path.isEmpty())
        path.stroke();
    kit::GraphicsContext::restoreGraphicsState();
}

QString QBBezierPathFlattener::description() const
{
    QString text;
    // Starts at this node, not at the head, so earlier lines are left out.
    for (const QBBezierPathFlattener* p = this; p; p = p->next_.get()) {
        if (p != this)
            text += QStringLiteral("-> ");
        text += QString::asprintf("%.1f len(%.1f) ", double(p->yLocation_), double(p->length()));
    }
    return text;
}
