// The image filter: its string form, the mask shapes and their placing,
// drawing into images and PDF, and the screen caches.
#include "import/QBImageFilter.h"
#include "import/QBImageFilters.h"

#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/ImageRep.h"
#include "kit/ui/View.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignElement.h"
#include "model/QBImageItem.h"
#include "printing/WFExportController.h"
#include "support/ImageCanvas.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace {

QStringList names(const QBImageFilter& f) { return f.filterNames(); }

// ---- string form

struct StringCase {
    // Given to maskFromString as Latin-1 text, with the words separated by commas.
    const char* text;
    int mask;
    // The whole flag word as a sum of bits: 64 is set in each row, soften adds 128, grayscale 256,
    // sepia 512, and a word that is none of the known ones adds 1024. So 192 is 64 plus soften
    // alone.
    int flags;
    // Words that are neither a mask nor a tone nor soften, in the order of the text. Empty words
    // count as names too.
    QStringList filters;
    const char* written; // nullptr: no string
};

class StringFormTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(StringFormTest, ReadsAndWritesBack)
{
    const StringCase c = GetParam();
    const auto f = QBImageFilter::maskFromString(QString::fromLatin1(c.text));
    EXPECT_EQ(f->mask(), c.mask) << c.text;
    EXPECT_EQ(f->filter(), c.flags) << c.text;
    EXPECT_EQ(names(*f), c.filters) << c.text;
    // Options exist exactly when there are names to hold. A list with one empty name, as from
    // "star,", is not an empty list, so it still needs options.
    EXPECT_EQ(f->options().has_value(), !c.filters.isEmpty()) << c.text;
    if (c.written)
        EXPECT_EQ(f->description(), QString::fromLatin1(c.written)) << c.text;
    else
        EXPECT_FALSE(f->description().has_value()) << c.text;
}

// The written form has a fixed order: mask, soften, tone, then the names, so "soften,star" comes
// back as "star,soften". Empty words have to survive for the commas to come back: "star," splits
// into "star" and an empty name, and "," into two empty names that are joined by one comma again.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringFormTest,
    ::testing::Values(StringCase{"", 0, 64, {}, nullptr}, StringCase{"heart", 9, 64, {}, "heart"},
                      StringCase{"oval,soften,sepia", 2, 64 | 128 | 512, {}, "oval,soften,sepia"},
                      StringCase{"grayscale", 0, 64 | 256, {}, "grayscale"}, StringCase{"soften", 0, 192, {}, "soften"},
                      // Both tones read; grayscale wins when written.
                      StringCase{"sepia,grayscale", 0, 64 | 256 | 512, {}, "grayscale"},
                      StringCase{"soften,star", 7, 192, {}, "star,soften"}, StringCase{"star,soften", 7, 192, {}, "star,soften"},
                      // A later mask replaces an earlier one.
                      StringCase{"circle,diamond", 11, 64, {}, "diamond"},
                      // Mask words are case-sensitive: "Star" is a filter name.
                      StringCase{"Star", 0, 64 | 1024, {"Star"}, "Star"},
                      StringCase{"star,", 7, 64 | 1024, {""}, "star,"},
                      StringCase{"a,,b", 0, 64 | 1024, {"a", "", "b"}, "a,,b"},
                      StringCase{",", 0, 64 | 1024, {"", ""}, ","},
                      StringCase{"roundedsquare,roundedrect,square", 3, 64, {}, "square"}));

// A missing string must be accepted like an empty one and give a usable filter object, not a null
// pointer.
TEST(StringForm, NoneReadsAsNoMask)
{
    const auto f = QBImageFilter::maskFromString(std::nullopt);
    EXPECT_EQ(f->mask(), QB_MASK_NONE);
    EXPECT_EQ(f->filter(), QB_FILTER_NONE);
    EXPECT_FALSE(f->options().has_value());
}

TEST(StringForm, CatalogueNamesAreKeptAsDisplayNamesAndWrittenBackInternal)
{
    // In memory the names are the localized display names, while the string form holds the
    // internal ones. Writing therefore has to map each name back, or saved text would depend on
    // the language of the user.
    const auto f = QBImageFilter::maskFromString(QStringLiteral("circle,CIGaussianBlur,CIColorInvert"));
    EXPECT_EQ(names(*f), (QStringList{QBImageFilters::localizedNameForFilterName(QStringLiteral("CIGaussianBlur")),
                                      QBImageFilters::localizedNameForFilterName(QStringLiteral("CIColorInvert"))}));
    EXPECT_EQ(f->description(), QStringLiteral("circle,CIGaussianBlur,CIColorInvert"));
}

TEST(StringForm, UnnamedMaskTypesAreNotWritten)
{
    // Types 6, 8 and 10 have no word in the string form. With no effects there is nothing to
    // write; with soften the effect is written alone, and reading that text back gives mask 0, so
    // these types do not survive a round trip.
    for (int type : {6, 8, 10}) {
        auto f = QBImageFilter::maskOfType(type);
        EXPECT_FALSE(f->description().has_value()) << type;
        f->setFilter(QB_FILTER_NONE | QB_FILTER_SOFTEN, std::nullopt);
        EXPECT_EQ(f->description(), QStringLiteral("soften")) << type;
        EXPECT_EQ(QBImageFilter::maskFromString(f->description())->mask(), 0) << type;
    }
}

TEST(StringForm, FlagWordWithoutBaseBitWritesItsFilters)
{
    auto f = QBImageFilter::maskOfType(0);
    // The writer must look at the catalogue bit by itself and not require QB_FILTER_NONE beside
    // it. The names travel in the options map under the key "filters", and a name that the
    // catalogue does not know is written as it stands.
    f->setFilter(QB_FILTER_COREIMAGE, QVariantMap{{QStringLiteral("filters"), QStringList{QStringLiteral("Nope")}}});
    EXPECT_EQ(f->description(), QStringLiteral("Nope"));
}

TEST(StringForm, CopiesShareOptionsAndStartWithEmptyCaches)
{
    auto f = QBImageFilter::maskFromString(QStringLiteral("heart,grayscale,X"));
    qmtest::ImageCanvas canvas(20, 20);
    // The caches fill when drawing to the screen, so the flag has to be set before the draw;
    // otherwise the filter would have nothing cached to compare the copy with.
    canvas.context->setDrawingToScreen(true);
    QImage px(4, 4, QImage::Format_RGB32);
    px.fill(Qt::red);
    f->drawImage(kit::Image(px), kit::Rect(0, 0, 4, 4), kit::Rect(0, 0, 20, 20), 1);
    // Checked first, because an empty cache in the copy proves something only if the source has
    // entries.
    ASSERT_GT(f->cachedImageCount(), 0);
    const auto c = std::dynamic_pointer_cast<QBImageFilter>(f->copy());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->mask(), 9);
    EXPECT_EQ(c->filter(), f->filter());
    EXPECT_EQ(c->options(), f->options());
    EXPECT_EQ(c->cachedImageCount(), 0);
}

