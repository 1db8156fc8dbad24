#include "kit/ui/Stepper.h"

#include <QLineEdit>
#include <QStyleOptionSpinBox>
#include <QStylePainter>

namespace kit {

Stepper::Stepper(QWidget* parent) : QDoubleSpinBox(parent)
{
    // The spin box's text field is where the number would show: it stays
    // out of sight and out of the focus chain.
    lineEdit()->hide();
    lineEdit()->setFocusPolicy(Qt::NoFocus);
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setFrame(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QStyleOptionSpinBox Stepper::arrowsOption() const
{
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    option.frame = false;
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    return option;
}

QSize Stepper::sizeHint() const
{
    // As wide as the style's arrow buttons, measured on a spin box of the
    // usual size.
    QStyleOptionSpinBox option = arrowsOption();
    const QSize usual = QDoubleSpinBox::sizeHint();
    option.rect = QRect(QPoint(0, 0), usual);
    const QRect up = style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, this);
    return QSize(std::max(up.width(), 12), usual.height());
}

void Stepper::resizeEvent(QResizeEvent* event)
{
    QDoubleSpinBox::resizeEvent(event);
    lineEdit()->hide();
}

void Stepper::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.drawComplexControl(QStyle::CC_SpinBox, arrowsOption());
}

} // namespace kit
