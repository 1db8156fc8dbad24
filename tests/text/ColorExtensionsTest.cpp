/*
 * Checks that the transparency of text colours can travel beside the text as a string of
 * comma-separated triples: location, length, alpha. alphaString writes the triples from the
 * foreground colour runs, and applyAlphaString reads them back into a text. The tests fix the
 * written form, then take a text through RTF, where the alpha is lost and the string brings it
 * back, and then feed a table of broken and out-of-range strings to the reader. Texts are built
 * and probed by the small helpers, which wrap and unwrap Color in the QVariant that attributes are
 * stored as.
 */
#include "text/ColorExtensions.h"

#include "kit/graphics/Color.h"
#include "kit/textsystem/RTFReader.h"
#include "kit/textsystem/RTFWriter.h"

#include <gtest/gtest.h>

using namespace kit;

namespace {

QVariant colorValue(const Color& c)
{
    return QVariant::fromValue(c);
}

Color colorAt(const AttributedString& s, qsizetype i)
{
    return s.attributeAtIndex(ForegroundColorAttributeName, i).value<Color>();
}

// Needed beside colorAt, because value<Color>() on an invalid QVariant gives a default-constructed
// Color and so cannot tell "no colour" from a colour.
bool hasColor(const AttributedString& s, qsizetype i)
{
    return s.attributeAtIndex(ForegroundColorAttributeName, i).isValid();
}

MutableAttributedString redText(int n)
{
    MutableAttributedString s(QString(n, QLatin1Char('x')));
    s.addAttribute(ForegroundColorAttributeName, colorValue(Color::calibratedRGB(1, 0, 0)), Range(0, n));
    return s;
}

} // namespace

TEST(ColorExtensionsTest, AlphaStringListsTransparentRunsInTextOrder)
{
    MutableAttributedString s(QStringLiteral("0123456789abcdefghij"));
    s.addAttribute(ForegroundColorAttributeName, colorValue(Color::calibratedRGB(1, 0, 0, 0.5f)), Range(0, 5));
    s.addAttribute(ForegroundColorAttributeName, colorValue(Color::calibratedRGB(0, 0, 0)), Range(5, 7));
    // The opaque run at 5 to 11 and the uncoloured tail from 15 on must leave no triple, so the
    // second triple starts at 12. Alphas are written with two decimals: 0.5 becomes 0.50.
    s.addAttribute(ForegroundColorAttributeName, colorValue(Color::calibratedWhite(0.5f, 0.25f)), Range(12, 3));
    EXPECT_EQ(alphaString(s), QStringLiteral("0,5,0.50,12,3,0.25"));

    EXPECT_EQ(alphaString(MutableAttributedString(QStringLiteral("plain"))), QString());
    EXPECT_EQ(alphaString(redText(4)), QString());
}

TEST(ColorExtensionsTest, AlphaSurvivesRTFThroughTheAlphaString)
{
    MutableAttributedString s(QStringLiteral("Hello World"));
    s.addAttribute(ForegroundColorAttributeName, colorValue(Color::calibratedRGB(1, 0, 0, 0.5f)), Range(0, 5));
    s.addAttribute(ForegroundColorAttributeName, colorValue(Color::calibratedRGB(0, 0, 0)), Range(5, 6));
    // Taken before the RTF is written, while the colours still have their alpha. The locations fit
    // the text read back because its characters keep their positions.
    const QString alpha = alphaString(s);
    ASSERT_EQ(alpha, QStringLiteral("0,5,0.50"));

    auto back = RTFReader::read(RTFWriter::write(s));
    ASSERT_TRUE(back.has_value());
    EXPECT_FLOAT_EQ(colorAt(*back, 0).alphaComponent(), 1.0f);   // RTF dropped it
    applyAlphaString(*back, alpha);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(colorAt(*back, i).alphaComponent(), 0.5f) << i;
        EXPECT_FLOAT_EQ(colorAt(*back, i).redComponent(), 1.0f) << i;
    }
    EXPECT_FLOAT_EQ(colorAt(*back, 5).alphaComponent(), 1.0f);
    EXPECT_EQ(alphaString(*back), alpha);
}

