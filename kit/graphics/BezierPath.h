// A path of move, line, cubic-curve and close elements, with the drawing
// attributes the platform keeps on a path, drawn into the current context.
//
// Element model:
//  - MoveTo starts a subpath (one point), LineTo adds one point, CurveTo adds
//    three (control point 1, control point 2, end point, in that order in
//    elementAtIndex), ClosePath ends a subpath.
//  - elementAtIndex answers, for a ClosePath, the start point of the subpath
//    it closes in pts[0], so that walkers never read garbage.
//  - After ClosePath the current point is the subpath's start. A line or
//    curve appended right after a ClosePath first gets an explicit MoveTo to
//    that start, so every subpath begins with a MoveTo.
//  - A line, curve or relative operation without a current point is taken as
//    a MoveTo to its end point (the platform raises there; losing the point
//    would be worse).
//
// Attributes and class-wide defaults: a new path takes the current defaults
// (line width 1, butt caps, miter joins, miter limit 10, flatness 0.6,
// non-zero winding). The defaults are per thread, so a worker rendering a
// thumbnail never sees a default changed by the main thread mid-draw.
//
// Drawing (fill, stroke, addClip, setClip and the static helpers) goes to
// GraphicsContext::currentContext() and does nothing without one. Fills use
// the context's fill colour, strokes its stroke colour; both honour its
// shadow, compositing operation and antialiasing setting. A line width of 0
// draws the thinnest line the device shows (one device pixel).
#pragma once

#include "kit/graphics/Geometry.h"

#include <QVector>
#include <vector>

class QPainterPath;

namespace kit {

class AffineTransform;

enum class WindingRule { NonZero, EvenOdd };
enum class LineCapStyle { Butt, Round, Square };
enum class LineJoinStyle { Miter, Round, Bevel };

class BezierPath {
public:
    enum class ElementType { MoveTo, LineTo, CurveTo, ClosePath };

    BezierPath();

    static BezierPath bezierPathWithRect(const Rect& r);
    static BezierPath bezierPathWithOvalInRect(const Rect& r);

    // ---- element model
    qsizetype elementCount() const { return qsizetype(elements_.size()); }
    // Writes the element's points into pts (1 for move/line/close, 3 for a
    // curve) when pts is not null. An index out of range answers ClosePath
    // and writes nothing (the platform raises).
    ElementType elementAtIndex(qsizetype index, Point pts[3] = nullptr) const;
    // Replaces the points of an element (as many as its type has).
    void setAssociatedPoints(const Point* pts, qsizetype index);

    void moveToPoint(Point p);
    void lineToPoint(Point p);
    // The platform's argument order: end point, then the two control points.
    void curveToPoint(Point end, Point controlPoint1, Point controlPoint2);
    void closePath();
    void relativeMoveToPoint(Point d);
    void relativeLineToPoint(Point d);
    void relativeCurveToPoint(Point dEnd, Point dControl1, Point dControl2);

    bool hasCurrentPoint() const;
    // The last point of the path (a ClosePath's subpath start); the zero
    // point for an empty path.
    Point currentPoint() const;
    bool isEmpty() const { return elements_.empty(); }
    void removeAllPoints();

    // ---- appending shapes
    // Counter-clockwise (y up) from (minX, minY): move, three lines, close.
    void appendBezierPathWithRect(const Rect& r);
    // Counter-clockwise (y up) from (maxX, midY): move, four curves, close.
    // A rectangle of zero width or height gives a flat, degenerate ellipse.
    void appendBezierPathWithOvalInRect(const Rect& r);
    // An arc in degrees, counter-clockwise from the +x axis in a y-up space.
    // When the path is not empty, a line from the current point to the arc's
    // start is added first (after a ClosePath that line starts a new subpath
    // at the closed one's start), else the arc starts with a MoveTo. Counter-clockwise arcs run from start up to end
    // (end is raised by 360 until it is >= start); clockwise arcs run from
    // start down to end (end is lowered by 360 until it is <= start); a sweep
    // larger than a full circle is a full circle. Quarter arcs at most per
    // curve.
    void appendBezierPathWithArcWithCenter(Point center, float radius, float startAngle,
                                           float endAngle, bool clockwise = false);
    // The arc of the given radius tangent to the lines current point -> p1
    // and p1 -> p2: a line from the current point to the first tangent point,
    // then the arc to the second. Without a current point this starts with a
    // MoveTo to p1; with collinear points or radius <= 0 it adds a line to p1.
    void appendBezierPathWithArcFromPoint(Point p1, Point p2, float radius);
    // Lines through the points: the first is joined by a line when the path
    // has an open subpath, else it starts a new one with a MoveTo.
    void appendBezierPathWithPoints(const Point* points, qsizetype count);
    void appendBezierPath(const BezierPath& other);

