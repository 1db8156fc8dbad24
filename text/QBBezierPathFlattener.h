// The model of one text line path: a path flattened into straight segments
// measured by arc length.
//
// A text view asks where the point at distance d along a line lies, which way
// the line points there, and where the point h points off the line lies. The
// line paths of one view form a list ordered by the y of their lines; each
// node owns the next one, the view owns the head.
//
// Line paths live in the text view's space (y grows downward). Distances start
// at 0 at the line's first point and wrap around the line's length, which
// suits closed lines such as circles.
#pragma once

#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Geometry.h"
#include "text/QBLineSegment.h"

#include <QString>
#include <memory>
#include <vector>

class QBBezierPathFlattener {
public:
    // Curves are flattened to within this distance of the curve.
    static constexpr float kFlatness = 0.2f;

    // Builds the segment table of a path that holds only move, line and close
    // elements (curves are ignored); yLocation 0, yOffset = offset, no links.
    QBBezierPathFlattener(const kit::BezierPath& flattenedPath, float offset);
    virtual ~QBBezierPathFlattener();

    QBBezierPathFlattener(const QBBezierPathFlattener&) = delete;
    QBBezierPathFlattener& operator=(const QBBezierPathFlattener&) = delete;

    // ---- making line paths
    // Sets the flatness of `path` to kFlatness (the caller's path changes),
    // flattens it and builds a line path of it.
    static std::unique_ptr<QBBezierPathFlattener> init(kit::BezierPath& path, float offset);
    // Sets the flatness of `path` to kFlatness and builds a line path of the
    // oval inscribed in its bounds, flattened to 128 points, running one way
    // or the other by `track`.
    static std::unique_ptr<QBBezierPathFlattener> initWithOvalPath(kit::BezierPath& path, bool track,
                                                                   float offset);
    // Builds the line that follows `from` at y (computePathFrom), with
    // yLocation y and yOffset offset, and links it behind `from`. Answers the
    // new node, which the list owns; none without `from`.
    static QBBezierPathFlattener* createFrom(QBBezierPathFlattener* from, float yPosition, float offset);

    // The next line derived from the line `from`: here, the line parallel to
    // it at `offset` (the y argument is not used).
    virtual kit::BezierPath computePathFrom(const QBBezierPathFlattener* from, float yPosition,
                                            float offset);

    // ---- the list
    // Inserts `receiver` behind `other`, or in other's place when both have
    // the same yLocation (other is then destroyed). The list takes ownership
    // of `receiver` and the node is answered. The head of a list is never
    // replaced: a receiver with the head's yLocation goes behind the head.
    // Without `other` nothing owns the receiver; it is destroyed and none is
    // answered.
    static QBBezierPathFlattener* linkAfter(std::unique_ptr<QBBezierPathFlattener> receiver,
                                            QBBezierPathFlattener* other);
    // The first node from this one on with exactly this yLocation and yOffset.
    QBBezierPathFlattener* pathForLineAt(float y, float h);
    QBBezierPathFlattener* lastPath();
    QBBezierPathFlattener* nextPath() const { return next_.get(); }
    QBBezierPathFlattener* prevPath() const { return prev_; }
    // The node before the first node below y (that node itself when it is the
    // first of the list); none when no node lies below y.
    QBBezierPathFlattener* pathBeforeYLocation(float y);
    // The node within 0.5 of y, else the one above y; none past the last
    // node.
    QBBezierPathFlattener* pathForYLocation(float y);

    float yLocation() const { return yLocation_; }
    void setYLocation(float y) { yLocation_ = y; }
    float yOffset() const { return yOffset_; }
    void setYOffset(float h) { yOffset_ = h; }

    // ---- segments and distances
    const kit::BezierPath& flattenedPath() const { return flattenedPath_; }
    int count() const { return int(segments_.size()); }
    // Segment i, or none when i is out of range.
    const QBLineSegment* lineSegment(int i) const;
    float lengthOfLineSegment(int i) const;
    // The total length; 0 for an empty table.
    float length() const;
    // The first segment's start equals the last one's end.
    bool pathIsClosed() const;
    // The index of the segment holding distance d (wrapped around the line).
    int lineSegmentAtDistance(float d) const;
    // The same, first trying segment `hint` and the one after it: the
    // segments' spans meet without gap or overlap, so the one holding d is
    // the only one, however it is found. Glyphs along a line ask for
    // distances in order.
    int lineSegmentAtDistance(float d, int hint) const;
    // The point at distance d on segment i; outside the segment the segment's
    // line is extended. The first wraps d around the line, the second does
    // not.
    kit::Point pointAtDistance(float d, int i) const;
    kit::Point pointAtDistanceIgnoreDrop(float d, int i) const;
    // Direction of segment i in degrees, counter-clockwise from +x, in
    // (0, 360]; 360 for an empty table.
    float angleDegreesOfLineSegment(int i) const;
    // The direction at point p of segment i, smoothed so that it is the
    // segment's own in its middle and the mean of two neighbours at a vertex.
    float angleDegreesOfLineSegment(int i, kit::Point pointBasis) const;
    // The point h points off the line at distance d, perpendicular to the
    // local direction (positive h lies below a line running toward +x in the
    // view's y-down space).
    kit::Point pointAtDistance(float d, int i, float h) const;
    kit::Point pointAtDistance(float d, int i, float h, bool ignoreDrop) const;

    // ---- drawing into the current context
    // Strokes, in the current colour, a line `width` wide that follows the
    // line from distance `from` to `to`, `offset` points off it.
    void underlineFrom(float from, float to, float offset, float width) const;
    // Strokes the segments starting at or before d in blue, 0.25 wide.
    void drawToDistance(float d) const;

    // "%.1f len(%.1f) " with yLocation and length, then "-> " and the next
    // node's description when there is one.
    QString description() const;

protected:
    // A node without segments, filled by createFrom.
    QBBezierPathFlattener();
    void buildSegments(const kit::BezierPath& flattenedPath, float offset);

    template <class T>
    static T* createFromAs(QBBezierPathFlattener* from, float yPosition, float offset);

private:
    // Index i brought into the table; -1 for an empty table.
    int clampIndex(int i) const;
    // d wrapped into [0, length) when it is at or past the length.
    float wrapDistance(float d) const;

    kit::BezierPath flattenedPath_;
    // Angles are filled in lazily by const queries.
    mutable std::vector<QBLineSegment> segments_;
    float yLocation_ = 0;
    float yOffset_ = 0;
    std::unique_ptr<QBBezierPathFlattener> next_;
    QBBezierPathFlattener* prev_ = nullptr;
};

template <class T>
T* QBBezierPathFlattener::createFromAs(QBBezierPathFlattener* from, float yPosition, float offset)
{
    if (!from)
        return nullptr;
    std::unique_ptr<T> node(new T());
    const kit::BezierPath path = node->computePathFrom(from, yPosition, offset);
    node->buildSegments(path, offset);
    node->setYOffset(offset);
    node->setYLocation(yPosition);
    return static_cast<T*>(linkAfter(std::move(node), from));
}
