/*
 * Sets up the cart view: its tag lets the store view find it, and the store's page for a new
 * window is looked up at each request, not kept.
 */
#include "plugins/webstore/QBWebFunctionView.h"

#include "plugins/webstore/QBWebPage.h"
#include "plugins/webstore/QBWebView.h"

QBWebFunctionView::QBWebFunctionView() : QBWebContentView(QLatin1String(kFrameName), QLatin1String(kGroupName))
{
    kit::setWidgetTag(this, kTag);
    page()->setWindowMaker([this]() -> QWebEnginePage* {
        auto* store = taggedViewInWindow<QBWebView>(kStoreTag);
        // Null when the window holds no store view; no new window opens then.
        return store ? store->page() : nullptr;
    });
}

std::unique_ptr<QBWebFunctionView> QBWebFunctionView::create()
{
    return std::make_unique<QBWebFunctionView>();
}

void QBWebFunctionView::viewDidMoveToSuperview()
{
    if (!initialURL_.isEmpty())
        loadInPage(QUrl(initialURL_));
}
