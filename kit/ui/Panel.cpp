/*
 * Mirrors a panel's flags onto its Qt widget while one exists; without a widget only the fields
 * change.
 */
#include "kit/ui/Panel.h"

#include <QWidget>

namespace kit {

Panel::Panel(Rect contentRect, unsigned styleMask)
    : Window(contentRect, styleMask | UtilityWindowMask)
{
    setCanBecomeMainWindow(false);
    setFloatingPanel(true);
}

void Panel::setFloatingPanel(bool floating)
{
    floating_ = floating;
    if (QWidget* w = widget())
        w->setWindowFlag(Qt::Tool, floating);
}

void Panel::setBecomesKeyOnlyIfNeeded(bool flag)
{
    keyOnlyIfNeeded_ = flag;
    if (QWidget* w = widget())
        w->setAttribute(Qt::WA_ShowWithoutActivating, flag);
}

void Panel::orderBack()
{
    QWidget* w = widget();
    if (!w)
        return;
    // A hidden widget has to be shown first, since lowering it would leave it hidden.
    if (!w->isVisible())
        w->show();
    w->lower();
}

} // namespace kit
