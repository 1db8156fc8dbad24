#include "common/FixedDecimal.h"

#include "common/ByteAppend.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                          "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                          "8081828384858687888990919293949596979899";

// Writes the digits of `value` backwards, ending at `end`, two at a time.
template <class Unsigned>
inline void writeWholeBackwards(char* end, Unsigned value)
{
    while (value >= 100) {
        end -= 2;
        std::memcpy(end, kPairs + 2 * (value % 100), 2);
        value /= 100;
    }
    if (value >= 10) {
        std::memcpy(end - 2, kPairs + 2 * value, 2);
    } else {
        end[-1] = char('0' + value);
    }
}

inline int digitCount(std::uint64_t value)
{
    int count = 1;
    for (std::uint64_t limit = 10; count < 19 && value >= limit; limit *= 10)
        ++count;
    return count;
}

// The text of whole.fraction, `fraction` (below 10^9) being `precision`
// digits long. In 32-bit arithmetic where the whole part allows.
inline int writeDigits(char* buffer, std::uint64_t whole, std::uint32_t fraction, int precision, bool negative)
{
    const int wholeDigits = digitCount(whole);
    const int length = int(negative) + wholeDigits + (precision > 0 ? precision + 1 : 0);
    char* p = buffer + length;
    int left = precision;
    for (; left >= 2; left -= 2) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * (fraction % 100), 2);
        fraction /= 100;
    }
    if (left)
        *--p = char('0' + fraction % 10);
    if (precision > 0)
        *--p = '.';
    if (whole <= 0xffffffffULL)
        writeWholeBackwards(p, std::uint32_t(whole));
    else
        writeWholeBackwards(p, whole);
    if (negative)
        buffer[0] = '-';
    return length;
}

// The text of scaled / 10^precision, with `precision` decimals.
inline int writeScaledDecimal(char* buffer, std::uint64_t scaled, int precision, bool negative)
{
    // Two decimals, as items write their coordinates and colours, divide by
    // a constant.
    if (precision == 2)
        return writeDigits(buffer, scaled / 100, std::uint32_t(scaled % 100), 2, negative);
    static constexpr std::uint64_t kScales[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                                                1000000000};
    const std::uint64_t scale = kScales[precision];
    return writeDigits(buffer, scaled / scale, std::uint32_t(scaled % scale), precision, negative);
}

} // namespace

int writeFixedDecimal(char* buffer, double value, int precision)
{
    // Also keeps NaN and infinities away from frexp and the integer casts.
    if (precision < 0 || precision > 9 || !(std::fabs(value) < 1e15))
        return -1;
    static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    const double magnitude = std::fabs(value);
    // The exact path below declines what is this small; so must the fast one.
    if (magnitude != 0 && magnitude < 0x1p-40)
        return -1;
    // Usually one multiplication decides: the product, rounded once, is
    // within half its last bit of the exact one, so when it lies further
    // than that from a half its rounding is the exact value's.
    const double product = magnitude * kPowers[precision];
    if (product < 0x1p50) {
        const auto floor = static_cast<std::uint64_t>(product);
        const double fraction = product - double(floor);
        const double margin = product * 0x1p-52;
        if (fraction < 0.5 - margin)
            return writeScaledDecimal(buffer, floor, precision, std::signbit(value));
        if (fraction > 0.5 + margin)
            return writeScaledDecimal(buffer, floor + 1, precision, std::signbit(value));
    }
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
    // The whole part is below 1e15 even when the scaled value needs more
    // than 64 bits.
    if ((scaled >> 64) == 0)
        return writeScaledDecimal(buffer, static_cast<std::uint64_t>(scaled), precision, std::signbit(value));
    return writeDigits(buffer, static_cast<std::uint64_t>(scaled / scale), static_cast<std::uint32_t>(scaled % scale),
                       precision, std::signbit(value));
}

bool appendFixedDecimal(QByteArray& out, double value, int precision)
{
    return appendWritten<kFixedDecimalMaxLength>(
               out, [&](char* at) { return qsizetype(writeFixedDecimal(at, value, precision)); })
           >= 0;
}
