/*
 * Answers the engine's questions about navigations and new windows with the view's policy and
 * window maker. A navigation is checked for the external marker, then put to the policy or the
 * plain rule, and ends in a load, a hand-over to the browser or a logged refusal. The pages are
 * built on one profile, made when the first of them is.
 */
#include "plugins/webstore/QBWebPage.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/Paths.h"
#include "kit/ui/Workspace.h"
#include "plugins/webstore/WFExternalURLProtocol.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {

constexpr char kProfileName[] = "quillmark";
constexpr char kStorageFolder[] = "WebEngine";

} // namespace

QBWebPage::QBWebPage(QObject* parent) : QWebEnginePage(sharedProfile(), parent) {}

QWebEngineProfile* QBWebPage::sharedProfile()
{
    // Filled once, by the first page made. The application object must exist by then, since it
    // becomes the profile's parent.
    static QWebEngineProfile* profile = [] {
        // Lives until the application object goes, after every view.
        auto* p = new QWebEngineProfile(QLatin1String(kProfileName), QCoreApplication::instance());
        p->setPersistentStoragePath(kit::Paths::userApplicationFolder() + QLatin1Char('/') +
                                    QLatin1String(kStorageFolder));
        p->setCachePath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                        QLatin1Char('/') + QLatin1String(kProfileName));
        p->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        // A script opens a window only from a click, as browsers allow.
        p->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        p->setUrlRequestInterceptor(new WFExternalURLProtocol(p));
        return p;
    }();
    return profile;
}

void QBWebPage::openInBrowser(const QUrl& url)
{
    // Marked links come here without passing a policy, so the address is checked again: an http
    // link without a host is logged and dropped.
    if (!QBWebAddress::isWebAddress(url)) {
        kit::log(QStringLiteral("Refused to open: %1").arg(url.toString(QUrl::RemoveUserInfo)));
        return;
    }
    kit::Workspace::openURL(url);
}

bool QBWebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame)
{
    // The marker is looked for before the policy is asked, so a marked link leaves for the browser
    // whatever the view would decide.
    if (QBWebAddress::hasExternalMarker(url)) {
        openInBrowser(QBWebAddress::removingExternalMarker(url));
        return false;
    }
    const QBWebAddress::Decision decision =
        policy_ ? policy_(url, isMainFrame) : QBWebAddress::plainDecision(url);
    switch (decision) {
    case QBWebAddress::Decision::Use:
        return true;
    case QBWebAddress::Decision::OpenInBrowser:
        openInBrowser(url);
        return false;
    case QBWebAddress::Decision::Refuse:
        kit::log(QStringLiteral("Refused to load: %1").arg(url.toString(QUrl::RemoveUserInfo)));
        return false;
    }
    return false;
}

QWebEnginePage* QBWebPage::createWindow(WebWindowType)
{
    return windowMaker_ ? windowMaker_() : nullptr;
}
