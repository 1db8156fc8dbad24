/*
 * Exercises plane geometry on points, lines and segments through tables of hand-worked cases.
 * Angles are in degrees, run counterclockwise from the +x axis and lie above 0 up to and including
 * 360. Crossing points come back through an optional pointer, cut to thousandths. The coincidence
 * check also writes to the log, so its test installs a sink that collects the lines.
 */
#include "model/QBGraphicsUtil.h"

#include "kit/foundation/Log.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using kit::Point;

TEST(QBGraphicsUtil, Distances)
{
    EXPECT_FLOAT_EQ(QBGraphicsUtil::squaredDistanceFrom(Point(1, 1), Point(4, 5)), 25);
    EXPECT_FLOAT_EQ(QBGraphicsUtil::distanceFrom(Point(1, 1), Point(4, 5)), 5);

    // In the third case the point lies 10 along y from a 45 degree line, so the distance is 10 /
    // sqrt(2) = 7.0710678. Two equal line points give no direction, and the distance to that point
    // counts: 3 across and 4 up make 5.
    const struct {
        Point a, b, p;
        float expected;
    } cases[] = {
        {Point(0, 0), Point(10, 0), Point(5, 3), 3},
        {Point(0, 0), Point(10, 0), Point(20, -4), 4}, // the line, not the segment
        {Point(0, 0), Point(10, 10), Point(0, 10), 7.0710678f},
        {Point(2, 2), Point(2, 2), Point(5, 6), 5}, // a point, not a line
    };
    for (const auto& c : cases)
        EXPECT_NEAR(QBGraphicsUtil::distanceToLineFrom(c.a, c.b, c.p), c.expected, 1e-5);
}

TEST(QBGraphicsUtil, SegmentAngles)
{
    // A segment along +x answers 360, not 0, and so does a segment without length. A rise of 1e-3
    // over 1000 must stay a small positive angle, about 0.00006 degrees, while the same rise over
    // 1e7 ends up at 360.
    const struct {
        Point to;
        float degrees;
    } cases[] = {
        {Point(1, 0), 360},  {Point(0, 1), 90},    {Point(-1, 0), 180}, {Point(0, -1), 270},
        {Point(1, 1), 45},   {Point(-1, 1), 135},  {Point(-1, -1), 225}, {Point(1, -1), 315},
        {Point(0, 0), 360},  {Point(1000, 1e-3f), 1e-3f * 180 / 3.14159265f / 1000},
        {Point(1e7f, 1e-3f), 360}, // rounds to the +x axis, which answers 360
    };
    for (const auto& c : cases) {
        const float a = QBGraphicsUtil::angleDegreesOfLineSegmentFrom(Point(0, 0), c.to);
        EXPECT_NEAR(a, c.degrees, 1e-3) << c.to.x << ", " << c.to.y;
        // The tolerance above would let 0 pass for the tiny angle, so the open lower bound is
        // checked on its own.
        EXPECT_GT(a, 0);
        EXPECT_LE(a, 360);
    }
    // Only the direction counts, not where the segment starts.
    EXPECT_NEAR(QBGraphicsUtil::angleDegreesOfLineSegmentFrom(Point(10, 20), Point(7, 23)), 135, 1e-3);
}

