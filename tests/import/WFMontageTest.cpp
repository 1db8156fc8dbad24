// The montage: grid, film strip, surround and random placement, drawing
// through a mask, and the rendered picture and PDF.
#include "import/WFMontage.h"

#include "import/QBImageFilter.h"
#include "kit/foundation/Random.h"
#include "kit/graphics/ImageRep.h"
#include "support/TestEnv.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>

namespace {

using Picture = WFMontage::Picture;

// The bitmap is at least 1 x 1 pixel, while the representation's own size is set to exactly `w` x
// `h`. So pictureOf(0, 0) gives a real one-pixel bitmap that reports a size of 0 x 0, which the
// "zero-size pictures" grid case relies on.
Picture pictureOf(float w, float h, QColor colour = Qt::red)
{
    QImage pixels(std::max(1, int(w)), std::max(1, int(h)), QImage::Format_ARGB32_Premultiplied);
    pixels.fill(colour);
    Picture p = kit::ImageRep::imageRepWithBitmap(pixels);
    p->setSize(kit::Size(w, h));
    return p;
}

QList<Picture> picturesOf(int n, float w, float h)
{
    QList<Picture> list;
    for (int i = 0; i < n; ++i)
        list.append(pictureOf(w, h));
    return list;
}

// The montage starts without pictures so that the border is already set when they are added; the
// places the tests read then belong to that border and not to the default one.
std::unique_ptr<WFMontage> montageOf(int n, float w, float h, kit::Size size, int type, bool distribute,
                                     float border, std::shared_ptr<QBImageFilter> filter = nullptr)
{
    auto m = std::make_unique<WFMontage>(QList<Picture>(), size, filter, type, distribute);
    m->setBorderSize(border);
    m->addImages(picturesOf(n, w, h));
    return m;
}

// `what` names the place in the failure message. The tolerance of 0.01 lets expectations be
// written to three decimals, such as 233.333 for 700 / 3.
void expectRect(const kit::Rect& r, float x, float y, float w, float h, const std::string& what)
{
    EXPECT_NEAR(r.origin.x, x, 0.01) << what;
    EXPECT_NEAR(r.origin.y, y, 0.01) << what;
    EXPECT_NEAR(r.size.width, w, 0.01) << what;
    EXPECT_NEAR(r.size.height, h, 0.01) << what;
}

// ---- grid

struct GridCase {
    // Used in failure messages and, with every character that is not a letter or digit turned into
    // an underscore, as the test's name. It must therefore stay unique after that replacement.
    const char* name;
    int n;
    float pictureW, pictureH;
    kit::Size size;
    bool distribute;
    int columns, rows;
    // True when the columns together span the montage's width, false when the rows decide the cell
    // size or when there is no grid.
    bool fillsWidth;
    // In picture order, row by row from the top. The y axis points up, so the first row has the
    // largest y.
    std::vector<kit::Rect> places;
};

class GridTest : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridTest, PlacesPictures)
{
    const GridCase c = GetParam();
    auto m = montageOf(c.n, c.pictureW, c.pictureH, c.size, WFMontage::Grid, c.distribute, 0);
    bool fills = false;
    // The grid is asked for again with the montage's own preferred aspect, so the column and row
    // counts are checked apart from the places that were laid out earlier.
    const kit::Size grid = m->bestImageCount(c.n, m->preferredAspectRatio(), &fills);
    EXPECT_EQ(int(grid.width), c.columns) << c.name;
    EXPECT_EQ(int(grid.height), c.rows) << c.name;
    EXPECT_EQ(fills, c.fillsWidth) << c.name;
    // The loop below indexes the montage's list by the expected count, so a differing length has
    // to end the test here.
    ASSERT_EQ(m->imageLocation().size(), qsizetype(c.places.size())) << c.name;
    for (size_t i = 0; i < c.places.size(); ++i) {
        const kit::Rect& e = c.places[i];
        expectRect(m->imageLocation().at(qsizetype(i)), e.origin.x, e.origin.y, e.size.width, e.size.height,
                   std::string(c.name) + " place " + std::to_string(i));
    }
}