TEST(StringForm, ImageItemsReadAndWriteThroughTheInstalledFilters)
{
    // Items build their filter through a factory that install() sets, so this has to come before
    // the item is created and its attributes are read.
    QBImageFilter::install();
    QBImageItem item;
    ASSERT_TRUE(std::dynamic_pointer_cast<QBImageFilter>(item.imageFilter()));
    EXPECT_FALSE(item.filterString().has_value());
    // The order matters: "Star" comes last because the check after the loop looks at what the item
    // still holds.
    for (const char* text : {"soften,star,CIZoomBlur,Unknown,", "heart", "Star"}) {
        // Setting the attribute replaces the filter of the round before, so the pointer is fetched
        // anew each time.
        item.setAttributes(QBGraphicsItem::Attributes{{QStringLiteral("filter"), QString::fromLatin1(text)}});
        const auto filter = std::dynamic_pointer_cast<QBImageFilter>(item.imageFilter());
        ASSERT_TRUE(filter) << text;
        const std::optional<QString> written = item.filterString();
        ASSERT_TRUE(written) << text;
        if (std::strcmp(text, "heart") == 0)
            EXPECT_EQ(written, QStringLiteral("heart"));
        else if (std::strcmp(text, "Star") != 0)
            EXPECT_EQ(written, QStringLiteral("star,soften,CIZoomBlur,Unknown,"));
        // Re-read, it is the same filter: words are kept, the mask goes first.
        EXPECT_EQ(QBImageFilter::maskFromString(*written)->description(), written) << text;
    }
    EXPECT_EQ(item.filterString(), QStringLiteral("Star"));
    // Takes the factory away again, as it is shared state that would outlast this test.
    QBImageFilterInterface::setFactory({});
}

TEST(StringForm, LongChainsAreKeptWhole)
{
    // Reading and writing put no bound on the number of names. The limit of sixteen, tested
    // further down, concerns drawing and must not shorten the stored text.
    QStringList words;
    for (int i = 0; i < 3000; ++i)
        words << QStringLiteral("CINoSuch%1").arg(i);
    const QString text = words.join(QLatin1Char(','));
    EXPECT_EQ(QBImageFilter::maskFromString(text)->description(), text);
}

// ---- mask geometry

struct ShapeCase {
    int mask;
    // v rises towards the top of the shape: the upper point of the star is tested at 0.985 and the
    // lower tip of the heart at 0.03.
    double u, v; // in the unit square the mask is placed in
    bool inside;
};

class MaskShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(MaskShapeTest, PointsInAndOutInBothOrientations)
{
    const ShapeCase c = GetParam();
    const QBImageFilter f(c.mask);
    // One wide and one tall rectangle, so that centring is tested along both axes. The origin of
    // (10, 20) shows up a path that is scaled but not moved.
    for (const kit::Size size : {kit::Size(200, 100), kit::Size(100, 200)}) {
        const kit::BezierPath path = f.maskPathInRect(kit::Rect(kit::Point(10, 20), size));
        float x, y;
        // Masks that fit a square go into the largest centred square, the others are stretched
        // over the whole rectangle. For the circle at u 0.02, v 0.5 in 200 x 100, the side is 100
        // and the point is x = 10 + 50 + 2 = 62, y = 20 + 0 + 50 = 70.
        if (f.fitsSquare()) {
            const float s = std::min(size.width, size.height);
            x = 10 + (size.width - s) / 2 + float(c.u) * s;
            y = 20 + (size.height - s) / 2 + float(c.v) * s;
        } else {
            x = 10 + float(c.u) * size.width;
            y = 20 + float(c.v) * size.height;
        }
        EXPECT_EQ(path.containsPoint(kit::Point(x, y)), c.inside)
            << "mask " << c.mask << " at " << c.u << "," << c.v << " in " << size.width << "x" << size.height;
    }
}

// Many points lie close to an outline, so that a small change of shape is noticed. For mask 4 in
// 200 x 100, (0.015, 0.03) is 3 points in from both edges; with corner radii 20 and 10 that gives
// (17/20)² + (7/10)², about 1.21, which is outside the ellipse. The diamond is narrower than its
// square: at mid height 0.08 is inside but 0.05 is not.
INSTANTIATE_TEST_SUITE_P(
    Shapes, MaskShapeTest,
    ::testing::Values(
        // circle and oval: the inscribed ellipse
        ShapeCase{1, 0.5, 0.5, true}, ShapeCase{1, 0.02, 0.5, true}, ShapeCase{1, 0.1, 0.1, false},
        ShapeCase{1, 0.5, 0.99, true}, ShapeCase{2, 0.02, 0.5, true}, ShapeCase{2, 0.08, 0.08, false},
        // square, no mask: everything
        ShapeCase{3, 0.01, 0.01, true}, ShapeCase{3, 0.99, 0.99, true}, ShapeCase{0, 0.01, 0.99, true},
        // rounded: corners of a tenth of each side
        ShapeCase{4, 0.015, 0.03, false}, ShapeCase{4, 0.5, 0.5, true}, ShapeCase{4, 0.03, 0.08, true},
        ShapeCase{5, 0.015, 0.015, false}, ShapeCase{5, 0.1, 0.005, true},
        // star: the top and left points, the centre, and the gaps between arms
        ShapeCase{7, 0.5019, 0.985, true}, ShapeCase{7, 0.5019, 0.9995, false}, ShapeCase{7, 0.5, 0.5, true},
        ShapeCase{7, 0.02, 0.634, true}, ShapeCase{7, 0.0038, 0.66, false}, ShapeCase{7, 0.1, 0.9, false},
        ShapeCase{7, 0.5, 0.05, false},
        // heart: the notch at the top, the tip at the bottom, the lobes
        ShapeCase{9, 0.5, 0.85, false}, ShapeCase{9, 0.5, 0.7, true}, ShapeCase{9, 0.5, 0.03, true},
        ShapeCase{9, 0.4, 0.03, false}, ShapeCase{9, 0.25, 0.97, true}, ShapeCase{9, 0.01, 0.75, true},
        ShapeCase{9, 0.02, 0.3, false},
        // diamond: the four vertices
        ShapeCase{11, 0.5, 0.97, true}, ShapeCase{11, 0.08, 0.5, true}, ShapeCase{11, 0.05, 0.5, false},
        ShapeCase{11, 0.92, 0.5, true}, ShapeCase{11, 0.95, 0.5, false}, ShapeCase{11, 0.5, 0.02, true},
        ShapeCase{11, 0.1, 0.9, false}));

