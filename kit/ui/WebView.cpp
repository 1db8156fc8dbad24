/*
 * Gives web views do-nothing defaults and makes instances by class name from a loaded bundle, so
 * that a plug-in class overrides just the operations it supports.
 */
#include "kit/ui/WebView.h"

namespace kit {

namespace {
constexpr char kStoreViewClass[] = "QBWebView";
} // namespace

WebView::WebView(QWidget* parent) : QWidget(parent) {}

WebView::~WebView() = default;

void WebView::setStoreURL(const QString&) {}

void WebView::setURL(const QString&) {}

void WebView::setLoadInOtherFrame(bool) {}

void WebView::reload() {}

std::unique_ptr<WebView> WebView::create(Bundle& bundle, const QString& name)
{
    const BundleClass* cls = bundle.classNamed(name);
    return cls ? cls->makeAs<WebView>() : nullptr;
}

std::unique_ptr<WebView> WebView::createWithURL(Bundle& bundle, const QString& name, const QString& address)
{
    std::unique_ptr<WebView> view = create(bundle, name);
    if (!view)
        return nullptr;
    // The requested name alone picks the setter, and the address is handed over before the caller
    // gets the view.
    if (name == QLatin1String(kStoreViewClass))
        view->setStoreURL(address);
    else
        view->setURL(address);
    return view;
}

} // namespace kit
