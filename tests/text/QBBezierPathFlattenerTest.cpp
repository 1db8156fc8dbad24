/*
 * Checks the class that turns a Bezier path into straight segments, so that text can be set along
 * it by distance. Each segment keeps its length and the distance at which it starts, and lookups
 * go from a distance to a segment index, then to a point or an angle on that segment. Flatteners
 * also form a linked list of lines ordered by y, in which the head is held by the caller and owns
 * the lines behind it. The last tests draw underlines into an image and read pixels back.
 */
#include "text/QBBezierPathFlattener.h"

#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/GraphicsContext.h"

#include <QImage>
#include <cmath>
#include <limits>
#include <vector>
#include <gtest/gtest.h>

namespace {

kit::BezierPath squarePath(float side)
{
    // Move, four lines (the last ending on the first point), close.
    kit::BezierPath p;
    p.moveToPoint({0, 0});
    p.lineToPoint({side, 0});
    p.lineToPoint({side, side});
    p.lineToPoint({0, side});
    p.lineToPoint({0, 0});
    // The path is already back at its first point, so closing adds a piece without length. It must
    // not count as a fifth segment.
    p.closePath();
    return p;
}

kit::BezierPath linePath(kit::Point a, kit::Point b)
{
    kit::BezierPath p;
    p.moveToPoint(a);
    p.lineToPoint(b);
    return p;
}

// Takes the path by value because init sets the flatness on the path it is given. The caller's
// path stays as it was.
std::unique_ptr<QBBezierPathFlattener> flattener(kit::BezierPath p, float offset = 12)
{
    return QBBezierPathFlattener::init(p, offset);
}

} // namespace

TEST(QBBezierPathFlattener, SquareHasFourSegmentsAndIsClosed)
{
    auto f = flattener(squarePath(10));
    EXPECT_EQ(f->count(), 4);
    EXPECT_FLOAT_EQ(f->length(), 40);
    EXPECT_TRUE(f->pathIsClosed());
    EXPECT_FLOAT_EQ(f->yOffset(), 12);
    EXPECT_FLOAT_EQ(f->yLocation(), 0);
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(f->lineSegment(i), nullptr);
        // The distance of a segment is the sum of the lengths before it: 0, 10, 20 and 30.
        EXPECT_FLOAT_EQ(f->lineSegment(i)->distance, 10.0f * i);
        EXPECT_FLOAT_EQ(f->lengthOfLineSegment(i), 10);
    }
    EXPECT_EQ(f->lineSegment(-1), nullptr);
    EXPECT_EQ(f->lineSegment(4), nullptr);
}

TEST(QBBezierPathFlattener, SegmentAnglesFollowTheFourDirections)
{
    auto f = flattener(squarePath(10));
    // Heading along +x is reported as 360, not 0, and a turn towards +y raises the angle from
    // there to 90.
    const float expected[] = {360, 90, 180, 270};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(f->angleDegreesOfLineSegment(i), expected[i]) << "segment " << i;
    // The cached answer stays the same.
    EXPECT_FLOAT_EQ(f->lineSegment(1)->angle, 90);
    EXPECT_FLOAT_EQ(f->angleDegreesOfLineSegment(1), 90);
}

