#include "shell/QBNagView.h"

#include "common/QBLocalizedString.h"

#include <QLabel>
#include <QPainter>

#include "shell/WFServerSettings.h"

namespace {
constexpr int kInset = 2;
} // namespace

QBNagView::QBNagView(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(420, 200);
    // The web-store plug-in that could show the image is not part of this
    // build, so the announcement is told in words inside the bezel.
    text_ = new QLabel(QBLocalizedString(QStringLiteral("TemplatePacksMessage")), this);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignCenter);
}

QUrl QBNagView::nagURL()
{
    QString host = WFServerSettings::webHost();
    if (!host.endsWith(QLatin1Char('/')))
        host += QLatin1Char('/');
    return QUrl(host).resolved(QUrl(QString::fromLatin1(kNagPath)));
}

void QBNagView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(150, 150, 150));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void QBNagView::resizeEvent(QResizeEvent*)
{
    text_->setGeometry(rect().adjusted(kInset, kInset, -kInset, -kInset));
}
