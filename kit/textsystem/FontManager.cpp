#include "kit/textsystem/FontManager.h"

#include "kit/ui/Application.h"
#include "kit/ui/FontPanel.h"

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

Font FontManager::convertFontToFace(const Font& font, unsigned faceTraits) const
{
    if (!font.isValid())
        return font;
    const unsigned t = styleTraits(faceTraits);
    if (t == styleTraits(font.traits()))
        return font;
    return Font::fontWithFamily(font.familyName(), t, font.pointSize());
}

namespace {
constexpr double kSizeStep = 1.0;
} // namespace

void FontManager::modifyFont(const Sender& sender)
{
    const FontAction previous = action_;
    action_ = FontAction(sender.tag());
    Application::shared().sendAction(QStringLiteral("changeFont:"), nullptr, Sender(this));
    action_ = previous;
}

Font FontManager::convertFont(const Font& font) const
{
    switch (action_) {
    case SizeUpFontAction:
        return convertFontToSize(font, font.pointSize() + kSizeStep);
    case SizeDownFontAction:
        return convertFontToSize(font, std::max(1.0, font.pointSize() - kSizeStep));
    case NoFontChangeAction:
        break;
    default:
        return font;
    }
    if (convertingAttributes_)
        return font;
    switch (pending_) {
    case PendingKind::Family:
        return convertFontToFamily(font, pendingFamily_);
    case PendingKind::Face:
        return convertFontToFace(font, pendingTraits_);
    case PendingKind::Size:
        return pendingSize_ > 0 ? convertFontToSize(font, pendingSize_) : font;
    case PendingKind::None:
        break;
    }
    return font;
}

Attributes FontManager::convertAttributes(const Attributes& attributes) const
{
    Attributes a = attributes;
    if (pendingUnderline_) {
        if (*pendingUnderline_)
            a.insert(UnderlineStyleAttributeName, int(UnderlineStyleSingle));
        else
            a.remove(UnderlineStyleAttributeName);
    }
    if (pendingStrikethrough_) {
        if (*pendingStrikethrough_)
            a.insert(StrikethroughStyleAttributeName, int(UnderlineStyleSingle));
        else
            a.remove(StrikethroughStyleAttributeName);
    }
    return a;
}

bool FontManager::panelChangedFont(PendingKind kind, const Font& newFont)
{
    if (!enabled_ || !newFont.isValid() || kind == PendingKind::None)
        return false;
    pending_ = kind;
    switch (kind) {
    case PendingKind::Family:
        pendingFamily_ = newFont.familyName();
        break;
    case PendingKind::Face:
        pendingTraits_ = styleTraits(newFont.traits());
        break;
    case PendingKind::Size:
        pendingSize_ = newFont.pointSize();
        break;
    case PendingKind::None:
        break;
    }
    return Application::shared().sendAction(QStringLiteral("changeFont:"), nullptr, Sender(this));
}

bool FontManager::panelChangedEffects(std::optional<bool> underline, std::optional<bool> strikethrough)
{
    if (!enabled_ || (!underline && !strikethrough))
        return false;
    pendingUnderline_ = underline;
    pendingStrikethrough_ = strikethrough;
    convertingAttributes_ = true;
    const bool handled =
        Application::shared().sendAction(QStringLiteral("changeAttributes:"), nullptr, Sender(this));
    convertingAttributes_ = false;
    pendingUnderline_.reset();
    pendingStrikethrough_.reset();
    return handled;
}

void FontManager::clearPendingChange()
{
    pending_ = PendingKind::None;
    pendingFamily_.clear();
    pendingTraits_ = 0;
    pendingSize_ = 0;
    pendingUnderline_.reset();
    pendingStrikethrough_.reset();
}

void FontManager::setSelectedFont(const Font& font, bool isMultiple)
{
    multiple_ = isMultiple;
    selected_ = isMultiple ? Font() : font;
    if (FontPanel* panel = fontPanel(false))
        panel->showSelectedFont(selected_, multiple_);
}

void FontManager::setEnabled(bool enabled)
{
    enabled_ = enabled;
    if (FontPanel* panel = fontPanel(false))
        panel->setEnabled(enabled);
}

void FontManager::orderFrontFontPanel()
{
    FontPanel* panel = fontPanel(true);
    panel->showSelectedFont(selected_, multiple_);
    panel->setEnabled(enabled_);
    panel->orderFront();
}

FontPanel* FontManager::fontPanel(bool create)
{
    return FontPanel::sharedFontPanel(create);
}

void FontManager::reset()
{
    clearPendingChange();
    action_ = NoFontChangeAction;
    selected_ = Font();
    multiple_ = false;
    enabled_ = true;
    if (FontPanel* panel = fontPanel(false))
        panel->setEnabled(true);
}

QStringList FontManager::availableFontFamilies() const
{
    return QFontDatabase::families();
}

} // namespace kit
