/*
 * Runs the store view: picks the start address, adds the application query and loads it, and sends
 * new windows to the cart's page or to an away page. The setting is read at each load, so a change
 * to it needs no new view.
 */
#include "plugins/webstore/QBWebView.h"

#include "kit/foundation/Defaults.h"
#include "plugins/webstore/QBWebFunctionView.h"
#include "plugins/webstore/QBWebPage.h"

QBWebView::QBWebView() : QBWebContentView(QLatin1String(kFrameName), QLatin1String(kGroupName))
{
    kit::setWidgetTag(this, kTag);
    page()->setPolicy([](const QUrl& url, bool) { return QBWebAddress::navigationDecision(url, false); });
    page()->setWindowMaker([this] { return createWindow(); });
}

std::unique_ptr<QBWebView> QBWebView::createWithURL(const QString& address)
{
    auto view = std::make_unique<QBWebView>();
    view->setStoreURL(address);
    return view;
}

void QBWebView::load(bool useStoreAddress)
{
    const QString setting = kit::Defaults::standard()->stringForKey(QLatin1String(QBWebAddress::kStoreURLKey));
    const QString address = QBWebAddress::loadAddress(useStoreAddress, storeURL_, setting);
    loadInPage(QUrl(QBWebAddress::withApplicationQuery(address)));
}

QWebEnginePage* QBWebView::createWindow()
{
    if (!loadInOtherFrame_)
        return makeAwayPage();
    if (auto* cart = taggedViewInWindow<QBWebFunctionView>(kCartTag))
        return cart->page();
    // Told to use the cart but finding none in the window, it gives no page, and the request is
    // dropped.
    return nullptr;
}
