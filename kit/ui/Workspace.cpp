/*
 * Sorts addresses by scheme and host before any of them leaves the application, then hands the
 * accepted ones to the desktop, or to a replacement handler kept in one process-wide slot.
 */
#include "kit/ui/Workspace.h"

#include "kit/foundation/Log.h"

#include <QDesktopServices>

namespace kit {

namespace {

std::function<bool(const QUrl&)>& handlerSlot()
{
    static std::function<bool(const QUrl&)> handler;
    return handler;
}

} // namespace

bool Workspace::isOpenableURL(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return scheme == QLatin1String("mailto") || scheme == QLatin1String("file");
}

bool Workspace::openURL(const QUrl& url)
{
    if (!isOpenableURL(url)) {
        // User info is stripped because it can hold a password, which must not end up in the log.
        log(QStringLiteral("Refused to open: %1").arg(url.toString(QUrl::RemoveUserInfo)));
        return false;
    }
    if (handlerSlot())
        return handlerSlot()(url);
    return QDesktopServices::openUrl(url);
}

void Workspace::setOpenURLHandlerForTesting(std::function<bool(const QUrl&)> handler)
{
    handlerSlot() = std::move(handler);
}

} // namespace kit
