/*
 * Checks the helpers that read and change fonts and paragraph styles in attributed strings:
 * finding the alignment, finding an attribute shared by the whole text, estimating the height of
 * unwrapped text, realigning, shrinking and removing an attribute. Each test builds a short text,
 * puts attributes on chosen ranges so that run borders fall at known characters, calls one helper
 * and then probes single characters. Characters just inside and just outside a range are compared,
 * since mistakes at run borders show there.
 */
#include "text/FontExtensions.h"

#include "kit/textsystem/Font.h"

#include <gtest/gtest.h>

using namespace kit;

namespace {

QVariant fontValue(const char* name, double size)
{
    return QVariant::fromValue(Font::fontWithName(QString::fromLatin1(name), size));
}

QVariant styleValue(TextAlignment a, float headIndent = 0, float minLine = 0, float maxLine = 0)
{
    ParagraphStyle p;
    p.setAlignment(a);
    p.setHeadIndent(headIndent);
    p.setMinimumLineHeight(minLine);
    p.setMaximumLineHeight(maxLine);
    return QVariant::fromValue(p);
}

// A character without a style yields a default-constructed ParagraphStyle here, so tests of
// absence ask the attribute's isValid() instead.
ParagraphStyle styleAt(const AttributedString& s, qsizetype i)
{
    return s.attributeAtIndex(ParagraphStyleAttributeName, i).value<ParagraphStyle>();
}

// The unit in which the expected heights below are counted. It is rounded to float before it is
// widened to double again.
double lineHeight(const char* name, double size)
{
    const Font f = Font::fontWithName(QString::fromLatin1(name), size);
    return float(f.ascender() - f.descender());
}

} // namespace

TEST(FontExtensionsTest, DefaultAlignmentFollowsTheLanguagesDirection)
{
    EXPECT_EQ(defaultAlignmentForLanguage(QStringLiteral("he")), RightTextAlignment);
    EXPECT_EQ(defaultAlignmentForLanguage(QStringLiteral("ar")), RightTextAlignment);
    EXPECT_EQ(defaultAlignmentForLanguage(QStringLiteral("en")), LeftTextAlignment);
    EXPECT_EQ(defaultAlignment(), LeftTextAlignment);   // the English string table
}

TEST(FontExtensionsTest, AlignmentIsThatOfTheFirstStyledRun)
{
    MutableAttributedString s(QStringLiteral("one\ntwo\nthree"));
    EXPECT_EQ(alignment(s), defaultAlignment());
    EXPECT_EQ(alignment(MutableAttributedString()), defaultAlignment());
    // Covers "two\n", which leaves "one\n" without a style. That first run is passed over, so the
    // centred run decides, not the default.
    s.addAttribute(ParagraphStyleAttributeName, styleValue(CenterTextAlignment), Range(4, 4));
    s.addAttribute(ParagraphStyleAttributeName, styleValue(RightTextAlignment), Range(8, 5));
    EXPECT_EQ(alignment(s), CenterTextAlignment);
    // Natural alignment on the first run is returned as it is and not resolved to the default
    // alignment.
    s.addAttribute(ParagraphStyleAttributeName, styleValue(NaturalTextAlignment), Range(0, 4));
    EXPECT_EQ(alignment(s), NaturalTextAlignment);
}

TEST(FontExtensionsTest, SingleAttributeOnlyWhenOneRunCoversTheText)
{
    MutableAttributedString s(QStringLiteral("abcd"));
    EXPECT_FALSE(singleAttributeOrNil(MutableAttributedString(), FontAttributeName).isValid());
    EXPECT_FALSE(singleAttributeOrNil(s, FontAttributeName).isValid());
    s.addAttribute(FontAttributeName, fontValue("DejaVuSans", 12), Range(0, 4));
    s.addAttribute(KernAttributeName, 1.0, Range(1, 1));   // other attributes split runs, not the font's
    EXPECT_EQ(singleAttributeOrNil(s, FontAttributeName), fontValue("DejaVuSans", 12));
    // The same face in another size is a different value, so the last character alone is enough to
    // end the sharing.
    s.addAttribute(FontAttributeName, fontValue("DejaVuSans", 13), Range(3, 1));
    EXPECT_FALSE(singleAttributeOrNil(s, FontAttributeName).isValid());
}

