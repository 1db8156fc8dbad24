/*
 * Maps Windows-1252 bytes to UTF-16 and back, with a table just for 0x80 to 0x9F, where the two
 * numberings differ.
 */
#include "kit/textsystem/RTFCommon.h"

namespace kit::rtf {

namespace {
// 0x80 to 0x9F; 0 where the code page defines nothing.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};
} // namespace

char16_t cp1252ToUnicode(unsigned char byte)
{
    if (byte >= 0x80 && byte < 0xA0)
        return kHigh[byte - 0x80];
    return char16_t(byte);
}

unsigned char unicodeToCp1252(char16_t c)
{
    if (c >= 0xA0 && c <= 0xFF)
        return static_cast<unsigned char>(c);
    for (int i = 0; i < 32; ++i) {
        // The zero test keeps U+0000 from matching an undefined slot. 0x20AC sits in slot 0 and
        // gives 0x80.
        if (kHigh[i] != 0 && kHigh[i] == c)
            return static_cast<unsigned char>(0x80 + i);
    }
    return 0;
}

} // namespace kit::rtf