TEST(MaskGeometry, SquareFitMasksAreCentred)
{
    const QBImageFilter circle(QB_MASK_CIRCLE);
    // The shorter side, 100, becomes the diameter, which leaves (200 - 100) / 2 = 50 on either
    // side.
    const kit::Rect wide = circle.maskPathInRect(kit::Rect(0, 0, 200, 100)).bounds();
    EXPECT_NEAR(wide.origin.x, 50, 0.01);
    EXPECT_NEAR(wide.size.width, 100, 0.01);
    EXPECT_NEAR(wide.size.height, 100, 0.01);
    const kit::Rect tall = circle.maskPathInRect(kit::Rect(0, 0, 100, 200)).bounds();
    EXPECT_NEAR(tall.origin.y, 50, 0.01);
    // The oval is the contrast: it does not keep to a square and takes up the full 200 x 100.
    const kit::Rect oval = QBImageFilter(QB_MASK_OVAL).maskPathInRect(kit::Rect(0, 0, 200, 100)).bounds();
    EXPECT_NEAR(oval.size.width, 200, 0.01);
    EXPECT_NEAR(oval.size.height, 100, 0.01);
}

TEST(MaskGeometry, RoundedRectangleCornersAreTwentyByTen)
{
    const kit::BezierPath path = QBImageFilter(QB_MASK_ROUNDEDRECT).maskPathInRect(kit::Rect(0, 0, 200, 100));
    // On the corner's quarter ellipse of 20 x 10 about (20, 10): just inside
    // and just outside along its diagonal.
    const double c = std::cos(M_PI / 4);
    // These two points lie at 0.95 and 1.05 of the quarter ellipse, about (6.6, 3.3) and (5.2,
    // 2.6), so both radii are held to within about five percent.
    EXPECT_TRUE(path.containsPoint(kit::Point(float(20 - 19 * c), float(10 - 9.5 * c))));
    EXPECT_FALSE(path.containsPoint(kit::Point(float(20 - 21 * c), float(10 - 10.5 * c))));
    // Where the curve meets the straight edges. Radii much larger than 20 and 10 would cut these
    // two points off.
    EXPECT_TRUE(path.containsPoint(kit::Point(20, 0.2f)));
    EXPECT_TRUE(path.containsPoint(kit::Point(0.2f, 10)));
}

TEST(MaskGeometry, OfferedMasksAndIcons)
{
    // The list leaves out 6, 8 and 10, the types that have no word in the string form, so a mask
    // picked from it can be saved.
    EXPECT_EQ(QBImageFilter::masks(), (std::vector<int>{0, 1, 2, 3, 4, 5, 7, 9, 11}));
    const kit::Image icon = QBImageFilter::iconForMask(QB_MASK_DIAMOND, 64);
    // The icon is 24 x 18 although 64 is passed, and the pixel positions used below rely on that
    // size.
    EXPECT_EQ(icon.size(), kit::Size(24, 18));
    const QImage px = icon.bitmap();
    // The diamond's middle is filled, its corner is empty.
    EXPECT_EQ(px.pixelColor(12, 9).blue(), 255);
    EXPECT_EQ(qAlpha(px.pixel(0, 0)), 0);
    // No mask is filled at half alpha.
    const QImage none = QBImageFilter::iconForMask(QB_MASK_NONE, 64).bitmap();
    EXPECT_NEAR(qAlpha(none.pixel(12, 9)), 128, 2);
}

// ---- drawing

QImage solid(int w, int h, QColor c, QImage::Format format = QImage::Format_RGB32)
{
    QImage img(w, h, format);
    img.fill(c);
    return img;
}

struct BackgroundCase {
    // Opaque gray and full transparency. On the transparent one, the clip must also leave the
    // alpha of the canvas at zero outside the mask.
    QColor background;
};

class DrawTest : public ::testing::TestWithParam<BackgroundCase> {};

TEST_P(DrawTest, PictureIsClippedToTheMaskAndShowsOnAnyBackground)
{
    qmtest::ImageCanvas canvas(200, 100, GetParam().background);
    const QBImageFilter f(QB_MASK_CIRCLE);
    f.drawImage(kit::Image(solid(10, 10, Qt::red)), kit::Rect(0, 0, 10, 10), kit::Rect(0, 0, 200, 100), 1);
    EXPECT_EQ(canvas.at(100, 50), QColor(Qt::red));
    // The circle has a diameter of 100 and is centred in the 200 x 100 target, so at mid height it
    // reaches from x 50 to 150: 55 is just inside it and 20 is outside.
    EXPECT_EQ(canvas.at(55, 50), QColor(Qt::red));
    EXPECT_EQ(canvas.at(20, 50), GetParam().background);
    EXPECT_EQ(canvas.at(180, 90), GetParam().background);
}

INSTANTIATE_TEST_SUITE_P(Backgrounds, DrawTest,
                         ::testing::Values(BackgroundCase{QColor(128, 128, 128)}, BackgroundCase{QColor(0, 0, 0, 0)}));

TEST(Draw, OpacityAndOutline)
{
    qmtest::ImageCanvas canvas(100, 100, QColor(255, 255, 255));
    const QBImageFilter f(QB_MASK_SQUARE);
    // Black at half opacity over white leaves about 255 x 0.5 = 128. The last argument asks for
    // the outline.
    f.drawImage(kit::Image(solid(4, 4, Qt::black)), kit::Rect(0, 0, 4, 4), kit::Rect(10, 10, 80, 80), 0.5f, true);
    EXPECT_NEAR(canvas.at(50, 50).red(), 128, 2);
    // The outline: translucent blue along the mask's edge.
    const QColor edge = canvas.at(10, 50);
    EXPECT_GT(edge.blue(), edge.red());
}

