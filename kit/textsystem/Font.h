// A font of a given point size, on QFont and QRawFont.
//
// Fonts are named the way stored texts name them: PostScript-style names
// ("Helvetica-Bold", "DejaVuSans-Oblique") or family names ("DejaVu Sans").
// A name no installed family answers keeps its name (so a text read and
// written again does not lose it) and renders in a fallback family.
//
// Metrics are in points at the font's size, y up: the ascender is positive,
// the descender and the underline position are negative (below the baseline).
#pragma once

#include "kit/graphics/Geometry.h"

#include <QFont>
#include <QMetaType>
#include <QRawFont>
#include <QString>
#include <memory>

namespace kit {

// Trait bits, as the font manager reports and converts them.
enum FontTraitMask : unsigned {
    ItalicFontMask = 0x00000001,
    BoldFontMask = 0x00000002,
    UnboldFontMask = 0x00000004,
    NonStandardCharacterSetFontMask = 0x00000008,
    NarrowFontMask = 0x00000010,
    ExpandedFontMask = 0x00000020,
    CondensedFontMask = 0x00000040,
    SmallCapsFontMask = 0x00000080,
    PosterFontMask = 0x00000100,
    CompressedFontMask = 0x00000200,
    FixedPitchFontMask = 0x00000400,
    UnitalicFontMask = 0x01000000,
};

class Font {
public:
    // An invalid font (isValid() false); metrics answer 0.
    Font();

    // The font of that name at size points (size <= 0 gives 12). Never fails:
    // an unknown name falls back to a known family but keeps its own name.
    static Font fontWithName(const QString& name, double size);
    // The font of a family with the given traits (BoldFontMask, ItalicFontMask).
    static Font fontWithFamily(const QString& family, unsigned traits, double size);
    static Font userFontOfSize(double size);
    static Font userFixedPitchFontOfSize(double size);
    static Font systemFontOfSize(double size);
    static Font boldSystemFontOfSize(double size);
    static double systemFontSize() { return 13.0; }
    static double smallSystemFontSize() { return 11.0; }
    // A font made from a QFont (its point size taken as the font size).
    static Font fromQFont(const QFont& font);

    bool isValid() const { return d_ != nullptr; }

    // The PostScript-style name ("Helvetica-Bold"); the family name with
    // spaces removed and a style suffix for fonts named by family.
    QString fontName() const;
    // The family name ("Helvetica"), as the name gave it when that family is
    // installed, else the family actually used.
    QString familyName() const;
    // A human readable name ("Helvetica Bold").
    QString displayName() const;
    double pointSize() const;
    unsigned traits() const;   // BoldFontMask | ItalicFontMask | FixedPitchFontMask
    bool isBold() const { return traits() & BoldFontMask; }
    bool isItalic() const { return traits() & ItalicFontMask; }
    bool isFixedPitch() const { return traits() & FixedPitchFontMask; }
    // Whether the font's own family was found (false when it renders in a fallback).
    bool isInstalled() const;

    double ascender() const;
    double descender() const;       // negative
    double capHeight() const;
    double xHeight() const;
    double leading() const;
    double underlinePosition() const;   // negative, below the baseline
    double underlineThickness() const;
    double italicAngle() const;
    // The union of all glyph boxes, y up, relative to the baseline origin.
    Rect boundingRectForFont() const;
    // ascender - descender + leading.
    double defaultLineHeightForFont() const;

    // Glyph queries, on glyph indices of the underlying raw font.
    quint32 glyphForCharacter(char32_t c) const;
    Size advancementForGlyph(quint32 glyph) const;
    Rect boundingRectForGlyph(quint32 glyph) const;   // y up
    // Advance width of a string (no kerning), in points.
    double widthOfString(const QString& s) const;

    // The same font at another size.
    Font fontWithSize(double size) const;

    // A QFont at this font's size; rendered at 1 pixel per point, which is
    // how the text system draws (points are its device units).
    QFont toQFont() const;
    // The raw font at this font's size (pixel size = point size).
    QRawFont rawFont() const;

    // Equal when name and size are equal.
    bool operator==(const Font& other) const;
    bool operator!=(const Font& other) const { return !(*this == other); }

    struct Data;

private:
    explicit Font(std::shared_ptr<const Data> d) : d_(std::move(d)) {}
    std::shared_ptr<const Data> d_;
};

// qHash, so fonts can key QSet/QHash.
size_t qHash(const Font& font, size_t seed = 0);

} // namespace kit

Q_DECLARE_METATYPE(kit::Font)
