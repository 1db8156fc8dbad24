/*
 * Draws through GraphicsContext, BezierPath and the rectangle helpers, then reads back pixels to
 * check coordinates, clipping, state saving, strokes, compositing, shadows, text and PDF output.
 * Drawing calls take no context argument: they act on the current one, which a Scope installs and
 * removes again. Most tests use Canvas, which bundles an image, its context and a Scope; the
 * others build these themselves to reach painters, PDF writers, threads or the context stack.
 * Image rows count down while user space counts up, so each pixel check must use the right
 * direction.
 */
#include "kit/graphics/GraphicsContext.h"

#include "kit/graphics/BezierPath.h"
#include "support/TestEnv.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <poppler-qt6.h>
#include <thread>

using kit::AffineTransform;
using kit::BezierPath;
using kit::Color;
using kit::GraphicsContext;
using kit::Rect;

namespace {

// A white canvas with a y-up context made current for the test's lifetime.
class Canvas {
public:
    explicit Canvas(int w = 100, int h = 100, float scale = 1)
        : image(w, h, QImage::Format_ARGB32_Premultiplied)
    {
        // A QImage created from a size has uninitialised pixels, so it must be filled before any
        // check can rely on white.
        image.fill(Qt::white);
        // The context paints into the image member through its address, so the image has to
        // outlive it.
        ctx = GraphicsContext::forImage(&image, scale);
        scope = std::make_unique<GraphicsContext::Scope>(ctx.get());
    }
    // The pixel at a y-up point of the base space (one unit, one pixel).
    QColor at(int x, int y) const { return image.pixelColor(x, image.height() - 1 - y); }