TEST(Draw, ZeroSizesDrawNothing)
{
    qmtest::ImageCanvas canvas(20, 20, QColor(0, 255, 0));
    const QBImageFilter f(QB_MASK_NONE);
    const kit::Image picture(solid(4, 4, Qt::red));
    // Four ways to have no area: a source without width, a target without height, a picture that
    // has pixels but a size of zero points, and an empty image. None of them may touch the green
    // canvas, and one check at the end covers them all.
    f.drawImage(picture, kit::Rect(0, 0, 0, 4), kit::Rect(0, 0, 20, 20), 1);
    f.drawImage(picture, kit::Rect(0, 0, 4, 4), kit::Rect(0, 0, 20, 0), 1);
    f.drawImage(kit::Image(solid(4, 4, Qt::red), kit::Size(0, 0)), kit::Rect(0, 0, 4, 4), kit::Rect(0, 0, 20, 20), 1);
    f.drawImage(kit::Image(), kit::Rect(0, 0, 4, 4), kit::Rect(0, 0, 20, 20), 1);
    EXPECT_EQ(canvas.at(10, 10), QColor(0, 255, 0));
}

TEST(Draw, ToneWithGrayscaleWinning)
{
    qmtest::ImageCanvas canvas(10, 10);
    auto f = QBImageFilter::maskFromString(QStringLiteral("sepia,grayscale"));
    // White tells the two tones apart: grayscale leaves it white, while sepia turns it into (235,
    // 139, 35), as the second draw shows.
    f->drawImage(kit::Image(solid(2, 2, Qt::white)), kit::Rect(0, 0, 2, 2), kit::Rect(0, 0, 10, 10), 1);
    EXPECT_EQ(canvas.at(5, 5), QColor(255, 255, 255));
    auto s = QBImageFilter::maskFromString(QStringLiteral("sepia"));
    s->drawImage(kit::Image(solid(2, 2, Qt::white)), kit::Rect(0, 0, 2, 2), kit::Rect(0, 0, 10, 10), 1);
    EXPECT_EQ(canvas.at(5, 5), QColor(235, 139, 35));
}

TEST(Draw, AtMostSixteenCatalogueFiltersAreApplied)
{
    // Options set directly must carry display names, the same form that maskFromString stores.
    const QString invert = QBImageFilters::localizedNameForFilterName(QStringLiteral("CIColorInvert"));
    // With 17 names the last one is skipped, so 16 inversions run in both rounds and cancel out.
    // Had all 17 been applied, the color would be the inverse, (55, 245, 245).
    for (int count : {16, 17}) {
        QStringList chain;
        for (int i = 0; i < count; ++i)
            chain << invert;
        QBImageFilter f(QB_MASK_NONE);
        f.setFilter(QB_FILTER_NONE | QB_FILTER_COREIMAGE, QVariantMap{{QStringLiteral("filters"), chain}});
        qmtest::ImageCanvas canvas(10, 10);
        f.drawImage(kit::Image(solid(4, 4, QColor(200, 10, 10))), kit::Rect(0, 0, 4, 4), kit::Rect(0, 0, 10, 10), 1);
        // An even number of inversions gives the picture back.
        EXPECT_EQ(canvas.at(5, 5), QColor(200, 10, 10)) << count;
        // The names beyond the sixteenth are still written, so saving a long chain loses nothing:
        // 17 names are joined by 16 commas.
        EXPECT_EQ(f.description()->count(QLatin1Char(',')), count - 1);
    }
}

TEST(Draw, SoftenMatchesTheLayeredDrawsWithinTolerance)
{
    // The circle is placed in a centred square and the oval is stretched, so both ways of placing
    // a mask are compared with the reference.
    for (int mask : {QB_MASK_CIRCLE, QB_MASK_OVAL, QB_MASK_STAR}) {
        QImage px(160, 100, QImage::Format_ARGB32);
        for (int y = 0; y < px.height(); ++y)
            for (int x = 0; x < px.width(); ++x)
                px.setPixel(x, y, qRgba(x, y * 2, 255 - x, x < 20 ? 128 : 255));
        const kit::Image picture(px);
        const kit::Rect r(10, 5, 140, 90);
        const QBImageFilter f(mask);
        const QImage ours = f.softenedFormOf(picture, r, false).bitmap().convertToFormat(QImage::Format_ARGB32_Premultiplied);

        // The reference: 31 shrinking clipped draws at growing opacity.
        kit::Image reference(picture.size());
        // Makes the reference image the target of the draws in the loop, until unlockFocus.
        reference.lockFocus();
        // Over the 31 steps the scale k goes from 1.0 down to 0.70 and the opacity a from 0.08 up
        // to 0.68. The layers pile up, so the middle gets all of them and the rim just the first,
        // faint one.
        float k = 1.0f, a = 0.08f;
        float w = r.size.width, h = r.size.height, dx = 0, dy = 0;
        if (f.fitsSquare()) {
            const float s = std::min(w, h);
            // In the 140 x 90 rectangle a square mask has the side 90 and moves 25 to the right,
            // which must agree with the placing inside softenedFormOf.
            dx = (w - s) / 2;
            dy = (h - s) / 2;
            w = h = s;
        }
        for (int i = 0; i < 31; ++i) {
            // Fetched anew in each step, because the transform below changes the path in place.
            kit::BezierPath path = f.maskPath();
            kit::AffineTransform t;
            // Shrinks the unit path about the centre of its place. For the oval at k = 0.9 the
            // left edge is 0.1 x 140 / 2 + 10 = 17 and the width 126, so it ends at 143 and stays
            // centred on x 80.
            t.translate((1 - k) * w / 2 + r.origin.x + dx, (1 - k) * h / 2 + r.origin.y + dy);
            t.scaleXY(w * k, h * k);
            path.transformUsingAffineTransform(t);
            // addClip narrows the clip in force, so save and restore keep each clip to its own
            // draw.
            kit::GraphicsContext::currentContext()->save();
            path.addClip();
            picture.drawAtPoint(kit::ZeroPoint, kit::Rect(), kit::CompositingOperation::SourceOver, std::min(a, 1.0f));
            kit::GraphicsContext::currentContext()->restore();
            a = float(double(a) + 0.02);
            k = float(double(k) - 0.01);
        }
        reference.unlockFocus();
        const QImage ref = reference.bitmap().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // The loops below use one pair of coordinates for both images, so a difference in size has
        // to stop the test here.
        ASSERT_EQ(ref.size(), ours.size());
        int far = 0;
        double total = 0;
        for (int y = 0; y < ref.height(); ++y)
            for (int x = 0; x < ref.width(); ++x) {
                const int d = std::abs(qAlpha(ref.pixel(x, y)) - qAlpha(ours.pixel(x, y)));
                total += d;
                // Counts the pixels whose alpha differs by more than 12 of 255. The mean alone
                // could hide a few bad spots, such as a misplaced edge.
                far += d > 12;
            }
        const int n = ref.width() * ref.height();
        // On average less than one level of alpha may differ, and fewer than one pixel in a
        // hundred may be far off: at 160 x 100 pixels that is fewer than 160 of 16,000.
        EXPECT_LT(total / n, 1.0) << mask;
        EXPECT_LT(far, n / 100) << mask;
        // The middle is nearly opaque, the outside empty.
        EXPECT_GT(qAlpha(ours.pixel(80, 50)), 160) << mask;
        // This pixel is outside the rectangle, which starts at (10, 5).
        EXPECT_EQ(qAlpha(ours.pixel(2, 2)), 0) << mask;
    }
}

