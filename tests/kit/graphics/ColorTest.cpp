/*
 * Exercises Color through its public calls: the components and colour space of the predefined
 * colours, conversion between the white and RGB spaces, equality, blending, alpha replacement and
 * exchange with QColor. The tests share no state and make no drawing context, so their order does
 * not matter. The table-driven test labels each row with SCOPED_TRACE, so a failure inside the
 * loop names the colour that caused it.
 */
#include "kit/graphics/Color.h"

#include <QColor>
#include <gtest/gtest.h>

using kit::Color;

namespace {

TEST(ColorTest, StandardColoursHaveThePlatformValues)
{
    struct White {
        const char* name;
        Color c;
        float w, a;
    } whites[] = {
        {"black", Color::blackColor(), 0, 1},         {"darkGray", Color::darkGrayColor(), 1.0f / 3, 1},
        {"gray", Color::grayColor(), 0.5f, 1},        {"lightGray", Color::lightGrayColor(), 2.0f / 3, 1},
        {"white", Color::whiteColor(), 1, 1},         {"clear", Color::clearColor(), 0, 0},
    };
    // EXPECT_FLOAT_EQ allows a few units in the last place, so 1/3 and 2/3 need not be
    // bit-identical to pass.
    for (const White& c : whites) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.c.colorSpaceName(), Color::CalibratedWhiteColorSpace);
        EXPECT_FLOAT_EQ(c.c.whiteComponent(), c.w);
        EXPECT_FLOAT_EQ(c.c.alphaComponent(), c.a);
    }
    // These rows carry no alpha because the loop expects 1 for each of them.
    struct Rgb {
        const char* name;
        Color c;
        float r, g, b;
    } rgbs[] = {
        {"red", Color::redColor(), 1, 0, 0},           {"green", Color::greenColor(), 0, 1, 0},
        {"blue", Color::blueColor(), 0, 0, 1},         {"cyan", Color::cyanColor(), 0, 1, 1},
        {"yellow", Color::yellowColor(), 1, 1, 0},     {"magenta", Color::magentaColor(), 1, 0, 1},
        {"orange", Color::orangeColor(), 1, 0.5f, 0},  {"purple", Color::purpleColor(), 0.5f, 0, 0.5f},
        {"brown", Color::brownColor(), 0.6f, 0.4f, 0.2f},
    };
    for (const Rgb& c : rgbs) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.c.colorSpaceName(), Color::CalibratedRGBColorSpace);
        EXPECT_FLOAT_EQ(c.c.redComponent(), c.r);
        EXPECT_FLOAT_EQ(c.c.greenComponent(), c.g);
        EXPECT_FLOAT_EQ(c.c.blueComponent(), c.b);
        EXPECT_FLOAT_EQ(c.c.alphaComponent(), 1);
    }
}

TEST(ColorTest, ConvertsBetweenSpaces)
{
    const auto rgb = Color::grayColor().colorUsingColorSpaceName(Color::CalibratedRGBColorSpace);
    // The result can be empty, so the assertion must stop the test before the dereferences below.
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->colorSpaceName(), Color::CalibratedRGBColorSpace);
    EXPECT_FLOAT_EQ(rgb->redComponent(), 0.5f);
    EXPECT_FLOAT_EQ(rgb->blueComponent(), 0.5f);

    const auto white = Color::calibratedRGB(1, 1, 1, 0.25f).colorUsingColorSpaceName(Color::CalibratedWhiteColorSpace);
    ASSERT_TRUE(white);
    EXPECT_NEAR(white->whiteComponent(), 1, 1e-6);
    EXPECT_FLOAT_EQ(white->alphaComponent(), 0.25f);

    // An unsupported space name gives an empty result instead of a fallback colour.
    EXPECT_FALSE(Color::redColor().colorUsingColorSpaceName("NSPatternColorSpace"));
}

TEST(ColorTest, EqualityComparesSpaceAndComponents)
{
    EXPECT_EQ(Color::calibratedRGB(0.5f, 0.25f, 1, 1), Color::calibratedRGB(0.5f, 0.25f, 1, 1));
    // Both are opaque black; they differ only because the colour space takes part in equality.
    EXPECT_NE(Color::blackColor(), Color::calibratedRGB(0, 0, 0, 1));
    EXPECT_NE(Color::redColor(), Color::redColor().colorWithAlphaComponent(0.5f));
    EXPECT_EQ(Color(), Color::blackColor());
}

TEST(ColorTest, BlendAndAlpha)
{
    // The operands are in different spaces and the result is RGB: red is 0 * 0.5 + 1 * 0.5 = 0.5.
    const Color mid = Color::blackColor().blendedColor(0.5f, Color::redColor());
    EXPECT_EQ(mid.colorSpaceName(), Color::CalibratedRGBColorSpace);
    EXPECT_FLOAT_EQ(mid.redComponent(), 0.5f);
    EXPECT_FLOAT_EQ(mid.greenComponent(), 0);
    EXPECT_EQ(Color::blueColor().blendedColor(0, Color::redColor()), Color::blueColor());
    EXPECT_FLOAT_EQ(Color::whiteColor().colorWithAlphaComponent(0.3f).alphaComponent(), 0.3f);
}

TEST(ColorTest, QtConversionClampsAndKeepsValues)
{
    // QColor stores channels as integers, so 0.5 cannot survive exactly and the checks need a
    // tolerance.
    const QColor q = Color::orangeColor().colorWithAlphaComponent(0.5f).toQColor();
    EXPECT_NEAR(q.redF(), 1, 1e-3);
    EXPECT_NEAR(q.greenF(), 0.5, 1e-3);
    EXPECT_NEAR(q.alphaF(), 0.5, 1e-3);
    // Out-of-range components are clamped on conversion: 2 becomes 255 and -1 becomes 0.
    EXPECT_EQ(Color::calibratedRGB(2, -1, 0.5f, 1).toQColor().red(), 255);
    EXPECT_EQ(Color::calibratedRGB(2, -1, 0.5f, 1).toQColor().green(), 0);
    // Exact equality works here because 255 and 0 map to 1 and 0 without rounding, and a QColor
    // built without an alpha is opaque.
    const Color back = Color::fromQColor(QColor(255, 0, 0));
    EXPECT_EQ(back, Color::redColor());
}

} // namespace
