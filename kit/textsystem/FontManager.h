// Font conversions: the same font with or without a trait, at another size,
// in another family. The style commands and the font panel go through these.
#pragma once

#include "kit/textsystem/Font.h"

#include <QStringList>

namespace kit {

class Sender;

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

    // Takes the action from the sender's tag and sends "changeFont:" along
    // the responder chain; the receiver converts each run's font through
    // convertFont. Size up and down step one point (never below one).
    void modifyFont(const Sender& sender);
    // The font as the current action changes it; unchanged outside modifyFont.
    Font convertFont(const Font& font) const;
    FontAction currentFontAction() const { return action_; }

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

private:
    FontManager() = default;
    bool enabled_ = true;
    FontAction action_ = NoFontChangeAction;
};

} // namespace kit
