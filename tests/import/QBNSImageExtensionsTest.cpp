// Grayscale and sepia of decoded pixels: the luminance per sample layout,
// rounding, alpha carried over, row padding skipped, other depths brought
// to 8 bits first.
#include "import/QBNSImageExtensions.h"

#include <QImage>
#include <gtest/gtest.h>

#include <vector>

namespace {

struct OpaqueCase {
    QRgb in;
    int gray;
    // Held as 0xRRGGBB; the test clears the alpha byte that QImage::pixel() returns before it
    // compares.
    QRgb sepia;
};

class ToneTest : public ::testing::TestWithParam<OpaqueCase> {};

TEST_P(ToneTest, OpaqueRgbPixel)
{
    const OpaqueCase c = GetParam();
    QImage src(3, 2, QImage::Format_RGB32);
    src.fill(c.in);
    const QImage gray = QBToneBitmap(src, QBTone::Grayscale);
    ASSERT_EQ(gray.format(), QImage::Format_Grayscale8);
    ASSERT_EQ(gray.size(), src.size());
    // This format has one byte per pixel and pads rows to 4 bytes, so a result written with 3-byte
    // rows would miss this last pixel of the second row.
    EXPECT_EQ(gray.constScanLine(1)[2], c.gray);
    const QImage sepia = QBToneBitmap(src, QBTone::Sepia);
    ASSERT_FALSE(sepia.hasAlphaChannel());
    EXPECT_EQ(sepia.pixel(2, 1) & 0xffffff, c.sepia);
}

// Luminance is rounded before the sepia factors are applied, and their products are cut off. For
// pure green, 0.587 * 255 = 149.685 becomes 150, and 150 * 235 / 255 = 138.2 gives 138 (0x8a);
// from 149.685 the red channel would come out as 137.
INSTANTIATE_TEST_SUITE_P(Primaries, ToneTest,
                         ::testing::Values(OpaqueCase{qRgb(255, 255, 255), 255, 0xeb8b23},
                                           OpaqueCase{qRgb(0, 0, 0), 0, 0x000000},
                                           OpaqueCase{qRgb(255, 0, 0), 76, 0x46290a},
                                           OpaqueCase{qRgb(0, 255, 0), 150, 0x8a5114},
                                           OpaqueCase{qRgb(0, 0, 255), 29, 0x1a0f03},
                                           // 0.299, 0.587 and 0.114 of 128 sum to just below 128.
                                           OpaqueCase{qRgb(128, 128, 128), 128, 0x754511}));

// A gray file with alpha is decoded as colour pixels whose three samples
// are equal: every level comes out as itself, alpha kept.
TEST(Tone, GrayPixelsKeepTheirLevel)
{
    QImage src(256, 1, QImage::Format_ARGB32);
    for (int v = 0; v < 256; ++v)
        src.setPixel(v, 0, qRgba(v, v, v, 200));
    const QImage out = QBToneBitmap(src, QBTone::Grayscale);
    ASSERT_EQ(out.format(), QImage::Format_ARGB32);
    // The weighted samples can sum to just below v, so truncating instead of rounding would lower
    // some levels by one. The counter reports that as one failure instead of one per level.
    int off = 0;
    for (int v = 0; v < 256; ++v) {
        off += qRed(out.pixel(v, 0)) != v;
        EXPECT_EQ(qAlpha(out.pixel(v, 0)), 200);
    }
    EXPECT_EQ(off, 0) << "gray levels moved";
}

TEST(Tone, SepiaOfPrimariesIsTheToneOfTheirLuminance)
{
    // trunc(76 * 235 / 255) and so on.
    EXPECT_EQ(QBSepiaTone(76.245), qRgb(70, 41, 10) & 0xffffff);
    // At full luminance each channel equals its factor: 235, 139 and 35 are 0xeb, 0x8b and 0x23.
    EXPECT_EQ(QBSepiaTone(255.0), 0xeb8b23u);
}

struct LayoutCase {
    const char* name;
    int spp;
    bool alpha;
    // One byte per sample, spp in all; where there is alpha, it comes last and is counted in spp.
    std::vector<uchar> pixel;
    int luminance;
};

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, LuminanceByLayout)
{
    const LayoutCase c = GetParam();
    // QBLuminance() returns an unrounded value, so half is added here. Alpha takes no part: {90,
    // 40} gives 90. The four colours give 101 / 4 = 25.25, so 25.
    EXPECT_EQ(int(QBLuminance(c.pixel.data(), c.spp, c.alpha) + 0.5), c.luminance) << c.name;
    // The same through a whole bitmap, rows padded by 5 bytes.
    const int w = 3, h = 2, bpr = w * c.spp + 5;
    // The buffer starts as 0xee and only pixel bytes are overwritten, so a read from the padding
    // gives a wrong tone. For rgb a row is 3 * 3 + 5 = 14 bytes.
    std::vector<uchar> data(size_t(bpr * h), 0xee);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::copy(c.pixel.begin(), c.pixel.end(), data.begin() + y * bpr + x * c.spp);
    const QImage gray = QBToneSamples(data.data(), QBSampleLayout{w, h, bpr, c.spp, c.alpha}, QBTone::Grayscale);
    ASSERT_FALSE(gray.isNull());
    EXPECT_EQ(qRed(gray.pixel(2, 1)), c.luminance) << c.name;
    EXPECT_EQ(qAlpha(gray.pixel(2, 1)), c.alpha ? c.pixel.back() : 255) << c.name;
    EXPECT_EQ(gray.hasAlphaChannel(), c.alpha) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutTest,
    ::testing::Values(LayoutCase{"gray", 1, false, {200}, 200}, LayoutCase{"gray+alpha", 2, true, {90, 40}, 90},
                      LayoutCase{"rgb", 3, false, {255, 0, 0}, 76}, LayoutCase{"rgba", 4, true, {0, 255, 0, 17}, 150},
                      // Four colour samples without alpha: their mean.
                      LayoutCase{"four colours", 4, false, {10, 20, 30, 41}, 25}));