// A one-page PDF picture of a filled square.
std::shared_ptr<kit::ImageRep> pdfPicture()
{
    QByteArray bytes;
    {
        // The painter, the writer and the buffer go away in that order at the closing brace. The
        // PDF is complete once the painter has ended, so the bytes must not be read inside the
        // block.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QSizeF(72, 72), QPageSize::Point));
        writer.setPageMargins(QMarginsF());
        // At 72 dots per inch one painter unit is one point, so the square below really covers 10
        // to 60 points of the page.
        writer.setResolution(72);
        QPainter p(&writer);
        p.fillRect(QRectF(10, 10, 50, 50), Qt::blue);
    }
    return kit::ImageRep::imageRepWithData(bytes);
}

QByteArray drawToPdf(const QBImageFilter& f, const kit::ImageRep& rep, float fraction)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer lives in a block of its own, so that the document is finished before the
        // bytes are returned. The context is declared after it and is therefore gone first.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QSizeF(200, 200), QPageSize::Point));
        auto ctx = kit::GraphicsContext::forPdfWriter(&writer);
        // drawRepresentation takes no context and draws into the current one, which this scope
        // sets.
        kit::GraphicsContext::Scope scope(ctx.get());
        const kit::Rect whole(0, 0, rep.size().width, rep.size().height);
        f.drawRepresentation(rep, whole, kit::Rect(20, 20, 100, 100), fraction);
    }
    return bytes;
}

TEST(DrawRepresentation, VectorOnlyWithoutEffectsAtFullOpacity)
{
    const auto rep = pdfPicture();
    ASSERT_TRUE(rep && rep->isPDF());
    // A raster picture in a PDF is an object with this entry in its dictionary, which is stored as
    // plain text. Finding it means that the picture went in as pixels; its absence means that it
    // stayed vector drawing.
    const QByteArray imageTag("/Subtype /Image");
    EXPECT_FALSE(drawToPdf(QBImageFilter(QB_MASK_CIRCLE), *rep, 1).contains(imageTag));
    EXPECT_TRUE(drawToPdf(QBImageFilter(QB_MASK_CIRCLE), *rep, 0.5f).contains(imageTag));
    EXPECT_TRUE(drawToPdf(*QBImageFilter::maskFromString(QStringLiteral("soften")), *rep, 1).contains(imageTag));
    // The catalogue bit alone (no base bit) is an effect too.
    QBImageFilter factory(QB_MASK_NONE);
    // No options go with the bit, so there is no name to apply, yet the bit by itself must choose
    // the raster path.
    factory.setFilter(QB_FILTER_COREIMAGE, std::nullopt);
    EXPECT_TRUE(drawToPdf(factory, *rep, 1).contains(imageTag));
}

TEST(DrawRepresentation, RasterShowsThePicture)
{
    const auto rep = pdfPicture();
    ASSERT_TRUE(rep);
    qmtest::ImageCanvas canvas(100, 100, QColor(255, 255, 255));
    // An opacity just below 1 is enough to take the raster path, but the colors stay practically
    // those of a full draw.
    QBImageFilter(QB_MASK_NONE).drawRepresentation(*rep, kit::Rect(0, 0, 72, 72), kit::Rect(0, 0, 100, 100), 0.999f);
    // The square covers 10..60 of 72 points, y down in the PDF.
    EXPECT_EQ(canvas.at(50, 50).blue(), 255);
    EXPECT_LT(canvas.at(50, 50).red(), 5);
    // The picture is enlarged by 100/72, so the square runs from about 13.9 to 83.3 and this pixel
    // lies in the empty margin.
    EXPECT_EQ(canvas.at(5, 5), QColor(255, 255, 255));
}

TEST(DrawRepresentation, RasterStaysWithinTheLimit)
{
    // The normal scale is 300 pixels per inch at 72 points per inch, about 4.17 pixels for a
    // point.
    EXPECT_FLOAT_EQ(float(QBImageFilter::rasterScaleFor(kit::Size(100, 100))), 300.0f / 72.0f);
    // The limit applies to the area, so the list has a long thin size beside the two square ones.
    // The factor 1.0001 leaves room for rounding.
    for (const kit::Size big : {kit::Size(5000, 5000), kit::Size(1e6f, 10), kit::Size(3e4f, 3e4f)}) {
        const double s = QBImageFilter::rasterScaleFor(big);
        EXPECT_LE(double(big.width) * s * double(big.height) * s, double(kit::ImageRep::kMaxRasterPixels) * 1.0001);
    }
}

// ---- caches

TEST(Caches, ScreenDrawsConvertOnce)
{
    qmtest::ImageCanvas canvas(20, 20);
    canvas.context->setDrawingToScreen(true);
    const auto f = QBImageFilter::maskFromString(QStringLiteral("grayscale,soften"));
    const kit::Image picture(solid(8, 8, Qt::red));
    f->drawImage(picture, kit::Rect(0, 0, 8, 8), kit::Rect(0, 0, 20, 20), 1);
    // Two effects leave two entries, one for the grayscale form and one for the softened form.
    EXPECT_EQ(f->cachedImageCount(), 2);
    // Copies of a QImage that share their pixels have the same cacheKey. Equal keys therefore show
    // that the stored image came back, not one that was converted again and merely looks the same.
    const qint64 gray = f->grayscaleFormOf(picture, true).bitmap().cacheKey();
    f->drawImage(picture, kit::Rect(0, 0, 8, 8), kit::Rect(0, 0, 20, 20), 1);
    EXPECT_EQ(f->grayscaleFormOf(picture, true).bitmap().cacheKey(), gray);
    // Without the cache every call converts anew.
    EXPECT_NE(f->grayscaleFormOf(picture, false).bitmap().cacheKey(), gray);
}

