/*
 * Finds where a line of text fits inside a closed shape. PreparedShape flattens the shape once and
 * sorts its straight edges into horizontal bands; computeLinePathCrossing then sweeps scan lines
 * over the room of one text line, combines their inside runs, and moves down a point at a time
 * until some width is left. A line made by computePathFrom takes over the shape and frame of the
 * line before it, so a chain of lines can continue. Shape coordinates grow upward while baselines
 * count downward, hence the subtractions from the top.
 */
#include "text/QBPathBezierPathFlattener.h"

#include "kit/foundation/Log.h"
#include "model/ShapeExtensions.h"
#include "model/ShapeExtensions2.h"
#include "model/QBGraphicsUtil.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

const QString kProblemComputingIntersection = QStringLiteral("problem computing intersection");

// Scan lines and passes together; past this a shape that yields no run stops.
constexpr int kCrossingScanLimit = 2000;
// Crossings collected per scan line.
constexpr int kMaxCrossings = 16;
// An edge meets a scan line only within a thousandth of its vertical extent
// (the crossing test's widening); the margin here is wider.
constexpr float kEdgeMargin = 0.01f;
constexpr int kMaxBands = 256;

// The band holding y; bands of equal height from `top`, clamped to the ends.
int bandOf(float y, float top, float height, int count)
{
    // Compared as a float before the cast, because converting a float beyond the range of int is
    // undefined.
    const float at = std::floor((y - top) / height);
    return at < 0 ? 0 : (at >= float(count) ? count - 1 : int(at));
}

bool hasCurves(const kit::BezierPath& path)
{
    for (qsizetype i = 0; i < path.elementCount(); ++i) {
        if (path.elementAtIndex(i) == kit::BezierPath::ElementType::CurveTo)
            return true;
    }
    return false;
}

} // namespace

QBPathBezierPathFlattener::QBPathBezierPathFlattener() = default;

QBPathBezierPathFlattener::QBPathBezierPathFlattener(const kit::BezierPath& flattenedPath, float offset)
    : QBBezierPathFlattener(flattenedPath, offset)
{
}

QBPathBezierPathFlattener::~QBPathBezierPathFlattener() = default;

std::unique_ptr<QBPathBezierPathFlattener> QBPathBezierPathFlattener::init(kit::BezierPath& path, float offset)
{
    // Sets the flatness on the caller's own path, which keeps it after the call.
    path.setFlatness(kFlatness);
    return std::make_unique<QBPathBezierPathFlattener>(path.bezierPathByFlatteningPath(), offset);
}

std::unique_ptr<QBPathBezierPathFlattener> QBPathBezierPathFlattener::initWithOvalPath(kit::BezierPath& path,
                                                                                       bool track, float offset)
{
    path.setFlatness(kFlatness);
    kit::BezierPath oval = bezierPathByFlatteningOvalPathTrack(path, track);
    oval.setFlatness(kFlatness);
    return std::make_unique<QBPathBezierPathFlattener>(oval, offset);
}

QBPathBezierPathFlattener* QBPathBezierPathFlattener::createFrom(QBBezierPathFlattener* from, float yPosition,
                                                                 float offset)
{
    return createFromAs<QBPathBezierPathFlattener>(from, yPosition, offset);
}

// The y position is not used: the height comes from the first point of `from`, and a line without
// segments is measured from distance 0. The shape is prepared afresh on each call here, unlike
// with the overload that takes a PreparedShape.
kit::BezierPath QBPathBezierPathFlattener::computePathFrom(const QBBezierPathFlattener* from, float,
                                                           float offset)
{
    const auto* shaped = dynamic_cast<const QBPathBezierPathFlattener*>(from);
    if (!shaped || !shaped->intersectingPath_)
        return kit::BezierPath();
    // The new node inherits the shape and frame so that it can make the line
    // after it in turn.
    intersectingPath_ = shaped->intersectingPath_;
    frameBounds_ = shaped->frameBounds_;
    const QBLineSegment* first = from->lineSegment(0);
    const float distance = first ? first->distance : 0.0f;
    const kit::Point start = from->pointAtDistance(distance, 0, offset, true);
    return computeLinePathCrossing(*intersectingPath_, start.y, offset, frameBounds_);
}

