/*
 * Resolves server addresses from the standard defaults, falling back to built-in values or, for
 * the version file, to a text resource in the main bundle. Each lookup reads the defaults afresh,
 * so a changed setting counts from the next call. The results are plain strings, not parsed URLs.
 */
#include "shell/WFServerSettings.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Defaults.h"

#include <QFile>

namespace {

constexpr char kURLMarker[] = "URL=";
// The resource holds one line; anything longer is not ours.
constexpr qint64 kMaxResourceSize = 64 * 1024;

QString setting(const char* key, const char* builtIn)
{
    // Trimming comes first, so a setting of nothing but blanks counts as unset.
    const QString value = kit::Defaults::standard()->stringForKey(QLatin1String(key)).trimmed();
    return value.isEmpty() ? QLatin1String(builtIn) : value;
}

} // namespace

QString WFServerSettings::serverScriptsHost()
{
    return setting(kWFServerScriptsHostKey, kWFDefaultServerScriptsHost);
}

QString WFServerSettings::webHost()
{
    return setting(kWFWebHostKey, kWFDefaultWebHost);
}

QString WFServerSettings::versionFileAddress()
{
    const QString configured = kit::Defaults::standard()->stringForKey(QLatin1String(kWFVersionFileURLKey)).trimmed();
    if (!configured.isEmpty())
        return configured;
    const QString path = kit::Bundle::mainBundle()->pathForResource(QLatin1String(kWFVersionCheckResource),
                                                                    QLatin1String(kWFVersionCheckResourceType));
    if (path.isEmpty())
        return {};
    QFile file(path);
    // The size is tested before opening, so an oversized resource is not read at all.
    if (file.size() > kMaxResourceSize || !file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    const qsizetype at = text.indexOf(QLatin1String(kURLMarker));
    // sizeof counts the terminating zero, hence the 1 taken off: 5 - 1 skips the four characters
    // of the marker.
    return (at < 0 ? text : text.mid(at + qsizetype(sizeof kURLMarker) - 1)).trimmed();
}

void WFServerSettings::registerDefaults()
{
    kit::Defaults::standard()->registerDefaults({
        {QLatin1String(kWFServerScriptsHostKey), QLatin1String(kWFDefaultServerScriptsHost)},
        {QLatin1String(kWFWebHostKey), QLatin1String(kWFDefaultWebHost)},
    });
}
