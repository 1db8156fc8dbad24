/*
 * Checks how an image representation is turned into file data with a matching extension, and how
 * it is redrawn as a plain bitmap. Small pictures and hand-made documents are built in memory,
 * loaded through ImageRep and passed to the functions under test. Bitmaps with alpha become TIFF,
 * opaque ones JPEG where that is allowed and TIFF otherwise, while PDF, EPS and PICT data pass
 * through byte for byte. Redrawing has to keep pixel count and point size apart, because the two
 * differ for high-resolution images.
 */
#include "model/QBNSImageRepExtensions.h"

#include "kit/foundation/Log.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include "support/TestEnv.h"

#include <gtest/gtest.h>

using kit::ImageRep;
using kit::Size;

namespace {

// Draws a picture of 30 x 20 whose top-left quarter has a different colour. The format decides
// whether alpha survives: ARGB32 with 128 gives a translucent picture, while RGB32 stays opaque.
QImage picture(QImage::Format format, int alpha = 255)
{
    QImage image(30, 20, format);
    image.fill(QColor(200, 40, 40, alpha));
    QPainter p(&image);
    p.fillRect(0, 0, 15, 10, QColor(20, 20, 220, alpha));
    return image;
}

// One opaque colour is enough for the tests that look only at pixel counts and point sizes.
QImage filled(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

// Only a 50 x 50 square at the top left is painted. The rest of the page stays empty, which a
// later test relies on when it looks for a transparent pixel.
QByteArray makePdf()
{
    return qmtest::pdfPage({200, 100}, [](QPainter& p) { p.fillRect(QRectF(0, 0, 50, 50), Qt::red); });
}

// The bounding box gives the 40 x 30 points that the redrawing test expects, so the two must
// change together.
QByteArray makeEps() { return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 40 30\n0 0 40 30 rectfill\n"; }

// The redrawing test expects 40 x 20 pixels and points from these bytes, and the data test expects
// them back unchanged.
QByteArray makePict()
{
    QByteArray b(512, '\0');
    b += QByteArray::fromHex("0000" "0000000000140028" "001102ff0c00");
    b += QByteArray(24, '\0');
    return b + QByteArray::fromHex("00ff");
}

using qmtest::tiffCompression;

// Tells which check a case gets: the compression tag of a TIFF, the leading bytes of a JPEG, or
// equality with the input.
enum class Expect { LZWTiff, Jpeg, SameBytes };

} // namespace

TEST(QBNSImageRepExtensionsTest, DataAndExtensionByKindAndFlag)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        bool jpegAllowed;
        Expect data;
        const char* extension;
    };
    const QByteArray alphaPng = qmtest::encodeImage(picture(QImage::Format_ARGB32, 128), "png");
    const QByteArray opaquePng = qmtest::encodeImage(picture(QImage::Format_RGB32), "png");
    // The flag matters only for the opaque bitmap. Alpha forces TIFF even when JPEG is allowed,
    // since JPEG cannot hold it, and a PDF stays a PDF either way.
    const std::vector<Case> cases = {
        {"png with alpha", alphaPng, true, Expect::LZWTiff, "tiff"},
        {"png with alpha, no jpeg", alphaPng, false, Expect::LZWTiff, "tiff"},
        {"opaque png", opaquePng, true, Expect::Jpeg, "jpg"},
        {"opaque png, no jpeg", opaquePng, false, Expect::LZWTiff, "tiff"},
        {"pdf", makePdf(), true, Expect::SameBytes, "pdf"},
        {"pdf, no jpeg", makePdf(), false, Expect::SameBytes, "pdf"},
        {"eps", makeEps(), true, Expect::SameBytes, "eps"},
        {"pict", makePict(), true, Expect::SameBytes, "pict"},
    };
    for (const Case& c : cases) {
        const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(c.bytes);
        ASSERT_NE(rep, nullptr) << c.name;
        const Size sizeBefore = rep->size();
        // Data and extension come from two separate calls, so both get the same flag; otherwise a
        // file could be named for a format it does not hold.
        const std::optional<QByteArray> data = getImageData(*rep, c.jpegAllowed);
        const std::optional<QString> ext = getImageFileExtension(*rep, c.jpegAllowed);
        // Both optionals are dereferenced below, so an empty one has to end the test here.
        ASSERT_TRUE(data) << c.name;
        ASSERT_TRUE(ext) << c.name;
        EXPECT_EQ(*ext, QLatin1String(c.extension)) << c.name;
        switch (c.data) {
        // In TIFF, compression 5 is LZW.
        case Expect::LZWTiff: EXPECT_EQ(tiffCompression(*data), 5) << c.name; break;
        case Expect::Jpeg: EXPECT_TRUE(data->startsWith("\xff\xd8\xff")) << c.name; break;
        case Expect::SameBytes: EXPECT_EQ(*data, c.bytes) << c.name; break;
        }
        if (c.data != Expect::SameBytes) {
            // The bytes read back as the same picture.
            const std::shared_ptr<ImageRep> back = ImageRep::imageRepWithData(*data);
            ASSERT_NE(back, nullptr) << c.name;
            EXPECT_EQ(back->pixelsWide(), 30) << c.name;
            // Alpha must match in both directions: lost transparency and an alpha channel added to
            // an opaque picture are both failures.
            EXPECT_EQ(back->hasAlpha(), rep->hasAlpha()) << c.name;
        }
        EXPECT_EQ(rep->size(), sizeBefore) << c.name << ": the receiver is unchanged";
        EXPECT_EQ(rep->data(), c.bytes) << c.name << ": the original bytes are kept";
    }
}

