// The filter catalogue: categories, what is offered, name translation, the
// parameters in the six-fold space and the effects themselves.
#include "import/QBImageFilters.h"
#include "import/QBTigerImageFilters.h"

#include "common/QBLocalizedString.h"

#include <QPointF>
#include <gtest/gtest.h>

namespace {

using Entry = QBTigerImageFilters::Entry;

// Expected display names are looked up by key instead of being written out, so the comparisons do
// not depend on the language of the loaded strings.
QString display(const char* key) { return QBLocalizedString(QString::fromLatin1(key)); }

// The entry's effect hands its input back untouched.
// EveryOfferedFilterChangesThePatternAndKeepsItsSize would fail on such an effect and skips it by
// the prefix CITest, so a new fake that can be offered needs a name with that prefix.
Entry fakeFilter(const char* name, QStringList categories, bool still = true)
{
    Entry e;
    e.name = QString::fromLatin1(name);
    e.categories = std::move(categories);
    e.stillImage = still;
    e.apply = [](const QImage& p, const QVariantMap&) { return p; };
    return e;
}

TEST(Catalogue, SevenCategoriesInOrder)
{
    const QStringList expected{display("CICategoryDistortionEffect"), display("CICategoryHalftoneEffect"),
                               display("CICategoryColorEffect"),      display("CICategoryTileEffect"),
                               display("CICategoryStylize"),          display("CICategorySharpen"),
                               display("CICategoryBlur")};
    EXPECT_EQ(QBImageFilters::filterCategories(), expected);
}

TEST(Catalogue, EveryCategoryOffersAtLeastTwoFilters)
{
    for (const QString& category : QBImageFilters::filterCategories()) {
        const auto names = QBImageFilters::filterNamesForCategory(category);
        ASSERT_TRUE(names) << category.toStdString();
        EXPECT_GE(names->size(), 2) << category.toStdString();
    }
}

TEST(Catalogue, ExcludedAndMovingPictureFiltersAreNotOffered)
{
    const QString blur = QString::fromLatin1(QBTigerImageFilters::kCategoryBlur);
    // Three entries in one category separate the two grounds for refusal. The first is marked as a
    // still-image filter and is refused for its name, the second is refused for its stillImage
    // flag, and the third has neither obstacle and must appear.
    QBTigerImageFilters::registerFilter(fakeFilter("CIGlassLozenge", {blur}));
    QBTigerImageFilters::registerFilter(fakeFilter("CITestMovingOnly", {blur}, false));
    QBTigerImageFilters::registerFilter(fakeFilter("CITestStill", {blur}));
    const QStringList names = *QBImageFilters::filterNamesForCategory(display("CICategoryBlur"));
    EXPECT_FALSE(names.contains(QBImageFilters::localizedNameForFilterName(QStringLiteral("CIGlassLozenge"))));
    EXPECT_FALSE(names.contains(display("CITestMovingOnly")));
    EXPECT_TRUE(names.contains(display("CITestStill")));
    EXPECT_FALSE(QBTigerImageFilters::isIncluded(QStringLiteral("CISpotLight")));
}

TEST(Catalogue, FilterInTwoCategoriesIsListedUnderBothAndKeepsTheLast)
{
    // The order of this list decides the last check: categoryNameOf() must give the final entry,
    // here blur, and gives the internal key, not the display name.
    QBTigerImageFilters::registerFilter(fakeFilter(
        "CITestTwoWay", {QString::fromLatin1(QBTigerImageFilters::kCategoryColorEffect),
                         QString::fromLatin1(QBTigerImageFilters::kCategoryBlur)}));
    EXPECT_TRUE(QBImageFilters::filterNamesForCategory(display("CICategoryColorEffect"))->contains(display("CITestTwoWay")));
    EXPECT_TRUE(QBImageFilters::filterNamesForCategory(display("CICategoryBlur"))->contains(display("CITestTwoWay")));
    EXPECT_EQ(QBTigerImageFilters::categoryNameOf(QStringLiteral("CITestTwoWay")),
              QString::fromLatin1(QBTigerImageFilters::kCategoryBlur));
}

TEST(Catalogue, UnknownNamesTranslateToThemselves)
{
    // An unknown category yields no value at all, which a caller can tell apart from a category
    // with an empty list.
    EXPECT_FALSE(QBImageFilters::filterNamesForCategory(QStringLiteral("No Such Category")).has_value());
    EXPECT_EQ(QBImageFilters::localizedNameForFilterName(QStringLiteral("CINoSuch")), QStringLiteral("CINoSuch"));
    EXPECT_EQ(QBImageFilters::nameForLocalizedFilterName(QStringLiteral("No Such")), QStringLiteral("No Such"));
    const QString blur = QBImageFilters::localizedNameForFilterName(QStringLiteral("CIGaussianBlur"));
    EXPECT_EQ(QBImageFilters::nameForLocalizedFilterName(blur), QStringLiteral("CIGaussianBlur"));
}

TEST(Catalogue, UnknownFilterLeavesThePictureUnchanged)
{
    QImage px(8, 8, QImage::Format_ARGB32_Premultiplied);
    px.fill(Qt::red);
    const kit::Image picture(px);
    for (const char* name : {"No Such", "CIGaussianBlur", ""}) {
        // By internal name (not a display name) nothing is found either.
        QBImageFilters filters;
        filters.setFilterName(QString::fromLatin1(name), {});
        // Copies of a QImage share one cache key until one of them is modified, so equal keys show
        // that the very same pixels came back, not a redrawn copy that looks alike.
        EXPECT_EQ(filters.xform(picture, kit::Rect(0, 0, 8, 8)).bitmap().cacheKey(), px.cacheKey()) << name;
    }
}

// Both pairs in a row have the same aspect ratio, for instance 250:120 and 1000:480. The test
// relies on this, since it converts x and y with one factor.
struct MappingCase {
    float rectWidth, rectHeight;
    int pixelsWide, pixelsHigh;
};

class ParameterTest : public ::testing::TestWithParam<MappingCase> {};

TEST_P(ParameterTest, CentreRadiusAndWidthInTheEnlargedSpace)
{
    const MappingCase c = GetParam();
    // The origin is deliberately not zero. The expected centre below contains no trace of 30 or
    // 40, so an input that included the rectangle's position would fail.
    const kit::Rect rect(30, 40, c.rectWidth, c.rectHeight);
    const QSize pixels(c.pixelsWide, c.pixelsHigh);
    // A 100 unit wide rectangle over 400 pixels gives 6 * 100 / 400 = 1.5. Inputs are in picture
    // pixels, and multiplying by k brings them back to the enlarged space.
    const double k = 6.0 * c.rectWidth / c.pixelsWide; // six-fold units per picture pixel
    QBTigerImageFilters worker;

    const auto twirl = QBTigerImageFilters::entryNamed(QStringLiteral("CITwirlDistortion"));
    ASSERT_TRUE(twirl);
    const QVariantMap d = worker.inputsFor(*twirl, rect, pixels);
    // A distortion's radius is a third of the enlarged width: twice the
    // destination's width.
    EXPECT_NEAR(d.value(QStringLiteral("inputRadius")).toDouble() * k, 2.0 * c.rectWidth, 1e-3);
    const QPointF centre = d.value(QStringLiteral("inputCenter")).toPointF();
    EXPECT_NEAR(centre.x() * k, 3.0 * c.rectWidth, 1e-3);
    // With a height of 50 over 200 pixels, k is 1.5 and the centre lies at 200 - 3 * 50 / 1.5 =
    // 100, the middle row.
    EXPECT_NEAR((c.pixelsHigh - centre.y()) * k, 3.0 * c.rectHeight, 1e-3);

    const auto crystal = QBTigerImageFilters::entryNamed(QStringLiteral("CICrystallize"));
    // The length is fixed in the enlarged space, so its pixel value follows the resolution: 50
    // units are about 8.3 pixels at k = 6 and about 2.1 at k = 24.
    EXPECT_NEAR(worker.inputsFor(*crystal, rect, pixels).value(QStringLiteral("inputRadius")).toDouble() * k, 50, 1e-6);
    const auto dots = QBTigerImageFilters::entryNamed(QStringLiteral("CIDotScreen"));
    EXPECT_NEAR(worker.inputsFor(*dots, rect, pixels).value(QStringLiteral("inputWidth")).toDouble() * k, 24, 1e-6);
    // Other lengths scale alike; plain numbers stay.
    const auto pixellate = QBTigerImageFilters::entryNamed(QStringLiteral("CIPixellate"));
    EXPECT_NEAR(worker.inputsFor(*pixellate, rect, pixels).value(QStringLiteral("inputScale")).toDouble() * k, 8, 1e-6);
    const auto twirlAngle = d.value(QStringLiteral("inputAngle")).toDouble();
    // An angle is no length, so it must pass through without scaling at each resolution.
    EXPECT_DOUBLE_EQ(twirlAngle, 3.14);
}

// The rows give k = 6, 1.5, 1.5 and 24. The last has fewer pixels than units, so lengths shrink
// there when turned into pixels.
INSTANTIATE_TEST_SUITE_P(Resolutions, ParameterTest,
                         ::testing::Values(MappingCase{100, 100, 100, 100}, MappingCase{100, 50, 400, 200},
                                           MappingCase{250, 120, 1000, 480}, MappingCase{36, 72, 9, 18}));

QImage pattern()
{
    QImage img(48, 40, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // Six-pixel squares in green supply hard edges while red and blue rise smoothly, which
            // gives colour, blur and geometry effects something to alter. The ramps end at 47 * 5
            // = 235 and 39 * 6 = 234, within a byte.
            const bool check = ((x / 6) + (y / 6)) % 2;
            img.setPixel(x, y, qRgba(x * 5, check ? 200 : 30, y * 6, 255));
        }
    return img;
}

TEST(Catalogue, TheGlassTextureShips)
{
    EXPECT_FALSE(QBTigerImageFilters::bumpImage().isNull());
}

TEST(Catalogue, EveryOfferedFilterChangesThePatternAndKeepsItsSize)
{
    // The 48 x 40 pixels are shown at 24 x 20 units, so the two size checks below are independent:
    // a result rendered at one pixel per unit would pass the first and fail the second.
    const kit::Image picture(pattern(), kit::Size(24, 20));
    int seen = 0;
    for (const QString& category : QBImageFilters::filterCategories()) {
        const QStringList offered = QBImageFilters::filterNamesForCategory(category).value_or(QStringList());
        for (const QString& name : offered) {
            const QString internal = QBImageFilters::nameForLocalizedFilterName(name);
            // The prefix is tested on the internal name because the display name may be
            // translated.
            if (internal.startsWith(QLatin1String("CITest")))
                continue; // the stand-ins registered by other cases
            QBImageFilters filters;
            filters.setFilterName(name, {});
            const kit::Image out = filters.xform(picture, kit::Rect(0, 0, 24, 20));
            ASSERT_TRUE(out.isValid()) << internal.toStdString();
            EXPECT_EQ(out.size(), picture.size()) << internal.toStdString();
            EXPECT_EQ(out.bitmap().size(), picture.bitmap().size()) << internal.toStdString();
            // QImage comparison treats different formats as different images. Without the
            // conversion, a mere change of format would pass for an effect.
            const QImage a = out.bitmap().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            EXPECT_NE(a, picture.bitmap()) << internal.toStdString();
            ++seen;
        }
    }
    // Without a minimum, an empty catalogue would run no loop body and pass. A filter listed in
    // two categories counts twice.
    EXPECT_GE(seen, 20);
}

} // namespace
