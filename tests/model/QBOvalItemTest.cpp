/*
 * Checks the oval item's path, hit testing, element, copy and drawing. The oval fills the item's
 * rectangle and turns or mirrors with it, so most probes sit near a corner of the box, where an
 * oval and a rectangle give different answers. A stroke width above 0 turns the filled oval into
 * an outline, and this changes both what can be hit and what is written.
 */
#include "model/QBOvalItem.h"

#include "kit/graphics/GraphicsContext.h"

#include "support/ImageCanvas.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

using kit::Color;
using kit::Point;
using kit::Rect;

const QColor kBackground(128, 128, 128);

using Canvas = qmtest::ImageCanvas;

TEST(QBOvalItem, PathIsTheInscribedOvalTurnedWithTheItem)
{
    const struct {
        const char* what;
        Rect rect;
        float rotation;
        bool mirrored;
        Rect bounds;
    } cases[] = {
        {"plain", Rect(10, 20, 60, 30), 0, false, Rect(10, 20, 60, 30)},
        {"quarter turn", Rect(50, 10, 60, 20), 90, false, Rect(30, 10, 20, 60)},
        {"mirrored", Rect(10, 20, 60, 30), 0, true, Rect(10, -10, 60, 30)},
    };
    for (const auto& c : cases) {
        QBOvalItem item(c.rect);
        if (c.mirrored)
            item.setHeight(-c.rect.size.height);
        if (c.rotation != 0)
            item.setRotation(c.rotation);
        const Rect b = item.getDrawingPath().bounds();
        EXPECT_NEAR(b.origin.x, c.bounds.origin.x, 1e-3) << c.what;
        EXPECT_NEAR(b.origin.y, c.bounds.origin.y, 1e-3) << c.what;
        EXPECT_NEAR(b.size.width, c.bounds.size.width, 1e-3) << c.what;
        EXPECT_NEAR(b.size.height, c.bounds.size.height, 1e-3) << c.what;
    }
}

TEST(QBOvalItem, HitTestsFollowTheOval)
{
    QBOvalItem filled(Rect(0, 0, 100, 50));
    EXPECT_TRUE(filled.hitTest(Point(50, 25)));
    EXPECT_TRUE(filled.hitTest(Point(2, 25)));
    // With centre (50, 25) and radii 50 and 25, this point gives (47/50)² + (22/25)² = 1.66, and
    // anything above 1 is outside.
    EXPECT_FALSE(filled.hitTest(Point(3, 3))) << "the rectangle's corner is outside the oval";

    QBOvalItem outlined(Rect(0, 0, 100, 50));
    outlined.setStrokeWidth(1);
    EXPECT_FALSE(outlined.hitTest(Point(50, 25)));
    // One unit inside the top edge and, on the next line, one unit outside the left edge: the hit
    // band is wider than the painted stroke of 1.
    EXPECT_TRUE(outlined.hitTest(Point(50, 49)));
    EXPECT_TRUE(outlined.hitTest(Point(-1, 25)));
    EXPECT_FALSE(outlined.hitTest(Point(3, 3)));
}

TEST(QBOvalItem, ElementAndCopy)
{
    QBOvalItem item(Rect(10, 20, 30, 40));
    item.setStrokeWidth(2);
    EXPECT_EQ(item.stringRepresentation(),
              "<QBOvalItem x=\"10.00\" y =\"20.00\" w=\"30.00\" h=\"40.00\" layer=\"0\" "
              "color=\"0.00, 0.00, 0.00, 1.00\" strokeWidth=\"2.00\"/>\n");
    const QBGraphicsItemPtr copy = item.copy();
    // The cast checks the copy's class separately from its attributes.
    ASSERT_TRUE(std::dynamic_pointer_cast<QBOvalItem>(copy));
    EXPECT_EQ(copy->stringRepresentation(), item.stringRepresentation());
}

TEST(QBOvalItem, DrawsAnOval)
{
    Canvas canvas;
    QBOvalItem item(Rect(10, 30, 80, 40));
    item.setColor(Color::calibratedRGB(0, 0.5f, 0, 1));
    item.drawIn(nullptr, nullptr);
    // A component of 0.5 is 127.5 of 255 and ends up as 128.
    EXPECT_EQ(canvas.at(50, 50), QColor(0, 128, 0));
    EXPECT_EQ(canvas.at(12, 50), QColor(0, 128, 0)) << "near the left end of the long axis";
    EXPECT_EQ(canvas.at(13, 33), kBackground) << "the box's corner is not painted";
    EXPECT_EQ(canvas.at(87, 67), kBackground);
}

TEST(QBOvalItem, DrawsTurned)
{
    Canvas canvas;
    QBOvalItem item(Rect(50, 10, 80, 20));
    item.setRotation(90); // the oval now stands between x 30 and 50, y 10 and 90
    item.drawIn(nullptr, nullptr);
    EXPECT_EQ(canvas.at(40, 50), QColor(0, 0, 0));
    EXPECT_EQ(canvas.at(40, 85), QColor(0, 0, 0));
    // This point lies in the oval as it was before the turn, so it would be painted if the
    // rotation were ignored.
    EXPECT_EQ(canvas.at(60, 20), kBackground);
    EXPECT_EQ(canvas.at(32, 12), kBackground);
}

TEST(QBOvalItem, ZeroSizeOvalIsHarmless)
{
    Canvas canvas;
    QBOvalItem item(Rect(50, 50, 0, 0));
    const kit::BezierPath path = item.getDrawingPath();
    const Rect b = path.bounds();
    // Guards against NaN or infinity reaching the bounds when both sides are 0.
    EXPECT_TRUE(std::isfinite(b.origin.x) && std::isfinite(b.size.width));
    item.drawIn(nullptr, nullptr);
    EXPECT_FALSE(item.hitTest(Point(50, 50)));
    EXPECT_EQ(canvas.at(50, 50), kBackground);
}

} // namespace
