/*
 * Checks how a colour is written to and read back from a string of four numbers. Writing gives two
 * decimals per component in calibrated RGB. Reading splits the text into four parts and clamps
 * what it finds, or returns no colour. The table tests cover each direction alone, and the round
 * trip joins them. The last two tests hold the text format fixed under a German locale and compare
 * its rounding with that of snprintf.
 */
#include "common/QBNSColorExtensions.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>
#include <cstdio>

namespace {

TEST(QBNSColorExtensions, ColorStringFormats)
{
    const struct {
        kit::Color color;
        const char* expected;
    } cases[] = {
        {kit::Color::calibratedRGB(1, 1, 1, 1), "1.00, 1.00, 1.00, 1.00"},
        {kit::Color::calibratedRGB(0.5f, 0.25f, 1, 1), "0.50, 0.25, 1.00, 1.00"},
        {kit::Color::calibratedRGB(0.123f, 0.456f, 0.789f, 0.5f), "0.12, 0.46, 0.79, 0.50"},
        // Colours of other spaces are written in calibrated RGB.
        {kit::Color::calibratedWhite(0.5f, 0.25f), "0.50, 0.50, 0.50, 0.25"},
        {kit::Color::deviceRGB(0, 1, 0, 1), "0.00, 1.00, 0.00, 1.00"},
        // Out-of-range components stay readable numbers.
        {kit::Color::calibratedRGB(-0.5f, 2.0f, 0, 1), "0.00, 1.00, 0.00, 1.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(colorString(c.color), QString::fromLatin1(c.expected));
}

TEST(QBNSColorExtensions, ColorWithString)
{
    // When valid is false the four numbers are placeholders that are never compared.
    const struct {
        const char* text;
        bool valid;
        float r, g, b, a;
    } cases[] = {
        {"0.5, 0.25, 1, 1", true, 0.5f, 0.25f, 1, 1},
        {"1.00, 1.00, 1.00, 1.00", true, 1, 1, 1, 1},
        {"0.123456, 0.5, 0.75, 0.3333", true, 0.123456f, 0.5f, 0.75f, 0.3333f},
        {"abc, 0.5, x1, 1", true, 0, 0.5f, 0, 1}, // a part that is no number reads as 0
        {"0.5abc, 1e-1, .5, 1", true, 0.5f, 0.1f, 0.5f, 1},
        {"2, -1, 0.5, 1", true, 1, 0, 0.5f, 1}, // clamped
        {"0.5,0.25,1,1", false, 0, 0, 0, 0},     // no blanks
        {"0.5, 0.25, 1", false, 0, 0, 0, 0},     // three parts
        {"0.5, 0.25, 1, 1, 1", false, 0, 0, 0, 0},
        {"0.5,  0.25, 1, 1", true, 0.5f, 0.25f, 1, 1}, // an extra blank stays in the part
        {"", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const std::optional<kit::Color> color = colorWithString(QString::fromLatin1(c.text));
        // A fatal check, because the lines below dereference the optional. The text is streamed so
        // that a failure names its row.
        ASSERT_EQ(color.has_value(), c.valid) << c.text;
        if (!c.valid)
            continue;
        EXPECT_EQ(color->space(), kit::Color::Space::CalibratedRGB) << c.text;
        EXPECT_FLOAT_EQ(color->redComponent(), c.r) << c.text;
        EXPECT_FLOAT_EQ(color->greenComponent(), c.g) << c.text;
        EXPECT_FLOAT_EQ(color->blueComponent(), c.b) << c.text;
        EXPECT_FLOAT_EQ(color->alphaComponent(), c.a) << c.text;
    }
}

TEST(QBNSColorExtensions, RoundTrip)
{
    // Each text already has two decimals, so it must come back character for character, even where
    // a float cannot hold the value exactly, as with 0.33.
    const char* const texts[] = {"0.50, 0.25, 1.00, 1.00", "0.00, 0.00, 0.00, 0.00", "0.33, 0.67, 0.01, 0.99"};
    for (const char* text : texts) {
        const auto color = colorWithString(QString::fromLatin1(text));
        ASSERT_TRUE(color) << text;
        EXPECT_EQ(colorString(*color), QString::fromLatin1(text));
    }
    // Reading accepts shorter numbers, but writing normalises them: "1" comes back as "1.00".
    EXPECT_EQ(colorString(*colorWithString(QStringLiteral("0.5, 0.25, 1, 1"))), QStringLiteral("0.50, 0.25, 1.00, 1.00"));
}

// Design files are shared between users: a decimal comma locale must change
// neither the writing nor the reading.
TEST(QBNSColorExtensions, IndependentOfLocale)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Returns null when the system has no such locale. The C library then keeps its old setting
    // and the test still covers the Qt default locale.
    const char* cLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(colorString(kit::Color::calibratedRGB(0.5f, 0.25f, 1, 1)), QStringLiteral("0.50, 0.25, 1.00, 1.00"));
    const auto color = colorWithString(QStringLiteral("0.5, 0.25, 1, 1"));
    ASSERT_TRUE(color);
    EXPECT_FLOAT_EQ(color->greenComponent(), 0.25f);
    if (cLocale)
        std::setlocale(LC_NUMERIC, "C");
    // The default locale is process-wide, so it is put back for the tests that run later.
    QLocale::setDefault(previous);
}

TEST(QBNSColorExtensions, ColorStringRoundsAsPrintfDoes)
{
    // Components on and beside the rounding steps of two decimals.
    for (int step = 0; step <= 1000; ++step) {
        // Step 125 gives exactly 0.125 and 0.875, both halfway between two decimals, so the
        // treatment of ties is compared as well.
        const float v = float(step) / 1000.0f;
        const float w = 1.0f - v;
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.2f, %.2f, %.2f, %.2f", double(v), double(w), 0.0, double(v));
        EXPECT_EQ(colorString(kit::Color::calibratedRGB(v, w, 0, v)), QString::fromLatin1(expected))
            << v;
    }
}

} // namespace
