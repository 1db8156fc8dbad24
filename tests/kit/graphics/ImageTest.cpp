#include "kit/graphics/Image.h"

#include "kit/graphics/BezierPath.h"

#include <QPainter>
#include <gtest/gtest.h>

using kit::Color;
using kit::CompositingOperation;
using kit::GraphicsContext;
using kit::Image;
using kit::Rect;

namespace {

// 2 x 2 pixels: top row red, green; bottom row blue, white (QImage rows run down).
QImage quadrants()
{
    QImage q(2, 2, QImage::Format_ARGB32_Premultiplied);
    q.setPixelColor(0, 0, Qt::red);
    q.setPixelColor(1, 0, Qt::green);
    q.setPixelColor(0, 1, Qt::blue);
    q.setPixelColor(1, 1, Qt::white);
    return q;
}

class Canvas {
public:
    explicit Canvas(QColor fill = Qt::white) : image(40, 40, QImage::Format_ARGB32_Premultiplied)
    {
        image.fill(fill);
        ctx = GraphicsContext::forImage(&image);
        scope = std::make_unique<GraphicsContext::Scope>(ctx.get());
    }
    QColor at(int x, int y) const { return image.pixelColor(x, image.height() - 1 - y); }
    QImage image;
    std::unique_ptr<GraphicsContext> ctx;
    std::unique_ptr<GraphicsContext::Scope> scope;
};

bool near(const QColor& c, int r, int g, int b, int a = 255, int tol = 3)
{
    return std::abs(c.red() - r) <= tol && std::abs(c.green() - g) <= tol && std::abs(c.blue() - b) <= tol
        && std::abs(c.alpha() - a) <= tol;
}

TEST(ImageTest, DrawsUprightWithSourceRectsInPoints)
{
    Canvas c;
    Image img(quadrants());
    c.ctx->setImageInterpolation(kit::ImageInterpolation::None);
    img.drawInRect({0, 0, 40, 40}, kit::ZeroRect, CompositingOperation::SourceOver, 1);
    EXPECT_TRUE(near(c.at(10, 30), 255, 0, 0)) << "the bitmap's top row is at the top";
    EXPECT_TRUE(near(c.at(30, 30), 0, 255, 0));
    EXPECT_TRUE(near(c.at(10, 10), 0, 0, 255));

    // The source rectangle is y up too: (0, 0, 1, 1) is the bottom-left pixel.
    img.drawInRect({0, 0, 40, 40}, {0, 0, 1, 1}, CompositingOperation::SourceOver, 1);
    EXPECT_TRUE(near(c.at(10, 30), 0, 0, 255));
    EXPECT_TRUE(near(c.at(30, 10), 0, 0, 255));
}

TEST(ImageTest, SizeInPointsDiffersFromPixels)
{
    Canvas c;
    QImage big(8, 8, QImage::Format_ARGB32_Premultiplied);
    big.fill(Qt::black);
    Image img(big, {4, 4});
    img.drawAtPoint({10, 10}, kit::ZeroRect, CompositingOperation::SourceOver, 1);
    EXPECT_TRUE(near(c.at(13, 13), 0, 0, 0));
    EXPECT_TRUE(near(c.at(15, 13), 255, 255, 255)) << "drawn at 4 points, not 8 pixels";
}

struct OpCase {
    const char* name;
    CompositingOperation op;
    float fraction;
    // Expected pixel over the opaque half and over the transparent half.
    QColor overOpaque, overClear;
};

TEST(ImageTest, CompositingOperationsAndFraction)
{
    const OpCase cases[] = {
        {"source over", CompositingOperation::SourceOver, 1, QColor(0, 0, 255), QColor(0, 0, 255)},
        {"half opacity", CompositingOperation::SourceOver, 0.5f, QColor(128, 0, 128), QColor(0, 0, 255, 128)},
        {"copy", CompositingOperation::Copy, 0.5f, QColor(0, 0, 255, 128), QColor(0, 0, 255, 128)},
        {"source atop", CompositingOperation::SourceAtop, 1, QColor(0, 0, 255), QColor(0, 0, 0, 0)},
        {"destination over", CompositingOperation::DestinationOver, 1, QColor(255, 0, 0), QColor(0, 0, 255)},
        {"clear", CompositingOperation::Clear, 1, QColor(0, 0, 0, 0), QColor(0, 0, 0, 0)},
    };
    QImage blue(4, 4, QImage::Format_ARGB32_Premultiplied);
    blue.fill(Qt::blue);
    const Image img(blue);
    for (const OpCase& k : cases) {
        SCOPED_TRACE(k.name);
        Canvas c(Qt::transparent);
        Color::redColor().set();
        kit::rectFill({0, 0, 20, 40}); // left half opaque red, right half clear
        img.drawInRect({0, 0, 40, 40}, kit::ZeroRect, k.op, k.fraction);
        const QColor l = c.at(10, 20), r = c.at(30, 20);
        EXPECT_TRUE(near(l, k.overOpaque.red(), k.overOpaque.green(), k.overOpaque.blue(), k.overOpaque.alpha()))
            << l.red() << " " << l.green() << " " << l.blue() << " " << l.alpha();
        if (k.overClear.alpha() == 0)
            EXPECT_EQ(r.alpha(), 0);
        else
            EXPECT_TRUE(near(r, k.overClear.red(), k.overClear.green(), k.overClear.blue(), k.overClear.alpha()))
                << r.red() << " " << r.green() << " " << r.blue() << " " << r.alpha();
    }
}

TEST(ImageTest, LockFocusDrawsIntoTheBitmapYUp)
{
    Canvas outer;
    Image img(kit::Size(10, 20), 2); // 20 x 40 pixels
    ASSERT_EQ(img.bitmap().size(), QSize(20, 40));
    img.lockFocus();
    ASSERT_TRUE(img.isFocused());
    EXPECT_NE(GraphicsContext::currentContext(), outer.ctx.get());
    Color::redColor().set();
    kit::BezierPath::fillRect({0, 0, 5, 5});
    img.unlockFocus();
    EXPECT_EQ(GraphicsContext::currentContext(), outer.ctx.get()) << "the previous context is current again";
    const QImage& b = img.bitmap();
    EXPECT_TRUE(near(b.pixelColor(2, 39), 255, 0, 0)) << "bottom-left in pixels";
    EXPECT_TRUE(near(b.pixelColor(9, 30), 255, 0, 0));
    EXPECT_EQ(b.pixelColor(11, 39).alpha(), 0);
    EXPECT_EQ(b.pixelColor(2, 29).alpha(), 0);

    Image copy = img;
    copy.lockFocus();
    Color::blueColor().set();
    kit::BezierPath::fillRect({0, 0, 10, 20});
    copy.unlockFocus();
    EXPECT_TRUE(near(img.bitmap().pixelColor(15, 5), 0, 0, 0, 0)) << "drawing into a copy leaves the original";
}

TEST(ImageTest, CompositeToPointIgnoresScaleButFollowsTranslation)
{
    Canvas c;
    QImage black(4, 4, QImage::Format_ARGB32_Premultiplied);
    black.fill(Qt::black);
    const Image img(black);
    kit::AffineTransform t;
    t.scaleBy(2);
    t.concat();
    img.compositeToPoint({5, 5}, CompositingOperation::SourceOver);
    EXPECT_TRUE(near(c.at(11, 11), 0, 0, 0)) << "placed at (10, 10) in base space";
    EXPECT_TRUE(near(c.at(15, 11), 255, 255, 255)) << "but not scaled";
    EXPECT_TRUE(near(c.at(9, 11), 255, 255, 255));
}

TEST(ImageTest, FlippedImageIsUprightInAFlippedSpace)
{
    QImage target(40, 40, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    QPainter painter(&target);
    {
        auto ctx = GraphicsContext::forPainter(&painter, QTransform(), false); // y down
        GraphicsContext::Scope scope(ctx.get());
        ctx->setImageInterpolation(kit::ImageInterpolation::None);
        Image img(quadrants());
        img.setFlipped(true);
        img.drawInRect({0, 0, 40, 40}, kit::ZeroRect, CompositingOperation::SourceOver, 1);
    }
    painter.end();
    EXPECT_TRUE(near(target.pixelColor(10, 10), 255, 0, 0)) << "red stays at the top-left";
    EXPECT_TRUE(near(target.pixelColor(10, 30), 0, 0, 255));
}

TEST(ImageTest, InvalidImagesDrawNothing)
{
    Canvas c;
    Image none;
    EXPECT_FALSE(none.isValid());
    none.drawInRect({0, 0, 40, 40}, kit::ZeroRect, CompositingOperation::Copy, 1);
    EXPECT_TRUE(near(c.at(20, 20), 255, 255, 255));
    Image img(quadrants());
    img.drawInRect({0, 0, 40, 40}, kit::ZeroRect, CompositingOperation::SourceOver, 0);
    EXPECT_TRUE(near(c.at(20, 20), 255, 255, 255)) << "fraction 0 draws nothing";
}

} // namespace