    // The order of these members matters: they are destroyed in reverse, so the scope ends first,
    // then the context, and the image goes last.
    QImage image;
    std::unique_ptr<GraphicsContext> ctx;
    std::unique_ptr<GraphicsContext::Scope> scope;
};

// Each channel may differ by up to tol, inclusive. Alpha is not compared, so tests that care about
// it check it separately.
bool isColor(const QColor& c, int r, int g, int b, int tol = 3)
{
    return std::abs(c.red() - r) <= tol && std::abs(c.green() - g) <= tol && std::abs(c.blue() - b) <= tol;
}

TEST(GraphicsContextTest, ImageContextIsYUpFromTheBottomLeft)
{
    Canvas c;
    Color::redColor().set();
    BezierPath::fillRect({0, 0, 10, 20});
    // These checks use raw image rows: y-up rows 0 to 19 are image rows 99 down to 80, which makes
    // row 79 the first one above the rectangle.
    EXPECT_TRUE(isColor(c.image.pixelColor(5, 99), 255, 0, 0)) << "bottom row";
    EXPECT_TRUE(isColor(c.image.pixelColor(5, 80), 255, 0, 0));
    EXPECT_TRUE(isColor(c.image.pixelColor(5, 79), 255, 255, 255)) << "above the rectangle";
    EXPECT_TRUE(isColor(c.image.pixelColor(5, 0), 255, 255, 255)) << "top row untouched";
    EXPECT_FALSE(c.ctx->isFlipped());
    EXPECT_FALSE(c.ctx->isDrawingToScreen());
}

TEST(GraphicsContextTest, ScaleMakesOneUnitSeveralPixels)
{
    // At scale 2 the 10-unit square covers pixels 0 to 19. Canvas::at counts pixels, not units, so
    // the probes sit at 19 and 21.
    Canvas c(100, 100, 2);
    Color::blueColor().set();
    BezierPath::fillRect({0, 0, 10, 10});
    EXPECT_TRUE(isColor(c.at(19, 19), 0, 0, 255));
    EXPECT_TRUE(isColor(c.at(21, 5), 255, 255, 255));
}

TEST(GraphicsContextTest, ConcatMovesUserSpaceAndSaveRestoresIt)
{
    Canvas c;
    Color::blackColor().set();
    // The save must come before the concat and the colour change, since the checks after the
    // restore expect both to be undone.
    GraphicsContext::saveGraphicsState();
    AffineTransform t;
    t.translate(50, 50);
    t.rotateByDegrees(90);
    t.concat();
    // (0..10, 0..5) rotated a quarter turn counter-clockwise lands at x -5..0, y 0..10.
    BezierPath::fillRect({0, 0, 10, 5});
    // Red is set only to be discarded: the restore must bring back black, and the last fill relies
    // on it.
    Color::redColor().set();
    GraphicsContext::restoreGraphicsState();
    // After the translation to (50, 50) the rotated rectangle covers x 45..50 and y 50..60, so 47
    // is inside and 52 is outside.
    EXPECT_TRUE(isColor(c.at(47, 55), 0, 0, 0));
    EXPECT_TRUE(isColor(c.at(52, 55), 255, 255, 255));
    EXPECT_TRUE(c.ctx->currentTransform().isIdentity());
    EXPECT_EQ(c.ctx->fillColor(), Color::blackColor()) << "colours are part of the saved state";
    BezierPath::fillRect({0, 0, 5, 5});
    EXPECT_TRUE(isColor(c.at(2, 2), 0, 0, 0));
}

TEST(GraphicsContextTest, StrokeWidthAndDashInPoints)
{
    // Each inkAtX pair gives a pixel column and whether ink is expected there. Dash lengths are in
    // user units, unlike QPen's, which are multiples of the pen width. A phase of 10 skips the
    // first dash, so the line starts with a gap and has ink from 10 to 20. A lone {10} acts as 10
    // on, 10 off, and {4, 16} repeats every 20 units, which puts x 22 in the second dash.
    struct Case {
        const char* name;
        std::vector<float> dash;
        float phase;
        std::vector<std::pair<int, bool>> inkAtX;
    } cases[] = {
        {"solid", {}, 0, {{5, true}, {15, true}, {95, true}}},
        {"10 on 10 off", {10, 10}, 0, {{5, true}, {15, false}, {25, true}, {35, false}}},
        {"phase shifts", {10, 10}, 10, {{5, false}, {15, true}, {25, false}}},
        {"odd count repeats", {10}, 0, {{5, true}, {15, false}, {25, true}}},
        {"uneven", {4, 16}, 0, {{2, true}, {10, false}, {22, true}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new canvas per row keeps ink from the previous pattern out of the gaps.
        Canvas c;
        Color::blackColor().set();
        BezierPath line;
        line.moveToPoint({0, 50});
        line.lineToPoint({100, 50});
        line.setLineWidth(4);
        line.setLineDash(QVector<float>(k.dash.begin(), k.dash.end()), k.phase);
        line.stroke();
        for (auto [x, ink] : k.inkAtX) {
            EXPECT_EQ(c.at(x, 50).red() < 64, ink) << "x " << x;
        }
        EXPECT_TRUE(isColor(c.at(5, 53), 255, 255, 255)) << "width 4 covers y 48..52 only";
    }
}

TEST(GraphicsContextTest, MiterJoinsBevelBeyondTheLimit)
{
    // A sharp 'V' whose miter would reach far beyond the joint.
    auto tipInk = [](float limit) {
        Canvas c(200, 200);
        Color::blackColor().set();
        BezierPath v;
        // The arms move 40 across for 130 up, so the half angle is about 17 degrees and 1 / sin of
        // it about 3.4. The limits 3.6 and 3.3 below lie just either side of that ratio.
        v.moveToPoint({60, 20});
        v.lineToPoint({100, 150});
        v.lineToPoint({140, 20});
        v.setLineWidth(10);
        v.setMiterLimit(limit);
        v.stroke();
        // Miter length / width = 1 / sin(half angle) ~ 3.4 here, so the tip
        // reaches ~17 units above the joint when mitred.
        return c.at(100, 163).red() < 128;
    };
    // The limit is the platform's ratio of miter length to line width.
    const std::pair<float, bool> cases[] = {{10, true}, {3.6f, true}, {3.3f, false}, {2, false}};
    // The probe at y 163 lies between the two outcomes: a mitred tip reaches about 167, while a
    // bevel ends less than 2 units above the joint at 150.
    for (auto [limit, mitred] : cases)
        EXPECT_EQ(tipInk(limit), mitred) << "limit " << limit;
}

TEST(GraphicsContextTest, AddClipIntersectsAndSetClipReplaces)
{
    Canvas c;
    Color::greenColor().set();
    GraphicsContext::saveGraphicsState();
    // Successive clipRect calls intersect, leaving only x 0..50 and y 0..50 paintable although the
    // fill covers the whole canvas.
    BezierPath::clipRect({0, 0, 50, 100});
    BezierPath::clipRect({0, 0, 100, 50});
    BezierPath::fillRect({0, 0, 100, 100});
    EXPECT_TRUE(isColor(c.at(25, 25), 0, 255, 0));
    EXPECT_TRUE(isColor(c.at(75, 25), 255, 255, 255));
    EXPECT_TRUE(isColor(c.at(25, 75), 255, 255, 255));

    // The new clip lies wholly outside the previous one, so red at (80, 80) can appear only if the
    // old clip was replaced and not intersected.
    BezierPath::bezierPathWithRect({60, 60, 40, 40}).setClip();
    Color::redColor().set();
    BezierPath::fillRect({0, 0, 100, 100});
    EXPECT_TRUE(isColor(c.at(80, 80), 255, 0, 0)) << "set clip replaces the earlier clip";
    EXPECT_TRUE(isColor(c.at(25, 25), 0, 255, 0));
    GraphicsContext::restoreGraphicsState();

    Color::blueColor().set();
    BezierPath::fillRect({0, 0, 100, 100});
    EXPECT_TRUE(isColor(c.at(75, 75), 0, 0, 255)) << "restore drops the clip";
    // With no clip in force the bounding box is empty as an optional value, not a box the size of
    // the canvas.
    EXPECT_FALSE(c.ctx->clipBoundingBox());
}

TEST(GraphicsContextTest, EvenOddFillLeavesTheHole)
{
    Canvas c;
    BezierPath ring = BezierPath::bezierPathWithOvalInRect({10, 10, 80, 80});
    ring.appendBezierPathWithOvalInRect({40, 40, 20, 20});
    // Under this rule the centre lies inside both ovals, an even count, and stays unpainted; (50,
    // 25) lies inside the outer one only and is filled.
    ring.setWindingRule(kit::WindingRule::EvenOdd);
    Color::blackColor().set();
    ring.fill();
    EXPECT_TRUE(isColor(c.at(50, 50), 255, 255, 255));
    EXPECT_TRUE(isColor(c.at(50, 25), 0, 0, 0));
}

TEST(GraphicsContextTest, RectFillCopiesAndFrameRectStaysInside)
{
    Canvas c;
    Color::redColor().colorWithAlphaComponent(0.5f).set();
    // rectFill writes the source without blending, so the opaque white gives way to alpha 0.5 *
    // 255, about 128.
    kit::rectFill({0, 0, 10, 10});
    EXPECT_NEAR(c.at(5, 5).alpha(), 128, 2) << "copy replaces the white below";
    // Source-over blends instead: green and blue become about 0.5 * 255 = 127 over white, and the
    // alpha stays opaque.
    kit::rectFillUsingOperation({20, 0, 10, 10}, kit::CompositingOperation::SourceOver);
    EXPECT_EQ(c.at(25, 5).alpha(), 255);
    EXPECT_TRUE(isColor(c.at(25, 5), 255, 127, 127, 4));

    Color::blackColor().set();
    // The frame is one unit thick and drawn inwards: columns 40 and 59 are inked, while 41 inside
    // and 60 outside stay white.
    kit::frameRect({40, 40, 20, 20});
    EXPECT_TRUE(isColor(c.at(40, 50), 0, 0, 0));
    EXPECT_TRUE(isColor(c.at(59, 50), 0, 0, 0));
    EXPECT_TRUE(isColor(c.at(50, 59), 0, 0, 0));
    EXPECT_TRUE(isColor(c.at(41, 50), 255, 255, 255));
    EXPECT_TRUE(isColor(c.at(60, 50), 255, 255, 255)) << "the frame lies inside the rectangle";
    kit::eraseRect({40, 40, 20, 20});
    EXPECT_TRUE(isColor(c.at(40, 50), 255, 255, 255));
}

TEST(GraphicsContextTest, CurrentContextStack)
{
    // This expects that no scope is still open on this thread, so the test must not follow one
    // that leaves a context current.
    EXPECT_EQ(GraphicsContext::currentContext(), nullptr);
    QImage a(10, 10, QImage::Format_ARGB32_Premultiplied), b(10, 10, QImage::Format_ARGB32_Premultiplied);
    auto ca = GraphicsContext::forImage(&a);
    auto cb = GraphicsContext::forImage(&b);
    {
        GraphicsContext::Scope sa(ca.get());
        EXPECT_EQ(GraphicsContext::currentContext(), ca.get());
        // Saving records which context is current as well as its state, so the restore below
        // undoes the setCurrentContext call.
        GraphicsContext::saveGraphicsState();
        GraphicsContext::setCurrentContext(cb.get());
        EXPECT_EQ(GraphicsContext::currentContext(), cb.get());
        GraphicsContext::restoreGraphicsState();
        EXPECT_EQ(GraphicsContext::currentContext(), ca.get()) << "restore brings back the saved context";
        {
            GraphicsContext::Scope sb(cb.get());
            EXPECT_EQ(GraphicsContext::currentContext(), cb.get());
        }
        EXPECT_EQ(GraphicsContext::currentContext(), ca.get());
        GraphicsContext::restoreGraphicsState(); // unbalanced: ignored
        EXPECT_EQ(GraphicsContext::currentContext(), ca.get());
        // The context is destroyed while its scope sa is still open. The current context must
        // become null at once, and closing sa afterwards must not bring the dead pointer back.
        ca.reset();
        EXPECT_EQ(GraphicsContext::currentContext(), nullptr) << "a destroyed context is never current";
        Color::redColor().set(); // harmless without a context
        BezierPath::fillRect({0, 0, 1, 1});
    }
    EXPECT_EQ(GraphicsContext::currentContext(), nullptr);
    // QPainter cannot paint on indexed images, so creation fails with null, as it does for a null
    // image or a scale of zero.
    QImage indexed(4, 4, QImage::Format_Indexed8);
    EXPECT_EQ(GraphicsContext::forImage(&indexed), nullptr) << "an unpaintable image gives no context";
    EXPECT_EQ(GraphicsContext::forImage(nullptr), nullptr);
    EXPECT_EQ(GraphicsContext::forImage(&b, 0), nullptr);
}

TEST(GraphicsContextTest, WorkerThreadsHaveTheirOwnCurrentContext)
{
    // This canvas stays current on the main thread throughout, so a context shared between threads
    // would show up in the worker as non-null.
    Canvas main;
    bool sawMain = true;
    QColor workerPixel;
    std::thread worker([&] {
        sawMain = GraphicsContext::currentContext() != nullptr;
        QImage img(10, 10, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        {
            // The inner block ends the scope and destroys the context before the pixel is read and
            // before img goes away.
            auto ctx = GraphicsContext::forImage(&img);
            GraphicsContext::Scope scope(ctx.get());
            Color::redColor().set();
            BezierPath::fillRect({0, 0, 10, 10});
        }
        workerPixel = img.pixelColor(5, 5);
    });
    // The worker writes to locals captured by reference, so they may be read only after the join.
    worker.join();
    EXPECT_FALSE(sawMain);
    EXPECT_TRUE(isColor(workerPixel, 255, 0, 0));
    EXPECT_EQ(GraphicsContext::currentContext(), main.ctx.get());
    // The worker set red on its own context; this one must still have its initial black fill.
    EXPECT_EQ(main.ctx->fillColor(), Color::blackColor());
}

TEST(GraphicsContextTest, ContextOverAPainterKeepsItsBaseAndClip)
{
    QImage img(100, 100, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter painter(&img);
    // The painter's clip is set before the context is made, so it belongs to the base that later
    // clip changes cannot widen.
    painter.setClipRect(0, 0, 50, 100);
    {
        // A flipped space: y down from the top-left corner.
        auto ctx = GraphicsContext::forPainter(&painter, QTransform(), true);
        ASSERT_TRUE(ctx);
        GraphicsContext::Scope scope(ctx.get());
        EXPECT_TRUE(ctx->isFlipped());
        EXPECT_TRUE(ctx->isDrawingToScreen());
        Color::blackColor().set();
        // The requested clip is 100 wide, but painting must stay within the painter's own 50:
        // column 10 is inked and column 75 is not.
        BezierPath::bezierPathWithRect({0, 0, 100, 100}).setClip();
        BezierPath::fillRect({0, 0, 100, 10});
    }
    // The block above destroys the scope and context first, because they use this painter and must
    // not outlive its active state.
    painter.end();
    EXPECT_TRUE(isColor(img.pixelColor(10, 5), 0, 0, 0)) << "flipped: the band is at the top";
    EXPECT_TRUE(isColor(img.pixelColor(75, 5), 255, 255, 255)) << "the creator's clip survives setClip";
    EXPECT_TRUE(isColor(img.pixelColor(10, 95), 255, 255, 255));
}

TEST(GraphicsContextTest, UprightTextIsNotMirrored)
{
    Canvas c(120, 120);
    Color::blackColor().set();
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(80);
    // The callback's painter has its origin at the given y-up point with text upright, so drawing
    // at (0, 0) puts the baseline there.
    c.ctx->withUprightText({20, 20}, [&](QPainter& p) {
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPointF(0, 0), QStringLiteral("T"));
    });
    // Find the ink rows of the glyph in image (y-down) rows: the T's bar is
    // the widest row and must be its top row.
    int top = -1, bottom = -1, widestRow = -1, widest = 0;
    for (int y = 0; y < c.image.height(); ++y) {
        int ink = 0;
        for (int x = 0; x < c.image.width(); ++x)
            ink += c.image.pixelColor(x, y).red() < 128;
        if (ink) {
            if (top < 0)
                top = y;
            bottom = y;
        }
        // The strict comparison keeps the first of several equally wide rows, so the result is the
        // upper edge of the bar.
        if (ink > widest) {
            widest = ink;
            widestRow = y;
        }
    }
    // Without any ink top stays -1 and the comparisons below would mean nothing, so the test stops
    // here.
    ASSERT_GE(top, 0);
    // The limit scales with the glyph's height; a mirrored T would have its widest row near the
    // bottom and fail.
    EXPECT_LT(widestRow - top, (bottom - top) / 4) << "the bar is at the top";
    // In a 120-row image, y 20 from the bottom is row 120 - 1 - 20 = 99; the tolerance covers
    // rounding at the glyph's edge.
    EXPECT_NEAR(bottom, 120 - 1 - 20, 2) << "the baseline sits at y 20";
}

TEST(GraphicsContextTest, AntialiasingCanBeTurnedOff)
{
    Canvas c;
    c.ctx->setShouldAntialias(false);
    Color::blackColor().set();
    // Fractional coordinates make the outline cut through pixels, which would leave greys if
    // antialiasing were still on.
    BezierPath::bezierPathWithOvalInRect({10.3f, 10.3f, 50.2f, 50.2f}).fill();
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const int r = c.image.pixelColor(x, y).red();
            // An assertion stops at the first grey pixel; an expectation could report thousands.
            ASSERT_TRUE(r == 0 || r == 255) << x << "," << y << " " << r;
        }
}

TEST(GraphicsContextTest, ShadowFallsBelowAndOffset)
{
    Canvas c;
    kit::Shadow s;
    // The y-up offset moves the shadow of the 40..60 square to x 50..70 and y 30..50. So (65, 35)
    // is in shadow only, while (45, 35) is left of the shadow and below the shape.
    s.setShadowOffset({10, -10});
    s.setShadowColor(Color::blackColor());
    Color::redColor().set();
    GraphicsContext::saveGraphicsState();
    s.set();
    BezierPath::bezierPathWithRect({40, 40, 20, 20}).fill();
    GraphicsContext::restoreGraphicsState();
    EXPECT_TRUE(isColor(c.at(45, 45), 255, 0, 0)) << "the shape is drawn over its shadow";
    EXPECT_TRUE(isColor(c.at(65, 35), 0, 0, 0)) << "offset right and down in y-up space";
    EXPECT_TRUE(isColor(c.at(45, 35), 255, 255, 255)) << "a shadow with no blur has sharp edges";
    // The shadow was set after the save, so the restore must have removed it.
    EXPECT_FALSE(c.ctx->shadow());

    // This canvas becomes current while c still exists; leaving the test closes the two scopes in
    // reverse order of opening.
    Canvas blurred;
    s.setShadowOffset({0, 0});
    s.setShadowBlurRadius(8);
    s.set();
    Color::redColor().set();
    BezierPath::bezierPathWithRect({40, 40, 20, 20}).fill();
    // The probe is 2 units past the shape's edge at 60. White and the red shape both have a full
    // red channel, so a lower value there can come only from the black shadow. At x 80, well
    // beyond the blur radius of 8, the canvas must still be white.
    const QColor edge = blurred.at(62, 50);
    EXPECT_LT(edge.red(), 250) << "blur spreads past the shape";
    EXPECT_GT(edge.red(), 20);
    EXPECT_TRUE(isColor(blurred.at(80, 50), 255, 255, 255));
}

TEST(GraphicsContextTest, PdfPageHasTheSizeAndYUpOrigin)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("page.pdf"));
    {
        QPdfWriter writer(file);
        // Page size and resolution are set before the context is created, so it can derive its
        // mapping from them. At 300 dpi a 20-point side is about 83 device units, yet the drawing
        // below uses points.
        writer.setPageSize(QPageSize(QSizeF(200, 100), QPageSize::Point));
        writer.setResolution(300);
        auto ctx = GraphicsContext::forPdfWriter(&writer);
        ASSERT_TRUE(ctx);
        GraphicsContext::Scope scope(ctx.get());
        Color::blackColor().set();
        BezierPath::fillRect({0, 0, 20, 20});
        // No colour is set again, so the new page must keep the black fill and the y-up mapping.
        ASSERT_TRUE(ctx->newPage());
        BezierPath::fillRect({180, 80, 20, 20});
    }
    // The file is opened only after the block has destroyed the context and then the writer, since
    // the PDF is complete only once the writer has finished.
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(file);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->numPages(), 2);
    std::unique_ptr<Poppler::Page> page = doc->page(0);
    EXPECT_EQ(page->pageSizeF(), QSizeF(200, 100));
    // At 72 dpi one pixel is one point, so the render is 200 by 100 and the square at the y-up
    // origin fills the rows from 80 to 99.
    const QImage first = page->renderToImage(72, 72);
    ASSERT_EQ(first.size(), QSize(200, 100));
    EXPECT_LT(first.pixelColor(5, 95).red(), 64) << "bottom-left corner is inked";
    EXPECT_GT(first.pixelColor(5, 5).red(), 192);
    const QImage second = doc->page(1)->renderToImage(72, 72);
    EXPECT_LT(second.pixelColor(195, 5).red(), 64) << "top-right on the next page";
    EXPECT_GT(second.pixelColor(5, 95).red(), 192);
}

} // namespace
