/*
 * Checks how a transform built up from translate, rotate and scale calls maps points, sizes and
 * paths. Tests start from a default-constructed transform, which leaves points as they are, and
 * change it in place. The order of the calls matters throughout, because a newly added operation
 * reaches the point before the ones added earlier. Results that went through sines, cosines or an
 * inversion are compared with a tolerance, while quarter turns and a refused inversion have to
 * match exactly.
 */
#include "kit/graphics/AffineTransform.h"

#include "kit/graphics/BezierPath.h"

#include <QTransform>
#include <gtest/gtest.h>

using kit::AffineTransform;
using kit::Point;

namespace {

void expectNear(Point got, Point want)
{
    EXPECT_NEAR(got.x, want.x, 1e-4) << "x of (" << got.x << ", " << got.y << ")";
    EXPECT_NEAR(got.y, want.y, 1e-4) << "y of (" << got.x << ", " << got.y << ")";
}

TEST(AffineTransformTest, RotationIsCounterClockwiseInYUpSpace)
{
    struct Case {
        float degrees;
        Point in, out;
    } cases[] = {
        {90, {1, 0}, {0, 1}},
        {180, {1, 0}, {-1, 0}},
        {-90, {1, 0}, {0, -1}},
        {45, {1, 0}, {0.70710678f, 0.70710678f}},
        {360, {2, 3}, {2, 3}},
    };
    for (const Case& c : cases) {
        AffineTransform t;
        t.rotateByDegrees(c.degrees);
        SCOPED_TRACE(c.degrees);
        expectNear(t.transformPoint(c.in), c.out);
    }
    // Quarter turns are exact, either way round and past a whole turn.
    const struct {
        float degrees;
        Point out;
    } quarters[] = {{90, {0, 1}},    {180, {-1, 0}}, {270, {0, -1}}, {-90, {0, -1}},
                    {-180, {-1, 0}}, {-270, {0, 1}}, {450, {0, 1}}};
    for (const auto& q : quarters) {
        AffineTransform t;
        t.rotateByDegrees(q.degrees);
        EXPECT_EQ(t.transformPoint({1, 0}), q.out) << q.degrees;
    }
    // Near a quarter turn but not on it: turned, not snapped.
    AffineTransform near;
    // The x left over is cos 89.9°, about 0.00175, so it clears the 0.001 limit; a turn snapped to
    // 90 degrees would give 0.
    near.rotateByDegrees(89.9f);
    EXPECT_GT(near.transformPoint({1, 0}).x, 1e-3f);
    AffineTransform radians;
    radians.rotateByRadians(float(M_PI / 2));
    expectNear(radians.transformPoint({1, 0}), {0, 1});
}

TEST(AffineTransformTest, NewOperationsActOnThePointFirst)
{
    AffineTransform t;
    t.translate(10, 0);
    t.rotateByDegrees(90);
    // Rotate (1,0) to (0,1) first, then translate.
    expectNear(t.transformPoint({1, 0}), {10, 1});

    // (0,0) moves to (1,1) and is then scaled to (2,3); the other order would leave it at (1,1).
    AffineTransform s;
    s.scaleXY(2, 3);
    s.translate(1, 1);
    // Translate first, then scale.
    expectNear(s.transformPoint({0, 0}), {2, 3});
}

TEST(AffineTransformTest, AppendAndPrependOrder)
{
    AffineTransform move;
    move.translate(5, 0);
    AffineTransform scale;
    scale.scaleBy(2);

    // (1,1) moves to (6,1), and doubling that gives (12,2).
    AffineTransform a = move;
    a.append(scale); // move, then scale
    expectNear(a.transformPoint({1, 1}), {12, 2});

    // Here (1,1) is doubled to (2,2) first, so the move of 5 stays unscaled and gives (7,2).
    AffineTransform p = move;
    p.prepend(scale); // scale, then move
    expectNear(p.transformPoint({1, 1}), {7, 2});
}

TEST(AffineTransformTest, InvertUndoesAndRefusesSingular)
{
    AffineTransform t;
    t.translate(3, -7);
    t.rotateByDegrees(30);
    t.scaleXY(2, 0.5f);
    AffineTransform inv = t;
    ASSERT_TRUE(inv.invert());
    expectNear(inv.transformPoint(t.transformPoint({4, 9})), {4, 9});

    AffineTransform singular;
    // A zero x scale flattens the plane onto a line, so no inverse exists. The copy taken before
    // the call shows that a refused invert() leaves the transform unchanged.
    singular.scaleXY(0, 1);
    const AffineTransform before = singular;
    EXPECT_FALSE(singular.invert());
    EXPECT_EQ(singular, before);
}

TEST(AffineTransformTest, SizesIgnoreTranslationAndQtAgrees)
{
    AffineTransform t;
    t.translate(100, 100);
    t.scaleXY(2, -1);
    // Width and height are scaled as a vector: 3 * 2 = 6 and 4 * -1 = -4. The sign survives, so a
    // flipped size comes out negative.
    const kit::Size s = t.transformSize({3, 4});
    EXPECT_FLOAT_EQ(s.width, 6);
    EXPECT_FLOAT_EQ(s.height, -4);

    t.rotateByDegrees(30);
    const QPointF q = t.toQTransform().map(QPointF(2, 5));
    expectNear(t.transformPoint({2, 5}), Point::fromQPointF(q));
    EXPECT_EQ(AffineTransform::fromQTransform(t.toQTransform()), t);
}

TEST(AffineTransformTest, TransformsPaths)
{
    kit::BezierPath p = kit::BezierPath::bezierPathWithRect({0, 0, 10, 10});
    AffineTransform t;
    t.translate(5, 5);
    const kit::BezierPath moved = t.transformBezierPath(p);
    EXPECT_EQ(moved.bounds(), kit::Rect(5, 5, 10, 10));
    EXPECT_EQ(p.bounds(), kit::Rect(0, 0, 10, 10)) << "the original stays";
}

} // namespace