// Worked example for seven squares in 500x300: four columns give cells of 500 / 4 = 125, two rows
// take 250, and 50 points of height are spare. Undistributed, the rows sit at y = 175 and 50;
// distributed, the upper row stays at 175 and the lower one drops to 0, so the spare height lies
// between them.
INSTANTIATE_TEST_SUITE_P(
    Montage, GridTest,
    ::testing::Values(
        // Rows fill the height; the spare width is split on both sides.
        GridCase{"five wide in 400x300", 5, 150, 100, {400, 300}, false, 2, 3, false,
                 {{50, 200, 150, 100}, {200, 200, 150, 100}, {50, 100, 150, 100}, {200, 100, 150, 100},
                  {50, 0, 150, 100}}},
        // Exactly as wide as the montage counts as filling the width.
        GridCase{"three squares in 600x200", 3, 50, 50, {600, 200}, false, 3, 1, true,
                 {{0, 0, 200, 200}, {200, 0, 200, 200}, {400, 0, 200, 200}}},
        // The grid touches the top; the spare band lies below it.
        GridCase{"seven squares in 500x300", 7, 10, 10, {500, 300}, false, 4, 2, true,
                 {{0, 175, 125, 125}, {125, 175, 125, 125}, {250, 175, 125, 125}, {375, 175, 125, 125},
                  {0, 50, 125, 125}, {125, 50, 125, 125}, {250, 50, 125, 125}}},
        GridCase{"seven squares distributed", 7, 10, 10, {500, 300}, true, 4, 2, true,
                 {{0, 175, 125, 125}, {125, 175, 125, 125}, {250, 175, 125, 125}, {375, 175, 125, 125},
                  {0, 0, 125, 125}, {125, 0, 125, 125}, {250, 0, 125, 125}}},
        // One row (columns fill the width) or one column (rows fill the
        // height): distributing has nothing to spread between.
        GridCase{"one row distributed", 3, 50, 50, {700, 300}, true, 3, 1, true,
                 {{0, 66.667f, 233.333f, 233.333f}, {233.333f, 66.667f, 233.333f, 233.333f},
                  {466.667f, 66.667f, 233.333f, 233.333f}}},
        GridCase{"one column distributed", 1, 50, 50, {300, 100}, true, 1, 1, false, {{100, 0, 100, 100}}},
        GridCase{"no pictures", 0, 10, 10, {400, 300}, false, 0, 0, false, {}},
        GridCase{"zero-size montage", 3, 10, 10, {0, 300}, false, 0, 0, false, {}},
        GridCase{"zero-size pictures", 2, 0, 0, {200, 100}, false, 2, 1, true,
                 {{0, 0, 100, 100}, {100, 0, 100, 100}}}),
    [](const ::testing::TestParamInfo<GridCase>& info) {
        // GoogleTest accepts only letters, digits and underscores here, so "five wide in 400x300"
        // becomes "five_wide_in_400x300".
        std::string name = info.param.name;
        for (char& ch : name) {
            // The cast matters because std::isalnum is undefined for negative values, which a
            // plain char can hold.
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        }
        return name;
    });

TEST(MontageGrid, BorderInsetsEachPlaceByHalfOnEachSide)
{
    auto m = montageOf(3, 50, 50, {600, 200}, WFMontage::Grid, false, 10);
    // Aspect with the border: (50 + 10) / (50 + 10) = 1.
    ASSERT_EQ(m->imageLocation().size(), 3);
    // Each cell is 600 / 3 = 200 wide. Half the border, 5, comes off every side, so the middle
    // place starts at 200 + 5 and measures 200 - 10 = 190.
    expectRect(m->imageLocation().at(1), 205, 5, 190, 190, "middle");
}

TEST(MontageGrid, TiesKeepTheFirstGridFound)
{
    // Two squares in 125x100: 1x2 and 2x1 differ from the montage's aspect
    // by the same amount; the one with fewer columns is kept.
    auto m = montageOf(2, 10, 10, {125, 100}, WFMontage::Grid, false, 0);
    // Starts as true so that the expectation below proves the call writes the flag. The tie in
    // numbers: the montage's aspect is 1.25, the grids have 1 / 2 = 0.5 and 2 / 1 = 2, and both
    // are 0.75 away.
    bool fills = true;
    const kit::Size grid = m->bestImageCount(2, 1.0f, &fills);
    EXPECT_EQ(grid.width, 1);
    EXPECT_EQ(grid.height, 2);
    EXPECT_FALSE(fills);
}

