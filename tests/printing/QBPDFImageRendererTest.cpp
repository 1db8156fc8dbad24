/*
 * Renders pictures and paths through a QBPDFImageRenderer into PDF data, turns that data back into
 * pixels with Poppler and compares single pixels with the expected colours. A test sets up a
 * renderer with a frame, gives it a source and options, asks for the PDF of the frame's rectangle
 * and passes it to render(); at() then reads pixels in the same y-up coordinates the renderer
 * works in. The PICT test differs: it looks at the image rep the renderer holds and draws nothing.
 * The sample points keep away from the borders between colours, so smoothing there does not
 * matter.
 */
#include "kit/graphics/ImageRep.h"
#include "printing/QBPDFImageRenderer.h"
#include "support/TestEnv.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <poppler-qt6.h>

namespace {

// The first page rendered at 72 dpi (one pixel per point), y down.
QImage render(const QByteArray& pdf)
{
    // Data that does not load, or that has no page, gives a null image, which the size and
    // isNull() checks in the tests report.
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(pdf);
    if (!doc || doc->numPages() < 1)
        return QImage();
    std::unique_ptr<Poppler::Page> page = doc->page(0);
    return page->renderToImage(72, 72);
}

// Pixel at (x, y) in y-up page points.
QColor at(const QImage& image, int x, int y)
{
    // Image rows run downwards, so y = 0 is the last row: in an image 100 pixels high, y = 25
    // reads row 74.
    return image.pixelColor(x, image.height() - 1 - y);
}

// Compares channel by channel. A tolerance of 40 absorbs smoothing and colour conversion but still
// tells the test colours apart, since two of them differ by 255 in at least one channel.
bool near(QColor c, QColor want, int tol = 40)
{
    return std::abs(c.red() - want.red()) <= tol && std::abs(c.green() - want.green()) <= tol &&
           std::abs(c.blue() - want.blue()) <= tol;
}

const QColor kRed(255, 0, 0), kBlue(0, 0, 255), kGreen(0, 255, 0), kWhite(255, 255, 255);

// A 400 x 400 page: its lower-left 200 x 200 quarter blue, the rest red.
QByteArray quarterPage()
{
    return qmtest::pdfPage(QSizeF(400, 400), [](QPainter& p) {
        p.fillRect(QRectF(0, 0, 400, 400), Qt::red);
        p.fillRect(QRectF(0, 200, 200, 200), Qt::blue); // y down: the lower left
    });
}

// An 800 x 600 bitmap: its left half green, its right half red.
std::shared_ptr<kit::ImageRep> halvesBitmap()
{
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter p(&image);
    p.fillRect(0, 0, 400, 600, Qt::green);
    p.end();
    return kit::ImageRep::imageRepWithBitmap(image, kit::Size(800, 600));
}

TEST(QBPDFImageRendererTest, PDFPictureStretchesToTheFrame)
{
    QBPDFImageRenderer renderer(kit::Rect(0, 0, 200, 100));
    renderer.setImageRep(kit::ImageRep::imageRepWithData(quarterPage()), kit::ZeroPoint);
    const QImage out = render(renderer.dataWithPDFInsideRect(kit::Rect(0, 0, 200, 100)));
    ASSERT_EQ(out.size(), QSize(200, 100));
    // The 400 x 400 page shrinks to 200 x 100, by 0.5 across and 0.25 upwards, so its blue quarter
    // covers x from 0 to 100 and y from 0 to 50.
    EXPECT_TRUE(near(at(out, 50, 25), kBlue));
    EXPECT_TRUE(near(at(out, 150, 25), kRed));
    EXPECT_TRUE(near(at(out, 50, 75), kRed));
}

TEST(QBPDFImageRendererTest, PDFPictureUnscaledKeepsItsSizeFromTheOrigin)
{
    QBPDFImageRenderer renderer(kit::Rect(0, 0, 200, 100));
    renderer.setDoScale(false);
    renderer.setImageRep(kit::ImageRep::imageRepWithData(quarterPage()), kit::ZeroPoint);
    const QImage out = render(renderer.dataWithPDFInsideRect(kit::Rect(0, 0, 200, 100)));
    ASSERT_EQ(out.size(), QSize(200, 100));
    // The frame shows the page's lower-left part: all blue.
    EXPECT_TRUE(near(at(out, 10, 10), kBlue));
    // A page that was still stretched would show red here, because blue would end at x = 100.
    EXPECT_TRUE(near(at(out, 190, 90), kBlue));
}

TEST(QBPDFImageRendererTest, PDFPictureTakesTheTintsAlpha)
{
    QBPDFImageRenderer renderer(kit::Rect(0, 0, 100, 100));
    renderer.setColor(kit::Color::blackColor().colorWithAlphaComponent(0.5f));
    renderer.setImageRep(kit::ImageRep::imageRepWithData(quarterPage()), kit::ZeroPoint);
    const QImage out = render(renderer.dataWithPDFInsideRect(kit::Rect(0, 0, 100, 100)));
    const QColor c = at(out, 75, 75);
    // Only the tint's alpha may count: black must not darken the picture. Half of red over the
    // white page keeps red at 255 and brings green to about 255 * 0.5 = 128.
    EXPECT_NEAR(c.red(), 255, 5);
    EXPECT_NEAR(c.green(), 128, 15);
}

// Runs the test with scaling off and on and expects the same pixels both times: unlike a PDF
// picture, a bitmap is stretched whatever the flag says.
class BitmapScaling : public ::testing::TestWithParam<bool> {};

TEST_P(BitmapScaling, BitmapAlwaysFillsTheImagedSize)
{
    QBPDFImageRenderer renderer(kit::Rect(0, 0, 200, 100));
    renderer.setDoScale(GetParam());
    renderer.setImageRep(halvesBitmap(), kit::ZeroPoint);
    const QImage out = render(renderer.dataWithPDFInsideRect(kit::Rect(0, 0, 200, 100)));
    ASSERT_EQ(out.size(), QSize(200, 100));
    // Stretched to 200 x 100, the green half ends at x = 100. At its own 800 x 600 size the green
    // half alone would fill the frame, and the two red checks would fail.
    EXPECT_TRUE(near(at(out, 50, 50), kGreen));
    EXPECT_TRUE(near(at(out, 150, 50), kRed));
    EXPECT_TRUE(near(at(out, 195, 95), kRed));
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, BitmapScaling, ::testing::Bool());

TEST(QBPDFImageRendererTest, NegativeImagedHeightFlipsABitmap)
{
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter p(&image);
    p.fillRect(0, 0, 10, 5, Qt::blue); // the top half
    p.end();
    QBPDFImageRenderer renderer(kit::Rect(0, 0, 100, 100));
    // Drawn downwards from y = 100.
    renderer.setImageRep(kit::ImageRep::imageRepWithBitmap(image), kit::Point(0, 100));
    // The height of -100 runs from y = 100 down to y = 0, so the bitmap's top row lands at the
    // bottom of the page and its blue half shows below y = 50.
    renderer.setImagedSize(kit::Size(100, -100));
    const QImage out = render(renderer.dataWithPDFInsideRect(kit::Rect(0, 0, 100, 100)));
    EXPECT_TRUE(near(at(out, 50, 20), kBlue));
    EXPECT_TRUE(near(at(out, 50, 80), kRed));
}

TEST(QBPDFImageRendererTest, PICTIsConvertedToABitmap)
{
    QByteArray pict;
    // Appends the low 16 bits of v, high byte first.
    auto be16 = [&](int v) {
        pict += char((v >> 8) & 0xff);
        pict += char(v & 0xff);
    };
    be16(0);
    be16(0), be16(0), be16(10), be16(20);
    pict += QByteArray::fromHex("001102ff0c00") + QByteArray(24, '\0') + QByteArray::fromHex("00ff");
    auto rep = kit::ImageRep::imageRepWithData(pict, kit::ImageRep::Kind::PICT);
    ASSERT_TRUE(rep);
    ASSERT_TRUE(rep->isPICT());
    QBPDFImageRenderer renderer(kit::Rect(0, 0, 40, 20));
    renderer.setImageRep(rep, kit::ZeroPoint);
    ASSERT_TRUE(renderer.imageRep());
    // The renderer now holds a bitmap. Its pixel counts must be those of the PICT; the 40 x 20
    // frame has no say in them.
    EXPECT_TRUE(renderer.imageRep()->isBitmap());
    EXPECT_EQ(renderer.imageRep()->pixelsWide(), rep->pixelsWide());
    EXPECT_EQ(renderer.imageRep()->pixelsHigh(), rep->pixelsHigh());
}

TEST(QBPDFImageRendererTest, NoSourceDrawsNothing)
{
    QBPDFImageRenderer renderer(kit::Rect(0, 0, 50, 50));
    const QImage out = render(renderer.dataWithPDFInsideRect(kit::Rect(0, 0, 50, 50)));
    // Even without a source the result must be a PDF with a page, or render() would return a null
    // image.
    ASSERT_FALSE(out.isNull());
    // Steps of 7 visit 0, 7 and so on up to 49, so the grid reaches the outermost pixels on each
    // side.
    for (int y = 0; y < 50; y += 7)
        for (int x = 0; x < 50; x += 7)
            EXPECT_TRUE(near(at(out, x, y), kWhite, 2)) << x << "," << y;
}

TEST(QBPDFImageRendererTest, PathIsScaledFilledAndStroked)
{
    // A 10 x 10 square scaled to the 100 x 50 frame.
    QBPDFImageRenderer renderer(kit::Rect(0, 0, 100, 50));
    renderer.setBezierPath(kit::BezierPath::bezierPathWithRect(kit::Rect(0, 0, 10, 10)), kit::ZeroPoint);
    renderer.setFillColor(kit::Color::greenColor());
    const QImage out = render(renderer.dataWithPDFInsideRect(kit::Rect(0, 0, 100, 50)));
    // The square grows by 10 across and by 5 upwards. This point near the far corner is filled
    // only if both factors are applied.
    EXPECT_TRUE(near(at(out, 95, 45), kGreen));
    EXPECT_TRUE(near(at(out, 5, 5), kGreen));

    QBPDFImageRenderer unscaled(kit::Rect(0, 0, 100, 50));
    unscaled.setDoScale(false);
    unscaled.setBezierPath(kit::BezierPath::bezierPathWithRect(kit::Rect(0, 0, 10, 10)), kit::Point(20, 20));
    unscaled.setFillColor(kit::Color::greenColor());
    const QImage small = render(unscaled.dataWithPDFInsideRect(kit::Rect(0, 0, 100, 50)));
    // Unscaled, the square keeps its 10 x 10 points and covers 20 to 30 both ways, so x = 50 lies
    // outside it.
    EXPECT_TRUE(near(at(small, 25, 25), kGreen));
    EXPECT_TRUE(near(at(small, 50, 25), kWhite, 2));
}

TEST(QBPDFImageRendererTest, AppliedTransformComesFirst)
{
    QBPDFImageRenderer renderer(kit::Rect(0, 0, 100, 100));
    kit::AffineTransform shift;
    shift.translate(50, 0);
    renderer.setTransform(shift);
    renderer.setDoScale(false);
    renderer.setBezierPath(kit::BezierPath::bezierPathWithRect(kit::Rect(0, 0, 20, 20)), kit::ZeroPoint);
    renderer.setFillColor(kit::Color::blueColor());
    const QImage out = render(renderer.dataWithPDFInsideRect(kit::Rect(0, 0, 100, 100)));
    // The shift moves the square to x from 50 to 70. Its place without the shift, around (10, 10),
    // must stay white.
    EXPECT_TRUE(near(at(out, 60, 10), kBlue));
    EXPECT_TRUE(near(at(out, 10, 10), kWhite, 2));
}

} // namespace
