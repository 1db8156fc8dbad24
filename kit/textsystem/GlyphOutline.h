// A glyph's outline for drawing it turned or at any size: the font's own
// curves, without hinting.
#pragma once

#include <QPainterPath>
#include <QRawFont>

namespace kit {

// The outline of `glyph` in `raw`'s pixels, y down, origin on the baseline:
// what QRawFont::pathForGlyph gives, read without running the font's hinting
// program. Qt reads an outline at the size of the font's em square with
// hinting on, and at that size the instructions only round points that are
// already whole units: they change nothing, yet they were most of the time a
// glyph's outline took. Fonts whose style Qt makes up (bold, slant or width
// synthesised), and engines other than FreeType's, go through Qt as before.
QPainterPath unhintedGlyphPath(const QRawFont& raw, quint32 glyph);

} // namespace kit
