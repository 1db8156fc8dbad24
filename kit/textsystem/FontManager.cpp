/*
 * Converts fonts along one aspect at a time and lists installed faces by trait. A style command or
 * panel change first records what to change in the shared manager, then sends an action with the
 * manager as sender. The receiver calls back into convertFont or convertAttributes for each run,
 * and these read the recorded state, so it has to be stored before the action goes out. The font
 * panel is told of selection and enabled state only if it exists; otherwise the values wait in the
 * manager until the panel is shown. Trait queries run over a face list built once from the font
 * database.
 */
#include "kit/textsystem/FontManager.h"

#include "kit/ui/Application.h"
#include "kit/ui/FontPanel.h"

#include <QFontDatabase>
#include <algorithm>
#include <vector>

namespace kit {

FontManager& FontManager::sharedFontManager()
{
    static FontManager manager;
    return manager;
}

// Keeps only the two traits fontWithFamily accepts. Font::traits() may also report fixed pitch, so
// 0x402 becomes 0x2 here, and the comparisons below are not upset by that extra bit.
static unsigned styleTraits(unsigned t)
{
    return t & (BoldFontMask | ItalicFontMask);
}

Font FontManager::convertFontToHaveTrait(const Font& font, unsigned trait) const
{
    if (!font.isValid())
        return font;
    unsigned t = styleTraits(font.traits());
    // Removals come before additions, so a mask holding both BoldFontMask and UnboldFontMask ends
    // up bold.
    if (trait & UnboldFontMask)
        t &= ~unsigned(BoldFontMask);
    if (trait & UnitalicFontMask)
        t &= ~unsigned(ItalicFontMask);
    t |= styleTraits(trait);
    // Rebuilding goes by family, traits and size alone, which would lose anything else the font's
    // own name says. A font that already has the wanted traits is therefore returned as it is.
    if (t == styleTraits(font.traits()))
        return font;
    return Font::fontWithFamily(font.familyName(), t, font.pointSize());
}

Font FontManager::convertFontToNotHaveTrait(const Font& font, unsigned trait) const
{
    if (!font.isValid())
        return font;
    // UnboldFontMask and UnitalicFontMask clear their trait here too, just as in
    // convertFontToHaveTrait. For a bold italic font (3), passing BoldFontMask or UnboldFontMask
    // leaves 1, italic.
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
    // Fixed pitch is not carried over, since it belongs to the new family rather than to the
    // style.
    return Font::fontWithFamily(family, styleTraits(font.traits()), font.pointSize());
}

Font FontManager::convertFontToFace(const Font& font, unsigned faceTraits) const
{
    if (!font.isValid())
        return font;
    // Replaces both style bits instead of adding to them: a bold italic font (3) given an italic
    // face (1) becomes plain italic, and a face of 0 removes both.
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
    // The action counts only for convertFont calls made before sendAction returns. Restoring the
    // previous value instead of clearing it lets a nested modifyFont hand back the outer action.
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
        // The lower bound applies to the result: 12 steps to 11, while 1.5 would give 0.5 and so
        // becomes 1.
        return convertFontToSize(font, std::max(1.0, font.pointSize() - kSizeStep));
    case NoFontChangeAction:
        break;
    default:
        return font;
    }
    // While an effects change is being sent, an earlier panel font change may still be pending.
    // Stopping here keeps it from being applied to runs whose underline or strikethrough alone
    // should change.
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
    // Each effect has three states: unset leaves the run's attribute alone, true writes a single
    // line over whatever style was there, and false removes the attribute.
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
    // Stored before sending because the receiver reads it back through convertFont. It stays
    // pending after the send, until another panel change replaces it or clearPendingChange or
    // reset drops it. Values of an earlier kind may linger in the other fields, but convertFont
    // reads only the one pending_ selects.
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
    // Unlike a font change, effects last only for this one send, so a later convertAttributes call
    // does not apply them again.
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
    // With several fonts selected an invalid Font is stored, so selectedFont() has to be checked
    // with isValid() before use.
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
    // The panel may be created by this call, so it is given the selection and enabled state kept
    // so far before it comes to the front.
    FontPanel* panel = fontPanel(true);
    panel->showSelectedFont(selected_, multiple_);
    panel->setEnabled(enabled_);
    panel->orderFront();
}

