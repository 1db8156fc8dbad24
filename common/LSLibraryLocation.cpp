/*
 * Takes the library path from the first source that is not empty, looking the sources up again on
 * each call.
 */
#include "common/LSLibraryLocation.h"

#include "kit/foundation/Defaults.h"

#include <QFileInfo>

QString LSLibraryLocation::path()
{
    const QString fromEnvironment = qEnvironmentVariable(kLSLibraryEnvironmentVariable);
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString fromSettings = kit::Defaults::standard()->stringForKey(QLatin1String(kLSLibraryPrefKey));
    return fromSettings.isEmpty() ? QString::fromLatin1(kLSLibraryDefaultPath) : fromSettings;
}

bool LSLibraryLocation::exists()
{
    const QFileInfo info(path());
    // QFileInfo follows links, so a link to a regular file counts too.
    return info.exists() && info.isFile();
}
