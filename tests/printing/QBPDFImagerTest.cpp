/*
 * Checks the PDF imager on small generated documents, nearly all with plain red pages: what it
 * refuses to open, the bounds it reports, how it draws a page turned or blended, and how imagers
 * go into and out of the pool. The drawing tests create an ImageCanvas first and then call
 * drawPage(), which paints into that canvas without being handed it. The pool, its clock and its
 * look-up count belong to the class and not to one imager, so the tests share them and the fixture
 * resets the pool before and after each test.
 */
#include "kit/graphics/ImageRep.h"
#include "printing/QBPDFImager.h"
#include "support/ImageCanvas.h"
#include "support/TestEnv.h"

#include <QPainter>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using qmtest::ImageCanvas;

// The low limits for green and blue keep out red blended half with white, which is about (255,
// 128, 128).
bool isRed(QColor c)
{
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

// Pages filled red, of the given sizes.
QByteArray redPages(const std::vector<QSizeF>& sizes)
{
    return qmtest::pdfPages(sizes, [](QPainter& p, size_t, QSizeF s) { p.fillRect(QRectF(QPointF(), s), Qt::red); });
}

class QBPDFImagerTest : public ::testing::Test {
protected:
    // The exact values expected of pooledCount() and lookUpCount() hold only if both start from 0.
    void SetUp() override { QBPDFImager::resetPool(); }
    void TearDown() override { QBPDFImager::resetPool(); }
};

TEST_F(QBPDFImagerTest, DataThatIsNoPDFGivesNoImager)
{
    EXPECT_EQ(QBPDFImager::initWithData(QByteArray("not a pdf at all")), nullptr);
    EXPECT_EQ(QBPDFImager::initWithData(QByteArray()), nullptr);
    EXPECT_EQ(QBPDFImager::initWithData(qmtest::encodeImage(QImage(4, 4, QImage::Format_RGB32), "png")), nullptr);
    // A PDF header alone is not enough, and the pooled way in must refuse such data too.
    EXPECT_EQ(QBPDFImager::pooledPDFImagerForData(QByteArray("%PDF-1.4 broken")), nullptr);
}

TEST_F(QBPDFImagerTest, BoundsAreTheUnionOfAllPages)
{
    auto imager = QBPDFImager::initWithData(redPages({{100, 100}, {200, 50}, {50, 300}}));
    ASSERT_TRUE(imager);
    EXPECT_EQ(imager->pageCount(), 3);
    // The width comes from page 1 and the height from page 2; no single page is 200 x 300.
    EXPECT_EQ(imager->bounds(), kit::Rect(0, 0, 200, 300));
    EXPECT_EQ(imager->boundsOfPage(1), kit::Rect(0, 0, 200, 50));
    // Asking for the bounds of a page also makes it the current page. Pages count from 0, so 3 is
    // just past the end.
    EXPECT_EQ(imager->imageRep()->currentPage(), 1);
    EXPECT_EQ(imager->boundsOfPage(3), kit::Rect());
    EXPECT_EQ(imager->boundsOfPage(-1), kit::Rect());
}

TEST_F(QBPDFImagerTest, DrawingAPageLeavesTheCurrentPageAlone)
{
    auto imager = QBPDFImager::initWithData(redPages({{100, 100}, {200, 50}, {50, 300}}));
    ASSERT_TRUE(imager);
    // Called for its side effect: it makes page 0 current, so the check after drawPage(2) can
    // notice a change.
    imager->boundsOfPage(0);
    ImageCanvas canvas(300, 300);
    EXPECT_TRUE(imager->drawPage(2));
    EXPECT_EQ(imager->imageRep()->currentPage(), 0);
    // Page 2 is 50 x 300 at the origin.
    EXPECT_TRUE(isRed(canvas.at(25, 290)));
    // This point is beyond page 2's width of 50 but within page 0, so drawing the current page by
    // mistake would show here.
    EXPECT_FALSE(isRed(canvas.at(75, 50)));
}

TEST_F(QBPDFImagerTest, PagesOutOfRangeDrawNothing)
{
    auto imager = QBPDFImager::initWithData(redPages({{100, 100}}));
    ASSERT_TRUE(imager);
    ImageCanvas canvas(120, 120);
    const QImage before = canvas.image.copy();
    EXPECT_FALSE(imager->drawPage(1));
    EXPECT_FALSE(imager->drawPage(-1));
    // An int as second argument is a turn in degrees, a float is an opacity. Both forms must check
    // the page number.
    EXPECT_FALSE(imager->drawPage(5, 90));
    EXPECT_FALSE(imager->drawPage(5, 0.5f));
    EXPECT_EQ(canvas.image, before);
}

struct TurnCase {
    int degrees;
    int wide, high; // the turned box from the origin
};

class QBPDFImagerTurnTest : public QBPDFImagerTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(QBPDFImagerTurnTest, TurnedPageStartsAtTheOrigin)
{
    const TurnCase c = GetParam();
    auto imager = QBPDFImager::initWithData(redPages({{100, 50}}));
    ASSERT_TRUE(imager);
    ImageCanvas canvas(200, 200);
    // A turn about the origin alone would carry the page out of the canvas, so it must also be
    // moved back: turned by 90 degrees, the 100 x 50 page fills 50 x 100 from (0, 0). The checks
    // look just inside two opposite corners and just beyond the two far edges.
    EXPECT_TRUE(imager->drawPage(0, c.degrees));
    EXPECT_TRUE(isRed(canvas.at(2, 2)));
    EXPECT_TRUE(isRed(canvas.at(c.wide - 3, c.high - 3)));
    EXPECT_FALSE(isRed(canvas.at(c.wide + 3, 2)));
    EXPECT_FALSE(isRed(canvas.at(2, c.high + 3)));
}

INSTANTIATE_TEST_SUITE_P(Turns, QBPDFImagerTurnTest,
                         ::testing::Values(TurnCase{0, 100, 50}, TurnCase{90, 50, 100}, TurnCase{180, 100, 50},
                                           TurnCase{-90, 50, 100}, TurnCase{270, 50, 100}));

TEST_F(QBPDFImagerTest, OpacityBlendsThePage)
{
    auto imager = QBPDFImager::initWithData(redPages({{40, 40}}));
    ASSERT_TRUE(imager);
    ImageCanvas canvas(50, 50, Qt::white);
    EXPECT_TRUE(imager->drawPage(0, 0.5f));
    const QColor c = canvas.at(20, 20);
    EXPECT_NEAR(c.red(), 255, 3);
    EXPECT_NEAR(c.green(), 128, 12);
    EXPECT_NEAR(c.blue(), 128, 12);
}

TEST_F(QBPDFImagerTest, PoolHandsOutWhatWasReturnedOnce)
{
    const QByteArray data = redPages({{10, 10}});
    auto first = QBPDFImager::pooledPDFImagerForData(data);
    ASSERT_TRUE(first);
    auto second = QBPDFImager::pooledPDFImagerForData(data);
    // An imager is in the pool only from returnToPool() until the next look-up for its data, so a
    // second look-up before that gives a different one.
    EXPECT_NE(first, second);
    first->returnToPool();
    EXPECT_EQ(QBPDFImager::pooledCount(), 1);
    EXPECT_EQ(QBPDFImager::pooledPDFImagerForData(data), first);
    EXPECT_EQ(QBPDFImager::pooledCount(), 0);
}

TEST_F(QBPDFImagerTest, SweepDropsOnlyImagersReturnedLongAgo)
{
    double now = 1000;
    QBPDFImager::setClock([&now] { return now; });
    const QByteArray old = redPages({{10, 10}});
    const QByteArray fresh = redPages({{20, 20}});
    const QByteArray other = redPages({{30, 30}});
    // The temporary pointer is gone after this statement; the pool alone keeps the imager.
    QBPDFImager::initWithData(old)->returnToPool();
    now += 61;
    QBPDFImager::initWithData(fresh)->returnToPool();
    now += 30;
    // Look-ups 1 to 63 do not sweep; the 64th does.
    for (int i = 1; i < 64; ++i)
        QBPDFImager::pooledPDFImagerForData(other);
    // The clock reads 1091, so the first imager was returned 91 ago and the second 30 ago. Age
    // alone removes nothing before a sweep, and the imagers for `other` were not returned and do
    // not count.
    EXPECT_EQ(QBPDFImager::pooledCount(), 2);
    QBPDFImager::pooledPDFImagerForData(other);
    EXPECT_EQ(QBPDFImager::lookUpCount(), 64);
    EXPECT_EQ(QBPDFImager::pooledCount(), 1);
    auto kept = QBPDFImager::pooledPDFImagerForData(fresh);
    ASSERT_TRUE(kept);
    EXPECT_EQ(QBPDFImager::pooledCount(), 0);
}

TEST_F(QBPDFImagerTest, PoolServesTwoThreads)
{
    std::atomic<double> now{0};
    QBPDFImager::setClock([&now] { return now.load(); });
    const QByteArray a = redPages({{10, 10}});
    const QByteArray b = redPages({{12, 12}});
    std::atomic<int> failures{0};
    auto worker = [&](const QByteArray& data) {
        for (int i = 0; i < 200; ++i) {
            auto imager = QBPDFImager::pooledPDFImagerForData(data);
            if (!imager || imager->data() != data)
                ++failures;
            else
                imager->returnToPool();
        }
    };
    std::thread t1(worker, a), t2(worker, b);
    // Only this thread writes the clock, so the separate load and store lose no step while the
    // workers read it.
    for (int i = 0; i < 100; ++i)
        now = now + 1;
    // The workers use locals of this test by reference, so both must end before the results are
    // read and the locals go away.
    t1.join();
    t2.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(QBPDFImager::lookUpCount(), 400);
    // Each worker has its own data and holds one imager at a time, so at most one for each data
    // can be waiting. A sweep may leave fewer.
    EXPECT_LE(QBPDFImager::pooledCount(), 2);
}

} // namespace
