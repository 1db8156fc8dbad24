// The page preview drawn into images: placement by the smaller ratio, the
// grey surround, the frame and the slot outlines.
#include "PaperPanelFixture.h"

#include "printing/QBLabelCellPreview.h"
#include "printing/QBPaperPreviewView.h"

using namespace qmtest;

namespace {

class PaperPreviewTest : public PrintingTest {
protected:
    static WFPrintPaperPtr paper(const QString& size)
    {
        return readPaper(papersXML({panelPaper("P1", "Preview Paper", "Quinvale/ZARVO", {}, size)}));
    }
    static int grey(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)); }
    static int darkest(const QImage& image, QRect area)
    {
        int g = 255;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                g = std::min(g, grey(image, x, y));
        return g;
    }
};

constexpr int kSide = 842;
constexpr int kSurround = 204; // white 0.8

} // namespace

TEST_F(PaperPreviewTest, ATallPageFillsTheHeightFromTheLeftEdge)
{
    const QImage image = QBPaperPreviewView::pageImageForPaper(paper("iso-a4"), QSize(kSide, kSide));
    ASSERT_EQ(image.size(), QSize(kSide, kSide));
    // 595 points wide at the scale of the height (about 1).
    EXPECT_NEAR(grey(image, 700, 421), kSurround, 2);
    EXPECT_NEAR(grey(image, 605, 421), kSurround, 2);
    EXPECT_GT(grey(image, 580, 421), 250);
    // The frame, one point inside the page's edges.
    EXPECT_LT(darkest(image, QRect(0, 400, 3, 1)), 170);
    EXPECT_LT(darkest(image, QRect(400, 0, 1, 3)), 170);
    EXPECT_LT(darkest(image, QRect(590, 400, 6, 1)), 170);
    // The first slot's outline at its place: a disc 117 mm across whose left
    // edge is 46.5 mm in and whose centre is 21.5 + 58.5 mm down.
    const double mm = 2.8346457;
    const int left = int(46.5 * mm), centreY = int((21.5 + 58.5) * mm);
    EXPECT_LT(darkest(image, QRect(left - 3, centreY - 1, 7, 3)), 128);
    EXPECT_GT(grey(image, left + 30, centreY), 250) << "inside the slot is white";
}

TEST_F(PaperPreviewTest, AShortPageFillsTheWidthCentredVertically)
{
    const QImage image = QBPaperPreviewView::pageImageForPaper(paper("iso-a5"), QSize(kSide, kSide));
    // 420.9 points high at 842 / 595.2: about 595 pixels, 123 above and below.
    EXPECT_NEAR(grey(image, 421, 60), kSurround, 2);
    EXPECT_NEAR(grey(image, 421, 800), kSurround, 2);
    EXPECT_GT(grey(image, 300, 421), 250);
    EXPECT_LT(darkest(image, QRect(300, 120, 1, 8)), 170) << "the frame's top edge";
    EXPECT_LT(darkest(image, QRect(0, 421, 3, 1)), 170) << "the left edge starts at the left";
}

TEST_F(PaperPreviewTest, EmptySizesGiveNoImageAndAPreviewCellShowsTheBottomLeftPart)
{
    EXPECT_TRUE(QBPaperPreviewView::pageImageForPaper(paper("iso-a4"), QSize(0, 40)).isNull());
    EXPECT_EQ(QBLabelCellPreview::shownPartOfImage(QSize(50, 40), QSize(100, 100)), QRect(0, 0, 50, 40));
    EXPECT_EQ(QBLabelCellPreview::shownPartOfImage(QSize(120, 140), QSize(100, 100)), QRect(0, 40, 100, 100));
}
