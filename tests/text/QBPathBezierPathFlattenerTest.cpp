#include "text/QBPathBezierPathFlattener.h"

#include "kit/foundation/Log.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

struct Line {
    kit::Point a, b;
};

Line lineOf(const kit::BezierPath& p)
{
    Line l;
    EXPECT_EQ(p.elementCount(), 2);
    kit::Point pts[3];
    p.elementAtIndex(0, pts);
    l.a = pts[0];
    p.elementAtIndex(1, pts);
    l.b = pts[0];
    return l;
}

kit::BezierPath rectPath(kit::Rect r)
{
    return kit::BezierPath::bezierPathWithRect(r);
}

// A square with a square hole, the hole running the other way.
kit::BezierPath squareWithHole()
{
    kit::BezierPath p = rectPath(kit::Rect(0, 0, 100, 100));
    kit::BezierPath hole;
    hole.moveToPoint({40, 40});
    hole.lineToPoint({40, 60});
    hole.lineToPoint({60, 60});
    hole.lineToPoint({60, 40});
    hole.closePath();
    p.appendBezierPath(hole);
    return p;
}

// Half the chord of a circle of radius r at height dy from its centre.
float halfChord(float r, float dy)
{
    return std::sqrt(std::max(0.0f, r * r - dy * dy));
}

} // namespace

TEST(QBPathBezierPathFlattener, OvalCrossingKeepsTheNarrowestRunOfTheBand)
{
    const kit::BezierPath oval = kit::BezierPath::bezierPathWithOvalInRect(kit::Rect(0, 0, 100, 100));
    const kit::Rect frame(0, 0, 100, 100);
    // Baseline 50 below the top (the centre), 10 points of room above it.
    const Line l = lineOf(QBPathBezierPathFlattener::computeLinePathCrossing(oval, 50, 10, frame));
    EXPECT_FLOAT_EQ(l.a.y, 51);   // one point per pass
    EXPECT_FLOAT_EQ(l.b.y, 51);
    // The band reaches 10 above the centre, where the circle is narrowest.
    const float half = halfChord(50, 10);
    EXPECT_NEAR(l.a.x, 50 - half, 0.3);
    EXPECT_NEAR(l.b.x, 50 + half, 0.3);
}

TEST(QBPathBezierPathFlattener, CrossingNearTheTopOfACircleIsShortAndMovesDown)
{
    const kit::BezierPath oval = kit::BezierPath::bezierPathWithOvalInRect(kit::Rect(0, 0, 100, 100));
    const kit::Rect frame(0, 0, 100, 100);
    const Line l = lineOf(QBPathBezierPathFlattener::computeLinePathCrossing(oval, 2, 10, frame));
    const float width = l.b.x - l.a.x;
    EXPECT_GT(width, 0);
    // The baseline moved down until the band fits under the top.
    EXPECT_GT(l.a.y, 2 + 1);
    // The run is no wider than the circle at the top of the final band.
    const float bandTopAboveCentre = 50 - (l.a.y - 1) + 10;
    EXPECT_LE(width, 2 * halfChord(50, bandTopAboveCentre) + 0.5f);
    EXPECT_LT(width, 60);
}

TEST(QBPathBezierPathFlattener, BandBelowTheShapeTakesTheWholeFrame)
{
    const kit::BezierPath oval = kit::BezierPath::bezierPathWithOvalInRect(kit::Rect(0, 0, 100, 100));
    const kit::Rect frame(-10, -50, 120, 150);
    const Line l = lineOf(QBPathBezierPathFlattener::computeLinePathCrossing(oval, 150, 10, frame));
    EXPECT_FLOAT_EQ(l.a.x, 0);     // relative to the frame's left edge
    EXPECT_FLOAT_EQ(l.b.x, 120);
    EXPECT_FLOAT_EQ(l.a.y, 151);
}

TEST(QBPathBezierPathFlattener, ShapeWithAHoleGivesTheFirstWidestRun)
{
    const kit::BezierPath shape = squareWithHole();
    const kit::Rect frame(0, 0, 100, 100);
    struct Case {
        float y;
        float left, right;
    };
    const Case cases[] = {
        {20, 0, 100},   // above the hole: the whole width
        {50, 0, 40},    // beside the hole: two runs of 40, the first wins
        {90, 0, 100},   // below the hole
    };
    for (const Case& c : cases) {
        const Line l = lineOf(QBPathBezierPathFlattener::computeLinePathCrossing(shape, c.y, 4, frame));
        EXPECT_NEAR(l.a.x, c.left, 1e-3) << "y = " << c.y;
        EXPECT_NEAR(l.b.x, c.right, 1e-3) << "y = " << c.y;
        EXPECT_FLOAT_EQ(l.a.y, c.y + 1);
    }
}

