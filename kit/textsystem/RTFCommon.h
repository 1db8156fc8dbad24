// Shared by the RTF reader and writer: the Windows-1252 code page and the
// unit conversions of the RTF dialect.
#pragma once

#include <QChar>
#include <cmath>

namespace kit::rtf {

// Unicode of a Windows-1252 byte; 0 for the five bytes the code page leaves undefined.
char16_t cp1252ToUnicode(unsigned char byte);
// The Windows-1252 byte of a character, or 0 when the code page lacks it
// (characters below 0x80 are not asked for).
unsigned char unicodeToCp1252(char16_t c);

// RTF measures lengths in twips (1/20 point) and font sizes in half points.
inline long toTwips(double points) { return std::lround(points * 20.0); }
inline double fromTwips(long twips) { return double(twips) / 20.0; }

} // namespace kit::rtf
