// What the store, cart and generic views share: an engine view filling the
// widget with a page of ours, the "loaded" flag that a failed load clears,
// and the first placement in a window, which starts the view's load.
#pragma once

#include "kit/ui/WebView.h"

#include <QPointer>

class QBWebPage;
class QWebEnginePage;
class QWebEngineView;

class QBWebContentView : public kit::WebView {
public:
    QBWebContentView(const QString& frameName, const QString& groupName);
    ~QBWebContentView() override;

    QBWebPage* page() const { return page_; }
    QWebEngineView* engineView() const { return engine_; }
    bool loadedFrame() const { return loadedFrame_; }
    // The names the views are known by (kept for whoever asks; the engine
    // has no frame groups, so new windows are routed by the views instead).
    QString frameName() const;
    QString groupName() const;

    // A page of its own for a request for a new window that belongs in the
    // user's browser: its one navigation opens there, and the view's page
    // stays as it was.
    QWebEnginePage* makeAwayPage();

protected:
    // Placed in a window (or moved) while nothing is loaded.
    virtual void viewDidMoveToSuperview() = 0;
    // Loads `url` in the page when it is a web address; false (logged) when not.
    bool loadInPage(const QUrl& url);
    // The view of `T` with `tag` in this view's window, or none.
    template <class T>
    T* taggedViewInWindow(int tag) const;

    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QWebEngineView* engine_;
    QBWebPage* page_;
    bool loadedFrame_ = false;
};

#include "kit/ui/Window.h"

template <class T>
T* QBWebContentView::taggedViewInWindow(int tag) const
{
    QWidget* top = window();
    if (!top || top == this)
        return nullptr;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (kit::widgetTag(w) == tag)
            if (T* t = dynamic_cast<T*>(w))
                return t;
    }
    return nullptr;
}