TEST(ColorExtensionsTest, ApplyingTriples)
{
    struct Case {
        const char* name;
        QString alpha;
        // alpha expected at each of the ten characters; -1: opaque red
        std::vector<float> expected;
    };
    // No alpha is negative, so the sign alone marks a character that must stay as redText made it.
    const float R = -1;
    // A triple that does not fit stops the reading, but what was applied before it stays: in
    // "0,1,0.5,8,3,0.5,2,1,0.5" the second range would end at 11 in a text of ten, so the valid
    // 2,1 after it is dropped too. 8,2 ends exactly at 10 and still fits. In
    // "5,9223372036854775807" the plain sum of location and length would overflow a 64-bit
    // integer, so it must count as out of range and not wrap to a small number.
    const std::vector<Case> cases = {
        {"inside one run", QStringLiteral("2,3,0.5"), {R, R, .5f, .5f, .5f, R, R, R, R, R}},
        {"two triples", QStringLiteral("0,1,0.25,9,1,0.75"), {.25f, R, R, R, R, R, R, R, R, .75f}},
        {"up to the end", QStringLiteral("8,2,0.1"), {R, R, R, R, R, R, R, R, .1f, .1f}},
        {"past the end ends the reading", QStringLiteral("0,1,0.5,8,3,0.5,2,1,0.5"),
         {.5f, R, R, R, R, R, R, R, R, R}},
        {"trailing incomplete triple", QStringLiteral("1,1,0.5,3,1"), {R, .5f, R, R, R, R, R, R, R, R}},
        {"unparsable numbers read as 0", QStringLiteral("x,2,0.5"), {.5f, .5f, R, R, R, R, R, R, R, R}},
        {"leading numbers of fields", QStringLiteral(" 4 ,1abc,0.3.9"), {R, R, R, R, .3f, R, R, R, R, R}},
        {"negative location is never applied", QStringLiteral("-2,4,0.5,0,1,0.5"), {R, R, R, R, R, R, R, R, R, R}},
        {"negative length is never applied", QStringLiteral("3,-1,0.5"), {R, R, R, R, R, R, R, R, R, R}},
        {"overflowing location", QStringLiteral("9223372036854775807,2,0.5"), {R, R, R, R, R, R, R, R, R, R}},
        {"overflowing sum", QStringLiteral("5,9223372036854775807,0.5"), {R, R, R, R, R, R, R, R, R, R}},
        {"digits beyond any integer", QStringLiteral("1,99999999999999999999999999,0.5"),
         {R, R, R, R, R, R, R, R, R, R}},
        {"empty", QString(), {R, R, R, R, R, R, R, R, R, R}},
    };
    for (const Case& c : cases) {
        MutableAttributedString s = redText(10);
        applyAlphaString(s, c.alpha);
        ASSERT_EQ(s.length(), 10) << c.name;
        for (int i = 0; i < 10; ++i) {
            const Color col = colorAt(s, i);
            // The red component shows that only the alpha was replaced and the colour itself kept.
            EXPECT_FLOAT_EQ(col.redComponent(), 1.0f) << c.name << " at " << i;
            EXPECT_FLOAT_EQ(col.alphaComponent(), c.expected[i] < 0 ? 1.0f : c.expected[i]) << c.name << " at " << i;
        }
    }
}

TEST(ColorExtensionsTest, UncolouredTextBecomesTransparentBlack)
{
    MutableAttributedString s(QStringLiteral("abcdef"));
    s.addAttribute(ForegroundColorAttributeName, colorValue(Color::calibratedWhite(1.0f)), Range(4, 2));
    // The second triple covers only the first of the two white characters, so the white run is
    // split: index 4 changes and index 5 keeps its white-space colour.
    applyAlphaString(s, QStringLiteral("1,2,0.4,4,1,0.6"));
    EXPECT_FALSE(hasColor(s, 0));
    EXPECT_EQ(colorAt(s, 1), Color::calibratedRGB(0, 0, 0, 0.4f));
    EXPECT_EQ(colorAt(s, 2), Color::calibratedRGB(0, 0, 0, 0.4f));
    EXPECT_FALSE(hasColor(s, 3));
    // A white-space colour is converted to calibrated RGB.
    EXPECT_EQ(colorAt(s, 4), Color::calibratedRGB(1, 1, 1, 0.6f));
    EXPECT_EQ(colorAt(s, 5), Color::calibratedWhite(1.0f));
}
