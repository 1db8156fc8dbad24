// The web views of the web-store plug-in, as the application drives them.
//
// The application links no web engine: it loads the plug-in bundle, makes
// its view classes by name (Bundle::classNamed) and reaches them through this
// base, which lives in the one shared kit so that a view made in the bundle
// is a kit::WebView in the application too. Each operation does nothing
// unless the plug-in's class answers it.
#pragma once

#include "kit/foundation/Bundle.h"

#include <QString>
#include <QWidget>
#include <memory>

namespace kit {

class WebView : public QWidget, public BundleObject {
public:
    explicit WebView(QWidget* parent = nullptr);
    ~WebView() override;

    // The store view's address (the store view).
    virtual void setStoreURL(const QString& address);
    // The view's own address (the generic view).
    virtual void setURL(const QString& address);
    // Whether pages asking for a new window load in the cart (the store view).
    virtual void setLoadInOtherFrame(bool flag);
    // Loads the view's address again now.
    virtual void reload();

    // A new view of the bundle class `name` given `address` with setURL or,
    // for the store view, setStoreURL; null when the class is missing or is
    // no web view.
    static std::unique_ptr<WebView> createWithURL(Bundle& bundle, const QString& name, const QString& address);
    // A new view of the bundle class `name`; null as above.
    static std::unique_ptr<WebView> create(Bundle& bundle, const QString& name);
};

} // namespace kit