TEST(MontageGrid, PreferredAspectIsThatOfTheLargerGroupTallOnTies)
{
    auto m = std::make_unique<WFMontage>(QList<Picture>{pictureOf(200, 100), pictureOf(100, 200)},
                                         kit::Size(300, 300), nullptr, WFMontage::Grid, false);
    m->setBorderSize(0);
    // One wide and one tall picture is a tie, so the tall group decides: 100 / 200 = 0.5.
    EXPECT_FLOAT_EQ(m->preferredAspectRatio(), 0.5f);
    m->addImages({pictureOf(300, 100)});
    // Now two pictures are wide, with aspects 2 and 3. The result is their mean, 2.5, and the tall
    // picture has no share in it.
    EXPECT_FLOAT_EQ(m->preferredAspectRatio(), 2.5f);
}

TEST(MontageGrid, SquareMaskMakesSquareCellsAndFillsThem)
{
    auto m = montageOf(3, 200, 100, {600, 200}, WFMontage::Grid, false, 0,
                       QBImageFilter::maskOfType(QB_MASK_CIRCLE));
    // The pictures are 200 x 100, yet the circle mask makes each count as square. That is what
    // yields three cells of 200 x 200 in a 600 x 200 montage.
    EXPECT_FLOAT_EQ(m->aspectRatioOf(0), 1.0f);
    ASSERT_EQ(m->imageLocation().size(), 3);
    expectRect(m->imageLocation().at(0), 0, 0, 200, 200, "square cell");
    // A picture twice as wide as high fills the cell and overhangs its sides.
    expectRect(m->drawnRectFor({200, 100}, {0, 0, 200, 200}), -100, 0, 400, 200, "filled");
    // Without a mask the picture is fitted whole and centred: 200 x 100 in a square of 200 keeps
    // its size and leaves (200 - 100) / 2 = 50 above and below. With the mask it was scaled by 2
    // to cover the height, giving 400 x 200 from x = -100.
    auto plain = montageOf(1, 10, 10, {100, 100}, WFMontage::Grid, false, 0);
    expectRect(plain->drawnRectFor({200, 100}, {0, 0, 200, 200}), 0, 50, 200, 100, "fitted");
    expectRect(plain->drawnRectFor({100, 200}, {0, 0, 200, 200}), 50, 0, 100, 200, "fitted tall");
    // A size without width has no usable aspect ratio; the answer is an empty rectangle at the
    // origin.
    expectRect(plain->drawnRectFor({0, 200}, {0, 0, 200, 200}), 0, 0, 0, 0, "no width");
}

// ---- surround

struct SurroundCase {
    int n;
    // Can exceed `n`, because every cell around the large block gets a place. Ten pictures need a
    // 4 x 4 grid; the block covers 2 x 2 cells, which leaves 1 + 12 = 13 places.
    int places;
    kit::Rect large;
};

class SurroundTest : public ::testing::TestWithParam<SurroundCase> {};

