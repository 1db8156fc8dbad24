/*
 * Converts plug-in UUIDs from and to their 36-character text. Parsing stops at the first character
 * that does not fit, and writing uses upper case, so lower-case input comes back in capitals.
 */
#include "kit/foundation/PlugInUUID.h"

namespace kit {

namespace {

constexpr int kCanonicalLength = 36;

bool isHyphenPosition(int i)
{
    return i == 8 || i == 13 || i == 18 || i == 23;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

std::optional<PlugInUUID> PlugInUUID::fromString(const QString& text)
{
    if (text.size() != kCanonicalLength)
        return std::nullopt;
    PlugInUUID uuid;
    int digit = 0;
    for (int i = 0; i < kCanonicalLength; ++i) {
        if (isHyphenPosition(i)) {
            if (text.at(i) != QLatin1Char('-'))
                return std::nullopt;
            continue;
        }
        const int v = hexValue(text.at(i));
        if (v < 0)
            return std::nullopt;
        // The first digit of a pair sets the high half of the byte and the second is merged into
        // it: for "8B", 8 stores 0x80 and B makes it 0x8B.
        uuid.bytes[size_t(digit / 2)] = std::uint8_t(digit % 2 == 0 ? v << 4 : uuid.bytes[size_t(digit / 2)] | v);
        ++digit;
    }
    return uuid;
}

QString PlugInUUID::toString() const
{
    static const char kDigits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(kCanonicalLength);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Counted in bytes here: 4 bytes are 8 digits, which matches isHyphenPosition.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += QLatin1Char('-');
        text += QLatin1Char(kDigits[bytes[i] >> 4]);
        text += QLatin1Char(kDigits[bytes[i] & 0xF]);
    }
    return text;
}

} // namespace kit
