/*
 * Checks fonts from name lookup to measurement: a face or family name resolves to a family with
 * traits, and the resulting font reports metrics that grow with its size. Fonts that aren't
 * installed must remain usable under their own name. Equality, hashing and the font manager's
 * conversions build on the same names, so a converted font can be compared directly with one
 * looked up by name. The expected figures depend on the DejaVu fonts being installed.
 */
#include "kit/textsystem/Font.h"
#include "kit/textsystem/FontManager.h"

#include <QVariant>
#include <gtest/gtest.h>

using namespace kit;

TEST(FontTest, MetricsOfDejaVuSansAreSane)
{
    // The family name with its space is accepted, and the font then reports the face name
    // "DejaVuSans".
    const Font f = Font::fontWithName(QStringLiteral("DejaVu Sans"), 24);
    ASSERT_TRUE(f.isValid());
    EXPECT_TRUE(f.isInstalled());
    EXPECT_EQ(f.familyName(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(f.fontName(), QStringLiteral("DejaVuSans"));
    EXPECT_DOUBLE_EQ(f.pointSize(), 24.0);
    EXPECT_GT(f.ascender(), 0.0);
    // Heights are measured upwards from the baseline, so whatever lies below it, such as descender
    // and underline, is negative.
    EXPECT_LT(f.descender(), 0.0);
    EXPECT_GT(f.ascender(), f.capHeight());
    EXPECT_GT(f.capHeight(), f.xHeight());
    EXPECT_GT(f.xHeight(), 0.0);
    EXPECT_LT(f.underlinePosition(), 0.0);
    EXPECT_GT(f.underlineThickness(), 0.0);
    // Subtracting the negative descender adds its depth: at 24 points about 22.3 + 5.8, so a line
    // is at least some 28 high.
    EXPECT_GE(f.defaultLineHeightForFont(), f.ascender() - f.descender());
    // DejaVu Sans: ascent about 0.93 em, descent about 0.24 em.
    EXPECT_NEAR(f.ascender() / 24.0, 0.93, 0.05);
    EXPECT_NEAR(-f.descender() / 24.0, 0.24, 0.05);

    const Rect box = f.boundingRectForFont();
    EXPECT_LT(box.minY(), 0.0f);
    EXPECT_GT(box.maxY(), float(f.capHeight()));
    EXPECT_GT(box.width(), 0.0f);
}

TEST(FontTest, MetricsScaleWithTheSize)
{
    const Font small = Font::fontWithName(QStringLiteral("DejaVuSans"), 10);
    const Font large = Font::fontWithName(QStringLiteral("DejaVuSans"), 40);
    // 40 is four times 10, so the measures should be too. The tolerances leave room for small
    // rounding differences at either size.
    EXPECT_NEAR(large.ascender(), small.ascender() * 4, 0.5);
    EXPECT_NEAR(large.widthOfString(QStringLiteral("Label")), small.widthOfString(QStringLiteral("Label")) * 4, 1.0);
    const quint32 g = large.glyphForCharacter(U'M');
    // Glyph 0 is the font's missing-glyph slot, so any other number means the character was found.
    EXPECT_NE(g, 0u);
    EXPECT_GT(large.advancementForGlyph(g).width, 20.0f);
    const Rect gr = large.boundingRectForGlyph(g);
    // M has a flat top and stands on the baseline, so its box should run from about 0 to the cap
    // height.
    EXPECT_NEAR(gr.maxY(), large.capHeight(), 1.5);
    EXPECT_NEAR(gr.minY(), 0.0, 0.5);
}

TEST(FontTest, NamesResolveToFamiliesAndTraits)
{
    struct Case {
        const char* name;
        const char* family;
        bool bold;
        bool italic;
        bool installed;
    };
    // The part after the hyphen sets the traits and is dropped from the family, and Oblique counts
    // as italic. This works from the name alone, so "NoSuchFace-Italic" is italic though no such
    // font exists. The Helvetica row expects a machine without that font.
    const std::vector<Case> cases = {
        {"DejaVuSans-Bold", "DejaVu Sans", true, false, true},
        {"DejaVuSans-Oblique", "DejaVu Sans", false, true, true},
        {"DejaVuSans-BoldOblique", "DejaVu Sans", true, true, true},
        {"DejaVuSerif", "DejaVu Serif", false, false, true},
        {"DejaVu Sans Mono", "DejaVu Sans Mono", false, false, true},
        {"Helvetica-Bold", "Helvetica", true, false, false},
        {"NoSuchFace-Italic", "NoSuchFace", false, true, false},
    };
    for (const Case& c : cases) {
        const Font f = Font::fontWithName(QString::fromLatin1(c.name), 12);
        EXPECT_EQ(f.familyName(), QString::fromLatin1(c.family)) << c.name;
        EXPECT_EQ(f.isBold(), c.bold) << c.name;
        EXPECT_EQ(f.isItalic(), c.italic) << c.name;
        EXPECT_EQ(f.isInstalled(), c.installed) << c.name;
        // A font not installed keeps its name and still draws with a fallback.
        EXPECT_GT(f.ascender(), 0.0) << c.name;
        EXPECT_FALSE(f.toQFont().family().isEmpty()) << c.name;
    }
    // The requested name survives the fallback, so text that names a missing font doesn't lose
    // that choice.
    EXPECT_EQ(Font::fontWithName(QStringLiteral("Helvetica-Bold"), 12).fontName(), QStringLiteral("Helvetica-Bold"));
    EXPECT_TRUE(Font::fontWithName(QStringLiteral("DejaVu Sans Mono"), 12).isFixedPitch());
}

TEST(FontTest, EqualityIsNameAndSize)
{
    const Font a = Font::fontWithName(QStringLiteral("DejaVuSans-Bold"), 12);
    EXPECT_EQ(a, Font::fontWithName(QStringLiteral("DejaVuSans-Bold"), 12));
    // Family plus trait leads to the same face name, so the way a font was obtained plays no part
    // in equality.
    EXPECT_EQ(a, Font::fontWithFamily(QStringLiteral("DejaVu Sans"), BoldFontMask, 12));
    EXPECT_NE(a, Font::fontWithName(QStringLiteral("DejaVuSans-Bold"), 12.5));
    EXPECT_NE(a, Font::fontWithName(QStringLiteral("DejaVuSans"), 12));
    // Equal fonts must hash alike, or lookups in hashed containers would miss them.
    EXPECT_EQ(qHash(a), qHash(Font::fontWithName(QStringLiteral("DejaVuSans-Bold"), 12)));
    // In attribute values the same comparison holds.
    EXPECT_EQ(QVariant::fromValue(a), QVariant::fromValue(Font::fontWithName(QStringLiteral("DejaVuSans-Bold"), 12)));
    EXPECT_NE(QVariant::fromValue(a), QVariant::fromValue(a.fontWithSize(13)));
}

TEST(FontTest, UnusableSizesGiveTheDefaultSize)
{
    // NaN needs its own case because every ordered comparison with it is false, so a plain "not
    // above zero" test would let it through.
    for (double s : {0.0, -4.0, std::nan("")})
        EXPECT_DOUBLE_EQ(Font::fontWithName(QStringLiteral("DejaVuSans"), s).pointSize(), 12.0) << s;
    EXPECT_DOUBLE_EQ(Font::userFontOfSize(0).pointSize(), 12.0);
    EXPECT_FALSE(Font().isValid());
    // A default-made font has no face behind it, yet its metrics can still be asked for and give
    // 0.
    EXPECT_EQ(Font().ascender(), 0.0);
}

TEST(FontTest, FontManagerConvertsTraitsSizesAndFamilies)
{
    FontManager& fm = FontManager::sharedFontManager();
    const Font plain = Font::fontWithName(QStringLiteral("DejaVuSans"), 14);
    const Font bold = fm.convertFontToHaveTrait(plain, BoldFontMask);
    EXPECT_TRUE(bold.isBold());
    EXPECT_EQ(bold.familyName(), QStringLiteral("DejaVu Sans"));
    EXPECT_DOUBLE_EQ(bold.pointSize(), 14.0);
    // Taking bold away leads back to a font equal to the starting one, size included. Adding the
    // unbold trait is a second way to the same result.
    EXPECT_EQ(fm.convertFontToNotHaveTrait(bold, BoldFontMask), plain);
    EXPECT_EQ(fm.convertFontToHaveTrait(bold, UnboldFontMask), plain);
    // Adding italic keeps the bold already there, since a conversion changes just the trait it is
    // given.
    const Font boldItalic = fm.convertFontToHaveTrait(bold, ItalicFontMask);
    EXPECT_TRUE(boldItalic.isBold());
    EXPECT_TRUE(boldItalic.isItalic());
    EXPECT_DOUBLE_EQ(fm.convertFontToSize(bold, 30).pointSize(), 30.0);
    EXPECT_EQ(fm.convertFontToSize(bold, 30).fontName(), bold.fontName());
    // Changing the family carries both traits over, although the slanted face is called Oblique in
    // the sans family and Italic in the serif one.
    const Font serif = fm.convertFontToFamily(boldItalic, QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(serif.familyName(), QStringLiteral("DejaVu Serif"));
    EXPECT_TRUE(serif.isBold());
    EXPECT_TRUE(serif.isItalic());
}
