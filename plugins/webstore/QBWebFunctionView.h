// The cart view (view tag 111) beside the store view: shows what the store
// sends into it, and its own address when it has one. Pages of the cart
// asking for a new window load in the store view.
#pragma once

#include "plugins/webstore/QBWebContentView.h"

class QBWebFunctionView : public QBWebContentView {
public:
    static constexpr int kTag = 111;
    static constexpr int kStoreTag = 112;
    static constexpr char kFrameName[] = "cart";
    static constexpr char kGroupName[] = "webgroup";

    QBWebFunctionView();

    // A new cart view (the caller owns and sizes it).
    static std::unique_ptr<QBWebFunctionView> create();

    // The address loaded, unchanged, when the view first enters a window.
    void setInitialURL(const QString& address) { initialURL_ = address; }

protected:
    void viewDidMoveToSuperview() override;

private:
    QString initialURL_;
};
