// The font manager's faces by traits, over the DejaVu fonts the tests rely
// on: what is read from the database, the width words, the masks that match
// nothing, and names that read back as the same face.
#include "kit/textsystem/FontManager.h"

#include <gtest/gtest.h>

namespace {

using kit::FontManager;

// Keeps only the DejaVu names, so other fonts installed on the machine can't affect the results.
QStringList dejavu(unsigned traits)
{
    QStringList out;
    for (const QString& name : FontManager::sharedFontManager().availableFontNamesWithTraits(traits))
        if (name.startsWith(QLatin1String("DejaVu")))
            out << name;
    return out;
}

TEST(FontManagerTraits, TraitsComeFromTheDatabaseAndTheWidthWords)
{
    struct Case { const char* family; const char* style; unsigned has; unsigned lacks; };
    // Traits named in neither mask are left unchecked. The last row requires none, so only its
    // lacks mask tests anything: an ordinary face must not be given a width trait.
    const Case cases[] = {
        {"DejaVu Sans", "Bold", kit::BoldFontMask, kit::ItalicFontMask | kit::FixedPitchFontMask},
        {"DejaVu Sans Mono", "Book", kit::FixedPitchFontMask, kit::BoldFontMask},
        {"DejaVu Serif", "Italic", kit::ItalicFontMask, kit::BoldFontMask | kit::CondensedFontMask},
        {"DejaVu Sans", "Condensed", kit::CondensedFontMask, kit::ExpandedFontMask},
        {"DejaVu Sans", "Book", 0, kit::CondensedFontMask | kit::ExpandedFontMask | kit::NarrowFontMask},
    };
    for (const Case& c : cases) {
        const unsigned traits = FontManager::traitsOfFace(QString::fromLatin1(c.family), QString::fromLatin1(c.style));
        // Comparing with the whole mask demands every bit in it, where a nonzero test would accept
        // just one.
        EXPECT_EQ(traits & c.has, c.has) << c.family << " " << c.style;
        EXPECT_EQ(traits & c.lacks, 0u) << c.family << " " << c.style;
    }
}

TEST(FontManagerTraits, MasksSelectFacesAndUnMasksExclude)
{
    // Each un-mask excludes faces that have the trait, so this asks for bold and upright together.
    const QStringList bold = dejavu(kit::BoldFontMask | kit::UnitalicFontMask);
    ASSERT_FALSE(bold.isEmpty());
    // Names from the list are turned back into fonts, which shows that a listed name leads to a
    // face with the traits asked for.
    for (const QString& name : bold) {
        const kit::Font font = kit::Font::fontWithName(name, 12);
        EXPECT_TRUE(font.isBold()) << name.toStdString();
        EXPECT_FALSE(font.isItalic()) << name.toStdString();
        EXPECT_TRUE(font.familyName().startsWith(QLatin1String("DejaVu"))) << name.toStdString();
    }
    // The two queries differ only in bold against unbold, so no name may appear in both.
    const QStringList plain = dejavu(kit::UnboldFontMask | kit::UnitalicFontMask);
    EXPECT_FALSE(plain.isEmpty());
    for (const QString& name : plain)
        EXPECT_FALSE(bold.contains(name));
    EXPECT_FALSE(dejavu(kit::FixedPitchFontMask).isEmpty());
}

// The combined mask matters: bold faces exist, but all requested traits must hold at once, so
// adding one that no face has empties the list. The names aren't filtered here, so this covers all
// installed fonts.
TEST(FontManagerTraits, SmallCapsAndPosterMatchNothing)
{
    EXPECT_TRUE(FontManager::sharedFontManager().availableFontNamesWithTraits(kit::SmallCapsFontMask).isEmpty());
    EXPECT_TRUE(FontManager::sharedFontManager()
                    .availableFontNamesWithTraits(kit::PosterFontMask | kit::BoldFontMask)
                    .isEmpty());
}

} // namespace
