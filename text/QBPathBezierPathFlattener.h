// A line path inside a closed shape: each next line is the widest horizontal
// run of the shape that a band around its baseline crosses.
#pragma once

#include "text/QBBezierPathFlattener.h"

#include <optional>
#include <vector>

class QBPathBezierPathFlattener : public QBBezierPathFlattener {
public:
    QBPathBezierPathFlattener(const kit::BezierPath& flattenedPath, float offset);
    ~QBPathBezierPathFlattener() override;

    static std::unique_ptr<QBPathBezierPathFlattener> init(kit::BezierPath& path, float offset);
    static std::unique_ptr<QBPathBezierPathFlattener> initWithOvalPath(kit::BezierPath& path, bool track,
                                                                       float offset);
    static QBPathBezierPathFlattener* createFrom(QBBezierPathFlattener* from, float yPosition,
                                                 float offset);

    // The closed shape the lines must fit into (none clears it).
    const std::optional<kit::BezierPath>& intersectingPath() const { return intersectingPath_; }
    void setIntersectingPath(const std::optional<kit::BezierPath>& path) { intersectingPath_ = path; }
    // The text view's frame in the shape's coordinates.
    kit::Rect frameBounds() const { return frameBounds_; }
    void setFrameBounds(const kit::Rect& frame) { frameBounds_ = frame; }

    // The next line inside the shape of `from` (a line of this class): the
    // crossing for the first point of `from` moved by `offset`. An empty path
    // when `from` carries no shape.
    kit::BezierPath computePathFrom(const QBBezierPathFlattener* from, float yPosition,
                                    float offset) override;

    // The text line for a baseline y points below the top of `shape`'s bounds
    // (the shape's coordinates grow upward) with room `heightAbove` above it:
    // a two-point path from the left to the right end of the widest run, in x
    // relative to frame's left edge. The scan is bounded: a shape that never
    // gives a run logs "problem computing intersection" and answers the last
    // run found (possibly of width 0).
    static kit::BezierPath computeLinePathCrossing(const kit::BezierPath& shape, float y,
                                                   float heightAbove, const kit::Rect& frame);

    // A shape made ready for many crossings: flattened once, its straight
    // edges listed with their vertical extent, so that a scan line only
    // tests the edges it can meet. The answers are those of the shape itself.
    class PreparedShape {
    public:
        explicit PreparedShape(const kit::BezierPath& shape);
        const kit::BezierPath& flattened() const { return flattened_; }
        kit::Rect bounds() const { return bounds_; }

    private:
        friend class QBPathBezierPathFlattener;
        struct Edge {
            kit::Point from;
            kit::Point to;
            float minY;
            float maxY;
        };
        // The edges a horizontal scan line at y may meet, in element order.
        const std::vector<int>* edgesNear(float y) const;
        kit::BezierPath flattened_;
        kit::Rect bounds_;
        std::vector<Edge> edges_;   // in element order
        // Horizontal bands over the bounds, each with the edges that reach
        // into it (widened by the margin of the crossing test).
        float bandTop_ = 0;
        float bandHeight_ = 1;
        std::vector<std::vector<int>> bands_;
    };
    static kit::BezierPath computeLinePathCrossing(const PreparedShape& shape, float y, float heightAbove,
                                                   const kit::Rect& frame);

protected:
    QBPathBezierPathFlattener();

private:
    friend class QBBezierPathFlattener;

    std::optional<kit::BezierPath> intersectingPath_;
    kit::Rect frameBounds_;
};