TEST(FontExtensionsTest, PerceivedHeightWithoutWrapping)
{
    const double a = lineHeight("DejaVuSans", 12);
    const double b = lineHeight("DejaVuSerif", 30);
    // If the two heights were equal, the cases below could not tell which font had been counted.
    ASSERT_GT(b, a);

    struct Case {
        const char* name;
        std::function<MutableAttributedString()> make;
        double expected;
    };
    // With a single font the height is the number of break characters times the line height, so
    // "\r\n" counts twice and a text without breaks gives 0. With several runs the expected values
    // are each break at the height of its own run plus the tallest height present: small then
    // large gives a + b, large then small gives b + b. Without any font the one break of "a\nb"
    // gives 12.
    const std::vector<Case> cases = {
        {"empty", [] { return MutableAttributedString(); }, 0},
        {"no font", [] { return MutableAttributedString(QStringLiteral("a\nb")); }, 12},
        {"one font, no breaks",
         [] { return MutableAttributedString(QStringLiteral("abc"), {{FontAttributeName, fontValue("DejaVuSans", 12)}}); },
         0},
        {"one font, two breaks",
         [] { return MutableAttributedString(QStringLiteral("a\r\nb"), {{FontAttributeName, fontValue("DejaVuSans", 12)}}); },
         2 * a},
        {"two fonts, no breaks",
         [] {
             MutableAttributedString s(QStringLiteral("abcd"), {{FontAttributeName, fontValue("DejaVuSans", 12)}});
             s.addAttribute(FontAttributeName, fontValue("DejaVuSerif", 30), Range(2, 2));
             return s;
         },
         b},
        {"small first line, large last line",
         [] {
             MutableAttributedString s(QStringLiteral("ab\ncd"), {{FontAttributeName, fontValue("DejaVuSans", 12)}});
             // The range starts after the newline at index 2, so the break belongs to the small
             // font.
             s.addAttribute(FontAttributeName, fontValue("DejaVuSerif", 30), Range(3, 2));
             return s;
         },
         a + b},
        {"large first line, small last line",
         [] {
             MutableAttributedString s(QStringLiteral("ab\ncd"), {{FontAttributeName, fontValue("DejaVuSerif", 30)}});
             s.addAttribute(FontAttributeName, fontValue("DejaVuSans", 12), Range(3, 2));
             return s;
         },
         b + b},
        {"a run without a font is skipped",
         [] {
             MutableAttributedString s(QStringLiteral("ab\ncd"));
             // The newline lies in the run without a font and adds nothing. Only the height of the
             // second run remains.
             s.addAttribute(FontAttributeName, fontValue("DejaVuSans", 12), Range(3, 2));
             return s;
         },
         a},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(perceivedHeightWithoutWrapping(c.make()), c.expected, 1e-3) << c.name;
}

TEST(FontExtensionsTest, ApplyAlignmentInARange)
{
    MutableAttributedString s(QStringLiteral("aaaa\nbbbb\ncccc"));
    s.addAttribute(ParagraphStyleAttributeName, styleValue(LeftTextAlignment, 20), Range(0, 10));
    // The text has 14 characters: 0 to 9 have indent 20 and 10 to 13 have indent 30, so a range
    // can cut a run or span both.
    s.addAttribute(ParagraphStyleAttributeName, styleValue(CenterTextAlignment, 30), Range(10, 4));

    MutableAttributedString centred = s;
    // Covers 2 to 6. The run is split at both ends, and characters 0 and 7 must keep their left
    // alignment.
    applyAlignment(centred, CenterTextAlignment, Range(2, 5));
    EXPECT_EQ(styleAt(centred, 0).alignment(), LeftTextAlignment);
    EXPECT_EQ(styleAt(centred, 2).alignment(), CenterTextAlignment);
    EXPECT_FLOAT_EQ(styleAt(centred, 2).headIndent(), 20);   // kept: not right alignment
    EXPECT_EQ(styleAt(centred, 7).alignment(), LeftTextAlignment);

    MutableAttributedString right = s;
    // A length past the end is cut to the text, so 8 to 13 are realigned across both styles. Right
    // alignment also sets the head indent to 0, which centring in a range does not.
    applyAlignment(right, RightTextAlignment, Range(8, 1000));
    EXPECT_EQ(styleAt(right, 7).alignment(), LeftTextAlignment);
    EXPECT_EQ(styleAt(right, 8).alignment(), RightTextAlignment);
    EXPECT_FLOAT_EQ(styleAt(right, 8).headIndent(), 0);
    EXPECT_EQ(styleAt(right, 13).alignment(), RightTextAlignment);
    EXPECT_FLOAT_EQ(styleAt(right, 13).headIndent(), 0);

    // A run without a style gets the default style over that run only; the
    // styled run before it keeps its own style, realigned.
    MutableAttributedString mixed(QStringLiteral("0123456789"));
    mixed.addAttribute(ParagraphStyleAttributeName, styleValue(CenterTextAlignment, 5), Range(0, 3));
    // Covers 1 to 6: two characters of the styled run, then four without a style. Character 7 lies
    // just outside and must stay without a style.
    applyAlignment(mixed, JustifiedTextAlignment, Range(1, 6));
    EXPECT_EQ(styleAt(mixed, 0).alignment(), CenterTextAlignment);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(styleAt(mixed, i).alignment(), JustifiedTextAlignment) << i;
        EXPECT_FLOAT_EQ(styleAt(mixed, i).headIndent(), 5) << i;
    }
    ParagraphStyle expected = ParagraphStyle::defaultParagraphStyle();
    expected.setAlignment(JustifiedTextAlignment);
    for (int i = 3; i < 7; ++i)
        EXPECT_EQ(styleAt(mixed, i), expected) << i;
    EXPECT_FALSE(mixed.attributeAtIndex(ParagraphStyleAttributeName, 7).isValid());

    // The same over the whole text: a style-less run after a styled one
    // leaves the styled run's indents alone.
    MutableAttributedString tail(QStringLiteral("aaaa\nbbbb"));
    tail.addAttribute(ParagraphStyleAttributeName, styleValue(LeftTextAlignment, 20, 14), Range(0, 5));
    applyAlignment(tail, RightTextAlignment);
    EXPECT_EQ(styleAt(tail, 0).alignment(), RightTextAlignment);
    EXPECT_FLOAT_EQ(styleAt(tail, 0).minimumLineHeight(), 14);
    EXPECT_EQ(styleAt(tail, 7).alignment(), RightTextAlignment);
    EXPECT_FLOAT_EQ(styleAt(tail, 7).minimumLineHeight(), ParagraphStyle::defaultParagraphStyle().minimumLineHeight());

    MutableAttributedString untouched = s;
    // The range starts beyond the 14 characters, so nothing may change. The copy is compared with
    // the text it was made from.
    applyAlignment(untouched, RightTextAlignment, Range(50, 2));
    EXPECT_EQ(AttributedString(untouched), AttributedString(s));
}