TEST_P(SurroundTest, LargeBlockAndSmallCells)
{
    const SurroundCase c = GetParam();
    // The montage is higher than wide, so the layout uses a square of 400 at the bottom and leaves
    // the upper 200 points free.
    auto m = montageOf(c.n, 10, 10, {400, 600}, WFMontage::Surround, false, 0);
    ASSERT_EQ(m->imageLocation().size(), c.places) << c.n;
    expectRect(m->imageLocation().at(0), c.large.origin.x, c.large.origin.y, c.large.size.width,
               c.large.size.height, "large of " + std::to_string(c.n));
    // Every small place is one cell, inside the square, outside the block.
    const int gs = int(std::ceil(std::sqrt(double(c.n))));
    const float cell = 400.0f / gs;
    // Starts at 1 because place 0 is the large block, already checked above.
    for (int i = 1; i < m->imageLocation().size(); ++i) {
        const kit::Rect r = m->imageLocation().at(i);
        EXPECT_NEAR(r.size.width, cell, 0.01);
        EXPECT_GE(r.origin.x, -0.01);
        EXPECT_LE(r.origin.y + r.size.height, 400.01);
        // Two rectangles overlap only if they do so on both axes. The margin of 0.01 keeps cells
        // that merely share an edge with the block from counting.
        const bool overlaps = r.origin.x < c.large.origin.x + c.large.size.width - 0.01 &&
                              r.origin.x + r.size.width > c.large.origin.x + 0.01 &&
                              r.origin.y < c.large.origin.y + c.large.size.height - 0.01 &&
                              r.origin.y + r.size.height > c.large.origin.y + 0.01;
        EXPECT_FALSE(overlaps) << c.n << " place " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Montage, SurroundTest,
                         ::testing::Values(SurroundCase{1, 1, {0, 0, 400, 400}},
                                           SurroundCase{2, 4, {0, 200, 200, 200}},
                                           SurroundCase{3, 4, {0, 200, 200, 200}},
                                           SurroundCase{10, 13, {100, 100, 200, 200}},
                                           SurroundCase{17, 17, {80, 80, 240, 240}}),
                         [](const ::testing::TestParamInfo<SurroundCase>& info) {
                             // Built from the count alone, so each case needs a different `n`.
                             return "pictures" + std::to_string(info.param.n);
                         });

TEST(MontageSurround, SecondPictureSitsBelowTheFirst)
{
    auto m = montageOf(2, 10, 10, {200, 200}, WFMontage::Surround, false, 0);
    ASSERT_EQ(m->imageLocation().size(), 4);
    // Two pictures give a 2 x 2 grid with cells of 100. The large block takes the top left cell,
    // and the places then start below it; the top right one exists although there is no third
    // picture for it.
    expectRect(m->imageLocation().at(1), 0, 0, 100, 100, "below");
    expectRect(m->imageLocation().at(2), 100, 100, 100, 100, "top right");
}

// ---- film strip

TEST(MontageFilm, BorderOfTenBecomesSixteenWithPerforationsEverySixPoints)
{
    auto m = montageOf(2, 100, 100, {400, 200}, WFMontage::FilmStrip, false, 10);
    // A border of 10 is raised to 16 in a film strip, while the 30 set further down is kept and
    // widens the holes from 2 to 9.
    EXPECT_EQ(m->borderSize().width, 16);
    ASSERT_FALSE(m->perforations().isEmpty());
    const kit::Rect first = m->perforations().at(0);
    EXPECT_FLOAT_EQ(first.size.width, 2);
    EXPECT_FLOAT_EQ(first.origin.x, 2);
    // Holes come in pairs with the same x, so index 2 is the first hole of the second pair, at 2 +
    // 6 = 8.
    EXPECT_FLOAT_EQ(m->perforations().at(2).origin.x, 8);
    // One row: x = 2, 8, ... below 400, two holes each.
    EXPECT_EQ(m->perforations().size(), 2 * 67);
    m->setBorderSize(30);
    EXPECT_EQ(m->borderSize().width, 30);
    EXPECT_FLOAT_EQ(m->perforations().at(0).size.width, 9);
}

// ---- random

class MontageRandom : public ::testing::Test {
protected:
    // GoogleTest also runs this after a failed ASSERT has ended a test early, so the reset of the
    // shared generator is not skipped.
    void TearDown() override { kit::Random::resetForTesting(); }
};

TEST_F(MontageRandom, SameSeedSamePlacesAndEveryResizeDrawsAnew)
{
    kit::Random::seed(42);
    auto a = montageOf(6, 100, 80, {600, 400}, WFMontage::Random, false, 10);
    // Seeding again with the same number is what makes the second montage repeat the first.
    kit::Random::seed(42);
    auto b = montageOf(6, 100, 80, {600, 400}, WFMontage::Random, false, 10);
    EXPECT_EQ(a->imageLocation(), b->imageLocation());
    // This has to be a copy, since resize() replaces the montage's places. The size stays the
    // same; the call alone must give a new arrangement.
    const QList<kit::Rect> before = a->imageLocation();
    a->resize();
    EXPECT_NE(a->imageLocation(), before);
    for (const kit::Rect& r : a->imageLocation()) {
        EXPECT_GE(r.origin.x, 0);
        EXPECT_GE(r.origin.y, 0);
        EXPECT_LE(r.origin.x + r.size.width, 600.01);
        EXPECT_LE(r.origin.y + r.size.height, 400.01);
    }
}

TEST_F(MontageRandom, MontagesDoNotShareAGenerator)
{
    // Seeded once for both montages, in contrast to the test above: the same input must then lead
    // to different places.
    kit::Random::seed(1);
    auto a = montageOf(4, 100, 100, {400, 400}, WFMontage::Random, false, 0);
    auto b = montageOf(4, 100, 100, {400, 400}, WFMontage::Random, false, 0);
    EXPECT_NE(a->imageLocation(), b->imageLocation());
}

TEST_F(MontageRandom, PlaceWiderThanTheMontageSitsAtZero)
{
    // One picture fills the montage; scaled up past it, it cannot be moved
    // back inside and starts at the edge.
    kit::Random::seed(7);
    for (int round = 0; round < 20; ++round) {
        auto m = montageOf(1, 100, 100, {100, 100}, WFMontage::Random, false, 0);
        ASSERT_EQ(m->imageLocation().size(), 1);
        const kit::Rect r = m->imageLocation().at(0);
        if (r.size.width > 100) {
            EXPECT_EQ(r.origin.x, 0);
            EXPECT_EQ(r.origin.y, 0);
        } else {
            EXPECT_GE(r.origin.x, 0);
            EXPECT_LE(r.origin.x + r.size.width, 100.01);
        }
    }
}

TEST_F(MontageRandom, PDFKeepsThePlacementUntilAResize)
{
    auto m = montageOf(3, 100, 100, {300, 300}, WFMontage::Random, false, 0);
    // Kept as a copy to compare with after each export and after the resize.
    const QList<kit::Rect> shown = m->imageLocation();
    const QByteArray first = m->PDFRepresentation();
    EXPECT_EQ(m->imageLocation(), shown);
    const QByteArray second = m->PDFRepresentation();
    EXPECT_EQ(m->imageLocation(), shown);
    ASSERT_FALSE(first.isEmpty());
    const auto a = kit::ImageRep::imageRepWithData(first);
    const auto b = kit::ImageRep::imageRepWithData(second);
    ASSERT_TRUE(a && b);
    // The pictures are compared and not the bytes, as a PDF can carry data such as a creation time
    // that differs between two exports.
    EXPECT_EQ(a->rasterized(60, 60), b->rasterized(60, 60));
    m->resize();
    EXPECT_NE(m->imageLocation(), shown);
}

// ---- rendering

TEST(MontageRender, ImageIsAPDFOfTheMontageSizeShowingThePictures)
{
    auto m = std::make_unique<WFMontage>(QList<Picture>{pictureOf(100, 100, Qt::blue)}, kit::Size(200, 100),
                                         nullptr, WFMontage::Grid, false);
    ASSERT_TRUE(m->image());
    EXPECT_TRUE(m->image()->isPDF());
    EXPECT_FLOAT_EQ(m->image()->size().width, 200);
    // One pixel per point, so montage coordinates can be used directly: the square picture lies
    // within x = 50 to 150, and x = 5 is well outside it.
    const QImage pixels = m->image()->rasterized(200, 100);
    // The picture sits centred: blue in the middle, nothing at the sides.
    EXPECT_GE(QColor(pixels.pixel(100, 50)).blue(), 250);
    // Read from the raw pixel, because a QColor made from a QRgb ignores its alpha.
    EXPECT_EQ(qAlpha(pixels.pixel(5, 50)), 0);
}

TEST(MontageRender, MaskClipsEveryPicture)
{
    auto m = std::make_unique<WFMontage>(QList<Picture>{pictureOf(100, 100, Qt::blue)}, kit::Size(100, 100),
                                         QBImageFilter::maskOfType(QB_MASK_CIRCLE), WFMontage::Grid, false);
    // Without a border the picture covers the whole montage, so the corner pixel would be blue if
    // the mask did not clip it.
    m->setBorderSize(0);
    ASSERT_TRUE(m->image());
    const QImage pixels = m->image()->rasterized(100, 100);
    EXPECT_GE(QColor(pixels.pixel(50, 50)).blue(), 250);
    // The circle has a radius of 50 around (50, 50), and this pixel is about 68 away from the
    // centre.
    EXPECT_EQ(qAlpha(pixels.pixel(2, 2)), 0); // outside the circle
}

TEST(MontageRender, ZeroSizeGivesNoPictureAndNoPlaces)
{
    auto m = std::make_unique<WFMontage>(picturesOf(3, 10, 10), kit::Size(0, 0), nullptr, WFMontage::Surround, false);
    EXPECT_FALSE(m->image());
    EXPECT_TRUE(m->imageLocation().isEmpty());
    EXPECT_TRUE(m->PDFRepresentation().isEmpty());
    // Giving the montage a size is enough to lay it out; the pictures need not be added again.
    // Three pictures surround-placed use a 2 x 2 grid, hence four places.
    m->setSize(kit::Size(100, 100));
    EXPECT_TRUE(m->image());
    EXPECT_EQ(m->imageLocation().size(), 4);
}

TEST(MontageRender, ClearingLeavesAnEmptyMontage)
{
    auto m = montageOf(4, 10, 10, {100, 100}, WFMontage::Grid, false, 0);
    EXPECT_EQ(m->imageCount(), 4);
    m->clearImages();
    EXPECT_EQ(m->imageCount(), 0);
    EXPECT_TRUE(m->imageLocation().isEmpty());
    // An empty montage still has an image as long as its size is not zero, unlike the zero-size
    // montage above.
    EXPECT_TRUE(m->image());
}

} // namespace

