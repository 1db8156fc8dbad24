/*
 * Builds paths from moves, lines, curves, closes, arcs and ready-made shapes, then checks the
 * stored elements, the geometry worked out from them and the drawing attributes. The helpers
 * reduce a path to something an assertion can compare: its list of element kinds, the point an
 * element ends at, or a signed area whose sign tells the direction. Arcs and flattening are
 * checked by measuring the flattened points against the true circle. Tests build their own paths;
 * the one setting changed outside a path is the thread's default line width, which is put back
 * afterwards.
 */
#include "kit/graphics/BezierPath.h"

#include "kit/graphics/AffineTransform.h"

#include <QPainterPath>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

using kit::BezierPath;
using kit::Point;
using kit::Rect;
using ET = kit::BezierPath::ElementType;

namespace {

void expectNear(Point got, Point want, float tol = 1e-3f)
{
    EXPECT_NEAR(got.x, want.x, tol) << "x of (" << got.x << ", " << got.y << ")";
    EXPECT_NEAR(got.y, want.y, tol) << "y of (" << got.x << ", " << got.y << ")";
}

std::vector<ET> types(const BezierPath& p)
{
    std::vector<ET> t;
    for (qsizetype i = 0; i < p.elementCount(); ++i)
        t.push_back(p.elementAtIndex(i));
    return t;
}

// A curve fills three slots with its end point last, while the other kinds use only the first
// slot. For a close this gives the start of its subpath.
Point pointOf(const BezierPath& p, qsizetype i)
{
    Point pts[3];
    const ET t = p.elementAtIndex(i, pts);
    return t == ET::CurveTo ? pts[2] : pts[0];
}

// Signed area of a flattened path (positive when counter-clockwise in y-up).
double signedArea(const BezierPath& path)
{
    // Flattening first leaves only straight edges, so the shoelace sum applies: each edge adds the
    // cross product of its two ends, and half the total is the area. The rectangle {1, 2, 10, 20}
    // adds -20 + 220 + 220 - 20 = 400, hence 200. An open subpath gets no closing edge, so its sum
    // is not the area of a closed shape.
    const BezierPath flat = path.bezierPathByFlatteningPath();
    double area = 0;
    Point start, cur;
    for (qsizetype i = 0; i < flat.elementCount(); ++i) {
        Point pts[3];
        switch (flat.elementAtIndex(i, pts)) {
        case ET::MoveTo: start = cur = pts[0]; break;
        case ET::LineTo:
            area += double(cur.x) * pts[0].y - double(pts[0].x) * cur.y;
            cur = pts[0];
            break;
        case ET::ClosePath:
            area += double(cur.x) * start.y - double(start.x) * cur.y;
            cur = start;
            break;
        case ET::CurveTo: ADD_FAILURE() << "curve left after flattening"; break;
        }
    }
    return area / 2;
}

TEST(BezierPathTest, ElementModel)
{
    BezierPath p;
    EXPECT_TRUE(p.isEmpty());
    EXPECT_FALSE(p.hasCurrentPoint());
    p.moveToPoint({1, 2});
    p.lineToPoint({3, 4});
    // The end point is passed first and the two control points after it, whereas elementAtIndex
    // hands them back with the end point last.
    p.curveToPoint({10, 0}, {5, 5}, {8, 1});
    p.closePath();
    ASSERT_EQ(p.elementCount(), 4);
    EXPECT_EQ(types(p), (std::vector<ET>{ET::MoveTo, ET::LineTo, ET::CurveTo, ET::ClosePath}));

    Point pts[3];
    EXPECT_EQ(p.elementAtIndex(2, pts), ET::CurveTo);
    EXPECT_EQ(pts[0], Point(5, 5)) << "first control point";
    EXPECT_EQ(pts[1], Point(8, 1)) << "second control point";
    EXPECT_EQ(pts[2], Point(10, 0)) << "end point last";
    EXPECT_EQ(p.elementAtIndex(3, pts), ET::ClosePath);
    EXPECT_EQ(pts[0], Point(1, 2)) << "a close answers its subpath's start";
    EXPECT_EQ(p.currentPoint(), Point(1, 2));

    // Drawing on after a close starts a new subpath at the old start.
    p.relativeLineToPoint({1, 1});
    // The relative line starts from (1,2), where the close left the current point, so a move to
    // (1,2) is inserted and the line ends at (2,3).
    EXPECT_EQ(types(p), (std::vector<ET>{ET::MoveTo, ET::LineTo, ET::CurveTo, ET::ClosePath, ET::MoveTo, ET::LineTo}));
    EXPECT_EQ(pointOf(p, 4), Point(1, 2));
    EXPECT_EQ(pointOf(p, 5), Point(2, 3));

    p.closePath();
    p.closePath();
    EXPECT_EQ(p.elementCount(), 7) << "a second close in a row adds nothing";

    p.removeAllPoints();
    EXPECT_TRUE(p.isEmpty());
    p.lineToPoint({7, 7});
    EXPECT_EQ(types(p), std::vector<ET>{ET::MoveTo}) << "a line without a current point becomes a move";
    // All offsets count from the current point (7,7), the control points included: the end is
    // (17,7) and the first control point (7,12).
    p.relativeCurveToPoint({10, 0}, {0, 5}, {10, 5});
    EXPECT_EQ(pointOf(p, 1), Point(17, 7));
    Point out[3];
    p.elementAtIndex(1, out);
    EXPECT_EQ(out[0], Point(7, 12));

    EXPECT_EQ(p.elementAtIndex(99, out), ET::ClosePath) << "out-of-range index is harmless";
    const Point newPts[3] = {{0, 0}, {1, 1}, {2, 2}};
    // Replaces all three points of the curve at index 1. pointOf answers the third point only for
    // a curve, so getting (2,2) also shows that the element kept its kind.
    p.setAssociatedPoints(newPts, 1);
    EXPECT_EQ(pointOf(p, 1), Point(2, 2));
}

TEST(BezierPathTest, RectAndOvalShapes)
{
    const BezierPath r = BezierPath::bezierPathWithRect({1, 2, 10, 20});
    EXPECT_EQ(types(r), (std::vector<ET>{ET::MoveTo, ET::LineTo, ET::LineTo, ET::LineTo, ET::ClosePath}));
    EXPECT_EQ(pointOf(r, 0), Point(1, 2));
    EXPECT_EQ(pointOf(r, 1), Point(11, 2));
    EXPECT_EQ(pointOf(r, 3), Point(1, 22));
    EXPECT_GT(signedArea(r), 0) << "counter-clockwise";

    const BezierPath o = BezierPath::bezierPathWithOvalInRect({0, 0, 40, 20});
    EXPECT_EQ(types(o), (std::vector<ET>{ET::MoveTo, ET::CurveTo, ET::CurveTo, ET::CurveTo, ET::CurveTo, ET::ClosePath}));
    // The oval starts at the middle of its right side and reaches the top after one quarter curve,
    // which is counter-clockwise with y pointing up.
    EXPECT_EQ(pointOf(o, 0), Point(40, 10));
    EXPECT_EQ(pointOf(o, 1), Point(20, 20));
    EXPECT_GT(signedArea(o), 0) << "counter-clockwise";
    const Rect b = o.bounds();
    EXPECT_NEAR(b.minX(), 0, 1e-4);
    EXPECT_NEAR(b.maxY(), 20, 1e-4);
    EXPECT_NEAR(b.width(), 40, 1e-4);
}

TEST(BezierPathTest, BoundsOfCurvesAreTight)
{
    BezierPath p;
    p.moveToPoint({0, 0});
    p.curveToPoint({10, 0}, {0, 10}, {10, 10});
    const Rect tight = p.bounds();
    // With both control points at height 10 the curve's height is 30t(1 - t), which peaks at t =
    // 1/2 with 7.5. Bounds taken from the control points would give 10.
    EXPECT_NEAR(tight.maxY(), 7.5f, 1e-4) << "the curve peaks at 3/4 of its control height";
    EXPECT_NEAR(tight.width(), 10, 1e-4);
    EXPECT_EQ(p.controlPointBounds(), Rect(0, 0, 10, 10));
    EXPECT_EQ(BezierPath().bounds(), Rect());
}

// One row of the arc table, with angles in degrees. The curve count and the probe point tell the
// two ways round apart: from 0 to 90 the short way takes one curve, the long way takes three and
// passes (0,-10).
struct ArcCase {
    const char* name;
    float start, end;
    bool clockwise;
    Point first, last;
    int curves;
    Point onArc; // a point the arc passes near
};

TEST(BezierPathTest, ArcsRunInTheGivenDirection)
{
    const ArcCase cases[] = {
        {"ccw quarter", 0, 90, false, {10, 0}, {0, 10}, 1, {7.0710678f, 7.0710678f}},
        {"cw three quarters", 0, 90, true, {10, 0}, {0, 10}, 3, {0, -10}},
        {"ccw wraps", 270, 0, false, {0, -10}, {10, 0}, 1, {7.0710678f, -7.0710678f}},
        {"cw down", 180, 90, true, {-10, 0}, {0, 10}, 1, {-7.0710678f, 7.0710678f}},
        {"full circle", 0, 360, false, {10, 0}, {10, 0}, 4, {-10, 0}},
        {"over a full turn", 0, 800, false, {10, 0}, {10, 0}, 4, {0, -10}},
    };
    for (const ArcCase& c : cases) {
        SCOPED_TRACE(c.name);
        BezierPath p;
        p.appendBezierPathWithArcWithCenter({0, 0}, 10, c.start, c.end, c.clockwise);
        // One move, then one curve for each quarter turn swept. From 270 to 0 counter-clockwise
        // wraps to a sweep of 90, one curve. From 0 to 800 is held to a single full turn, so it
        // gives four curves and ends back at (10,0) instead of at 80 degrees.
        ASSERT_EQ(p.elementCount(), 1 + c.curves);
        EXPECT_EQ(p.elementAtIndex(0), ET::MoveTo);
        expectNear(pointOf(p, 0), c.first);
        expectNear(p.currentPoint(), c.last);
        // Every flattened point lies on the circle, and the arc passes the probe.
        BezierPath flat = p;
        // Flattening reads the flatness from the path, so it has to be set before the call.
        flat.setFlatness(0.01f);
        flat = flat.bezierPathByFlatteningPath();
        float nearest = 1e9f;
        for (qsizetype i = 0; i < flat.elementCount(); ++i) {
            const Point q = pointOf(flat, i);
            EXPECT_NEAR(std::hypot(q.x, q.y), 10, 0.01);
            // Distances are taken to the flattened vertices, not to the chords between them. The
            // probes lie at the middle or the end of a quarter turn.
            nearest = std::min(nearest, kit::distanceBetween(q, c.onArc));
        }
        EXPECT_LT(nearest, 0.2f);
    }
}

TEST(BezierPathTest, ArcJoinsTheCurrentPointWithALine)
{
    BezierPath p;
    p.moveToPoint({-5, -5});
    // With the direction left out the arc runs counter-clockwise: 90 to 180 takes a single curve,
    // where the clockwise way would need three.
    p.appendBezierPathWithArcWithCenter({0, 0}, 10, 90, 180);
    EXPECT_EQ(types(p), (std::vector<ET>{ET::MoveTo, ET::LineTo, ET::CurveTo}));
    expectNear(pointOf(p, 1), {0, 10});

    // The rectangle fills indexes 0 to 4, so the inserted move is at 5 and the joining line at 6.
    // That line ends at the arc's start, (5 + 1, 5).
    BezierPath closed = BezierPath::bezierPathWithRect({0, 0, 1, 1});
    closed.appendBezierPathWithArcWithCenter({5, 5}, 1, 0, 90);
    EXPECT_EQ(closed.elementAtIndex(5), ET::MoveTo);
    EXPECT_EQ(pointOf(closed, 5), Point(0, 0)) << "after a close the line starts at the closed start";
    EXPECT_EQ(closed.elementAtIndex(6), ET::LineTo);
    expectNear(pointOf(closed, 6), {6, 5});

    BezierPath same;
    // Equal angles mean no sweep at all, unlike 0 to 360, which draws the whole circle.
    same.appendBezierPathWithArcWithCenter({0, 0}, 5, 30, 30);
    EXPECT_EQ(types(same), std::vector<ET>{ET::MoveTo}) << "a zero sweep only places the start point";
}

TEST(BezierPathTest, ArcFromPointRoundsACorner)
{
    BezierPath p;
    p.moveToPoint({0, 0});
    // The corner is at (10,0) and is a right angle, so the arc touches both sides at one radius
    // from it: it begins at (8,0) and ends at (10,2), around the centre (8,2).
    p.appendBezierPathWithArcFromPoint({10, 0}, {10, 10}, 2);
    ASSERT_GE(p.elementCount(), 3);
    EXPECT_EQ(p.elementAtIndex(1), ET::LineTo);
    expectNear(pointOf(p, 1), {8, 0});
    expectNear(p.currentPoint(), {10, 2});
    const Rect b = p.bounds();
    EXPECT_NEAR(b.maxX(), 10, 1e-3) << "the corner is rounded inside the tangents";

    BezierPath straight;
    straight.moveToPoint({0, 0});
    // The three points lie on one line, so there is no corner to round. The path gets a line to
    // the first point given and stops there, short of (10,0).
    straight.appendBezierPathWithArcFromPoint({5, 0}, {10, 0}, 3);
    EXPECT_EQ(types(straight), (std::vector<ET>{ET::MoveTo, ET::LineTo}));
    EXPECT_EQ(straight.currentPoint(), Point(5, 0));
}

TEST(BezierPathTest, AppendPointsAndPaths)
{
    const Point pts[] = {{0, 0}, {1, 0}, {1, 1}};
    BezierPath p;
    p.appendBezierPathWithPoints(pts, 3);
    EXPECT_EQ(types(p), (std::vector<ET>{ET::MoveTo, ET::LineTo, ET::LineTo}));
    p.appendBezierPathWithPoints(pts, 1);
    EXPECT_EQ(p.elementAtIndex(3), ET::LineTo) << "an open subpath is continued";
    p.appendBezierPath(BezierPath::bezierPathWithRect({5, 5, 1, 1}));
    EXPECT_EQ(p.elementCount(), 9);
    // Source and target are the same path, so the append must take just the nine elements present
    // at the start, even though the target grows meanwhile.
    p.appendBezierPath(p);
    EXPECT_EQ(p.elementCount(), 18);
}

TEST(BezierPathTest, FlatteningHonoursTheFlatness)
{
    const float radius = 100;
    // Returns the largest gap between a chord's middle and the true circle, and hands the element
    // count back through the pointer. The circle is centred on the origin, so a point's distance
    // from the centre is simply its hypot.
    auto maxDeviation = [&](float flatness, qsizetype* count) {
        BezierPath c = BezierPath::bezierPathWithOvalInRect({-radius, -radius, 2 * radius, 2 * radius});
        c.setFlatness(flatness);
        const BezierPath flat = c.bezierPathByFlatteningPath();
        *count = flat.elementCount();
        EXPECT_EQ(flat.flatness(), flatness) << "attributes are kept";
        double worst = 0;
        Point prev;
        for (qsizetype i = 0; i < flat.elementCount(); ++i) {
            Point pts[3];
            const ET t = flat.elementAtIndex(i, pts);
            EXPECT_NE(t, ET::CurveTo);
            if (t == ET::LineTo) {
                // The chord's middle is where a flattened circle strays most.
                const double mx = (prev.x + pts[0].x) / 2.0, my = (prev.y + pts[0].y) / 2.0;
                worst = std::max(worst, radius - std::hypot(mx, my));
            }
            prev = pts[0];
        }
        return worst;
    };
    qsizetype coarse = 0, fine = 0;
    // The limits allow ten per cent over the requested flatness. Comparing the counts as well
    // shows that the setting is used: a flattener that ignored it and was always fine would pass
    // both limits.
    EXPECT_LE(maxDeviation(0.6f, &coarse), 0.6 + 0.06);
    EXPECT_LE(maxDeviation(0.05f, &fine), 0.05 + 0.005);
    EXPECT_GT(fine, coarse);
    EXPECT_FLOAT_EQ(BezierPath().flatness(), 0.6f);
}

TEST(BezierPathTest, ReversingKeepsShapeAndTurnsDirection)
{
    const BezierPath r = BezierPath::bezierPathWithRect({0, 0, 10, 5});
    const BezierPath rev = r.bezierPathByReversingPath();
    EXPECT_EQ(types(rev), (std::vector<ET>{ET::MoveTo, ET::LineTo, ET::LineTo, ET::LineTo, ET::ClosePath}));
    EXPECT_EQ(pointOf(rev, 0), Point(0, 0));
    // The reversed rectangle keeps its start corner and walks the others backwards, so (0,5),
    // formerly the last corner, comes second.
    EXPECT_EQ(pointOf(rev, 1), Point(0, 5));
    EXPECT_NEAR(signedArea(rev), -signedArea(r), 1e-6);

    BezierPath open;
    open.moveToPoint({0, 0});
    open.lineToPoint({5, 0});
    open.curveToPoint({10, 10}, {7, 0}, {10, 3});
    // An open path reversed begins at its old end, (10,10). The curve now comes first with its
    // control points swapped, and it ends at (5,0), where it used to begin.
    const BezierPath ro = open.bezierPathByReversingPath();
    EXPECT_EQ(types(ro), (std::vector<ET>{ET::MoveTo, ET::CurveTo, ET::LineTo}));
    Point pts[3];
    ro.elementAtIndex(1, pts);
    EXPECT_EQ(pts[0], Point(10, 3));
    EXPECT_EQ(pts[1], Point(7, 0));
    EXPECT_EQ(pts[2], Point(5, 0));
    EXPECT_EQ(pointOf(ro, 2), Point(0, 0));

    const BezierPath oval = BezierPath::bezierPathWithOvalInRect({0, 0, 10, 10});
    EXPECT_NEAR(signedArea(oval.bezierPathByReversingPath()), -signedArea(oval), 1e-3);
}

TEST(BezierPathTest, ContainsPointUnderBothWindingRules)
{
    const BezierPath inner = BezierPath::bezierPathWithRect({10, 10, 10, 10});
    struct Case {
        const char* name;
        bool innerReversed;
        kit::WindingRule rule;
        bool holeInside;
    } cases[] = {
        {"same direction, non-zero", false, kit::WindingRule::NonZero, true},
        {"same direction, even-odd", false, kit::WindingRule::EvenOdd, false},
        {"opposite, non-zero", true, kit::WindingRule::NonZero, false},
        {"opposite, even-odd", true, kit::WindingRule::EvenOdd, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BezierPath p = BezierPath::bezierPathWithRect({0, 0, 30, 30});
        // Inside the inner rectangle two outlines wind around the point. In the same direction
        // they add up to 2, which non-zero fills and even-odd leaves empty. In opposite directions
        // they cancel to 0, which is empty under both rules. The points (5,15) and (25,25) lie
        // within the outer outline alone and are filled in all four cases.
        p.appendBezierPath(c.innerReversed ? inner.bezierPathByReversingPath() : inner);
        p.setWindingRule(c.rule);
        EXPECT_EQ(p.containsPoint({15, 15}), c.holeInside);
        EXPECT_TRUE(p.containsPoint({5, 15}));
        EXPECT_TRUE(p.containsPoint({25, 25}));
        EXPECT_FALSE(p.containsPoint({35, 15}));
        EXPECT_FALSE(p.containsPoint({-1, -1}));
    }

    BezierPath circle = BezierPath::bezierPathWithOvalInRect({0, 0, 100, 100});
    EXPECT_TRUE(circle.containsPoint({50, 99.5f}));
    EXPECT_FALSE(circle.containsPoint({2, 2})) << "the corner of the box is outside the circle";

    BezierPath openTriangle;
    openTriangle.moveToPoint({0, 0});
    openTriangle.lineToPoint({10, 0});
    openTriangle.lineToPoint({0, 10});
    EXPECT_TRUE(openTriangle.containsPoint({2, 2})) << "open subpaths count as closed";
}

TEST(BezierPathTest, TransformMovesEveryPoint)
{
    BezierPath p = BezierPath::bezierPathWithRect({0, 0, 10, 20});
    kit::AffineTransform t;
    t.rotateByDegrees(90);
    p.transformUsingAffineTransform(t);
    // A quarter turn takes (x, y) to (-y, x), so the far corner (10,20) lands on (-20,10) and the
    // box reaches from x = -20 to 0. The point (-5,5) tested next was (5,5) before the turn.
    EXPECT_EQ(p.bounds(), Rect(-20, 0, 20, 10));
    EXPECT_TRUE(p.containsPoint({-5, 5}));
}

TEST(BezierPathTest, AttributesAndPerThreadDefaults)
{
    BezierPath p;
    EXPECT_FLOAT_EQ(p.lineWidth(), 1);
    EXPECT_EQ(p.windingRule(), kit::WindingRule::NonZero);
    EXPECT_EQ(p.lineCapStyle(), kit::LineCapStyle::Butt);
    EXPECT_EQ(p.lineJoinStyle(), kit::LineJoinStyle::Miter);
    EXPECT_FLOAT_EQ(p.miterLimit(), 10);
    const float dash[] = {5, 2};
    p.setLineDash(dash, 2, 1);
    EXPECT_EQ(p.lineDash(), (QVector<float>{5, 2}));
    EXPECT_FLOAT_EQ(p.lineDashPhase(), 1);

    BezierPath::setDefaultLineWidth(0.5f);
    EXPECT_FLOAT_EQ(BezierPath().lineWidth(), 0.5f);
    EXPECT_FLOAT_EQ(p.lineWidth(), 1) << "existing paths keep their width";
    float other = 0;
    // The join comes before the value is read, so a plain float is enough to carry it between the
    // threads.
    std::thread([&] { other = BezierPath::defaultLineWidth(); }).join();
    EXPECT_FLOAT_EQ(other, 1) << "defaults are per thread";
    // The default outlives this test on its thread; left at 0.5 it would reach paths built by
    // tests that run later.
    BezierPath::setDefaultLineWidth(1);
}

TEST(BezierPathTest, QtPathRoundTrip)
{
    BezierPath p = BezierPath::bezierPathWithOvalInRect({0, 0, 10, 10});
    // Even-odd differs from the default rule of a new BezierPath, so a rule lost on the way back
    // from Qt would show up as non-zero.
    p.setWindingRule(kit::WindingRule::EvenOdd);
    const QPainterPath q = p.toQPainterPath();
    EXPECT_EQ(q.fillRule(), Qt::OddEvenFill);
    EXPECT_TRUE(q.contains(QPointF(5, 5)));
    const BezierPath back = BezierPath::fromQPainterPath(q);
    EXPECT_EQ(back.windingRule(), kit::WindingRule::EvenOdd);
    EXPECT_EQ(back.elementAtIndex(1), ET::CurveTo);
    EXPECT_EQ(pointOf(back, 1), pointOf(p, 1));
    EXPECT_EQ(p, BezierPath(p));
}

} // namespace