TEST(QBPathBezierPathFlattener, FrameAboveTheShapeAddsItsGap)
{
    const kit::BezierPath shape = rectPath(kit::Rect(0, 0, 100, 80));
    const kit::Rect frame(0, 0, 100, 100);   // 20 above the shape's top
    const Line l = lineOf(QBPathBezierPathFlattener::computeLinePathCrossing(shape, 30, 4, frame));
    EXPECT_FLOAT_EQ(l.a.y, 30 + 20 + 1);
    EXPECT_NEAR(l.b.x - l.a.x, 100, 1e-3);
}

TEST(QBPathBezierPathFlattener, ThinLineScansOneLine)
{
    // The upper half of the band is outside the triangle; a height below 0.5
    // looks at one scan line only, 2 points below the baseline.
    kit::BezierPath triangle;
    triangle.moveToPoint({0, 0});
    triangle.lineToPoint({100, 0});
    triangle.lineToPoint({50, 100});
    triangle.closePath();
    const kit::Rect frame(0, 0, 100, 100);
    const Line thin = lineOf(QBPathBezierPathFlattener::computeLinePathCrossing(triangle, 50, 0.4f, frame));
    // The scan line lies at 100 - 50 - 2 = 48 in the shape: half width 26.
    EXPECT_NEAR(thin.b.x - thin.a.x, 52, 0.05);
    const Line tall = lineOf(QBPathBezierPathFlattener::computeLinePathCrossing(triangle, 50, 20, frame));
    // A band 20 high reaches 70, where the triangle is 30 wide.
    EXPECT_NEAR(tall.b.x - tall.a.x, 30, 0.05);
}

TEST(QBPathBezierPathFlattener, ShapeWithoutARunGivesUpAndLogs)
{
    // Two squares far apart: the band between them crosses nothing, and the
    // scan gives up before it reaches the lower square.
    kit::BezierPath shape = rectPath(kit::Rect(0, 900, 100, 100));
    shape.appendBezierPath(rectPath(kit::Rect(0, 0, 100, 100)));
    QStringList lines;
    kit::LogSink previous = kit::setLogSink([&](const QString& line) { lines << line; });
    const Line l = lineOf(QBPathBezierPathFlattener::computeLinePathCrossing(shape, 400, 10, kit::Rect(0, 0, 100, 1000)));
    kit::setLogSink(previous);
    EXPECT_TRUE(lines.contains(QStringLiteral("problem computing intersection")));
    EXPECT_FLOAT_EQ(l.b.x - l.a.x, 0);
    auto f = std::make_unique<QBPathBezierPathFlattener>(
        QBPathBezierPathFlattener::computeLinePathCrossing(shape, 400, 10, kit::Rect(0, 0, 100, 1000)), 10);
    EXPECT_EQ(f->count(), 0);
    EXPECT_FLOAT_EQ(f->length(), 0);
}

TEST(QBPathBezierPathFlattener, NextLineIsANewCrossingOfTheSameShape)
{
    const kit::BezierPath oval = kit::BezierPath::bezierPathWithOvalInRect(kit::Rect(0, 0, 200, 200));
    const kit::Rect frame(0, 0, 200, 200);
    kit::BezierPath first = QBPathBezierPathFlattener::computeLinePathCrossing(oval, 40, 12, frame);
    auto head = QBPathBezierPathFlattener::init(first, 12);
    head->setIntersectingPath(oval);
    head->setFrameBounds(frame);
    QBPathBezierPathFlattener* next = QBPathBezierPathFlattener::createFrom(head.get(), 12, 12);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(head->nextPath(), next);
    ASSERT_TRUE(next->intersectingPath().has_value());
    EXPECT_EQ(next->frameBounds(), frame);
    ASSERT_EQ(next->count(), 1);
    // The first point of the head moved down 12 gives the new baseline.
    const float y = head->lineSegment(0)->start.y + 12;
    const Line expected = lineOf(QBPathBezierPathFlattener::computeLinePathCrossing(oval, y, 12, frame));
    EXPECT_EQ(next->lineSegment(0)->start, expected.a);
    EXPECT_EQ(next->lineSegment(0)->end, expected.b);
    // Lower lines of a circle's upper half are longer.
    EXPECT_GT(next->length(), head->length());

    // Without a shape there is no next line.
    auto bare = QBPathBezierPathFlattener::init(first, 12);
    QBPathBezierPathFlattener* none = QBPathBezierPathFlattener::createFrom(bare.get(), 12, 12);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->count(), 0);
}
