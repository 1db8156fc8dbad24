// The marker filter of the plug-in's profile. Navigations carrying the
// marker are handled by the pages, which open them in the browser and keep
// the page; any other load carrying it (a picture, a script) is blocked
// here and opens nothing.
#pragma once

#include <QWebEngineUrlRequestInterceptor>

class WFExternalURLProtocol : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    explicit WFExternalURLProtocol(QObject* parent = nullptr);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};
