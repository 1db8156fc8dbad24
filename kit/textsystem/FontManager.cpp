#include "kit/textsystem/FontManager.h"

#include <QFontDatabase>

namespace kit {

FontManager& FontManager::sharedFontManager()
{
    static FontManager manager;
    return manager;
}

static unsigned styleTraits(unsigned t)
{
    return t & (BoldFontMask | ItalicFontMask);
}

Font FontManager::convertFontToHaveTrait(const Font& font, unsigned trait) const
{
    if (!font.isValid())
        return font;
    unsigned t = styleTraits(font.traits());
    if (trait & UnboldFontMask)
        t &= ~unsigned(BoldFontMask);
    if (trait & UnitalicFontMask)
        t &= ~unsigned(ItalicFontMask);
    t |= styleTraits(trait);
    if (t == styleTraits(font.traits()))
        return font;
    return Font::fontWithFamily(font.familyName(), t, font.pointSize());
}

Font FontManager::convertFontToNotHaveTrait(const Font& font, unsigned trait) const
{
    if (!font.isValid())
        return font;
    unsigned t = styleTraits(font.traits()) & ~styleTraits(trait);
    if (trait & UnboldFontMask)
        t &= ~unsigned(BoldFontMask);
    if (trait & UnitalicFontMask)
        t &= ~unsigned(ItalicFontMask);
    if (t == styleTraits(font.traits()))
        return font;
    return Font::fontWithFamily(font.familyName(), t, font.pointSize());
}

Font FontManager::convertFontToSize(const Font& font, double size) const
{
    if (!font.isValid() || size == font.pointSize())
        return font;
    return font.fontWithSize(size);
}

Font FontManager::convertFontToFamily(const Font& font, const QString& family) const
{
    if (!font.isValid() || family.isEmpty() || family == font.familyName())
        return font;
    return Font::fontWithFamily(family, styleTraits(font.traits()), font.pointSize());
}

QStringList FontManager::availableFontFamilies() const
{
    return QFontDatabase::families();
}

} // namespace kit
