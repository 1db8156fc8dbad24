// Font conversions: the same font with or without a trait, at another size,
// in another family. The style commands and the font panel go through these.
//
// The manager is the sender of "changeFont:" and "changeAttributes:": the
// panel's last change is kept as a pending conversion (a new family, a new
// face, a new size, or the effects underline and strikethrough), and the
// receiver converts each run of its selection through convertFont or
// convertAttributes, so that only the changed aspect of each run changes.
#pragma once

#include "kit/textsystem/Font.h"
#include "kit/ui/FontConversionSender.h"

#include <QStringList>
#include <optional>

namespace kit {

class Sender;
class FontPanel;

// What modifyFont does, read from its sender's tag.
enum FontAction : int {
    NoFontChangeAction = 0,
    ViaPanelFontAction = 1,
    AddTraitFontAction = 2,
    SizeUpFontAction = 3,
    SizeDownFontAction = 4,
    HeavierFontAction = 5,
    LighterFontAction = 6,
    RemoveTraitFontAction = 7,
};

class FontManager : public FontConversionSender {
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
    // The font with the bold and italic traits of `face`, same family and size.
    Font convertFontToFace(const Font& font, unsigned faceTraits) const;
    unsigned traitsOfFont(const Font& font) const { return font.traits(); }

    QStringList availableFontFamilies() const;
    // The names (PostScript style, "Family-Style", readable by
    // Font::fontWithName) of the installed faces that have every trait of
    // the mask and, for UnboldFontMask and UnitalicFontMask, lack bold or
    // italic. Italic, bold and fixed pitch come from the font database;
    // narrow, condensed and expanded from the face's width. No face has
    // small caps or poster, so those masks match nothing.
    QStringList availableFontNamesWithTraits(unsigned traits) const;
    // The traits a face of the database offers, as that call reads them.
    static unsigned traitsOfFace(const QString& family, const QString& style);

    // Takes the action from the sender's tag and sends "changeFont:" along
    // the responder chain; the receiver converts each run's font through
    // convertFont. Size up and down step one point (never below one).
    void modifyFont(const Sender& sender);
    // The font as the current action (during modifyFont) or else the
    // pending panel change converts it; unchanged when there is neither.
    Font convertFont(const Font& font) const override;
    // The attributes with the pending effects of the panel applied.
    Attributes convertAttributes(const Attributes& attributes) const override;
    FontAction currentFontAction() const { return action_; }

    // ---- the panel's pending change
    enum class PendingKind { None, Family, Face, Size };
    PendingKind pendingKind() const { return pending_; }
    // A change made in the panel (which aspect, and the panel's new font):
    // keeps it as the pending conversion and sends "changeFont:" along the
    // key window's chain. Answers whether a responder took it.
    bool panelChangedFont(PendingKind kind, const Font& newFont);
    // Underline or strikethrough switched in the panel: sends
    // "changeAttributes:". A value that is none stays as the runs have it.
    bool panelChangedEffects(std::optional<bool> underline, std::optional<bool> strikethrough);
    void clearPendingChange();

    // ---- what the panel shows
    // The font of the selection; a multiple selection shows no font.
    void setSelectedFont(const Font& font, bool isMultiple);
    Font selectedFont() const { return selected_; }
    bool isMultiple() const { return multiple_; }

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // Shows the font panel (made on first use) in front of the other windows.
    void orderFrontFontPanel();
    // A font button's click: hides a shown panel, else shows it in front.
    void toggleFontPanel();
    // The panel, or nullptr when it has never been shown.
    FontPanel* fontPanel(bool create = false);

    // Forgets the panel's state (tests).
    void reset();

private:
    FontManager() = default;
    bool enabled_ = true;
    FontAction action_ = NoFontChangeAction;
    PendingKind pending_ = PendingKind::None;
    QString pendingFamily_;
    unsigned pendingTraits_ = 0;
    double pendingSize_ = 0;
    std::optional<bool> pendingUnderline_;
    std::optional<bool> pendingStrikethrough_;
    bool convertingAttributes_ = false;
    Font selected_;
    bool multiple_ = false;
};

} // namespace kit
