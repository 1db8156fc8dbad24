// The page behind each of the plug-in's web views. The view decides where a
// navigation goes and which page a new window loads in; the page answers the
// engine accordingly. Links marked for the browser are handled here for
// every view, main frame and sub-frames alike: answering no to a navigation
// leaves the page as it was, where blocking the request would show an error
// page.
//
// All pages share one persistent profile, so the cart keeps its cookies from
// one run to the next.
#pragma once

#include "plugins/webstore/QBWebAddress.h"

#include <QWebEnginePage>
#include <functional>

class QBWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    using Policy = std::function<QBWebAddress::Decision(const QUrl& url, bool isMainFrame)>;
    using WindowMaker = std::function<QWebEnginePage*()>;

    explicit QBWebPage(QObject* parent = nullptr);

    // What navigations do; without one, QBWebAddress::plainDecision.
    void setPolicy(Policy policy) { policy_ = std::move(policy); }
    // The page a new window loads in; without one no window opens.
    void setWindowMaker(WindowMaker maker) { windowMaker_ = std::move(maker); }

    // The profile of every page: storage under the user's application
    // folder, cache under the user's cache folder, script pop-ups off, and
    // the marker filter for loads that are no navigation.
    static QWebEngineProfile* sharedProfile();

    // Hands a web address to the user's browser; logs and drops others.
    static void openInBrowser(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    Policy policy_;
    WindowMaker windowMaker_;
};
