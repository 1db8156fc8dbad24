// Font conversions: the same font with or without a trait, at another size,
// in another family. The style commands and the font panel go through these.
#pragma once

#include "kit/textsystem/Font.h"

#include <QStringList>

namespace kit {

class FontManager {
public:
    static FontManager& sharedFontManager();

    // The font with the trait added (BoldFontMask, ItalicFontMask) or, for
    // UnboldFontMask and UnitalicFontMask, removed. Where the family has no
    // such face the font keeps the trait in its name and is drawn synthesised.
    Font convertFontToHaveTrait(const Font& font, unsigned trait) const;
    Font convertFontToNotHaveTrait(const Font& font, unsigned trait) const;
    Font convertFontToSize(const Font& font, double size) const;
    // The font in another family with the same bold and italic traits; the
    // font unchanged when the family is empty.
    Font convertFontToFamily(const Font& font, const QString& family) const;
    unsigned traitsOfFont(const Font& font) const { return font.traits(); }

    QStringList availableFontFamilies() const;

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

private:
    FontManager() = default;
    bool enabled_ = true;
};

} // namespace kit