void FontManager::toggleFontPanel()
{
    FontPanel* panel = fontPanel(false);
    if (panel && panel->isVisible())
        panel->orderOut();
    else
        orderFrontFontPanel();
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

namespace {

// Drops spaces, hyphens and other punctuation so that "Semi-Condensed" and "Semi Condensed" both
// match "semicondensed".
QString squeezedLower(const QString& s)
{
    QString out;
    for (QChar c : s) {
        if (c.isLetterOrNumber())
            out.append(c.toLower());
    }
    return out;
}

// The face's width on the usual 50..200 scale. The database records no width
// per face, so it is read from the family and style names, which fontconfig
// builds from the width it knows ("DejaVu Sans Condensed", "Narrow Bold").
int stretchOfFace(const QString& family, const QString& style)
{
    const QString n = squeezedLower(family + QLatin1Char(' ') + style);
    // The longer words must be tested first: "semicondensed" also contains "condensed" and would
    // otherwise give 75 instead of 87. The same holds for the expanded group.
    if (n.contains(QLatin1String("ultracondensed")))
        return 50;
    if (n.contains(QLatin1String("extracondensed")))
        return 62;
    if (n.contains(QLatin1String("semicondensed")))
        return 87;
    if (n.contains(QLatin1String("condensed")) || n.contains(QLatin1String("narrow"))
        || n.contains(QLatin1String("compressed")))
        return 75;
    if (n.contains(QLatin1String("ultraexpanded")))
        return 200;
    if (n.contains(QLatin1String("extraexpanded")))
        return 150;
    if (n.contains(QLatin1String("semiexpanded")))
        return 112;
    if (n.contains(QLatin1String("expanded")) || n.contains(QLatin1String("extended")))
        return 125;
    return 100;
}

// "DejaVu Sans" with "Bold Oblique" gives "DejaVuSans-BoldOblique". Plain styles such as "Book"
// add no suffix, so two plain styles of one family get the same name.
QString postScriptName(const QString& family, const QString& style)
{
    QString name = family;
    name.remove(QLatin1Char(' '));
    QString face = style;
    face.remove(QLatin1Char(' '));
    const QString lower = face.toLower();
    if (face.isEmpty() || lower == QLatin1String("regular") || lower == QLatin1String("book")
        || lower == QLatin1String("roman") || lower == QLatin1String("normal"))
        return name;
    return name + QLatin1Char('-') + face;
}

struct Face {
    QString name;
    unsigned traits;
};

// The installed faces, read once: the font database rarely changes while the
// program runs, and a random font draw may ask many times.
const std::vector<Face>& installedFaces()
{
    static std::vector<Face> faces;
    static bool built = false;
    if (!built) {
        built = true;
        QStringList seen;
        for (const QString& family : QFontDatabase::families()) {
            for (const QString& style : QFontDatabase::styles(family)) {
                const QString name = postScriptName(family, style);
                // Of faces that share a name, the first one the database lists is kept, along with
                // its traits.
                if (seen.contains(name))
                    continue;
                seen << name;
                faces.push_back({name, FontManager::traitsOfFace(family, style)});
            }
        }
    }
    return faces;
}

} // namespace

unsigned FontManager::traitsOfFace(const QString& family, const QString& style)
{
    unsigned traits = 0;
    // The database calls only true italics italic; oblique faces slant too.
    const QString lowerStyle = style.toLower();
    if (QFontDatabase::italic(family, style) || lowerStyle.contains(QLatin1String("oblique"))
        || lowerStyle.contains(QLatin1String("italic")))
        traits |= ItalicFontMask;
    // Demi-bold faces and heavier count as bold, even where the database does not call them so.
    if (QFontDatabase::bold(family, style) || QFontDatabase::weight(family, style) >= QFont::DemiBold)
        traits |= BoldFontMask;
    if (QFontDatabase::isFixedPitch(family, style))
        traits |= FixedPitchFontMask;
    const int stretch = stretchOfFace(family, style);
    // The width masks overlap: 75 or less is both narrow and condensed, 87 is condensed only, 100
    // sets neither, and 112 or more is expanded.
    if (stretch <= 75)
        traits |= NarrowFontMask;
    if (stretch < 100)
        traits |= CondensedFontMask;
    if (stretch > 100)
        traits |= ExpandedFontMask;
    return traits;
}

QStringList FontManager::availableFontNamesWithTraits(unsigned traits) const
{
    QStringList names;
    // No face is known to have these.
    if (traits & (SmallCapsFontMask | PosterFontMask | CompressedFontMask | NonStandardCharacterSetFontMask))
        return names;
    // The two "un" masks are left out because no face carries them; they are tested as exclusions
    // in the loop. For ItalicFontMask with UnboldFontMask, wanted is 1: a bold italic face (3)
    // passes the first test but is dropped by the second, and an italic one (1) is listed. A mask
    // of 0 lists all the faces, and asking for bold and unbold together lists none.
    const unsigned wanted = traits & (ItalicFontMask | BoldFontMask | FixedPitchFontMask | NarrowFontMask
                                      | CondensedFontMask | ExpandedFontMask);
    for (const Face& face : installedFaces()) {
        if ((face.traits & wanted) != wanted)
            continue;
        if ((traits & UnboldFontMask) && (face.traits & BoldFontMask))
            continue;
        if ((traits & UnitalicFontMask) && (face.traits & ItalicFontMask))
            continue;
        names << face.name;
    }
    return names;
}

} // namespace kit
