// Writes attributed strings as RTF.
//
// The output is 7-bit: characters of the Windows-1252 code page above 0x7F
// as \'hh, all others as \uN with a '?' fallback. It carries fonts (by name,
// with bold and italic), sizes, colours, background colours, underline and
// its colour, strikethrough, stroke width and colour, kerning, superscript,
// baseline offset, ligatures, obliqueness, expansion and paragraph styles
// (alignment, indents, spacing, line heights, tabs, default tab interval,
// writing direction). Attachments are not written: an attachment character
// that carries an attachment is left out, as pictures travel beside the RTF.
// Attributes whose value means "none" (underline 0, superscript 0, baseline
// offset 0, stroke width 0) read back as absent. The paragraph style of a
// paragraph is that of its first character.
#pragma once

#include "kit/textsystem/AttributedString.h"

#include <QByteArray>

namespace kit {

class RTFWriter {
public:
    // RTF of a range of the string, without document attributes.
    static QByteArray RTFFromRange(const AttributedString& string, Range range);
    // RTF of the whole string.
    static QByteArray write(const AttributedString& string);
};

} // namespace kit
