#include "common/FixedDecimal.h"

#include <cmath>

bool appendFixedDecimal(QByteArray& out, double value, int precision)
{
    // Also keeps NaN and infinities away from frexp and the integer casts.
    if (precision < 0 || precision > 9 || !(std::fabs(value) < 1e15))
        return false;
    int exponent = 0;
    const double mantissa = std::frexp(std::fabs(value), &exponent);
    // |value| = m * 2^(exponent - 53) exactly, m below 2^53.
    const auto m = static_cast<unsigned __int128>(std::ldexp(mantissa, 53));
    int shift = 53 - exponent;
    unsigned __int128 scale = 1;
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
        return false;
    }
    char digits[48];
    char* end = digits + sizeof digits;
    char* p = end;
    const auto whole = static_cast<unsigned long long>(scaled / scale);
    auto fraction = static_cast<unsigned long long>(scaled % scale);
    for (int i = 0; i < precision; ++i) {
        *--p = char('0' + fraction % 10);
        fraction /= 10;
    }
    if (precision > 0)
        *--p = '.';
    unsigned long long w = whole;
    do {
        *--p = char('0' + w % 10);
        w /= 10;
    } while (w);
    if (std::signbit(value))
        *--p = '-';
    out.append(p, end - p);
    return true;
}
