#include "support/ToolTipScan.h"

#include <QApplication>
#include <QHelpEvent>
#include <QRegularExpression>
#include <QToolTip>
#include <QWidget>

namespace qmtest {

QSet<QString> shownToolTips(QWidget* window, int step)
{
    QSet<QString> tips;
    if (!window)
        return tips;
    QToolTip::hideText();
    for (int y = 0; y < window->height(); y += step) {
        for (int x = 0; x < window->width(); x += step) {
            const QPoint at(x, y);
            QWidget* target = window->childAt(at);
            if (!target)
                target = window;
            // Sent to the widget under the pointer; the application passes it
            // up to the parents until one shows a tool tip.
            QHelpEvent event(QEvent::ToolTip, target->mapFrom(window, at), window->mapToGlobal(at));
            QApplication::sendEvent(target, &event);
            if (QToolTip::isVisible() && !QToolTip::text().isEmpty()) {
                tips.insert(QToolTip::text());
                QToolTip::hideText();
            }
        }
    }
    return tips;
}

bool looksLikeRawKey(const QString& text)
{
    static const QRegularExpression word(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    static const QRegularExpression hump(QStringLiteral("[a-z0-9][A-Z]"));
    if (!word.match(text).hasMatch())
        return false;
    // Names of makers and papers may have a hump or two ("MediaLine").
    return text.contains(QLatin1Char('_')) || text.count(hump) >= 2;
}

} // namespace qmtest
