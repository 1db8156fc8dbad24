#include "common/QBNSColorExtensions.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdlib>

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
float leadingNumber(const QString& part)
{
    const QByteArray bytes = part.toLatin1();
    const char* s = bytes.constData();
    const qsizetype n = bytes.size();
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
    // QByteArray::toDouble reads '.' as the decimal point in every locale.
    bool ok = false;
    const double value = QByteArray(s + start, int(i - start)).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return 0.0f;
    return float(value);
}

} // namespace

QString colorString(const kit::Color& color)
{
    const kit::Color rgb = color.usingSpace(kit::Color::Space::CalibratedRGB);
    return QString::asprintf(kColorFormat, component(rgb.redComponent()), component(rgb.greenComponent()),
                             component(rgb.blueComponent()), component(rgb.alphaComponent()));
}

std::optional<kit::Color> colorWithString(const QString& string)
{
    const QStringList parts = string.split(QLatin1String(kPartSeparator));
    if (parts.size() != kPartCount)
        return std::nullopt;
    float v[kPartCount];
    for (int i = 0; i < kPartCount; ++i)
        v[i] = std::clamp(leadingNumber(parts[i]), 0.0f, 1.0f);
    return kit::Color::calibratedRGB(v[0], v[1], v[2], v[3]);
}
