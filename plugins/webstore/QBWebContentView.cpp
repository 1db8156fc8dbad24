/*
 * Holds the engine view and page behind the web views and starts their first load. A parent change
 * reaches event, which calls the subclass's viewDidMoveToSuperview, and that comes back through
 * loadInPage, where the address is checked and loadedFrame_ set.
 */
#include "plugins/webstore/QBWebContentView.h"

#include "kit/foundation/Log.h"
#include "plugins/webstore/QBWebPage.h"

#include <QEvent>
#include <QWebEngineView>

namespace {
constexpr char kFrameNameProperty[] = "frameName";
constexpr char kGroupNameProperty[] = "groupName";
} // namespace

QBWebContentView::QBWebContentView(const QString& frameName, const QString& groupName)
    : engine_(new QWebEngineView(this)), page_(new QBWebPage(this))
{
    setProperty(kFrameNameProperty, frameName);
    setProperty(kGroupNameProperty, groupName);
    resize(100, 100);
    engine_->setPage(page_);
    // A load that fails lets the next placement try again.
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (!ok)
            loadedFrame_ = false;
    });
}

QBWebContentView::~QBWebContentView()
{
    // The page goes before the engine view that shows it.
    engine_->setPage(nullptr);
    delete page_;
}

QString QBWebContentView::frameName() const
{
    return property(kFrameNameProperty).toString();
}

QString QBWebContentView::groupName() const
{
    return property(kGroupNameProperty).toString();
}

QWebEnginePage* QBWebContentView::makeAwayPage()
{
    auto* away = new QBWebPage(this);
    // The away page lives for one decision. It is still inside its own callback here, so
    // deleteLater leaves the deletion to the event loop.
    away->setPolicy([away](const QUrl& url, bool) {
        away->deleteLater();
        return QBWebAddress::navigationDecision(url, true);
    });
    return away;
}

bool QBWebContentView::loadInPage(const QUrl& url)
{
    if (!QBWebAddress::isWebAddress(url)) {
        // A user name or password in the address is kept out of the log.
        kit::log(QStringLiteral("Refused to load: %1").arg(url.toString(QUrl::RemoveUserInfo)));
        return false;
    }
    page_->load(url);
    // Set when the load starts, so that another parent change during the load does not start a
    // second one.
    loadedFrame_ = true;
    return true;
}

bool QBWebContentView::event(QEvent* e)
{
    const bool handled = kit::WebView::event(e);
    if (e->type() == QEvent::ParentChange && parentWidget() && !loadedFrame_)
        viewDidMoveToSuperview();
    return handled;
}

void QBWebContentView::resizeEvent(QResizeEvent* e)
{
    kit::WebView::resizeEvent(e);
    engine_->setGeometry(rect());
}
