/*
 * Decides what the web views load, hand to the browser or refuse. A load takes its address from
 * loadAddress and its query from withApplicationQuery; a navigation goes to navigationDecision,
 * which settles disk images and away pages and leaves the rest to plainDecision. The marker
 * functions split the encoded query at "&", so the other components come back as they were.
 */
#include "plugins/webstore/QBWebAddress.h"

#include "common/QBLocalizedString.h"
#include "kit/foundation/Bundle.h"

#include <QStringList>

namespace {

constexpr char kLangItem[] = "lang=";
constexpr char kVersionItem[] = "qmversion=";
constexpr char kDiskImageSuffix[] = ".dmg";
constexpr char kISOLangCodeKey[] = "ISOLangCode";
constexpr char kShortVersionKey[] = "CFBundleShortVersionString";

bool isScheme(const QUrl& url, const char* scheme)
{
    return url.scheme() == QLatin1String(scheme);
}

// Pages the engine makes itself (blank frames, inline data, script blobs).
bool isEnginePage(const QUrl& url)
{
    return isScheme(url, "about") || isScheme(url, "data") || isScheme(url, "blob");
}

QString encoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

QString QBWebAddress::loadAddress(bool useStoreAddress, const QString& storeURL, const QString& setting)
{
    if (!useStoreAddress && !setting.isEmpty())
        return setting;
    return storeURL;
}

QString QBWebAddress::addressWithQuery(const QString& address, const QString& lang, const QString& version)
{
    const qsizetype hash = address.indexOf(QLatin1Char('#'));
    QString base = hash < 0 ? address : address.left(hash);
    const QString fragment = hash < 0 ? QString() : address.mid(hash);
    const QString items = QLatin1String(kLangItem) + encoded(lang) + QLatin1Char('&') + QLatin1String(kVersionItem) +
                          encoded(version);
    // A "?" or "&" at the end already separates, so "A?" and "A?q&" get no further "&".
    const qsizetype question = base.indexOf(QLatin1Char('?'));
    if (question < 0)
        base += QLatin1Char('?');
    else if (question != base.size() - 1 && !base.endsWith(QLatin1Char('&')))
        base += QLatin1Char('&');
    return base + items + fragment;
}

QString QBWebAddress::withApplicationQuery(const QString& address)
{
    const QString lang = QBLocalizedString(QLatin1String(kISOLangCodeKey));
    const QString version =
        kit::Bundle::mainBundle()->objectForInfoDictionaryKey(QLatin1String(kShortVersionKey)).toString();
    return addressWithQuery(address, lang, version);
}

bool QBWebAddress::isWebAddress(const QUrl& url)
{
    return url.isValid() && (isScheme(url, "http") || isScheme(url, "https")) && !url.host().isEmpty();
}

QBWebAddress::Decision QBWebAddress::navigationDecision(const QUrl& url, bool away)
{
    // An empty address is let through even for an away page, ahead of the test that would refuse
    // it.
    if (url.isEmpty())
        return Decision::Use;
    // The suffix is looked for at the end of the whole address, query and fragment included. What
    // is no web address is refused here and never handed on.
    if (away || url.toString(QUrl::FullyEncoded).endsWith(QLatin1String(kDiskImageSuffix)))
        return isWebAddress(url) ? Decision::OpenInBrowser : Decision::Refuse;
    return plainDecision(url);
}

QBWebAddress::Decision QBWebAddress::plainDecision(const QUrl& url)
{
    if (url.isEmpty() || isWebAddress(url) || isEnginePage(url))
        return Decision::Use;
    return Decision::Refuse;
}

bool QBWebAddress::hasExternalMarker(const QUrl& url)
{
    if (!isScheme(url, "http") || !url.hasQuery())
        return false;
    // Whole components are compared: "a=1&linktype=ext" matches, "linktype=extra" does not.
    return url.query(QUrl::FullyEncoded).split(QLatin1Char('&')).contains(QLatin1String(kExternalMarker));
}

QUrl QBWebAddress::removingExternalMarker(const QUrl& url)
{
    if (!url.hasQuery())
        return url;
    QStringList items = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'));
    const qsizetype at = items.indexOf(QLatin1String(kExternalMarker));
    if (at < 0)
        return url;
    items.removeAt(at);
    QUrl cleaned = url;
    const QString query = items.join(QLatin1Char('&'));
    // A null query takes the "?" away too, where an empty one would leave it.
    if (query.isEmpty())
        cleaned.setQuery(QString());
    else
        cleaned.setQuery(query, QUrl::StrictMode);
    return cleaned;
}