TEST(Caches, NewPictureInReusedMemoryIsConvertedAgain)
{
    const QBImageFilter f(QB_MASK_NONE);
    int first = 0;
    {
        // The picture is gone when the block ends, so its memory is free for the next one. A cache
        // keyed by address or size would then answer the blue picture with the gray of the red
        // one.
        QImage a = solid(8, 8, Qt::red);
        first = qRed(f.grayscaleFormOf(kit::Image(a), true).bitmap().pixel(1, 1));
    }
    // Same size, likely the same memory, other pixels.
    QImage b = solid(8, 8, Qt::blue);
    const int second = qRed(f.grayscaleFormOf(kit::Image(b), true).bitmap().pixel(1, 1));
    // The gray levels follow the usual luma weights: 0.299 x 255 is about 76 for red and 0.114 x
    // 255 about 29 for blue.
    EXPECT_EQ(first, 76);
    EXPECT_EQ(second, 29);
}

TEST(Caches, PrintingNeverFills)
{
    qmtest::ImageCanvas canvas(20, 20);
    canvas.context->setDrawingToScreen(false);
    // One effect of each kind, a tone, soften and a catalogue filter, so that none of their caches
    // can fill unnoticed.
    const auto f = QBImageFilter::maskFromString(QStringLiteral("sepia,soften,CIColorInvert"));
    f->drawImage(kit::Image(solid(8, 8, Qt::red)), kit::Rect(0, 0, 8, 8), kit::Rect(0, 0, 20, 20), 1);
    EXPECT_EQ(f->cachedImageCount(), 0);
}

TEST(Caches, SoftenKeyIncludesTheRectangle)
{
    const QBImageFilter f(QB_MASK_CIRCLE);
    const kit::Image picture(solid(40, 40, Qt::red));
    const qint64 a = f.softenedFormOf(picture, kit::Rect(0, 0, 40, 40), true).bitmap().cacheKey();
    EXPECT_EQ(f.softenedFormOf(picture, kit::Rect(0, 0, 40, 40), true).bitmap().cacheKey(), a);
    // The same circle sits elsewhere in a 20 x 40 rectangle, so a result kept for 40 x 40 would
    // have the wrong shape.
    EXPECT_NE(f.softenedFormOf(picture, kit::Rect(0, 0, 20, 40), true).bitmap().cacheKey(), a);
}

// ---- the resolution drawn

// A gray photo of `side` pixels: dark on the left half, light on the right,
// the edge between them sharp.
QImage halves(int side)
{
    QImage p(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        // Format_RGB32 holds one QRgb for each pixel, so a row can be written directly, which
        // matters for pictures thousands of pixels wide.
        auto* row = reinterpret_cast<QRgb*>(p.scanLine(y));
        for (int x = 0; x < side; ++x)
            row[x] = x < side / 2 ? qRgb(60, 60, 60) : qRgb(200, 200, 200);
    }
    return p;
}

QSize drawnIn(QImage& target, float scale, const kit::Image& picture, kit::Rect inRect, bool screen)
{
    // Nothing is drawn here. The target just carries a context, whose scale and screen flag
    // drawnPixelSize reads as the current one, so a tiny image will do.
    auto ctx = kit::GraphicsContext::forImage(&target, scale);
    ctx->setDrawingToScreen(screen);
    kit::GraphicsContext::Scope scope(ctx.get());
    return QBImageFilter::drawnPixelSize(picture, kit::Rect(kit::ZeroPoint, picture.size()), inRect);
}

TEST(Resolution, EffectsWorkAtThePixelsDrawnAndNoMore)
{
    // A 3000-pixel photo on a 336-point label.
    const kit::Image photo(halves(3000), kit::Size(336, 336));
    const kit::Rect label(0, 0, 336, 336);
    QImage target(8, 8, QImage::Format_ARGB32_Premultiplied);
    struct Case {
        const char* name;
        float scale;
        bool screen;
        // Side in pixels: 336 points times the scale, but never more than the photo has. Zoom 2
        // gives 672 and 600 / 72 gives 2800, while zoom 16 would need 5376 and stops at 3000.
        int expected;
    } const cases[] = {
        {"canvas at zoom 2", 2, true, 672},
        {"canvas at zoom 0.5", 0.5f, true, 168},
        {"export at 600 ppi", 600.0f / 72, false, 2800},
        {"canvas at zoom 16: the photo's own", 16, true, 3000},
    };
    for (const Case& c : cases) {
        const QSize size = drawnIn(target, c.scale, photo, label, c.screen);
        EXPECT_EQ(size, QSize(c.expected, c.expected)) << c.name;
    }
    // Half the label: half the pixels.
    EXPECT_EQ(drawnIn(target, 2, photo, kit::Rect(0, 0, 168, 168), true), QSize(336, 336));

    // PDF keeps 300 pixels per inch of the points drawn.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // The writer's own 72 dots per inch must not lower the result: 336 / 72 x 300 = 1400.
    writer.setResolution(72);
    {
        auto ctx = kit::GraphicsContext::forPdfWriter(&writer);
        kit::GraphicsContext::Scope scope(ctx.get());
        EXPECT_EQ(QBImageFilter::drawnPixelSize(photo, label, label), QSize(1400, 1400));
    }

    // A picture larger than the effects' limit is brought within it.
    const kit::Image huge(QImage(5000, 5000, QImage::Format_RGB32), kit::Size(336, 336));
    // Scale 20 asks for 6720 pixels a side, more than the 5000 there are, so the limit on the
    // effects decides. The allowance of 2 x 5000 covers rounding each side up by a pixel, and the
    // lower bound makes sure that the picture is not reduced much further than needed.
    const QSize capped = drawnIn(target, 20, huge, label, true);
    EXPECT_LE(qint64(capped.width()) * capped.height(), QBImageFilter::kMaxFilteredPixels + 2 * 5000);
    EXPECT_GE(capped.width(), 3990);
}

