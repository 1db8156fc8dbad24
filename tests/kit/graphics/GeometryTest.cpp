/*
 * Pins down the edge rules of Rect, Point and Range: which borders count as inside, what empty or
 * negative sizes do, and how results are clamped or normalised. Most tests run a table of inputs
 * and expected results through one loop, then add single checks for special cases. Everything is a
 * plain value computation, so no test depends on another or on a drawing context.
 */
#include "kit/graphics/Geometry.h"

#include <QRectF>
#include <gtest/gtest.h>

using kit::Point;
using kit::Range;
using kit::Rect;
using kit::RectEdge;

namespace {

TEST(RectTest, ContainsPointTreatsMaxEdgesAsOutside)
{
    // The rectangle spans x 10 to 40 and y 20 to 60; min edges belong to it and max edges do not,
    // so adjoining rectangles never share a point.
    const Rect r(10, 20, 30, 40);
    struct Case {
        Point p;
        bool inside;
    } cases[] = {
        {{10, 20}, true},        // min corner
        {{39.99f, 59.99f}, true},
        {{40, 30}, false},       // on maxX
        {{20, 60}, false},       // on maxY
        {{9.99f, 30}, false},
        {{20, 19.99f}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.containsPoint(c.p), c.inside) << c.p.x << "," << c.p.y;
    EXPECT_FALSE(Rect(5, 5, 0, 10).containsPoint({5, 6})) << "an empty rectangle holds no point";
}

TEST(RectTest, MouseInRectDependsOnFlippedness)
{
    // Flipping swaps which horizontal edge is inside: y 0 counts and y 10 does not when flipped,
    // and the reverse when unflipped. In the unflipped rows the x edges still follow the
    // min-inside, max-outside rule.
    const Rect r(0, 0, 10, 10);
    struct Case {
        Point p;
        bool flipped;
        bool inside;
    } cases[] = {
        {{5, 0}, true, true},   {{5, 10}, true, false},
        {{5, 0}, false, false}, {{5, 10}, false, true},
        {{10, 5}, false, false}, {{0, 5}, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.mouseInRect(c.p, c.flipped), c.inside) << c.p.x << "," << c.p.y << " flipped " << c.flipped;
}

TEST(RectTest, EmptinessIntersectionAndUnion)
{
    // An empty braces entry is the zero rectangle. Touching edges share no area, so they do not
    // intersect, yet their union still spans both: 0 to 15 by 0 to 10. Two empty inputs give the
    // zero rectangle, not a box around their origins.
    struct Case {
        const char* name;
        Rect a, b;
        bool intersects;
        Rect intersection;
        Rect unionRect;
    } cases[] = {
        {"overlap", {0, 0, 10, 10}, {5, 5, 10, 10}, true, {5, 5, 5, 5}, {0, 0, 15, 15}},
        {"touching edges", {0, 0, 10, 10}, {10, 0, 5, 5}, false, {}, {0, 0, 15, 10}},
        {"disjoint", {0, 0, 1, 1}, {5, 5, 1, 1}, false, {}, {0, 0, 6, 6}},
        {"empty inside other", {0, 0, 10, 10}, {2, 2, 0, 5}, false, {}, {0, 0, 10, 10}},
        {"both empty", {0, 0, 0, 0}, {3, 3, -1, 2}, false, {}, {}},
        {"contained", {0, 0, 10, 10}, {2, 3, 4, 5}, true, {2, 3, 4, 5}, {0, 0, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.intersects(c.b), c.intersects);
        // The swapped calls check that the argument order does not matter.
        EXPECT_EQ(c.b.intersects(c.a), c.intersects);
        EXPECT_EQ(c.a.intersection(c.b), c.intersection);
        EXPECT_EQ(c.a.unionWith(c.b), c.unionRect);
        EXPECT_EQ(c.b.unionWith(c.a), c.unionRect);
    }
    EXPECT_TRUE(Rect(0, 0, 0, 5).isEmpty());
    EXPECT_TRUE(Rect(0, 0, 5, -1).isEmpty());
    EXPECT_FALSE(Rect(0, 0, 0.001f, 0.001f).isEmpty());
}

TEST(RectTest, InsetOffsetIntegralContains)
{
    EXPECT_EQ(Rect(0, 0, 10, 20).insetBy(2, 3), Rect(2, 3, 6, 14));
    // A negative inset grows the rectangle on both sides: the width becomes 10 + 2 * 1 = 12.
    EXPECT_EQ(Rect(0, 0, 10, 20).insetBy(-1, -1), Rect(-1, -1, 12, 22));
    EXPECT_EQ(Rect(1, 2, 3, 4).offsetBy(-1, 10), Rect(0, 12, 3, 4));
    // Edges move outwards to whole numbers: x 0.5..1.5 becomes 0..2 and y -0.5..0.5 becomes -1..1,
    // hence a 2 by 2 result.
    EXPECT_EQ(Rect(0.5f, -0.5f, 1, 1).integral(), Rect(0, -1, 2, 2));
    EXPECT_EQ(Rect(3, 3, 0, 4).integral(), Rect()) << "empty rectangles become the zero rectangle";
    EXPECT_TRUE(Rect(0, 0, 10, 10).containsRect(Rect(0, 0, 10, 10)));
    // The inner rectangle reaches x 11, past the outer edge at 10.
    EXPECT_FALSE(Rect(0, 0, 10, 10).containsRect(Rect(1, 1, 10, 1)));
    EXPECT_FALSE(Rect(0, 0, 10, 10).containsRect(Rect(1, 1, 0, 1))) << "an empty rectangle is never contained";
    // A negative size moves the origin to the true min corner: 10 - 4 = 6 and 10 - 6 = 4.
    EXPECT_EQ(Rect(10, 10, -4, -6).standardized(), Rect(6, 4, 4, 6));
}

TEST(RectTest, DivideTakesSlicesFromEachEdgeAndClamps)
{
    // The amount is clamped to the rectangle's extent: 150 acts as 100 and -5 as 0. The piece left
    // with nothing keeps its position and its other dimension, such as {100, 0, 0, 50}, and does
    // not collapse to the zero rectangle.
    const Rect r(0, 0, 100, 50);
    struct Case {
        RectEdge edge;
        float amount;
        Rect slice, rest;
    } cases[] = {
        {RectEdge::MinX, 30, {0, 0, 30, 50}, {30, 0, 70, 50}},
        {RectEdge::MaxX, 30, {70, 0, 30, 50}, {0, 0, 70, 50}},
        {RectEdge::MinY, 10, {0, 0, 100, 10}, {0, 10, 100, 40}},
        {RectEdge::MaxY, 10, {0, 40, 100, 10}, {0, 0, 100, 40}},
        {RectEdge::MinX, 150, {0, 0, 100, 50}, {100, 0, 0, 50}},
        {RectEdge::MaxY, -5, {0, 50, 100, 0}, {0, 0, 100, 50}},
    };
    for (const Case& c : cases) {
        Rect slice, rest;
        r.divide(&slice, &rest, c.amount, c.edge);
        EXPECT_EQ(slice, c.slice) << int(c.edge) << " " << c.amount;
        EXPECT_EQ(rest, c.rest) << int(c.edge) << " " << c.amount;
    }
}

TEST(RectTest, ConvertsToAndFromQt)
{
    // These values have exact float representations, so the trip through Qt's doubles can be
    // compared exactly.
    const Rect r(1.5f, 2, 3, 4.25f);
    EXPECT_EQ(r.toQRectF(), QRectF(1.5, 2, 3, 4.25));
    EXPECT_EQ(Rect::fromQRectF(r.toQRectF()), r);
    EXPECT_EQ(Point::fromQPointF(QPointF(3, -2)), Point(3, -2));
    EXPECT_FLOAT_EQ(kit::distanceBetween({0, 0}, {3, 4}), 5);
}

TEST(RangeTest, IntersectionUnionAndMembership)
{
    // Ranges are a location and a length. {0, 10} and {5, 10} share 5..10, so the intersection is
    // {5, 5}. Touching ranges keep the meeting point with length 0, while disjoint ones give {0,
    // 0}. The union also covers any gap between the two.
    struct Case {
        Range a, b, inter, uni;
    } cases[] = {
        {{0, 10}, {5, 10}, {5, 5}, {0, 15}},
        {{0, 5}, {5, 5}, {5, 0}, {0, 10}},   // touching
        {{0, 2}, {5, 5}, {0, 0}, {0, 10}},   // disjoint
        {{3, 4}, {0, 100}, {3, 4}, {0, 100}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.intersection(c.b), c.inter);
        EXPECT_EQ(c.b.intersection(c.a), c.inter);
        EXPECT_EQ(c.a.unionRange(c.b), c.uni);
    }
    const Range r(5, 3);
    // The maximum is 5 + 3 = 8, one past the last location, so 7 is in the range and 8 is not.
    EXPECT_EQ(r.maxRange(), 8);
    EXPECT_TRUE(r.locationInRange(5));
    EXPECT_TRUE(r.locationInRange(7));
    EXPECT_FALSE(r.locationInRange(8));
    EXPECT_FALSE(r.locationInRange(4));
    EXPECT_FALSE(Range(5, 0).locationInRange(5));
    EXPECT_FALSE(r.locationInRange(Range::NotFound));
    // The cast comes before the shift because 1 << 40 would overflow an int.
    EXPECT_GT(Range::NotFound, qsizetype(1) << 40);
}

} // namespace
