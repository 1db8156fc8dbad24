// The address rules of the store, cart and generic web views, apart from the
// web engine: which address a load starts from, the language and version
// query added to it, what a navigation may do, and the marker of links that
// belong in the user's browser.
#pragma once

#include <QString>
#include <QUrl>

class QBWebAddress {
public:
    // Settings key of an address that replaces the store's on its first load.
    static constexpr char kStoreURLKey[] = "storeurl";
    // The query component that marks a link for the user's browser.
    static constexpr char kExternalMarker[] = "linktype=ext";

    enum class Decision {
        Use,           // load it here
        OpenInBrowser, // hand it to the user's browser, load nothing
        Refuse,        // load nothing, open nothing
    };

    // The address a load starts from: on a first load (useStoreAddress
    // false) the setting when it is set, otherwise the view's own.
    static QString loadAddress(bool useStoreAddress, const QString& storeURL, const QString& setting);
    // The address with "lang" and "qmversion" added to its query, before any
    // fragment, the values percent-encoded: "A?lang=L&qmversion=V" for an
    // address without a query, "A?q&lang=L&qmversion=V" for one with.
    static QString addressWithQuery(const QString& address, const QString& lang, const QString& version);

    // addressWithQuery with the translation of "ISOLangCode" and the main
    // bundle's "CFBundleShortVersionString".
    static QString withApplicationQuery(const QString& address);

    // Whether the views may load the address at all: http or https with a host.
    static bool isWebAddress(const QUrl& url);
    // What a navigation to `url` does. `away` is set when a page's request
    // for a new window was turned into this navigation.
    static Decision navigationDecision(const QUrl& url, bool away);
    // What a navigation of a view without rules of its own does: web
    // addresses and the engine's own pages load, anything else is refused.
    static Decision plainDecision(const QUrl& url);

    // An http address whose query has a component exactly "linktype=ext".
    static bool hasExternalMarker(const QUrl& url);
    // The address without the first such component, the other components'
    // order and encoding and the fragment kept; a query left empty goes.
    static QUrl removingExternalMarker(const QUrl& url);
};