TEST(QBNSImageRepExtensionsTest, ShorthandsPassTheFlag)
{
    // An opaque picture is needed here, as it is the only kind whose result depends on the flag.
    // With one argument JPEG is allowed, and the NoJpeg forms turn it off.
    const std::shared_ptr<ImageRep> rep =
        ImageRep::imageRepWithData(qmtest::encodeImage(picture(QImage::Format_RGB32), "png"));
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(getImageFileExtension(*rep), QStringLiteral("jpg"));
    EXPECT_EQ(getImageFileExtensionNoJpeg(*rep), QStringLiteral("tiff"));
    EXPECT_TRUE(getImageData(*rep)->startsWith("\xff\xd8"));
    EXPECT_EQ(tiffCompression(*getImageDataNoJpeg(*rep)), 5);
}

TEST(QBNSImageRepExtensionsTest, JpegAtFactorPointEightyFive)
{
    // Factor 0.85 gives the same bytes as Qt's quality 85 on the same pixels.
    const QImage pixels = picture(QImage::Format_RGB32);
    // Built straight from the pixels, so both encoders start from the same bitmap with no decoding
    // in between.
    const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithBitmap(pixels);
    QByteArray expected;
    QBuffer buffer(&expected);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    // The file records the picture's resolution: one point per pixel, 72 per inch.
    QImage at72 = pixels;
    // 72 dots per inch is 72 / 0.0254 = 2834.6 dots per metre, rounded to 2835. The JPEG header
    // stores the resolution, so without these lines the bytes would differ even though the pixels
    // agree.
    at72.setDotsPerMeterX(2835);
    at72.setDotsPerMeterY(2835);
    ASSERT_TRUE(writer.write(at72));
    EXPECT_EQ(getImageData(*rep), expected);
}

TEST(QBNSImageRepExtensionsTest, RerenderedKeepsPixelsAndPoints)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize pixels;
        Size points;
    };
    // The bitmap has 300 pixels at 300 per inch, which is one inch or 72 points. The documents
    // have no pixels of their own and come out at one pixel per point.
    const std::vector<Case> cases = {
        {"300 ppi bitmap shown at 72 x 72 points",
         qmtest::encodeImage(filled(300, 300), "png", 300), {300, 300}, {72, 72}},
        {"pdf page of 200 x 100 points", makePdf(), {200, 100}, {200, 100}},
        {"eps of 40 x 30 points", makeEps(), {40, 30}, {40, 30}},
        {"pict of 40 x 20", makePict(), {40, 20}, {40, 20}},
    };
    for (const Case& c : cases) {
        const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(c.bytes);
        ASSERT_NE(rep, nullptr) << c.name;
        const std::shared_ptr<ImageRep> plain = rerendered(*rep);
        ASSERT_NE(plain, nullptr) << c.name;
        EXPECT_TRUE(plain->isBitmap()) << c.name;
        EXPECT_EQ(QSize(plain->pixelsWide(), plain->pixelsHigh()), c.pixels) << c.name;
        // A tolerance is needed because PNG keeps resolution in whole dots per metre: 300 per inch
        // is stored as 11811, which gives about 72.0001 points.
        EXPECT_NEAR(plain->size().width, c.points.width, 0.01) << c.name;
        EXPECT_NEAR(plain->size().height, c.points.height, 0.01) << c.name;
        // A different identity shows that a new image was made and the receiver was not handed
        // back.
        EXPECT_NE(plain->identity(), rep->identity()) << c.name;
        EXPECT_NEAR(rep->size().width, c.points.width, 0.01) << c.name << ": the receiver keeps its size";
    }
}

TEST(QBNSImageRepExtensionsTest, RerenderedPdfShowsThePage)
{
    const std::shared_ptr<ImageRep> rep = ImageRep::imageRepWithData(makePdf());
    const std::shared_ptr<ImageRep> plain = rerendered(*rep);
    ASSERT_NE(plain, nullptr);
    const QImage& px = plain->bitmap();
    // At one pixel per point, (10, 10) lies in the 50 x 50 red square and (150, 80) on the
    // unpainted part of the page.
    EXPECT_EQ(px.pixelColor(10, 10), QColor(Qt::red)) << "the page's top-left corner";
    EXPECT_EQ(px.pixelColor(150, 80).alpha(), 0);
    // Its data is now a bitmap's: TIFF because the raster has alpha.
    EXPECT_EQ(getImageFileExtension(*plain), QStringLiteral("tiff"));
}

TEST(QBNSImageRepExtensionsTest, RerenderedUsesThePointSizeChangedBySetSize)
{
    const std::shared_ptr<ImageRep> rep =
        ImageRep::imageRepWithData(qmtest::encodeImage(filled(64, 32), "png", 72));
    ASSERT_NE(rep, nullptr);
    // At 72 pixels per inch the picture starts at 64 x 32 points. The new size changes the points
    // alone, so the result must still have 64 pixels across, now four to a point.
    rep->setSize(Size(16, 8));
    const std::shared_ptr<ImageRep> plain = rerendered(*rep);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->pixelsWide(), 64);
    EXPECT_EQ(plain->size(), Size(16, 8));
}
