/*
 * Takes the numeric application version from the main bundle once and keeps it for later calls.
 * version() fills the kept value under a mutex, since worker threads ask for it too, and
 * userAgent() builds on version().
 */
#include "shell/WFProductInfo.h"

#include "kit/foundation/Bundle.h"

#include <mutex>
#include <optional>

namespace {

constexpr char kShortVersionKey[] = "CFBundleShortVersionString";
constexpr char kUserAgentProduct[] = "quillmark/";
constexpr char kVersionCharacters[] = "0123456789.";

std::mutex& versionMutex()
{
    static std::mutex m;
    return m;
}

std::optional<QString>& keptVersion()
{
    static std::optional<QString> v;
    return v;
}

} // namespace

QString WFProductInfo::numericVersion(const QString& shortVersion)
{
    const QLatin1String allowed(kVersionCharacters);
    qsizetype n = 0;
    // Stops at the first other character: "3.1b2" gives "3.1", and "b3" gives an empty string.
    while (n < shortVersion.size() && allowed.contains(shortVersion.at(n)))
        ++n;
    return shortVersion.left(n);
}

QString WFProductInfo::version()
{
    std::lock_guard lock(versionMutex());
    if (!keptVersion()) {
        const QVariant v = kit::Bundle::mainBundle()->objectForInfoDictionaryKey(QLatin1String(kShortVersionKey));
        // A missing or non-string entry is kept as an empty version, so the bundle is not asked
        // again.
        keptVersion() = numericVersion(v.typeId() == QMetaType::QString ? v.toString() : QString());
    }
    return *keptVersion();
}

QString WFProductInfo::userAgent()
{
    return QLatin1String(kUserAgentProduct) + version();
}

void WFProductInfo::resetForTesting()
{
    std::lock_guard lock(versionMutex());
    keptVersion().reset();
}
