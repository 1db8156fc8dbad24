#include "common/QBNSColorExtensions.h"

#include "common/ByteAppend.h"
#include "common/FixedDecimal.h"

#include <QStringList>
#include <algorithm>
#include <QStringView>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kColorFormat[] = "%.2f, %.2f, %.2f, %.2f";
constexpr char kPartSeparator[] = ", ";
constexpr int kPartCount = 4;

// NaN would print as "nan" and read back as 0: keep every component a number
// in range so that what is written can always be read.
double component(float value)
{
    if (!std::isfinite(value))
        return 0.0;
    return std::clamp(double(value), 0.0, 1.0);
}

// The leading decimal number of a part ([blanks][sign]digits[.digits][e[sign]digits]),
// 0 when it starts with none. Hex, "inf" and "nan" are not numbers here.
float leadingNumber(QStringView part)
{
    // Short parts (all real ones) are looked at without a heap copy; a
    // character beyond ASCII ends the number like any other letter.
    char buffer[64];
    QByteArray longer;
    const char* s = buffer;
    const qsizetype n = part.size();
    if (n > qsizetype(sizeof buffer)) {
        longer = part.toLatin1();
        s = longer.constData();
    } else {
        for (qsizetype k = 0; k < n; ++k) {
            const char16_t c = part[k].unicode();
            buffer[k] = c < 0x80 ? char(c) : '?';
        }
    }
    qsizetype i = 0;
    while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
        ++i;
    const qsizetype start = i;
    if (i < n && (s[i] == '+' || s[i] == '-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return 0.0f;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        qsizetype j = i + 1;
        if (j < n && (s[j] == '+' || s[j] == '-'))
            ++j;
        if (j < n && s[j] >= '0' && s[j] <= '9') {
            while (j < n && s[j] >= '0' && s[j] <= '9')
                ++j;
            i = j;
        }
    }
    // std::from_chars reads '.' as the decimal point whatever the locale; it
    // takes no '+'.
    const char* first = s + start;
    if (*first == '+')
        ++first;
    double value = 0;
    const auto [end, ec] = std::from_chars(first, s + i, value);
    if (ec != std::errc() || end != s + i || !std::isfinite(value))
        return 0.0f;
    return float(value);
}

} // namespace

namespace {

// kColorFormat, made without printf: colours are written for every item of a
// design. Each component lies in [0, 1], so "d.dd" always fits. Answers the
// length written into `buffer`.
qsizetype colorText(const kit::Color& color, char (&buffer)[4 * 8])
{
    const kit::Color rgb = color.usingSpace(kit::Color::Space::CalibratedRGB);
    const double parts[kPartCount] = {component(rgb.redComponent()), component(rgb.greenComponent()),
                                      component(rgb.blueComponent()), component(rgb.alphaComponent())};
    char* p = buffer;
    char* const end = buffer + sizeof buffer;
    for (int i = 0; i < kPartCount; ++i) {
        if (i > 0) {
            *p++ = ',';
            *p++ = ' ';
        }
        // The fast exact writer takes every component but the tiniest.
        char number[kFixedDecimalMaxLength];
        if (const int length = writeFixedDecimal(number, parts[i], 2); length >= 0 && length <= end - p) {
            std::memcpy(p, number, size_t(length));
            p += length;
        } else {
            p = std::to_chars(p, end, parts[i], std::chars_format::fixed, 2).ptr;
        }
    }
    return p - buffer;
}

} // namespace

QString colorString(const kit::Color& color)
{
    char buffer[4 * 8];
    const qsizetype length = colorText(color, buffer);
    return QString::fromLatin1(buffer, length);
}

void appendColorString(QByteArray& out, const kit::Color& color)
{
    char buffer[4 * 8];
    const qsizetype length = colorText(color, buffer);
    appendBytes(out, buffer, length);
}

std::optional<kit::Color> colorWithString(const QString& string)
{
    // Exactly four parts between the separators (read for every colour of a
    // design: no list is made).
    const QLatin1String separator(kPartSeparator);
    float v[kPartCount];
    qsizetype from = 0;
    for (int i = 0; i < kPartCount; ++i) {
        const qsizetype at = string.indexOf(separator, from);
        if ((at < 0) != (i == kPartCount - 1))
            return std::nullopt;
        const QStringView part = QStringView(string).mid(from, (at < 0 ? string.size() : at) - from);
        v[i] = std::clamp(leadingNumber(part), 0.0f, 1.0f);
        from = at + separator.size();
    }
    return kit::Color::calibratedRGB(v[0], v[1], v[2], v[3]);
}
