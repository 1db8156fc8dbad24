/*
 * Checks a clickable image widget through Qt events and through its own getters. sendMouse builds
 * a left-button event and delivers it straight to the widget, so no window has to be shown and no
 * event loop has to run. The placement cases measure the rectangle that scaling mode, alignment
 * and widget size give together.
 */
#include "model/QBClickableImage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

namespace {

void sendMouse(QWidget* widget, QEvent::Type type, QPointF at)
{
    // The buttons argument is the state after the event, so a release reports nothing held while
    // still naming the left button as its cause.
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

TEST(QBClickableImage, PressSendsTheAction)
{
    QBClickableImage view;
    view.resize(40, 40);
    int actions = 0;
    QObject::connect(&view, &QBClickableImage::clicked, [&actions] { ++actions; });
    sendMouse(&view, QEvent::MouseButtonPress, QPointF(10, 10));
    EXPECT_EQ(actions, 1);
    sendMouse(&view, QEvent::MouseButtonRelease, QPointF(10, 10));
    EXPECT_EQ(actions, 1); // the press acts, not the release
}

TEST(QBClickableImage, CopyKeepsTheLook)
{
    QImage image(8, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QBClickableImage view;
    view.setImage(image);
    view.setImageAlignment(Qt::AlignLeft | Qt::AlignTop);
    view.setImageScaling(QBClickableImage::ImageScaling::AxesIndependently);
    view.setFrameStyle(QFrame::Box | QFrame::Plain);
    view.setEditable(true);

    const auto copy = view.copy();
    EXPECT_EQ(copy->image(), image);
    EXPECT_EQ(copy->imageAlignment(), Qt::AlignLeft | Qt::AlignTop);
    EXPECT_EQ(copy->imageScaling(), QBClickableImage::ImageScaling::AxesIndependently);
    EXPECT_EQ(copy->frameStyle(), int(QFrame::Box | QFrame::Plain));
    EXPECT_TRUE(copy->isEditable());
    EXPECT_TRUE(copy->acceptDrops());
}

TEST(QBClickableImage, ImagePlacement)
{
    QImage image(20, 10, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QBClickableImage view;
    view.resize(100, 50);
    view.setImage(image);
    using S = QBClickableImage::ImageScaling;
    // The 20x10 image leaves 80 by 40 spare in the 100x50 view: centred it starts at (40, 20), and
    // at the bottom left y is 50 - 10 = 40. Scaling up by 5 fills both axes exactly.
    const struct {
        S scaling;
        Qt::Alignment alignment;
        QRectF expected;
    } cases[] = {
        {S::ProportionallyDown, Qt::AlignCenter, QRectF(40, 20, 20, 10)}, // never grows
        {S::None, Qt::AlignLeft | Qt::AlignBottom, QRectF(0, 40, 20, 10)},
        {S::ProportionallyUpOrDown, Qt::AlignCenter, QRectF(0, 0, 100, 50)},
        {S::AxesIndependently, Qt::AlignRight, QRectF(0, 0, 100, 50)},
    };
    for (const auto& c : cases) {
        view.setImageScaling(c.scaling);
        view.setImageAlignment(c.alignment);
        EXPECT_EQ(view.imageRect(), c.expected) << int(c.scaling);
    }
    // Width is now the limit: the factor is min(10/20, 50/10) = 0.5, so the image becomes 10x5 and
    // is centred at y = (50 - 5) / 2 = 22.5.
    view.resize(10, 50);
    view.setImageScaling(S::ProportionallyDown);
    view.setImageAlignment(Qt::AlignCenter);
    EXPECT_EQ(view.imageRect(), QRectF(0, 22.5, 10, 5)); // shrinks to fit
}

} // namespace