kit::BezierPath QBPathBezierPathFlattener::computeLinePathCrossing(const kit::BezierPath& shapeIn, float y,
                                                                   float heightAbove, const kit::Rect& frame)
{
    return computeLinePathCrossing(PreparedShape(shapeIn), y, heightAbove, frame);
}

QBPathBezierPathFlattener::PreparedShape::PreparedShape(const kit::BezierPath& shape)
{
    // The crossing search follows straight elements only, so a shape with
    // curves is flattened first; otherwise its curved edges would be missed.
    if (hasCurves(shape)) {
        kit::BezierPath copy = shape;
        copy.setFlatness(kFlatness);
        flattened_ = copy.bezierPathByFlatteningPath();
    } else {
        flattened_ = shape;
    }
    bounds_ = flattened_.bounds();
    // The straight edges as intersectionOfLineFrom walks them: a line or a
    // close from the point of the element before.
    const qsizetype n = flattened_.elementCount();
    kit::Point previous;
    for (qsizetype i = 0; i < n; ++i) {
        kit::Point pts[3];
        const auto type = flattened_.elementAtIndex(i, pts);
        if (i > 0 && (type == kit::BezierPath::ElementType::LineTo || type == kit::BezierPath::ElementType::ClosePath))
            edges_.push_back(Edge{previous, pts[0], std::min(previous.y, pts[0].y), std::max(previous.y, pts[0].y)});
        previous = type == kit::BezierPath::ElementType::CurveTo ? pts[2] : pts[0];
    }
    if (edges_.empty())
        return;
    // About four edges per band: 100 edges give 25 bands, and three edges still give one.
    const int count = std::clamp(int(edges_.size() / 4), 1, kMaxBands);
    bandTop_ = bounds_.minY() - kEdgeMargin;
    const float span = bounds_.height() + 2 * kEdgeMargin;
    bandHeight_ = span > 0 ? span / float(count) : 1.0f;
    bands_.resize(size_t(count));
    for (size_t e = 0; e < edges_.size(); ++e) {
        // An edge is listed in each band it touches, margin included, so looking up one band is
        // enough. Adding by index keeps the bands in element order.
        const int from = bandOf(edges_[e].minY - kEdgeMargin, bandTop_, bandHeight_, count);
        const int to = bandOf(edges_[e].maxY + kEdgeMargin, bandTop_, bandHeight_, count);
        for (int b = from; b <= to; ++b)
            bands_[size_t(b)].push_back(int(e));
    }
}

const std::vector<int>* QBPathBezierPathFlattener::PreparedShape::edgesNear(float y) const
{
    // The negated comparisons also turn away a NaN, which bandOf could not convert to an index.
    if (bands_.empty() || !(y >= bandTop_) || !(y <= bandTop_ + bandHeight_ * float(bands_.size())))
        return nullptr;
    return &bands_[size_t(bandOf(y, bandTop_, bandHeight_, int(bands_.size())))];
}

