// Booklet import: the arrangement of pages into elements, the elements made
// from the pages (checked against the pages' own bounds), the previews'
// pixels, and the sheet with its worker: cancel and OK while pages are
// made, deselecting, reopening, and one undo for the whole import.
#include "import/QBBookletImportController.h"
#include "import/QBBookletPageImager.h"
#include "import/QBBookletPreviewCell.h"
#include "import/QBImageRepCell.h"

#include "kit/foundation/UndoManager.h"
#include "kit/graphics/ImageRep.h"
#include "kit/ui/MatrixView.h"
#include "kit/ui/Sheet.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignElement.h"
#include "model/QBElementThumbImage.h"
#include "model/QBImageItem.h"
#include "model/QBLabelSpec.h"
#include "support/TestEnv.h"

#include <QButtonGroup>
#include <QDialog>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>
#include <gtest/gtest.h>
#include <cmath>

namespace {

using Placement = QBBookletImportController::Placement;

// One page fills the whole element, so both sides carry the same number. left, right and halve
// keep Placement's defaults, and the table test compares those as well.
Placement whole(int page, int num)
{
    Placement p;
    p.page = page;
    p.leftNum = p.rightNum = num;
    return p;
}

// Each side has a page of its own, counted from 0, and a booklet number, counted from 1. With
// halve set, the left side shows the left half of its page and the right side the right half of
// its page; without it, the pages are not cut. page keeps its default.
Placement halves(int left, int right, bool halve, int leftNum, int rightNum)
{
    Placement p;
    p.left = left;
    p.right = right;
    p.halve = halve;
    p.leftNum = leftNum;
    p.rightNum = rightNum;
    return p;
}

// The name becomes part of the test's name, so GoogleTest needs it unique and made of letters,
// digits and underscores.
struct ArrangementCase {
    const char* name;
    int arrangement;
    int pages;
    std::vector<Placement> expected;
};

class BookletArrangement : public ::testing::TestWithParam<ArrangementCase> {};

TEST_P(BookletArrangement, PlacesPagesAndNumbers)
{
    const ArrangementCase& c = GetParam();
    const std::vector<Placement> got = QBBookletImportController::arrangePages(c.arrangement, c.pages);
    // The sizes must agree before the loop, which indexes both lists by the same k.
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].page, c.expected[k].page) << "element " << k;
        EXPECT_EQ(got[k].left, c.expected[k].left) << "element " << k;
        EXPECT_EQ(got[k].right, c.expected[k].right) << "element " << k;
        EXPECT_EQ(got[k].halve, c.expected[k].halve) << "element " << k;
        EXPECT_EQ(got[k].leftNum, c.expected[k].leftNum) << "element " << k;
        EXPECT_EQ(got[k].rightNum, c.expected[k].rightNum) << "element " << k;
    }
}