    // ---- derived paths and queries
    void transformUsingAffineTransform(const AffineTransform& t);
    // A copy whose curves are replaced by lines staying within `flatness`
    // of the curve (points in this path's space). Attributes are copied.
    BezierPath bezierPathByFlatteningPath() const;
    // Each subpath traversed backwards; subpaths stay in order and closed
    // subpaths stay closed.
    BezierPath bezierPathByReversingPath() const;
    // The tight bounds of the drawn curve (curve extrema, not control points).
    // The zero rectangle for an empty path.
    Rect bounds() const;
    // The bounds of every point, control points included.
    Rect controlPointBounds() const;
    // Inside under the winding rule, with every subpath taken as closed.
    bool containsPoint(Point p) const;

    // ---- attributes
    WindingRule windingRule() const { return windingRule_; }
    void setWindingRule(WindingRule r) { windingRule_ = r; }
    float lineWidth() const { return lineWidth_; }
    void setLineWidth(float w) { lineWidth_ = w; }
    LineCapStyle lineCapStyle() const { return lineCap_; }
    void setLineCapStyle(LineCapStyle s) { lineCap_ = s; }
    LineJoinStyle lineJoinStyle() const { return lineJoin_; }
    void setLineJoinStyle(LineJoinStyle s) { lineJoin_ = s; }
    float miterLimit() const { return miterLimit_; }
    void setMiterLimit(float m) { miterLimit_ = m; }
    float flatness() const { return flatness_; }
    // Values <= 0 are taken as the smallest useful flatness (0.01).
    void setFlatness(float f) { flatness_ = f; }
    // Dash lengths in points (on, off, on, ...); an odd count repeats the
    // pattern once more so that on and off alternate. An empty pattern, or
    // one with a negative length or only zeros, draws solid lines.
    void setLineDash(const float* pattern, qsizetype count, float phase);
    void setLineDash(const QVector<float>& pattern, float phase);
    QVector<float> lineDash() const { return dash_; }
    float lineDashPhase() const { return dashPhase_; }

    static float defaultLineWidth();
    static void setDefaultLineWidth(float w);
    static LineCapStyle defaultLineCapStyle();
    static void setDefaultLineCapStyle(LineCapStyle s);
    static LineJoinStyle defaultLineJoinStyle();
    static void setDefaultLineJoinStyle(LineJoinStyle s);
    static float defaultMiterLimit();
    static void setDefaultMiterLimit(float m);
    static float defaultFlatness();
    static void setDefaultFlatness(float f);
    static WindingRule defaultWindingRule();
    static void setDefaultWindingRule(WindingRule r);

    // ---- drawing into the current context
    void fill() const;
    void stroke() const;
    // Intersects the current clip with the area this path fills.
    void addClip() const;
    // Replaces the current clip (within whatever clip the context was made
    // with) by the area this path fills.
    void setClip() const;

    // Fill (fill colour, current compositing operation) and stroke (stroke
    // colour, default line attributes) of a rectangle; the stroke of a
    // straight line; intersect the clip with a rectangle.
    static void fillRect(const Rect& r);
    static void strokeRect(const Rect& r);
    static void strokeLineFromPoint(Point a, Point b);
    static void clipRect(const Rect& r);

    // The same outline as a Qt path in this path's coordinates, with the
    // winding rule as its fill rule.
    QPainterPath toQPainterPath() const;
    // The outline of a Qt path; its fill rule becomes the winding rule.
    static BezierPath fromQPainterPath(const QPainterPath& p);

    // Same elements, points and attributes.
    friend bool operator==(const BezierPath& a, const BezierPath& b);
    friend bool operator!=(const BezierPath& a, const BezierPath& b) { return !(a == b); }

private:
    struct Element {
        ElementType type;
        Point pts[3];
    };
    static bool sameElement(const Element& a, const Element& b);

    void ensureSubpathForDrawingOp(Point firstPoint);
    Point subpathStart() const;

    std::vector<Element> elements_;
    WindingRule windingRule_;
    float lineWidth_;
    LineCapStyle lineCap_;
    LineJoinStyle lineJoin_;
    float miterLimit_;
    float flatness_;
    QVector<float> dash_;
    float dashPhase_ = 0;
};

} // namespace kit
