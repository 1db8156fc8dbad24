#include "kit/textsystem/FontManager.h"

#include "kit/ui/Application.h"
#include "kit/ui/TextView.h"

#include <QFontDatabase>
#include <algorithm>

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

namespace {

constexpr double kSizeStep = 1.0;

// The sender "changeFont:" sees: converts through the manager's action.
class ModifyingSender : public FontConversionSender {
public:
    explicit ModifyingSender(const FontManager& manager) : manager_(manager) {}
    Font convertFont(const Font& font) const override { return manager_.convertFont(font); }

private:
    const FontManager& manager_;
};

} // namespace

void FontManager::modifyFont(const Sender& sender)
{
    const FontAction previous = action_;
    action_ = FontAction(sender.tag());
    ModifyingSender converter(*this);
    Application::shared().sendAction(QStringLiteral("changeFont:"), nullptr, Sender(&converter));
    action_ = previous;
}

Font FontManager::convertFont(const Font& font) const
{
    switch (action_) {
    case SizeUpFontAction:
        return convertFontToSize(font, font.pointSize() + kSizeStep);
    case SizeDownFontAction:
        return convertFontToSize(font, std::max(1.0, font.pointSize() - kSizeStep));
    default:
        return font;
    }
}

QStringList FontManager::availableFontFamilies() const
{
    return QFontDatabase::families();
}

} // namespace kit