TEST(QBBezierPathFlattener, SegmentAtDistanceWrapsAroundTheLine)
{
    auto f = flattener(squarePath(10));
    struct Case {
        float d;
        int segment;
    };
    // A distance that falls on a vertex belongs to the segment starting there, so 10 gives segment
    // 1 while 9.99 still gives 0. 4.0e10 is exactly representable as a float and is a whole
    // multiple of 40, so it wraps to distance 0.
    const Case cases[] = {
        {0, 0}, {5, 0}, {9.99f, 0}, {10, 1}, {15, 1}, {25, 2}, {39.9f, 3},
        {40, 0},   // the length wraps to distance 0
        {60, 2},   // 1.5 times the length: distance 20
        {85, 0},   // two turns and 5
        {-5, 0},   // negative distances count as 0
        {4.0e10f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f->lineSegmentAtDistance(c.d), c.segment) << "d = " << c.d;
}

// A glyph along a line asks from the segment the glyph before it found: any
// hint, right or wrong, must give the segment the search without one gives.
TEST(QBBezierPathFlattener, SegmentFoundFromAHintIsTheOneFoundWithout)
{
    // Segments of very different lengths, some near a float's step at the
    // running total, so that the running sums are rounded on the way.
    kit::BezierPath uneven;
    uneven.moveToPoint({0, 0});
    float x = 0;
    for (int i = 0; i < 40; ++i) {
        // The steps are 1000, 0.001 and 0.37. Near the end the total is about 14000, where
        // neighbouring floats lie about 0.00098 apart, so the step of 0.001 is rounded to a whole
        // number of such gaps.
        x += (i % 3 == 0) ? 1000.0f : (i % 3 == 1) ? 1.0e-3f : 0.37f;
        uneven.lineToPoint({x, 0});
    }
    kit::BezierPath box = kit::BezierPath::bezierPathWithRect(kit::Rect(0, 0, 340, 340));
    struct Line {
        const char* name;
        std::unique_ptr<QBBezierPathFlattener> f;
    };
    Line lines[] = {
        {"square", flattener(squarePath(10))},
        {"circle of a disc", QBBezierPathFlattener::initWithOvalPath(box, false, 12)},
        {"open line of uneven segments", flattener(uneven)},
        {"one segment", flattener(linePath({0, 0}, {50, 0}))},
    };
    for (const Line& line : lines) {
        const QBBezierPathFlattener& f = *line.f;
        const int n = f.count();
        ASSERT_GT(n, 0) << line.name;
        // The ends of the line, values outside it, NaN and infinity. For these the test asks only
        // that a hint changes nothing, not which segment is found.
        std::vector<float> distances = {0.0f, -3.0f, f.length(), 1.5f * f.length(), 4.0e10f, std::nanf(""),
                                        std::numeric_limits<float>::infinity()};
        for (int k = 0; k < n; ++k) {
            const QBLineSegment& s = *f.lineSegment(k);
            // Summed in float, this may differ by rounding from the stored start of the next
            // segment. That is why the points on both sides of each border are tried as well.
            const float end = s.distance + s.length;
            distances.push_back(s.distance);
            distances.push_back(std::nextafter(s.distance, 0.0f));
            distances.push_back(s.distance + s.length / 2);
            distances.push_back(std::nextafter(end, 0.0f));
            distances.push_back(end);
        }
        for (const float d : distances) {
            const int expected = f.lineSegmentAtDistance(d);
            // The hints include the right segment, its two neighbours and indices outside the list
            // such as -1, n and 1000, so a hint need not be checked before it is passed.
            for (const int hint : {-1, 0, 1, expected - 1, expected, expected + 1, n - 1, n, 1000})
                ASSERT_EQ(f.lineSegmentAtDistance(d, hint), expected)
                    << line.name << ": d = " << d << ", hint " << hint;
        }
    }
}

TEST(QBBezierPathFlattener, PointsAtDistancesWrapUnlessDropIsIgnored)
{
    auto f = flattener(squarePath(10));
    // The segment index comes from the caller, and the distance is counted from the start of the
    // whole line. At 45 the wrap leaves 5, which lies on segment 0.
    EXPECT_EQ(f->pointAtDistance(5, 0), kit::Point(5, 0));
    EXPECT_EQ(f->pointAtDistance(45, 0), kit::Point(5, 0));
    EXPECT_EQ(f->pointAtDistance(15, 1), kit::Point(10, 5));
    // Without the wrap the segment's line is extended.
    EXPECT_EQ(f->pointAtDistanceIgnoreDrop(45, 0), kit::Point(45, 0));
    EXPECT_EQ(f->pointAtDistanceIgnoreDrop(-5, 0), kit::Point(-5, 0));
}

TEST(QBBezierPathFlattener, OffsetPointsLieOnBothSidesOfALine)
{
    struct Case {
        kit::Point a, b;
        float h;
        kit::Point expected;
    };
    // A positive offset goes to the direction turned by 90 degrees from +x towards +y: (dx, dy)
    // becomes (-dy, dx). Heading along +y, (0, 1) turns into (-1, 0), so 5 moves the middle of the
    // line from x = 0 to x = -5.
    const Case cases[] = {
        {{0, 0}, {100, 0}, 5, {50, 5}},      // toward +x: straight down in the view
        {{0, 0}, {100, 0}, -5, {50, -5}},
        {{0, 0}, {0, 100}, 5, {-5, 50}},     // toward +y
        {{0, 0}, {0, 100}, -5, {5, 50}},
        {{100, 0}, {0, 0}, 5, {50, -5}},     // toward -x
        {{0, 100}, {0, 0}, 5, {5, 50}},      // toward -y
    };
    for (const Case& c : cases) {
        auto f = flattener(linePath(c.a, c.b));
        ASSERT_EQ(f->count(), 1);
        const kit::Point p = f->pointAtDistance(50, 0, c.h);
        EXPECT_NEAR(p.x, c.expected.x, 1e-4) << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y;
        EXPECT_NEAR(p.y, c.expected.y, 1e-4);
    }
}

TEST(QBBezierPathFlattener, DirectionIsSmoothedAtVertices)
{
    // Two segments at 10 and 30 degrees: the vertex between them takes the mean.
    const double r = 3.14159265358979 / 180;
    kit::BezierPath p;
    const kit::Point a(0, 0);
    // Both segments are 100 long, so the vertex lies at distance 100 and the middle of the second
    // segment at 150.
    const kit::Point b(float(100 * std::cos(10 * r)), float(100 * std::sin(10 * r)));
    const kit::Point c(b.x + float(100 * std::cos(30 * r)), b.y + float(100 * std::sin(30 * r)));
    p.moveToPoint(a);
    p.lineToPoint(b);
    p.lineToPoint(c);
    auto f = flattener(p);
    ASSERT_EQ(f->count(), 2);
    EXPECT_NEAR(f->angleDegreesOfLineSegment(0), 10, 1e-3);
    EXPECT_NEAR(f->angleDegreesOfLineSegment(1), 30, 1e-3);
    // Given a point, the angle is smoothed only near a vertex: at b it is (10 + 30) / 2 = 20,
    // while at the middle of the segment it stays 30.
    EXPECT_NEAR(f->angleDegreesOfLineSegment(1, b), 20, 1e-3);
    EXPECT_NEAR(f->angleDegreesOfLineSegment(1, f->pointAtDistance(150, 1)), 30, 1e-3);
    // Across 0/360 at the start of a closed square: between 270 and 360.
    auto square = flattener(squarePath(10));
    // On a closed line the segment before the first is the last one, at 270. The mean with 360 is
    // 315. Had +x been taken as 0, the mean would be 135, pointing the opposite way.
    EXPECT_NEAR(square->angleDegreesOfLineSegment(0, kit::Point(0, 0)), 315, 1e-3);
    EXPECT_NEAR(square->angleDegreesOfLineSegment(0, kit::Point(5, 0)), 360, 1e-3);
}

TEST(QBBezierPathFlattener, PointsEqualAndZeroLengthPathsGiveNoSegments)
{
    kit::BezierPath single;
    single.moveToPoint({5, 5});
    kit::BezierPath zero = linePath({5, 5}, {5, 5});
    kit::BezierPath empty;
    // A lone point, a line without length and a path without elements must all act alike: no
    // segments, yet every query still answers without one.
    for (kit::BezierPath* p : {&single, &zero, &empty}) {
        auto f = flattener(*p);
        EXPECT_EQ(f->count(), 0);
        EXPECT_FLOAT_EQ(f->length(), 0);
        EXPECT_FALSE(f->pathIsClosed());
        EXPECT_EQ(f->lineSegmentAtDistance(17), 0);
        EXPECT_EQ(f->pointAtDistance(3, 0), kit::Point());
        // Without segments the point is the origin and the angle is 360, so an offset of 4 goes to
        // +y. The index 2 does not exist and does no harm.
        EXPECT_EQ(f->pointAtDistance(3, 2, 4.0f), kit::Point(0, 4));
        EXPECT_FLOAT_EQ(f->angleDegreesOfLineSegment(0), 360);
        EXPECT_FLOAT_EQ(f->angleDegreesOfLineSegment(5, kit::Point()), 360);
        EXPECT_FLOAT_EQ(f->lengthOfLineSegment(0), 0);
        f->underlineFrom(0, 10, 1, 1);   // no context and no segments: nothing happens
        f->drawToDistance(10);
    }
}

TEST(QBBezierPathFlattener, CurvesAreFlattenedWithinTheFlatness)
{
    kit::BezierPath circle = kit::BezierPath::bezierPathWithOvalInRect(kit::Rect(0, 0, 100, 100));
    auto f = QBBezierPathFlattener::init(circle, 10);
    // init has set the flatness on the path passed in, so the caller's circle is changed by the
    // call.
    EXPECT_FLOAT_EQ(circle.flatness(), QBBezierPathFlattener::kFlatness);
    EXPECT_GT(f->count(), 16);
    // The segments are chords of the curve, so their sum falls a little short of the circumference
    // of about 314.16.
    EXPECT_NEAR(f->length(), 3.14159265f * 100, 1.5);
    EXPECT_TRUE(f->pathIsClosed());
}

TEST(QBBezierPathFlattener, OvalTrackHas128PointsInEitherDirection)
{
    for (bool track : {false, true}) {
        kit::BezierPath box = kit::BezierPath::bezierPathWithRect(kit::Rect(0, 0, 200, 100));
        // The rectangle gives the bounds of the oval: 200 by 100 makes the semi-axes 100 and 50
        // and puts the start at (100, 0).
        auto f = QBBezierPathFlattener::initWithOvalPath(box, track, 12);
        EXPECT_EQ(f->count(), 128) << track;
        EXPECT_TRUE(f->pathIsClosed());
        // Starts at the bottom centre (the track is built in a y-up sense).
        EXPECT_NEAR(f->lineSegment(0)->start.x, 100, 1e-3);
        EXPECT_NEAR(f->lineSegment(0)->start.y, 0, 1e-3);
        // The first segment heads right without the track, left with it.
        if (track)
            EXPECT_NEAR(f->angleDegreesOfLineSegment(0), 180, 3);
        else
            EXPECT_TRUE(f->angleDegreesOfLineSegment(0) < 3 || f->angleDegreesOfLineSegment(0) > 357);
        // An ellipse of semi-axes 100 and 50 is about 484.4 round.
        EXPECT_NEAR(f->length(), 484.4f, 1.0f);
    }
}

TEST(QBBezierPathFlattener, ListLookupsByY)
{
    auto head = flattener(linePath({0, 0}, {100, 0}), 20);
    // The list owns the new line. The plain pointers returned here are only good while head lives
    // and the line stays in the list.
    QBBezierPathFlattener* second = QBBezierPathFlattener::createFrom(head.get(), 20, 20);
    QBBezierPathFlattener* third = QBBezierPathFlattener::createFrom(second, 40, 20);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(head->nextPath(), second);
    EXPECT_EQ(second->nextPath(), third);
    EXPECT_EQ(third->prevPath(), second);
    EXPECT_EQ(head->lastPath(), third);

    struct Case {
        float y;
        QBBezierPathFlattener* forY;
        QBBezierPathFlattener* before;
    };
    // pathForYLocation already takes a line when y is within 0.5 above it, so 19.6 gives the line
    // at 20. pathBeforeYLocation has no such margin there: 19.6 still gives the head, and 20.4
    // gives the second line. Above the first line both give the head, and past the last line's y
    // the second lookup gives null.
    const Case cases[] = {
        {-1, head.get(), head.get()},
        {0.4f, head.get(), head.get()},
        {0.6f, head.get(), head.get()},   // between lines: the line above
        {19.4f, head.get(), head.get()},
        {19.6f, second, head.get()},
        {20.4f, second, second},
        {39.6f, third, second},
        {40.4f, third, nullptr},
        {40.6f, nullptr, nullptr},      // more than 0.5 below the last line
    };
    for (const Case& c : cases) {
        EXPECT_EQ(head->pathForYLocation(c.y), c.forY) << "y = " << c.y;
        EXPECT_EQ(head->pathBeforeYLocation(c.y), c.before) << "y = " << c.y;
    }
    EXPECT_EQ(head->pathForLineAt(20, 20), second);
    // Both numbers must match. No line in the list was made with 20 and 21.
    EXPECT_EQ(head->pathForLineAt(20, 21), nullptr);
    EXPECT_EQ(head->description(), QStringLiteral("0.0 len(100.0) -> 20.0 len(100.0) -> 40.0 len(100.0) "));
}

TEST(QBBezierPathFlattener, ParallelLineFollowsTheWholeLine)
{
    auto head = flattener(linePath({0, 0}, {100, 0}), 20);
    QBBezierPathFlattener* next = QBBezierPathFlattener::createFrom(head.get(), 20, 20);
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(next->count(), 1);
    EXPECT_EQ(next->lineSegment(0)->start, kit::Point(0, 20));
    EXPECT_EQ(next->lineSegment(0)->end, kit::Point(100, 20));
    EXPECT_FLOAT_EQ(next->yLocation(), 20);
    EXPECT_FLOAT_EQ(next->yOffset(), 20);

    // A closed line stays closed.
    auto square = flattener(squarePath(100), 10);
    // The first side heads along +x, so a positive offset moves it to +y, into the square. The
    // copy must keep its four corners.
    QBBezierPathFlattener* inner = QBBezierPathFlattener::createFrom(square.get(), 10, 10);
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(inner->pathIsClosed());
    EXPECT_EQ(inner->count(), 4);
}

TEST(QBBezierPathFlattener, LinkingReplacesALineOfTheSameY)
{
    auto head = flattener(linePath({0, 0}, {100, 0}), 20);
    QBBezierPathFlattener* second = QBBezierPathFlattener::createFrom(head.get(), 20, 20);
    QBBezierPathFlattener* third = QBBezierPathFlattener::createFrom(second, 40, 20);

    auto replacement = flattener(linePath({0, 20}, {50, 20}), 25);
    // Has to be set before linking, because a line starts with y location 0 and is matched by its
    // y.
    replacement->setYLocation(20);
    // The node to link after has the same y, so it is itself the one replaced. From here on the
    // list is head, placed, third, and the pointer second must not be used again.
    QBBezierPathFlattener* placed = QBBezierPathFlattener::linkAfter(std::move(replacement), second);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(head->nextPath(), placed);
    EXPECT_EQ(placed->prevPath(), head.get());
    EXPECT_EQ(placed->nextPath(), third);
    EXPECT_EQ(third->prevPath(), placed);
    EXPECT_FLOAT_EQ(placed->length(), 50);

    // The head itself is never replaced; a line of its y goes behind it.
    auto sameAsHead = flattener(linePath({0, 0}, {10, 0}), 5);
    QBBezierPathFlattener* behind = QBBezierPathFlattener::linkAfter(std::move(sameAsHead), head.get());
    ASSERT_NE(behind, nullptr);
    EXPECT_EQ(head->nextPath(), behind);
    EXPECT_EQ(behind->nextPath(), placed);

    // Without a node to link after, nothing owns the line.
    EXPECT_EQ(QBBezierPathFlattener::linkAfter(flattener(linePath({0, 0}, {1, 0})), nullptr), nullptr);
    EXPECT_EQ(QBBezierPathFlattener::createFrom(nullptr, 3, 3), nullptr);
}

TEST(QBBezierPathFlattener, LongListsAreReleasedWithoutRecursion)
{
    // If each line released the next from its own destructor, the calls would nest 120000 deep and
    // could exhaust the stack.
    auto head = flattener(linePath({0, 0}, {10, 0}), 1);
    QBBezierPathFlattener* last = head.get();
    for (int i = 1; i < 120000; ++i) {
        auto node = std::make_unique<QBBezierPathFlattener>(linePath({0, float(i)}, {10, float(i)}), 1);
        // Every line needs its own y here, since one with the y of the line before would replace
        // it and the list would not grow. These whole numbers are exact in float.
        node->setYLocation(float(i));
        last = QBBezierPathFlattener::linkAfter(std::move(node), last);
    }
    EXPECT_FLOAT_EQ(head->lastPath()->yLocation(), 119999);
    // The release itself is what is tested: reaching the next line is the success.
    head.reset();
    SUCCEED();
}

TEST(QBBezierPathFlattener, UnderlineFollowsTheLineAtItsOffset)
{
    QImage image(100, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        auto context = kit::GraphicsContext::forImage(&image);
        ASSERT_TRUE(context);
        // Makes the context current, which underlineFrom needs for drawing. The surrounding block
        // ends both the scope and the context before pixels are read.
        kit::GraphicsContext::Scope scope(context.get());
        kit::Color::blackColor().set();
        auto f = flattener(linePath({0, 10}, {100, 10}));
        // y-up image context: offset +10 lies at y = 20, i.e. row 40 - 20.
        f->underlineFrom(20, 60, 10, 4);
    }
    // Image rows count down from the top, so yUp is flipped: 39 - yUp. The threshold of 100 lies
    // between black at 0 and white at 255 and lets slightly blended pixels pass as dark.
    auto dark = [&](int x, int yUp) { return qGray(image.pixel(x, 39 - yUp)) < 100; };
    EXPECT_TRUE(dark(40, 20));
    // 22 and 58 lie two pixels inside the ends at 20 and 60, clear of any blending at the edges.
    EXPECT_TRUE(dark(22, 20));
    EXPECT_TRUE(dark(58, 20));
    EXPECT_FALSE(dark(10, 20));   // before `from`
    EXPECT_FALSE(dark(70, 20));   // after `to`
    EXPECT_FALSE(dark(40, 10));   // the line itself is not drawn
}

TEST(QBBezierPathFlattener, UnderlineReachesTheEndOfAClosedLine)
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        auto context = kit::GraphicsContext::forImage(&image);
        ASSERT_TRUE(context);
        kit::GraphicsContext::Scope scope(context.get());
        kit::Color::blackColor().set();
        kit::BezierPath p = squarePath(20);
        // Moves the square to 10 to 30 in both directions, so that strokes on its sides stay
        // within the image of 40.
        p.transformUsingAffineTransform(kit::AffineTransform(1, 0, 0, 1, 10, 10));
        auto f = flattener(p);
        // The last side, from (10, 30) down to (10, 10), to the very end.
        f->underlineFrom(65, f->length(), 0, 2);
    }
    auto dark = [&](int x, int yUp) { return qGray(image.pixel(x, 39 - yUp)) < 100; };
    EXPECT_TRUE(dark(10, 20));
    EXPECT_TRUE(dark(10, 12));
    EXPECT_FALSE(dark(10, 27));   // before `from`
    EXPECT_FALSE(dark(20, 10));   // the first side is not part of it
}
