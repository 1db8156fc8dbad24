#include "common/FixedDecimal.h"

#include <cmath>
#include <cstdint>
#include <cstring>

int writeFixedDecimal(char* buffer, double value, int precision)
{
    // Also keeps NaN and infinities away from frexp and the integer casts.
    if (precision < 0 || precision > 9 || !(std::fabs(value) < 1e15))
        return -1;
    int exponent = 0;
    const double mantissa = std::frexp(std::fabs(value), &exponent);
    // |value| = m * 2^(exponent - 53) exactly, m below 2^53: a 64-bit
    // conversion, not the library's slower one to 128 bits.
    const auto m = static_cast<unsigned __int128>(static_cast<std::uint64_t>(std::ldexp(mantissa, 53)));
    int shift = 53 - exponent;
    std::uint64_t scale = 1;
    for (int i = 0; i < precision; ++i)
        scale *= 10;
    unsigned __int128 scaled = 0;   // |value| * 10^precision, rounded
    if (m == 0) {
        scaled = 0;
    } else if (shift <= 0) {
        scaled = (m << -shift) * scale;
    } else if (shift < 127 - 34) {
        const unsigned __int128 exact = m * scale;   // below 2^83
        scaled = exact >> shift;
        const unsigned __int128 rest = exact & ((static_cast<unsigned __int128>(1) << shift) - 1);
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
        if (rest > half || (rest == half && (scaled & 1)))
            ++scaled;
    } else {
        return -1;
    }
    std::uint64_t whole = 0;
    std::uint64_t fraction = 0;
    if ((scaled >> 64) == 0) {
        // The usual case, in 64-bit division instead of the library's
        // 128-bit one.
        const auto narrow = static_cast<std::uint64_t>(scaled);
        whole = narrow / scale;
        fraction = narrow % scale;
    } else {
        whole = static_cast<std::uint64_t>(scaled / scale);
        fraction = static_cast<std::uint64_t>(scaled % scale);
    }
    char digits[kFixedDecimalMaxLength];
    char* end = digits + sizeof digits;
    char* p = end;
    for (int i = 0; i < precision; ++i) {
        *--p = char('0' + fraction % 10);
        fraction /= 10;
    }
    if (precision > 0)
        *--p = '.';
    do {
        *--p = char('0' + whole % 10);
        whole /= 10;
    } while (whole);
    if (std::signbit(value))
        *--p = '-';
    const int length = int(end - p);
    std::memcpy(buffer, p, size_t(length));
    return length;
}

bool appendFixedDecimal(QByteArray& out, double value, int precision)
{
    char text[kFixedDecimalMaxLength];
    const int length = writeFixedDecimal(text, value, precision);
    if (length < 0)
        return false;
    out.append(text, length);
    return true;
}