TEST(FontExtensionsTest, ApplyAlignmentToTheWholeTextResetsHeadIndents)
{
    MutableAttributedString s(QStringLiteral("aaaa\nbbbb"));
    s.addAttribute(ParagraphStyleAttributeName, styleValue(LeftTextAlignment, 20), Range(0, 5));
    s.addAttribute(ParagraphStyleAttributeName, styleValue(RightTextAlignment, 30), Range(5, 4));
    // Without a range the head indents are set to 0 for centring too, unlike the call with a
    // range, which kept the indent of 20.
    applyAlignment(s, CenterTextAlignment);
    for (int i : {0, 8}) {
        EXPECT_EQ(styleAt(s, i).alignment(), CenterTextAlignment) << i;
        EXPECT_FLOAT_EQ(styleAt(s, i).headIndent(), 0) << i;
    }
    MutableAttributedString bare(QStringLiteral("xy"));
    applyAlignment(bare, RightTextAlignment);
    EXPECT_EQ(styleAt(bare, 1).alignment(), RightTextAlignment);
    // A text without styles gets one style over its whole length and is not cut into pieces.
    EXPECT_EQ(bare.runCount(), 1);
}

TEST(FontExtensionsTest, ReduceSizeOfTextScalesFontsAndLineHeights)
{
    MutableAttributedString s(QStringLiteral("abcdef"));
    // Sizes do not go below 1: 1.5 times 0.5 is 0.75 and 1.0 times 0.5 is 0.5, and both end at 1.
    // The size of 20 becomes 10 and keeps its bold face. Characters 4 and 5 have no font and must
    // not gain one.
    s.addAttribute(FontAttributeName, fontValue("DejaVuSans", 1.5), Range(0, 1));
    s.addAttribute(FontAttributeName, fontValue("DejaVuSans", 1.0), Range(1, 1));
    s.addAttribute(FontAttributeName, fontValue("DejaVuSans-Bold", 20), Range(2, 2));
    // The style runs end at 3, inside the bold font run of 2 and 3, so fonts and styles have to be
    // walked separately.
    s.addAttribute(ParagraphStyleAttributeName, styleValue(LeftTextAlignment, 0, 10, 20), Range(0, 3));
    s.addAttribute(ParagraphStyleAttributeName, styleValue(LeftTextAlignment, 0, 0, 0), Range(3, 3));

    reduceSizeOfText(s, 0.5f);
    auto sizeAt = [&](int i) { return s.attributeAtIndex(FontAttributeName, i).value<Font>().pointSize(); };
    EXPECT_DOUBLE_EQ(sizeAt(0), 1.0);
    EXPECT_DOUBLE_EQ(sizeAt(1), 1.0);
    EXPECT_DOUBLE_EQ(sizeAt(2), 10.0);
    EXPECT_EQ(s.attributeAtIndex(FontAttributeName, 2).value<Font>().fontName(), QStringLiteral("DejaVuSans-Bold"));
    EXPECT_FALSE(s.attributeAtIndex(FontAttributeName, 5).isValid());
    EXPECT_FLOAT_EQ(styleAt(s, 0).minimumLineHeight(), 10);
    // The maximum of 20 is gone after the call and reads 0, while the minimum reads 10. The second
    // style, with both at 0, keeps a minimum of 0.
    EXPECT_FLOAT_EQ(styleAt(s, 0).maximumLineHeight(), 0);
    EXPECT_FLOAT_EQ(styleAt(s, 4).minimumLineHeight(), 0);
}

TEST(FontExtensionsTest, RemoveAttributeEverywhere)
{
    MutableAttributedString s(QStringLiteral("abcdef"));
    s.addAttribute(UnderlineStyleAttributeName, 1, Range(0, 2));
    // A gap separates the two underlined ranges, so the removal has to go on past the first one.
    // The kern at index 1 splits the first range and must survive.
    s.addAttribute(UnderlineStyleAttributeName, 1, Range(4, 2));
    s.addAttribute(KernAttributeName, 1.0, Range(1, 1));
    removeAttribute(s, UnderlineStyleAttributeName);
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(s.attributeAtIndex(UnderlineStyleAttributeName, i).isValid()) << i;
    EXPECT_TRUE(s.attributeAtIndex(KernAttributeName, 1).isValid());
}