TEST(QBGraphicsUtil, SegmentCrossings)
{
    // Lies away from the expected crossings, so a result that was never written can be recognised.
    // Parallel and collinear segments leave it alone, whereas lines that meet outside the segments
    // store their crossing and still return false.
    const Point untouched(-99, -99);
    // The widened case passes 0.0005 beyond the end of the first segment and still counts. The
    // last case tells truncation from rounding down: -1/3 becomes -0.333, not -0.334.
    const struct {
        const char* name;
        Point p1, p2, p3, p4;
        bool crosses;
        Point at;
    } cases[] = {
        {"cross", Point(0, 0), Point(10, 10), Point(0, 10), Point(10, 0), true, Point(5, 5)},
        {"end to end", Point(0, 0), Point(10, 0), Point(10, 0), Point(10, 10), true, Point(10, 0)},
        {"within widening", Point(0, 0), Point(10, 0), Point(10.0005f, -5), Point(10.0005f, 5), true, Point(10, 0)},
        {"lines cross beyond the segments", Point(0, 0), Point(1, 1), Point(0, 10), Point(10, 0), false, Point(5, 5)},
        {"parallel", Point(0, 0), Point(10, 0), Point(0, 1), Point(10, 1), false, untouched},
        {"collinear", Point(0, 0), Point(10, 0), Point(5, 0), Point(15, 0), false, untouched},
        {"thousandths", Point(0, 0), Point(1, 0), Point(1.0f / 3, -1), Point(1.0f / 3, 1), true, Point(0.333f, 0)},
        {"toward zero", Point(-1, 0), Point(0, 0), Point(-1.0f / 3, -1), Point(-1.0f / 3, 1), true, Point(-0.333f, 0)},
    };
    for (const auto& c : cases) {
        Point at = untouched;
        EXPECT_EQ(QBGraphicsUtil::intersectionOfLineFrom(c.p1, c.p2, c.p3, c.p4, &at), c.crosses) << c.name;
        EXPECT_FLOAT_EQ(at.x, c.at.x) << c.name;
        EXPECT_FLOAT_EQ(at.y, c.at.y) << c.name;
    }
    EXPECT_TRUE(QBGraphicsUtil::intersectionOfLineFrom(Point(0, 0), Point(10, 10), Point(0, 10), Point(10, 0), nullptr));
}

TEST(QBGraphicsUtil, CoincidentSegments)
{
    QStringList lines;
    const kit::LogSink previous = kit::setLogSink([&lines](const QString& line) { lines << line; });
    // Coincident needs both a common line and an overlap. The log line depends on the common line
    // alone, which is why the second case is logged but answers false.
    const struct {
        Point p1, p2, p3, p4;
        bool coincident;
        bool logged;
    } cases[] = {
        {Point(0, 0), Point(10, 10), Point(5, 5), Point(15, 15), true, true},
        {Point(0, 0), Point(10, 10), Point(11, 11), Point(15, 15), false, true}, // one line, no overlap
        {Point(0, 0), Point(10, 10), Point(0, 1), Point(10, 11), false, false},  // parallel lines
        {Point(0, 0), Point(10, 0), Point(2, 0), Point(3, 0), true, true},
        {Point(0, 0), Point(10, 10), Point(0, 10), Point(10, 0), false, false},
    };
    for (const auto& c : cases) {
        lines.clear();
        EXPECT_EQ(QBGraphicsUtil::coincidentSegmentsFrom(c.p1, c.p2, c.p3, c.p4), c.coincident);
        EXPECT_EQ(!lines.isEmpty(), c.logged);
    }
    lines.clear();
    QBGraphicsUtil::coincidentSegmentsFrom(Point(0, 0), Point(10, 10), Point(5, 5), Point(15, 15));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QStringLiteral("potentially coincident (0.0 0.0) (10.0 10.0) (5.0 5.0) (15.0 15.0)"));
    kit::setLogSink(previous);
}

TEST(QBGraphicsUtil, EndPointForLine)
{
    const struct {
        float length, angle;
        Point from, expected;
    } cases[] = {
        {10, 0, Point(1, 1), Point(11, 1)},
        {10, 90, Point(1, 1), Point(1, 11)},
        {10, 180, Point(1, 1), Point(-9, 1)},
        {10, 270, Point(0, 0), Point(0, -10)},
        {2, 45, Point(0, 0), Point(1.4142135f, 1.4142135f)},
    };
    for (const auto& c : cases) {
        const Point p = QBGraphicsUtil::endPointForLineOfLength(c.length, c.angle, c.from);
        EXPECT_NEAR(p.x, c.expected.x, 1e-4) << c.angle;
        EXPECT_NEAR(p.y, c.expected.y, 1e-4) << c.angle;
    }
    // An angle measured from a segment leads back along it.
    const Point a(3, 4), b(-5, 10);
    // From (3, 4) to (-5, 10) the step is -8 and 6, so the length is 10 and the angle about 143.13
    // degrees; cosine -0.8 and sine 0.6 lead back to b.
    const Point back = QBGraphicsUtil::endPointForLineOfLength(QBGraphicsUtil::distanceFrom(a, b),
                                                               QBGraphicsUtil::angleDegreesOfLineSegmentFrom(a, b), a);
    EXPECT_NEAR(back.x, b.x, 1e-4);
    EXPECT_NEAR(back.y, b.y, 1e-4);
}

} // namespace