TEST(Resolution, ScreenKeepsOneFilteredPictureForEachZoomDrawn)
{
    const auto f = QBImageFilter::maskFromString(QStringLiteral("star,soften,sepia,CIGaussianBlur"));
    const kit::Image photo(halves(1200), kit::Size(100, 100));
    const kit::Rect r(0, 0, 100, 100);
    auto drawAt = [&](float zoom) {
        QImage screen(int(100 * zoom), int(100 * zoom), QImage::Format_ARGB32_Premultiplied);
        screen.fill(Qt::white);
        auto ctx = kit::GraphicsContext::forImage(&screen, zoom);
        ctx->setDrawingToScreen(true);
        kit::GraphicsContext::Scope scope(ctx.get());
        f->drawImage(photo, r, r, 1);
        return screen;
    };
    const QImage first = drawAt(2);
    drawAt(1.5f);
    EXPECT_EQ(f->cachedDrawingCount(), 2);
    // Coming back to zoom 2 must give identical pixels and add no entry, which the count after it
    // confirms.
    EXPECT_EQ(drawAt(2), first);
    EXPECT_EQ(f->cachedDrawingCount(), 2);
    // These zooms give 100, 125, 300 and 50 pixels, all below the photo's 1200, so each is a size
    // of its own. With the two before, six sizes have been drawn and the count has to stop at its
    // limit.
    for (float zoom : {1.0f, 1.25f, 3.0f, 0.5f})
        drawAt(zoom);
    EXPECT_EQ(f->cachedDrawingCount(), QBImageFilter::kDrawnSizesKept);
    // Sepia on the light half: red over green over blue.
    const QColor light = first.pixelColor(130, 100);
    EXPECT_GT(light.red(), light.green());
    EXPECT_GT(light.green(), light.blue());
}

// A picture item drawn on a canvas at a zoom, as the canvas draws it: a view
// whose frame is `zoom` times its bounds, into a screen image of `pixels`
// (the whole item when 0; a part of it is what a window shows).
QImage drawItemAt(QBImageItem& item, kit::Size points, float zoom, int pixels = 0)
{
    kit::View view(kit::Rect(0, 0, points.width * zoom, points.height * zoom));
    // Setting the bounds after the frame gives the view its zoom. The context below gets the same
    // factor, so that both agree on the pixels drawn.
    view.setBoundsSize(points);
    QImage screen(pixels ? pixels : int(points.width * zoom), pixels ? pixels : int(points.height * zoom),
                  QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::white);
    auto ctx = kit::GraphicsContext::forImage(&screen, zoom);
    ctx->setDrawingToScreen(true);
    kit::GraphicsContext::Scope scope(ctx.get());
    item.drawIn(&view, nullptr);
    return screen;
}

std::shared_ptr<QBImageItem> photoItem(int side, kit::Size points, const char* filter)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // PNG loses nothing, so the gray levels and the sharp edge reach the item unchanged.
    halves(side).save(&buffer, "PNG");
    auto item = std::make_shared<QBImageItem>(kit::ImageRep::imageRepWithData(png),
                                              kit::Rect(0, 0, points.width, points.height));
    if (filter)
        item->setImageFilter(QBImageFilter::maskFromString(QString::fromLatin1(filter)));
    return item;
}

TEST(Resolution, ZoomingBackToAZoomDrawnDrawsTheKeptImage)
{
    const kit::Size label(100, 100);
    const auto item = photoItem(1200, label, "star,soften,sepia,CIGaussianBlur");
    // Borrowed from the item, which owns the filter; it is good until setImageFilter replaces the
    // filter further down.
    const auto* filter = static_cast<const QBImageFilter*>(item->imageFilter().get());
    const QImage atTwo = drawItemAt(*item, label, 2);
    const QImage atOneAndAHalf = drawItemAt(*item, label, 1.5f);
    // One run of the effects for each zoom, and one finished raster kept in the item for each.
    EXPECT_EQ(filter->effectsRunCount(), 2);
    EXPECT_EQ(item->keptScreenRasterCount(), 2);

    // Back and forth: the same pixels, no effects run again.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(drawItemAt(*item, label, 2), atTwo) << i;
        EXPECT_EQ(drawItemAt(*item, label, 1.5f), atOneAndAHalf) << i;
    }
    EXPECT_EQ(filter->effectsRunCount(), 2);

    // New zooms push the oldest out; the last ones drawn stay.
    const float zooms[] = {1, 1.25f, 3, 0.5f};
    for (float zoom : zooms)
        drawItemAt(*item, label, zoom);
    // Two runs from before and one for each of the four new zooms. Drawing these four again below
    // must not raise the number.
    EXPECT_EQ(filter->effectsRunCount(), 6);
    EXPECT_EQ(item->keptScreenRasterCount(), QBImageItem::kScreenRastersKept);
    for (float zoom : zooms)
        drawItemAt(*item, label, zoom);
    EXPECT_EQ(filter->effectsRunCount(), 6);
    // Zoom 2 has been pushed out by now, so the effects run a seventh time and must produce the
    // same pixels as the first time.
    EXPECT_EQ(drawItemAt(*item, label, 2), atTwo);
    EXPECT_EQ(filter->effectsRunCount(), 7);

    // A copy draws from the rasters it was copied with.
    const auto copy = std::static_pointer_cast<QBImageItem>(item->copy());
    EXPECT_EQ(copy->keptScreenRasterCount(), QBImageItem::kScreenRastersKept);

    // A new filter or picture starts again.
    item->setImageFilter(QBImageFilter::maskFromString(QStringLiteral("sepia")));
    // The rasters show the old filter's result, so they have to go as soon as the filter changes.
    EXPECT_EQ(item->keptScreenRasterCount(), 0);
    // Counts are read from the new filter, which starts at zero; the earlier pointer must not be
    // used any more.
    const auto* sepia = static_cast<const QBImageFilter*>(item->imageFilter().get());
    EXPECT_NE(drawItemAt(*item, label, 2), atTwo);
    EXPECT_EQ(sepia->effectsRunCount(), 1);
}

