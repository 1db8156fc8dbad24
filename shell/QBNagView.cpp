/*
 * Draws a framed white box filled by a text label, and later by a web view if one can be made. The
 * first paint queues a single attempt to make it; success hides the label, failure leaves the text
 * standing.
 */
#include "shell/QBNagView.h"

#include "common/QBLocalizedString.h"
#include "kit/ui/WebView.h"
#include "shell/QBiAppWindowController.h"

#include <QLabel>
#include <QPainter>

#include "shell/WFServerSettings.h"

namespace {
constexpr int kInset = 2;
} // namespace

QBNagView::QBNagView(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(420, 200);
    // Told in words until (and unless) the web-store plug-in shows the page.
    text_ = new QLabel(QBLocalizedString(QStringLiteral("TemplatePacksMessage")), this);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignCenter);
}

QUrl QBNagView::nagURL()
{
    QString host = WFServerSettings::webHost();
    // Without the final slash, resolving would replace the last path part: a host ending in
    // "/shop" would lose "shop".
    if (!host.endsWith(QLatin1Char('/')))
        host += QLatin1Char('/');
    return QUrl(host).resolved(QUrl(QString::fromLatin1(kNagPath)));
}

void QBNagView::makeWebView()
{
    const std::shared_ptr<kit::Bundle> bundle = QBiAppWindowController::webBundle();
    if (!bundle)
        return;
    std::unique_ptr<kit::WebView> view =
        kit::WebView::createWithURL(*bundle, QStringLiteral("QBGenericWebView"), nagURL().toString());
    if (!view)
        return;
    // The Qt parent set on the next line takes over ownership.
    webView_ = view.release();
    webView_->setParent(this);
    webView_->setGeometry(rect().adjusted(kInset, kInset, -kInset, -kInset));
    webView_->show();
    text_->hide();
}

void QBNagView::paintEvent(QPaintEvent*)
{
    if (!webViewTried_) {
        // Set before the attempt, so a failed one is not repeated at each paint.
        webViewTried_ = true;
        // Not while painting: the new child is added on the next pass.
        QMetaObject::invokeMethod(this, [this] { makeWebView(); }, Qt::QueuedConnection);
    }
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(150, 150, 150));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, hence the -1.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void QBNagView::resizeEvent(QResizeEvent*)
{
    text_->setGeometry(rect().adjusted(kInset, kInset, -kInset, -kInset));
    if (webView_)
        webView_->setGeometry(rect().adjusted(kInset, kInset, -kInset, -kInset));
}