namespace {

// A photo of `w` x `h` pixels as JPEG bytes (not decoded until drawn).
Picture photo(int w, int h)
{
    QImage pixels(w, h, QImage::Format_RGB32);
    QPainter p(&pixels);
    // A new QImage of this size holds undefined pixels, so the first fill has to cover all of it.
    p.fillRect(pixels.rect(), QColor(30, 140, 200));
    p.fillRect(QRect(0, 0, w / 2, h / 2), QColor(230, 60, 20));
    // Painting has to be finished before the image is encoded, while `p` is still in scope.
    p.end();
    return kit::ImageRep::imageRepWithData(qmtest::encodeImage(pixels, "jpeg"));
}

struct ResolutionCase {
    const char* name;
    int pixelsWide, pixelsHigh;
    float minPpi, maxPpi; // of each embedded picture on its place
};

class MontageResolution : public ::testing::TestWithParam<ResolutionCase> {};

} // namespace

// Six photos on a 120 mm disc: the inserted PDF holds each at what its place
// needs at 300 ppi (a 3000 x 3000 photo is reduced to that), or at its own
// pixels when it has fewer; the preview draws from copies of 2 pixels a
// point.
TEST_P(MontageResolution, ThePDFHoldsEachPictureAtWhatThePrintNeeds)
{
    const ResolutionCase& c = GetParam();
    QList<Picture> photos;
    for (int i = 0; i < 6; ++i)
        photos.append(photo(c.pixelsWide, c.pixelsHigh));
    // 120 mm in points: 120 / 25.4 * 72 = 340.16.
    const kit::Size disc(340.16f, 340.16f);
    WFMontage montage(photos, disc, nullptr, WFMontage::Grid, false);
    ASSERT_EQ(montage.imageLocation().size(), 6);
    // One drawn rectangle serves for all six, since the photos have equal sizes and the grid's
    // cells do too.
    const kit::Rect drawn = montage.drawnRectFor(photos.first()->size(), montage.imageLocation().first());
    // Reduction may only affect what is written to the PDF; the montage's own pictures must keep
    // all their pixels.
    for (const Picture& p : montage.images())
        EXPECT_EQ(p->pixelsWide(), c.pixelsWide) << "the montage keeps the whole picture";

    const QList<QSize> inserted = qmtest::pdfImageSizes(montage.PDFRepresentation());
    ASSERT_EQ(inserted.size(), 6) << c.name;
    for (const QSize& s : inserted) {
        // There are 72 points to an inch, so 300 pixels across 72 points are 300 ppi. The case
        // limits leave room for rounding to whole pixels.
        const float ppi = s.width() / (drawn.size.width / 72.0f);
        EXPECT_GE(ppi, c.minPpi) << c.name;
        EXPECT_LE(ppi, c.maxPpi) << c.name;
    }
    ASSERT_TRUE(montage.image());
    for (const QSize& s : qmtest::pdfImageSizes(montage.image()->data()))
        EXPECT_LE(s.width(), std::ceil(drawn.size.width * WFMontage::kPreviewPixelsPerPoint)) << c.name;
}

// The tests are named by pixel width, as the case names contain spaces, so two cases of equal
// width would clash. The smaller photos get a lower minimum because they are not enlarged to reach
// 300 ppi.
INSTANTIATE_TEST_SUITE_P(Montage, MontageResolution,
                         ::testing::Values(ResolutionCase{"photos of 3000 x 3000", 3000, 3000, 299, 301},
                                           ResolutionCase{"photos of 640 x 480", 640, 480, 200, 301}),
                         [](const auto& info) { return std::to_string(info.param.pixelsWide); });