kit::BezierPath QBPathBezierPathFlattener::computeLinePathCrossing(const PreparedShape& prepared, float y,
                                                                   float heightAbove, const kit::Rect& frame)
{
    const float h = heightAbove;
    const kit::Rect bounds = prepared.bounds_;
    const float top = bounds.minY() + bounds.height();
    // Distance from the frame's top down to the shape's top, 0 when the shape reaches above the
    // frame. It is part of the returned baseline but cancels out of the scan heights: with y 20
    // and gap 5 the baseline starts at 25 and the scan at top - 22.
    const float gap = std::max(0.0f, (frame.minY() + frame.height()) - top);
    float baseline = y + gap;
    int counter = 0;
    float m = 0, M = 0, width = 0;

    for (;;) {
        if (counter > kCrossingScanLimit) {
            kit::log(kProblemComputingIntersection);
            break;
        }
        // With h 10 the scan lines lie at -2, 0, 2 and so on up to 10, relative to the baseline.
        const float sStart = top - baseline + gap - 2.0f;
        const float sEnd = top - baseline + gap + h;
        bool took = false;
        float lastS = sStart;
        bool firstLine = true;
        for (float s = sStart; s <= sEnd; s += 2.0f) {
            if (counter == kCrossingScanLimit + 1) {
                kit::log(kProblemComputingIntersection);
                break;
            }
            // Crossings of the scan line, in ascending x (after equal values).
            std::array<float, kMaxCrossings> xs{};
            int nx = 0;
            const kit::Point a(bounds.minX() - 0.5f, s);
            const kit::Point b(bounds.minX() + bounds.width(), s);
            kit::Point at;
            static const std::vector<int> kNone;
            const std::vector<int>* near = prepared.edgesNear(s);
            for (const int e : near ? *near : kNone) {
                const PreparedShape::Edge& edge = prepared.edges_[size_t(e)];
                // Crossings beyond sixteen are dropped, so the element order of the bands matters:
                // it keeps the same sixteen that a walk over the whole shape would.
                if (nx >= kMaxCrossings)
                    break;
                if (s < edge.minY - kEdgeMargin || s > edge.maxY + kEdgeMargin ||
                    !QBGraphicsUtil::intersectionOfLineFrom(edge.from, edge.to, a, b, &at))
                    continue;
                int k = nx;
                while (k > 0 && xs[size_t(k - 1)] > at.x) {
                    xs[size_t(k)] = xs[size_t(k - 1)];
                    --k;
                }
                xs[size_t(k)] = at.x;
                ++nx;
            }
            // The widest inside run of this scan line, the first on a tie.
            float ra = 0, rb = 0;
            bool inside = false;
            float enter = 0;
            bool havePrev = false;
            float prevX = 0;
            for (int k = 0; k < nx; ++k) {
                const float x = xs[size_t(k)];
                // A corner shared by two edges can be reported twice with the same x and must
                // count once, or it would open and close a run on the spot. Crossings 10, 10, 40
                // give the run 10 to 40.
                if (havePrev && x == prevX)
                    continue;
                havePrev = true;
                prevX = x;
                if (!inside) {
                    enter = x;
                    inside = true;
                } else {
                    inside = false;
                    if (x - enter > rb - ra) {
                        ra = enter;
                        rb = x;
                    }
                }
            }
            // Combine with the run of the earlier scan lines of this pass.
            if (firstLine) {
                m = ra;
                M = rb;
                firstLine = false;
            } else {
                const float cur = M - m;
                // For overlapping runs this keeps the common part: 10 to 50 combined with 20 to 45
                // gives 20 to 45, and with 5 to 60 it stays 10 to 50. A scan line without a run
                // counts as 0 to 0 and empties the run found so far.
                if (cur > rb - ra || cur > rb - M) {
                    if (!(ra < m && m < rb))
                        m = ra;
                    if (!(ra < M && M < rb))
                        M = rb;
                } else if (m < ra && ra < M) {
                    m = ra;
                }
            }
            took = true;
            lastS = s;
            // The scan climbs, so one that starts at or below the bottom stops after a single
            // line, and lastS then shows that the bottom was reached.
            if (h < 0.5f || s <= bounds.minY() || s <= frame.minY())
                break;
            ++counter;
        }
        if (took) {
            width = M - m;
            // At the bottom with no run left, the whole frame width is taken, so the search ends
            // instead of sinking on to the scan limit.
            if ((lastS <= bounds.minY() || lastS <= frame.minY()) && width == 0) {
                m = frame.minX();
                M = frame.minX() + frame.width();
                width = frame.width();
            }
        }
        // Advances before the width is tested, so the baseline returned is one more than the one
        // just scanned: a run found at 25 answers 26.
        baseline += 1.0f;
        ++counter;
        if (width != 0)
            break;
    }

    kit::BezierPath line;
    line.moveToPoint(kit::Point(m - frame.minX(), baseline));
    line.lineToPoint(kit::Point(M - frame.minX(), baseline));
    return line;
}