TEST(Tone, GrayWithAlphaInSepiaIsTintedAndKeepsAlpha)
{
    const uchar data[] = {255, 100, 255, 100};
    const QImage out = QBToneSamples(data, QBSampleLayout{2, 1, 4, 2, true}, QBTone::Sepia);
    ASSERT_EQ(out.format(), QImage::Format_ARGB32);
    // Full gray gives the sepia factors themselves; the colours are not scaled by the alpha of
    // 100.
    EXPECT_EQ(out.pixel(1, 0), qRgba(235, 139, 35, 100));
}

TEST(Tone, RgbaKeepsEveryAlphaByte)
{
    QImage src(4, 1, QImage::Format_ARGB32);
    for (int x = 0; x < 4; ++x)
        src.setPixel(x, 0, qRgba(255, 255, 255, x * 60));
    const QImage out = QBToneBitmap(src, QBTone::Grayscale);
    ASSERT_EQ(out.format(), QImage::Format_ARGB32);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(qAlpha(out.pixel(x, 0)), x * 60);
        EXPECT_EQ(qRed(out.pixel(x, 0)), qGreen(out.pixel(x, 0)));
    }
}

TEST(Tone, PremultipliedTranslucentPixelsWithinOneStep)
{
    QImage straight(1, 1, QImage::Format_ARGB32);
    straight.setPixel(0, 0, qRgba(200, 100, 50, 77));
    const QImage pre = straight.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // 59.8 + 58.7 + 5.7 + 0.5 = 124.7, so 124. The tolerance of one is needed because 8-bit
    // premultiplied samples lose precision: at alpha 77, 200 is stored as about 60 and comes back
    // as about 199.
    const int expected = int(0.299 * 200 + 0.587 * 100 + 0.114 * 50 + 0.5);
    const QImage out = QBToneBitmap(pre, QBTone::Grayscale);
    EXPECT_NEAR(qRed(out.pixel(0, 0)), expected, 1);
    EXPECT_EQ(qAlpha(out.pixel(0, 0)), 77);
}

TEST(Tone, PaddedRowsGiveAnUnpaddedResult)
{
    // RGB888 rows of 3 pixels are 9 bytes, padded to 12.
    QImage src(3, 3, QImage::Format_RGB888);
    ASSERT_GT(src.bytesPerLine(), 9);
    src.fill(Qt::black);
    // The only coloured pixel is the last of the last row, so stepping by 9 bytes instead of 12
    // would miss it.
    src.setPixel(2, 2, qRgb(0, 0, 255));
    const QImage out = QBToneBitmap(src, QBTone::Grayscale);
    EXPECT_EQ(out.constScanLine(2)[2], 29);
    EXPECT_EQ(out.constScanLine(2)[1], 0);
}

TEST(Tone, SixteenBitSourcesAreConvertedFirst)
{
    QImage src(2, 2, QImage::Format_RGBX64);
    src.fill(QColor(255, 0, 0));
    const QImage gray = QBToneBitmap(src, QBTone::Grayscale);
    ASSERT_FALSE(gray.isNull());
    EXPECT_EQ(qRed(gray.pixel(1, 1)), 76);
    QImage g16(2, 2, QImage::Format_Grayscale16);
    g16.fill(QColor(200, 200, 200));
    EXPECT_EQ(qRed(QBToneBitmap(g16, QBTone::Grayscale).pixel(0, 0)), 200);
}

TEST(Tone, IndexedSourcesAreConvertedFirst)
{
    QImage src(2, 1, QImage::Format_Indexed8);
    src.setColorTable({qRgb(0, 255, 0), qRgb(0, 0, 0)});
    // For an indexed image the last argument is a position in the colour table, not a colour.
    src.setPixel(0, 0, 0);
    src.setPixel(1, 0, 1);
    const QImage gray = QBToneBitmap(src, QBTone::Grayscale);
    EXPECT_EQ(qRed(gray.pixel(0, 0)), 150);
    EXPECT_EQ(qRed(gray.pixel(1, 0)), 0);
}

TEST(Tone, NothingToConvert)
{
    EXPECT_TRUE(QBToneBitmap(QImage(), QBTone::Sepia).isNull());
    EXPECT_TRUE(QBToneSamples(nullptr, QBSampleLayout{1, 1, 3, 3, false}, QBTone::Sepia).isNull());
    // One RGB pixel; the layout below asks for two in a row, which would need 6 bytes against a
    // row length of 3.
    const uchar one[] = {1, 2, 3};
    // Rows shorter than their pixels are refused, not read past.
    EXPECT_TRUE(QBToneSamples(one, QBSampleLayout{2, 1, 3, 3, false}, QBTone::Grayscale).isNull());
    EXPECT_FALSE(grayscale(kit::Image()).isValid());
}

TEST(Tone, ImageKeepsItsPointSize)
{
    QImage px(20, 10, QImage::Format_RGB32);
    px.fill(Qt::red);
    // 20 x 10 pixels on 5 x 2.5 points is four pixels per point; toning must change neither size.
    const kit::Image out = sepia(kit::Image(px, kit::Size(5, 2.5f)));
    ASSERT_TRUE(out.isValid());
    EXPECT_EQ(out.size(), kit::Size(5, 2.5f));
    EXPECT_EQ(out.bitmap().size(), QSize(20, 10));
}

} // namespace
