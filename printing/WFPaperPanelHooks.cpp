/*
 * Finds the web host from an installed hook or the stored setting, and passes web addresses to an
 * installed opener or the desktop's browser.
 */
#include "printing/WFPaperPanelHooks.h"

#include "kit/foundation/Defaults.h"

#include <QDesktopServices>

QString WFPaperPanelHooks::webHost()
{
    if (host())
        return host()();
    const QVariant stored = kit::Defaults::standard()->objectForKey(QLatin1String(kWFWebHostPrefKey));
    const QString value = stored.typeId() == QMetaType::QString ? stored.toString().trimmed() : QString();
    return value.isEmpty() ? QString::fromLatin1(kWFDefaultWebHost) : value;
}

bool WFPaperPanelHooks::openURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // The scheme is tested before the hook, so an installed opener is never handed a file or
    // mailto address.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    if (opener())
        return opener()(url);
    return QDesktopServices::openUrl(url);
}