// With four spreads the booklet has eight pages: page 0 of the PDF holds 8 and 1, page 1 holds 2
// and 3, page 2 holds 4 and 5, page 3 holds 6 and 7. The element with 2 and 7 therefore takes the
// left half of page 1 and the right half of page 3. With single covers the first and last pages
// are whole, so six pages make 2 + 4 * 2 = 10. On each two-sided element the numbers add up to the
// total plus one, here 9 and 11.
INSTANTIATE_TEST_SUITE_P(
    Table, BookletArrangement,
    ::testing::Values(
        ArrangementCase{"CoverSpreadFour", 0, 4,
                        {halves(0, 0, true, 8, 1), halves(1, 3, true, 2, 7), halves(3, 1, true, 6, 3),
                         halves(2, 2, true, 4, 5)}},
        ArrangementCase{"CoverSpreadOdd", 0, 3,
                        {halves(0, 0, true, 6, 1), halves(1, 2, true, 2, 5), halves(2, 1, true, 4, 3)}},
        ArrangementCase{"CoverSpreadTwo", 0, 2, {halves(0, 0, true, 4, 1), halves(1, 1, true, 2, 3)}},
        ArrangementCase{"CoverSpreadOnePage", 0, 1, {whole(0, 1)}},
        ArrangementCase{"SingleCoversSix", 2, 6,
                        {halves(5, 0, false, 10, 1), halves(1, 4, true, 2, 9), halves(4, 1, true, 8, 3),
                         halves(2, 3, true, 4, 7), halves(3, 2, true, 6, 5)}},
        ArrangementCase{"SingleCoversTwo", 2, 2, {halves(1, 0, false, 2, 1)}},
        ArrangementCase{"SingleCoversOnePage", 2, 1, {halves(0, 0, false, 2, 1)}},
        ArrangementCase{"OnePerElementThree", 1, 3, {whole(0, 1), whole(1, 2), whole(2, 3)}},
        ArrangementCase{"OnePerElementOne", 1, 1, {whole(0, 1)}},
        ArrangementCase{"NoPages", 0, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- pages and elements

// A spread of `width` x 400 points: the left half red, the right half blue.
std::shared_ptr<kit::ImageRep> spread(float width)
{
    // For a width of 601 the colours meet at 300.5, in the middle of a point, which is what the
    // rounding of the cut is tested against.
    const QByteArray pdf = qmtest::pdfPage(QSizeF(width, 400), [width](QPainter& p) {
        p.fillRect(QRectF(0, 0, width / 2, 400), Qt::red);
        p.fillRect(QRectF(width / 2, 0, width / 2, 400), Qt::blue);
    });
    return kit::ImageRep::imageRepWithData(pdf);
}

QByteArray fourPages()
{
    // Each page is filled with one strong hue, 80 degrees from the next: 0, 80, 160, 240. The last
    // test reads the page number back from the hue, so its factor and this one must agree.
    return qmtest::pdfPages({QSizeF(300, 200), QSizeF(300, 200), QSizeF(300, 200), QSizeF(300, 200)},
                            [](QPainter& p, size_t page, QSizeF size) {
                                p.fillRect(QRectF(QPointF(0, 0), size), QColor::fromHsv(int(page) * 80, 255, 255));
                            });
}

std::shared_ptr<QBImageItem> imageItem(const QBDesignElement& element, size_t index)
{
    // An index past the end and an item that is no picture both give null, so callers can assert
    // on the result alone.
    if (index >= element.objectList().size())
        return nullptr;
    return std::dynamic_pointer_cast<QBImageItem>(element.objectList()[index]);
}

TEST(BookletPages, OnePagePDFHoldsThatPageAlone)
{
    // The two pages differ in size, so the bounds show which of them was taken.
    const auto pdf = kit::ImageRep::imageRepWithData(qmtest::pdfPages(
        {QSizeF(200, 100), QSizeF(120, 300)}, [](QPainter& p, size_t, QSizeF size) {
            p.fillRect(QRectF(QPointF(0, 0), size), Qt::green);
        }));
    ASSERT_TRUE(pdf);
    // Pages count from 0, so 1 is the second page and 2 is already past the end, which gives null.
    const auto second = QBBookletPageImager::onePagePDF(pdf, 1);
    ASSERT_TRUE(second && second->isPDF());
    EXPECT_EQ(second->pageCount(), 1);
    EXPECT_EQ(second->bounds(), kit::Rect(0, 0, 120, 300));
    EXPECT_EQ(second->rasterized(12, 30).pixelColor(6, 15), QColor(Qt::green));
    EXPECT_EQ(QBBookletPageImager::onePagePDF(pdf, 2), nullptr);
    // Taking out page 1 must leave the source at its current page, because the same image object
    // is shared by whoever reads it next.
    EXPECT_EQ(pdf->currentPage(), 0);
}

struct HalfCase {
    const char* name;
    float pageWidth;
    bool fill;
};

class BookletHalves : public ::testing::TestWithParam<HalfCase> {};

TEST_P(BookletHalves, CutAtCeilAndFloorAndMeetTheFold)
{
    const HalfCase& c = GetParam();
    const auto page = spread(c.pageWidth);
    ASSERT_TRUE(page);
    QBBookletPreviewCell cell;
    cell.setElementType(QBLabelSpec::cdBooklet());
    cell.setFillElementWithImage(c.fill);
    // Both halves are first given whole pages. The second call below has to replace that state
    // completely, or the element would be made from uncut pages.
    cell.setLeftHalfImageRep(page, page, false);
    // Two different pictures keep the halves apart.
    const auto other = spread(c.pageWidth);
    cell.setLeftHalfImageRep(page, other, true);
    cell.setLeftHalfPageNum(2, 7);
    QBDesignDocument document;
    const auto element = cell.createRepresentedElementForDocument(&document);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->leftHalfPageNum(), 2);
    EXPECT_EQ(element->rightHalfPageNum(), 7);
    // The left half is added before the right one, and the checks below rely on that order.
    ASSERT_EQ(element->objectList().size(), 2u);
    const auto left = imageItem(*element, 0);
    const auto right = imageItem(*element, 1);
    ASSERT_TRUE(left && right);
    // Both cuts have the rounded-up width: 601 gives 301 each, the left one from 0 to 301 and the
    // right one from 300 to 601, so they share a point in the middle. A width of 600 gives 300
    // each and nothing shared.
    const float half = std::ceil(c.pageWidth / 2);
    EXPECT_NEAR(left->imageRep()->bounds().size.width, half, 0.01);
    EXPECT_NEAR(right->imageRep()->bounds().size.width, half, 0.01);
    EXPECT_NEAR(left->imageRep()->bounds().size.height, 400, 0.01);
    // The left cut shows red, the right cut blue, each filling its picture.
    const QImage l = left->imageRep()->rasterized(40, 40);
    const QImage r = right->imageRep()->rasterized(40, 40);
    // Forty columns stand for about 300 points, some 7.5 points each. Columns 5 and 30 lie well
    // away from the cut, where a page of 601 points still shows half a point of the other colour.
    EXPECT_EQ(l.pixelColor(5, 20).red(), 255);
    EXPECT_EQ(l.pixelColor(30, 20).red(), 255);
    EXPECT_EQ(r.pixelColor(10, 20).blue(), 255);
    EXPECT_EQ(r.pixelColor(35, 20).blue(), 255);

    const kit::Size label = QBLabelSpec::getSpecType(QBLabelSpec::cdBooklet())->size();
    const float b = QBLabelSpec::bleed();
    // The left picture ends at the label's half width rounded up and the right one starts at it
    // rounded down. With an odd label width they overlap by one point and leave no gap at the
    // fold.
    EXPECT_NEAR(left->drawnBounds().maxX(), std::ceil(label.width / 2), 0.05);
    EXPECT_NEAR(right->drawnBounds().minX(), std::floor(label.width / 2), 0.05);
    const kit::Rect lb = left->drawnBounds();
    // A filling picture covers the label's height and the bleed above and below. A fitting one
    // stays within that, and its width allows for only one bleed, since the other side of a half
    // is the fold.
    if (c.fill) {
        EXPECT_GE(lb.size.height, label.height + 2 * b - 0.05);
    } else {
        EXPECT_LE(lb.size.height, label.height + 2 * b + 0.05);
        EXPECT_LE(lb.size.width, label.width / 2 + b + 0.05);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BookletHalves,
                         ::testing::Values(HalfCase{"EvenFit", 600, false}, HalfCase{"OddFit", 601, false},
                                           HalfCase{"OddFill", 601, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The page here is 300 x 400 points and stays in one piece, so the element holds a single picture
// and both page numbers are 3.
TEST(BookletElement, SinglePageFillsOrFitsWithTheBleed)
{
    const kit::Size label = QBLabelSpec::getSpecType(QBLabelSpec::dvdBooklet())->size();
    const float b = QBLabelSpec::bleed();
    for (bool fill : {true, false}) {
        QBBookletPreviewCell cell;
        cell.setElementType(QBLabelSpec::dvdBooklet());
        cell.setFillElementWithImage(fill);
        cell.setPageImageRep(spread(300));
        cell.setLeftHalfPageNum(3, 3);
        QBDesignDocument document;
        const auto element = cell.createRepresentedElementForDocument(&document);
        ASSERT_TRUE(element);
        EXPECT_EQ(element->name(), QBLabelSpec::dvdBooklet());
        ASSERT_EQ(element->objectList().size(), 1u);
        const kit::Rect r = element->objectList()[0]->drawnBounds();
        // Filling has to reach past all four edges by the bleed, or a slightly misplaced cut would
        // leave a blank strip. Fitting must not go beyond the bleed at the sides and stays centred
        // in height.
        if (fill) {
            EXPECT_LE(r.minX(), -b + 0.05);
            EXPECT_LE(r.minY(), -b + 0.05);
            EXPECT_GE(r.maxX(), label.width + b - 0.05);
            EXPECT_GE(r.maxY(), label.height + b - 0.05);
        } else {
            EXPECT_GE(r.minX(), -b - 0.05);
            EXPECT_LE(r.maxX(), label.width + b + 0.05);
            EXPECT_NEAR(r.midY(), label.height / 2, 0.1);
        }
    }
}

// ---- previews

bool isWhite(QColor c) { return c.red() > 240 && c.green() > 240 && c.blue() > 240 && c.alpha() > 240; }

TEST(BookletPreview, LabelInItsClipWithHalvesAndOutline)
{
    // With only a kind and a size in the job, and no pictures, the bare label is drawn.
    QBBookletPreviewCell::PreviewJob job;
    job.elementType = QBLabelSpec::cdBooklet();
    job.size = kit::Size(162, 137);
    const QImage empty = QBBookletPreviewCell::renderPreview(job);
    ASSERT_EQ(empty.size(), QSize(162, 137));
    // Transparent outside the label, white inside, black outline.
    EXPECT_EQ(empty.pixelColor(1, 1).alpha(), 0);
    // Columns 60 and 102 lie 21 pixels either side of the middle of 162, and row 68 is the middle
    // of 137. The points are thus inside the label, one in each half, and clear of the fold.
    EXPECT_TRUE(isWhite(empty.pixelColor(60, 68)));
    EXPECT_TRUE(isWhite(empty.pixelColor(102, 68)));
    // The outline's two sides cross the middle row (thin
    // lines: grey after antialiasing).
    int dark = 0;
    // A transparent pixel also reads as red 0, so the alpha test keeps the area outside the label
    // from being counted as outline.
    for (int x = 0; x < empty.width(); ++x)
        if (empty.pixelColor(x, 68).alpha() > 100 && empty.pixelColor(x, 68).red() < 200)
            ++dark;
    EXPECT_GE(dark, 2) << "the outline crosses the middle row";

    // The two spreads are alike, red on the left and blue on the right, so a side that took the
    // wrong half would show the wrong colour.
    job.left = spread(300);
    job.right = spread(300);
    job.halve = true;
    job.fill = true;
    const QImage halves = QBBookletPreviewCell::renderPreview(job);
    // The left half shows the left (red) half of its spread, the right half
    // the right (blue) half of its own.
    EXPECT_GT(halves.pixelColor(60, 68).red(), 200);
    EXPECT_LT(halves.pixelColor(60, 68).blue(), 60);
    EXPECT_GT(halves.pixelColor(102, 68).blue(), 200);
    EXPECT_LT(halves.pixelColor(102, 68).red(), 60);
}

TEST(BookletPreview, SmallKindsAreDrawnLarger)
{
    // The white width of a label as a share of the preview, at the common
    // zoom: a small label is drawn 1 / 0.7 larger than its size says.
    const auto whiteWidth = [](const QString& kind) {
        // Row 100 is the middle of the image. The width runs from the first opaque pixel to the
        // last, so the outline counts and anything drawn between the two does not matter.
        const QImage image = QBBookletPreviewCell::makeEmptyElementImageInSize(kind, kit::Size(300, 200));
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x)
            if (isWhite(image.pixelColor(x, 100)) || (image.pixelColor(x, 100).alpha() > 200)) {
                if (first < 0)
                    first = x;
                last = x;
            }
        return last - first + 1;
    };
    const kit::Size m = QBLabelSpec::maxElementDimensions();
    // The zoom at which the greatest label width and height both fit into 300 x 200, less one
    // pixel each way. The smaller ratio decides, so neither side goes over. Both kinds are
    // measured against this one zoom.
    const float z = std::min(299 / m.width, 199 / m.height);
    const QString big = QStringLiteral("DVDCover");
    const QString small = QStringLiteral("VHSFace");
    ASSERT_TRUE(QBLabelSpec::getSpecType(small));
    EXPECT_NEAR(whiteWidth(big), QBLabelSpec::getSpecType(big)->size().width * z, 3);
    // Dividing by 0.7 gives about 1.43 times the width at the common zoom. The three pixels of
    // tolerance take up the outline and the rounding at both edges.
    EXPECT_NEAR(whiteWidth(small), QBLabelSpec::getSpecType(small)->size().width * z / 0.7f, 3);
}

TEST(BookletPreview, DescriptionNamesKindAndPages)
{
    QBBookletPreviewCell cell;
    cell.setElementType(QBLabelSpec::dvdBooklet());
    // Until page numbers are set, the description is the kind alone, without empty brackets.
    EXPECT_EQ(cell.computeDescripString(), QStringLiteral("DVD Booklet"));
    cell.setLeftHalfPageNum(8, 1);
    EXPECT_EQ(cell.computeDescripString(), QStringLiteral("DVD Booklet (pages 8, 1)"));
    // The width loses 8, and the height loses the 30 passed in and 11 more: 170 becomes 162 and
    // 120 becomes 79. A cell of 20 x 20 would come out at 12 and below zero, so each side is held
    // at 40 or more.
    EXPECT_EQ(QBBookletPreviewCell::imageSizeForCellSize(kit::Size(170, 120), 30), kit::Size(162, 79));
    EXPECT_EQ(QBBookletPreviewCell::imageSizeForCellSize(kit::Size(20, 20), 30), kit::Size(40, 40));
}

// ---- the sheet and its worker

class BookletSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(700, 500);
        // A pace of 0 keeps the worker from pausing, which suits every test but the last.
        controller.setPaceMilliseconds(0);
        controller.setUndoManager(&undo);
        // With grouping by event off, no undo group opens by itself; ok() opens and closes the one
        // that the undo test takes back.
        undo.setGroupsByEvent(false);
        pdf = kit::ImageRep::imageRepWithData(fourPages());
        ASSERT_TRUE(pdf);
        // A new document may already have elements, so the tests count from this number and not
        // from zero.
        before = document->enumerateDesignElements().size();
    }
    // Members are destroyed from last to first, the document before the undo manager, so the
    // recorded actions are dropped while the document still exists.
    void TearDown() override { undo.removeAllActions(); }
    void open() { controller.doImportBookletPage(&window, document, pdf); }
    size_t added() const { return document->enumerateDesignElements().size() - before; }
    // The previews are made from the pages, so a test that looks at finished results waits for
    // both.
    bool settled() { return controller.pagesDone() && controller.previewsDone(); }
    // Page `failing` cannot be made; `asked` counts the requests per page.
    void failPage(int failing, std::vector<int>& asked)
    {
        // asked is captured by reference and belongs to the test's body, which ends before the
        // fixture's controller does. The tests that use it therefore let the worker finish before
        // they return. A null result is how the maker reports a page that cannot be made.
        controller.setPageMaker([failing, &asked](const std::shared_ptr<kit::ImageRep>& source, int page) {
            if (page >= 0 && page < int(asked.size()))
                ++asked[size_t(page)];
            return page == failing ? nullptr : QBBookletPageImager::onePagePDF(source, page);
        });
    }
    void ok()
    {
        // The group encloses the click, so all elements added during the click come off with a
        // single undo. When OK is left pending, the elements are added later, after this group has
        // closed.
        undo.beginUndoGrouping();
        controller.okButtonClicked();
        undo.endUndoGrouping();
    }

    QWidget window;
    kit::UndoManager undo;
    std::shared_ptr<QBDesignDocument> document = std::make_shared<QBDesignDocument>();
    std::shared_ptr<kit::ImageRep> pdf;
    size_t before = 0;
    // Declared last and so destroyed first, while the window, the undo manager and the document it
    // was given are still alive.
    QBBookletImportController controller;
};

TEST_F(BookletSheet, OpensWithEveryPageSelectedAndRendersPreviews)
{
    open();
    EXPECT_TRUE(kit::Sheet::isSheet(controller.panel()));
    // The cells are counted before any wait: they are there as soon as the sheet opens, and their
    // pages arrive later.
    EXPECT_EQ(controller.pageCells().size(), 4u);
    EXPECT_EQ(controller.pageMatrix()->selectedCells().size(), 4u);
    EXPECT_EQ(controller.previewCells().size(), 4u);
    ASSERT_TRUE(qmtest::waitUntil([this] { return settled(); }));
    for (QBImageRepCell* cell : controller.pageCells())
        EXPECT_TRUE(cell->hasPage());
    EXPECT_TRUE(controller.okButton()->isEnabled());
    // Button 0 stands for arrangement 0. Its second element carries pages 2 and 7, as in the
    // table's case of four spreads.
    controller.pageRadio()->button(0)->click();
    EXPECT_EQ(controller.previewCells()[1]->leftHalfPageNum(), 2);
    EXPECT_EQ(controller.previewCells()[1]->rightHalfPageNum(), 7);
    // Another arrangement needs new previews but not new pages, so only the previews are waited
    // for.
    ASSERT_TRUE(qmtest::waitUntil([this] { return controller.previewsDone(); }));
    controller.cancelButtonClicked();
    EXPECT_EQ(added(), 0u);
}

TEST_F(BookletSheet, DeselectingEveryPageDisablesOK)
{
    open();
    // The states are set directly on the cells, so the test itself calls pageSelectionChanged(),
    // the step that rebuilds the previews and updates the OK button.
    for (kit::ActionCell* cell : controller.pageMatrix()->cells())
        cell->setState(0);
    controller.pageSelectionChanged();
    EXPECT_TRUE(controller.previewCells().empty());
    EXPECT_FALSE(controller.okButton()->isEnabled());
    controller.pageCells()[2]->setState(1);
    controller.pageSelectionChanged();
    EXPECT_EQ(controller.previewCells().size(), 1u);
    EXPECT_TRUE(controller.okButton()->isEnabled());
    controller.cancelButtonClicked();
}

TEST_F(BookletSheet, CancelWhilePagesAreMadeAddsNothingAndStopsTheWorker)
{
    open();
    // Nothing runs the event loop between opening and cancelling, so the worker is stopped with
    // its pages still to be made.
    controller.cancelButtonClicked();
    EXPECT_FALSE(controller.hasWorker());
    EXPECT_EQ(controller.threadStatus(), QBBookletImportController::kNoThread);
    EXPECT_FALSE(kit::Sheet::isSheet(controller.panel()));
    EXPECT_EQ(added(), 0u);
    // The cells remain after the sheet has closed, but they must have let go of their pictures.
    for (QBImageRepCell* cell : controller.pageCells())
        EXPECT_EQ(cell->imageRep(), nullptr);
}

TEST_F(BookletSheet, OKWhilePagesAreMadeAddsTheElementsWhenTheyAreDone)
{
    open();
    ok();
    // OK returned at once: the pages are made on later passes of the loop.
    EXPECT_TRUE(controller.isOKPending());
    EXPECT_EQ(added(), 0u);
    // Waiting runs the event loop, which is what lets the worker go on and the pending OK finish.
    ASSERT_TRUE(qmtest::waitUntil([this] { return added() == 4; }));
    EXPECT_FALSE(controller.isOKPending());
    EXPECT_FALSE(controller.hasWorker());
    // Every element shows its page as a one-page PDF.
    const auto& elements = document->enumerateDesignElements();
    // The loop also visits the elements that the document had at the start; the count of four fits
    // only because those hold no PDF picture.
    int withPages = 0;
    for (const auto& element : elements)
        for (const auto& item : element->objectList())
            if (auto image = std::dynamic_pointer_cast<QBImageItem>(item); image && image->imageRep()->isPDF())
                ++withPages;
    EXPECT_EQ(withPages, 4);
}

TEST_F(BookletSheet, APageThatCannotBeMadeKeepsThePlaceholderAndCountsAsDone)
{
    // The third page fails every time it is asked for.
    std::vector<int> asked(4, 0);
    // Index 2 is the third page. The request is counted before it fails, so a repeated attempt
    // would show up in asked.
    failPage(2, asked);
    open();
    ASSERT_TRUE(qmtest::waitUntil([this] { return settled(); }));
    // Although one page failed, the worker has moved on from making pages to rendering previews.
    EXPECT_EQ(controller.threadStatus(), QBBookletImportController::kRenderingPreviews);
    const std::vector<QBImageRepCell*> pages = controller.pageCells();
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_TRUE(pages[0]->hasPage());
    EXPECT_TRUE(pages[1]->hasPage());
    EXPECT_FALSE(pages[2]->hasPage());
    // hasPage() tells a real page from a placeholder, while imageRep() is set for both.
    ASSERT_TRUE(pages[2]->imageRep()) << "the failed page lost its placeholder";
    EXPECT_TRUE(pages[3]->hasPage());
    EXPECT_TRUE(controller.okButton()->isEnabled());

    // OK makes all four elements, the failed page's with the placeholder,
    // and every page was asked for once.
    ok();
    // All pages are settled, so the elements are made inside ok() and nothing is left pending.
    EXPECT_FALSE(controller.isOKPending());
    ASSERT_EQ(added(), 4u);
    EXPECT_FALSE(controller.hasWorker());
    // One request for each page, the failing one included: neither the previews nor OK ask for it
    // again.
    EXPECT_EQ(asked, std::vector<int>(4, 1));
    int pdfPages = 0, placeholders = 0;
    // Pages that were made are PDF pictures and the placeholder is not, so isPDF() decides which
    // of the two counters goes up.
    for (const auto& element : document->enumerateDesignElements())
        for (const auto& item : element->objectList())
            if (auto image = std::dynamic_pointer_cast<QBImageItem>(item); image && image->imageRep())
                ++(image->imageRep()->isPDF() ? pdfPages : placeholders);
    EXPECT_EQ(pdfPages, 3);
    EXPECT_EQ(placeholders, 1);
}

TEST_F(BookletSheet, OKWhileAFailingPageIsStillToComeEnds)
{
    std::vector<int> asked(4, 0);
    // The last page fails, and OK is pressed before it has been tried. An OK that waited for four
    // successful pages would stay pending for good; it has to wait until each page is settled.
    failPage(3, asked);
    open();
    ok();
    EXPECT_TRUE(controller.isOKPending());
    ASSERT_TRUE(qmtest::waitUntil([this] { return added() == 4; }));
    EXPECT_FALSE(controller.isOKPending());
    EXPECT_FALSE(controller.hasWorker());
    EXPECT_EQ(asked, std::vector<int>(4, 1));
}

TEST_F(BookletSheet, OneUndoRemovesTheWholeImportAndRedoAddsItAgain)
{
    open();
    // The pages have to be ready first, so that OK adds the elements at once, inside the group
    // that ok() opens.
    ASSERT_TRUE(qmtest::waitUntil([this] { return settled(); }));
    ok();
    ASSERT_EQ(added(), 4u);
    EXPECT_EQ(document->currentDesignElement()->name(), QBLabelSpec::cdBooklet());
    undo.undo();
    EXPECT_EQ(added(), 0u);
    // The import also made one of its elements the current one, and undo has to take that back
    // together with the elements.
    EXPECT_NE(document->currentDesignElement()->name(), QBLabelSpec::cdBooklet());
    undo.redo();
    EXPECT_EQ(added(), 4u);
}

TEST_F(BookletSheet, OpenCloseAndReopenQuickly)
{
    // No event loop runs between these calls, so each reopening follows directly on a worker that
    // was stopped at its start.
    for (int i = 0; i < 3; ++i) {
        open();
        controller.cancelButtonClicked();
    }
    open();
    ok();
    // OK is still pending when the sheet is opened again. Its elements have to be added before the
    // new import takes over the page cells, so the count is four at once, without a wait.
    open();
    EXPECT_EQ(added(), 4u) << "the earlier OK ended before the second import";
    ASSERT_TRUE(qmtest::waitUntil([this] { return settled(); }));
    controller.cancelButtonClicked();
    // Cancelling the second import leaves the elements of the first in place.
    EXPECT_EQ(added(), 4u);
}

} // namespace

// With the sheet on screen and the worker paced, every preview is rendered
// with its own page: a preview redrawn at a fractional height used to be
// marked stale at each redraw, and the worker rendered the first one again
// and again.
TEST_F(BookletSheet, EveryPreviewOnScreenShowsItsOwnPage)
{
    // The window has to be visible for the list to be redrawn while the worker runs; the pause set
    // below leaves time for redraws between its steps.
    window.show();
    controller.setPaceMilliseconds(60);
    open();
    const auto centre = [](const QBBookletPreviewCell* cell) {
        const QImage image = cell->previewThumb() ? cell->previewThumb()->image().bitmap() : QImage();
        // A preview not yet rendered gives an invalid colour, which makes the caller go on
        // waiting. The sample lies ten pixels to the right of the centre.
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2 + 10, image.height() / 2);
    };
    const auto shown = [&] {
        if (!settled())
            return false;
        const std::vector<QBBookletPreviewCell*> cells = controller.previewCells();
        for (size_t i = 0; i < cells.size(); ++i) {
            // Page i was painted with hue i * 80, so a tolerance of 4 cannot confuse two pages.
            // The saturation has to be checked too: white has the hue -1, which is within 4 of
            // page 0's hue, and an empty label would pass for the first page.
            const QColor c = centre(cells[i]);
            if (!c.isValid() || c.saturation() < 200 || std::abs(c.hue() - int(i) * 80) > 4)
                return false;
        }
        // With fewer cells the loop could pass without having looked at four pages, and with none
        // it would pass at once.
        return cells.size() == 4;
    };
    EXPECT_TRUE(qmtest::waitUntil(shown, 8000)) << "not every preview shows its page";
    // A redraw of the list leaves the rendered previews as they are.
    controller.previewMatrix()->setNeedsDisplay(true);
    // repaint() draws at once and does not queue an update, so the next line already sees whether
    // the redraw marked a preview as stale.
    controller.panel()->findChild<QScrollArea*>(QStringLiteral("bookletPreviews"))->widget()->repaint();
    EXPECT_TRUE(controller.previewsDone());
    controller.cancelButtonClicked();
}
