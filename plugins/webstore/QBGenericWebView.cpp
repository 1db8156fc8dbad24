/*
 * Joins the shared content view to the address rules: navigations are judged as ordinary ones, new
 * windows get a passing away page, and both load and reload add the application query.
 */
#include "plugins/webstore/QBGenericWebView.h"

#include "plugins/webstore/QBWebPage.h"

namespace {

int gGenericWebViewIndex = 0;

QString nextGroupName()
{
    // The index is read before it is raised, so the first view is "generic0" and the next
    // "generic1".
    return QString::fromLatin1(QBGenericWebView::kGroupNameFormat).arg(gGenericWebViewIndex++);
}

} // namespace

QBGenericWebView::QBGenericWebView() : QBWebContentView(QLatin1String(kFrameName), nextGroupName())
{
    page()->setPolicy([](const QUrl& url, bool) { return QBWebAddress::navigationDecision(url, false); });
    page()->setWindowMaker([this] { return makeAwayPage(); });
}

std::unique_ptr<QBGenericWebView> QBGenericWebView::createWithURL(const QString& address)
{
    auto view = std::make_unique<QBGenericWebView>();
    view->setURL(address);
    return view;
}

void QBGenericWebView::resetIndexForTesting()
{
    gGenericWebViewIndex = 0;
}

void QBGenericWebView::load(bool)
{
    loadInPage(QUrl(QBWebAddress::withApplicationQuery(url_)));
}