TEST(Resolution, KeptScreenImagesStayWithinTheirBudget)
{
    // 1,000 points at zoom 3 is a raster of 36 MB; two do not fit the budget.
    const kit::Size big(1000, 1000);
    const auto item = photoItem(600, big, nullptr);
    // The screen is just 64 pixels wide, but the raster kept is that of the whole item: 3000 x
    // 3000 pixels at 4 bytes.
    drawItemAt(*item, big, 3, 64);
    EXPECT_EQ(item->keptScreenRasterCount(), 1);
    drawItemAt(*item, big, 3.1f, 64);
    // The raster at zoom 3.1 takes about 38 MB, so the older one makes way and the newest stays.
    EXPECT_EQ(item->keptScreenRasterCount(), 1);
    EXPECT_TRUE(item->hasDrawingCache());
    // Small rasters are kept beside each other up to the count.
    const kit::Size small(50, 50);
    const auto few = photoItem(600, small, nullptr);
    // At 4 bytes a pixel all six rasters come to 910,000 bytes, far less than a single big one, so
    // here the count is what limits them.
    for (float zoom : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) {
        drawItemAt(*few, small, zoom);
        EXPECT_LE(few->keptScreenRasterBytes(), QBImageItem::kScreenRasterBytesKept);
    }
    EXPECT_EQ(few->keptScreenRasterCount(), QBImageItem::kScreenRastersKept);
    // Printing lets them go.
    QImage page(50, 50, QImage::Format_ARGB32_Premultiplied);
    {
        // The screen flag is not set on this context and no view is passed, which is how the item
        // is drawn for printing.
        auto ctx = kit::GraphicsContext::forImage(&page);
        kit::GraphicsContext::Scope scope(ctx.get());
        few->drawIn(nullptr, nullptr);
    }
    EXPECT_EQ(few->keptScreenRasterCount(), 0);
}

TEST(Resolution, ExportsAreFilteredAtTheResolutionAsked)
{
    QBImageFilter::install();
    auto doc = std::make_shared<QBDesignDocument>();
    doc->setCurrentNthDesignElementNamed(QStringLiteral("CDCover"), 0);
    auto element = doc->currentDesignElement();
    // Holds PNG data in spite of its name. A lossy format would blur the edge that is measured
    // below.
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(halves(3000).save(&buffer, "PNG"));
    }
    const kit::Size size = element->labelSpec() ? element->labelSpec()->size() : kit::Size(336, 336);
    auto item = std::make_shared<QBImageItem>(kit::ImageRep::imageRepWithData(jpeg),
                                              kit::Rect(0, 0, size.width, size.height));
    item->setImageFilter(QBImageFilter::maskFromString(QStringLiteral("sepia")));
    element->objectList().push_back(item);
    // On a label of 336 points these give 1400 and 2800 pixels, both within the photo's 3000, so
    // neither needs an enlarged picture.
    for (const int ppi : {300, 600}) {
        const std::optional<QByteArray> tiff = WFExportController::exportDesignElement(
            *doc, *element, WFExportControllerInterface::kExportTIFF, size, ppi, 0, 0);
        ASSERT_TRUE(tiff) << ppi;
        const QImage out = QImage::fromData(*tiff);
        // A started pixel counts as a whole one. Taking off 0.001 first keeps a tiny rounding
        // error, such as 1400.0000001, from adding a column.
        ASSERT_EQ(out.width(), int(std::ceil(size.width * ppi / 72.0 - 1e-3))) << ppi;
        const int y = out.height() / 2;
        // The samples are taken in the middle of each half, well away from the edge, and serve as
        // the two levels for the count below.
        const QColor dark = out.pixelColor(out.width() / 4, y);
        const QColor light = out.pixelColor(out.width() * 3 / 4, y);
        // Sepia: red over green over blue on both halves.
        EXPECT_GT(dark.red(), dark.blue()) << ppi;
        EXPECT_GT(light.red(), light.green()) << ppi;
        EXPECT_GT(light.green(), light.blue()) << ppi;
        // The edge stays within two pixels at the resolution asked: the
        // picture was filtered at it, not at less and enlarged.
        int ramp = 0;
        for (int x = out.width() / 2 - 20; x < out.width() / 2 + 20; ++x) {
            const int v = out.pixelColor(x, y).green();
            // A column belongs to the ramp when its green is more than 8 levels away from both
            // halves. A picture filtered at a lower resolution and then enlarged would spread the
            // edge over more columns.
            if (v > dark.green() + 8 && v < light.green() - 8)
                ++ramp;
        }
        EXPECT_LE(ramp, 2) << ppi;
    }
}

// The process's address space now, in bytes.
rlim_t addressSpaceInUse()
{
    // Linux reports the size as a line like "VmSize: 123456 kB". Seven characters are skipped for
    // the label, stoull passes over the blanks and stops at the unit, and 1024 turns the kilobytes
    // into bytes.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return rlim_t(std::stoull(line.substr(7))) * 1024;
    return 0;
}

// Draws a 4,000 x 4,000 picture with a blur when the address space ends
// 200 MB past what the process uses (the blur needs 256 MB of planes), and
// exits with 0 when it was drawn as it is.
[[noreturn]] void drawWithLittleMemory()
{
    const kit::Image photo(halves(4000), kit::Size(400, 400));
    QImage screen(4000, 4000, QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::white);
    // Scale 10 turns 400 points into 4000 pixels, so the effects have to work on the photo at its
    // full size.
    auto ctx = kit::GraphicsContext::forImage(&screen, 10);
    ctx->setDrawingToScreen(true);
    kit::GraphicsContext::Scope scope(ctx.get());
    const auto f = QBImageFilter::maskFromString(QStringLiteral("sepia,CIGaussianBlur"));
    // Measured after the photo and the screen image have been allocated, so that these do not use
    // up the 200 MB. The hard limit stays infinite, which allows the soft one to be raised again
    // below.
    const rlimit limit{addressSpaceInUse() + (rlim_t(200) << 20), RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
    const kit::Rect r(0, 0, 400, 400);
    f->drawImage(photo, r, r, 1);
    // Lifted before the result is examined, so that printing and leaving the process cannot run
    // short of memory.
    const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &none);
    const QColor light = screen.pixelColor(3000, 2000);
    std::fprintf(stderr, "drawn %d %d %d\n", light.red(), light.green(), light.blue());
    // The gray must be exact. If the blur failed but sepia had still been applied, the pixel would
    // be tinted and the exit code 1: either the whole chain works or none of it shows.
    std::exit(light == QColor(200, 200, 200) ? 0 : 1);
}

TEST(Resolution, EffectsThatFindNoMemoryLeaveThePictureUnfiltered)
{
    // A forked child would wait forever on the image-drawing threads of its
    // parent: run the case in a process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both the exit code and the error output are checked. The pattern wants the warning first and
    // the printed color after it, with any other output allowed in between.
    EXPECT_EXIT(drawWithLittleMemory(), ::testing::ExitedWithCode(0),
                "Picture effects: not enough memory to filter a picture of 4000 x 4000 pixels; it is drawn without "
                "its effects.\n(.|\n)*drawn 200 200 200");
}

} // namespace
