#include "kit/ui/Stepper.h"

#include "support/TestEnv.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

void click(QWidget* w, QPoint at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Only the arrows: narrow, no text field, and its picture holds no digits
// of the value, however large.
TEST(Stepper, ShowsOnlyItsArrows)
{
    QWidget window;
    auto* stepper = new kit::Stepper(&window);
    stepper->setRange(0, 400);
    stepper->setValue(388.5);
    stepper->resize(stepper->sizeHint());
    window.show();
    ASSERT_TRUE(qmtest::waitUntil([&] { return stepper->isVisible(); }));
    EXPECT_LE(stepper->width(), 24);
    EXPECT_GE(stepper->height(), 16);
    QLineEdit* field = stepper->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(field->isVisible());
    EXPECT_EQ(field->focusPolicy(), Qt::NoFocus);
    // Wide enough, a spin box would show "388.5"; the stepper keeps its size.
    EXPECT_LT(stepper->sizeHint().width(), QDoubleSpinBox().sizeHint().width() / 2);
    const QImage picture = stepper->grab().toImage();
    int dark = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            dark += qGray(picture.pixel(x, y)) < 100;
    EXPECT_GT(dark, 0); // the arrows
}

// A click on the upper arrow steps up, on the lower down, within the range.
TEST(Stepper, ItsArrowsStep)
{
    QWidget window;
    auto* stepper = new kit::Stepper(&window);
    stepper->setRange(0, 40);
    stepper->setSingleStep(0.5);
    stepper->setValue(20);
    stepper->resize(stepper->sizeHint());
    window.show();
    ASSERT_TRUE(qmtest::waitUntil([&] { return stepper->isVisible(); }));
    const int w = stepper->width(), h = stepper->height();
    click(stepper, QPoint(w / 2, h / 4));
    EXPECT_DOUBLE_EQ(stepper->value(), 20.5);
    click(stepper, QPoint(w / 2, h * 3 / 4));
    click(stepper, QPoint(w / 2, h * 3 / 4));
    EXPECT_DOUBLE_EQ(stepper->value(), 19.5);
    stepper->setValue(40);
    click(stepper, QPoint(w / 2, h / 4));
    EXPECT_DOUBLE_EQ(stepper->value(), 40);
}

} // namespace
