// The store view (view tag 112): loads the store's address, with the
// user's language and the application's version, the first time it is
// placed in a window. Pages asking for a new window load in the cart beside
// it, or, when told not to, in the user's browser; disk images go to the
// browser too.
#pragma once

#include "plugins/webstore/QBWebContentView.h"

class QBWebView : public QBWebContentView {
public:
    static constexpr int kTag = 112;
    static constexpr int kCartTag = 111;
    static constexpr char kFrameName[] = "main";
    static constexpr char kGroupName[] = "webgroup";

    QBWebView();

    // A new store view given `address` (the caller owns and sizes it).
    static std::unique_ptr<QBWebView> createWithURL(const QString& address);

    void setStoreURL(const QString& address) override { storeURL_ = address; }
    QString storeURL() const { return storeURL_; }
    void setLoadInOtherFrame(bool flag) override { loadInOtherFrame_ = flag; }
    bool loadInOtherFrame() const { return loadInOtherFrame_; }

    // useStoreAddress false: the "storeurl" setting when set; the store
    // address otherwise and always when true.
    void load(bool useStoreAddress);
    void reload() override { load(true); }

protected:
    void viewDidMoveToSuperview() override { load(false); }

private:
    QWebEnginePage* createWindow();

    QString storeURL_;
    bool loadInOtherFrame_ = true;
};
