// A web view of its own, for pages outside the store (the announcement of
// the start-up sheet): loads its address with the language and version
// query the first time it is placed in a window; pages asking for a new
// window, and disk images, go to the user's browser.
#pragma once

#include "plugins/webstore/QBWebContentView.h"

class QBGenericWebView : public QBWebContentView {
public:
    static constexpr char kFrameName[] = "main";
    // Each view is a group of its own, "generic%d" numbered from 0.
    static constexpr char kGroupNameFormat[] = "generic%1";

    QBGenericWebView();

    // A new view given `address` (the caller owns and sizes it).
    static std::unique_ptr<QBGenericWebView> createWithURL(const QString& address);
    // Tests: numbering starts again at 0.
    static void resetIndexForTesting();

    void setURL(const QString& address) override { url_ = address; }
    QString url() const { return url_; }
    // Always the view's own address.
    void load(bool useStoreAddress);
    void reload() override { load(true); }

protected:
    void viewDidMoveToSuperview() override { load(false); }

private:
    QString url_;
};
