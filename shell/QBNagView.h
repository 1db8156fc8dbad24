// The announcement view of the template-pack sheet: a white bezel and,
// inside it, the announcement from the maker's web host when the web-store
// plug-in can show web pages, else the announcement text.
#pragma once

#include <QUrl>
#include <QWidget>

class QLabel;

class QBNagView : public QWidget {
    Q_OBJECT
public:
    // "qmpacks/startupadvert.gif" on the web host.
    static constexpr char kNagPath[] = "qmpacks/startupadvert.gif";

    explicit QBNagView(QWidget* parent = nullptr);

    // The address of the announcement image on the web host.
    static QUrl nagURL();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The announcement page, made the first time the view draws while the
    // web-store plug-in is loaded.
    void makeWebView();

    QLabel* text_ = nullptr;
    QWidget* webView_ = nullptr;
    bool webViewTried_ = false;
};
