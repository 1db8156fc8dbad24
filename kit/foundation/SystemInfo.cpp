/*
 * Packs a dotted version text into a 16-bit number, or falls back to a fixed default.
 * systemVersion reads the environment and passes the text to versionFromString, which checks each
 * part with decimalPart; an empty optional means the text was rejected. The set of rejected texts
 * already logged is the only state kept between calls.
 */
#include "kit/foundation/SystemInfo.h"

#include "kit/foundation/Log.h"

#include <QSet>
#include <algorithm>
#include <QStringList>
#include <mutex>

namespace kit {

namespace {

// Each part must be plain decimal digits; QString::toInt would also take signs
// and surrounding spaces.
std::optional<int> decimalPart(const QString& part)
{
    // Four digits keep the value within 9999, so the int cannot overflow. Without the empty check,
    // "10." would pass as 10.0.
    if (part.isEmpty() || part.size() > 4)
        return std::nullopt;
    int value = 0;
    for (QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

} // namespace

std::optional<uint16_t> SystemInfo::versionFromString(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.isEmpty() || parts.size() > 3)
        return std::nullopt;
    int numbers[3] = {0, 0, 0};
    for (int i = 0; i < parts.size(); ++i) {
        std::optional<int> value = decimalPart(parts[i]);
        if (!value)
            return std::nullopt;
        numbers[i] = *value;
    }
    if (numbers[0] < 1 || numbers[0] > 99)
        return std::nullopt;
    // Tens and units get four bits each: 10 becomes 0x10, so 10.4.11 packs to 0x1049.
    const int major = ((numbers[0] / 10) << 4) | (numbers[0] % 10);
    // Uncapped, a part of 16 or more would spill into its neighbour's bits.
    const int minor = std::min(numbers[1], 9);
    const int bugFix = std::min(numbers[2], 9);
    return static_cast<uint16_t>((major << 8) | (minor << 4) | bugFix);
}

uint16_t SystemInfo::systemVersion()
{
    if (!qEnvironmentVariableIsSet(kVersionVariable))
        return kDefaultSystemVersion;
    const QString text = qEnvironmentVariable(kVersionVariable);
    if (std::optional<uint16_t> version = versionFromString(text))
        return *version;

    static std::mutex mutex;
    static QSet<QString> reported;
    // Held through the log call too, so logging must not re-enter this path.
    std::lock_guard<std::mutex> guard(mutex);
    if (!reported.contains(text)) {
        reported.insert(text);
        log(QStringLiteral("Ignoring %1=\"%2\": not a version such as 10.4 or 10.4.11")
                .arg(QLatin1String(kVersionVariable), text));
    }
    return kDefaultSystemVersion;
}

} // namespace kit
