/*
 * Checks the page view that shows a print paper's label slots: how slots take, keep and refuse
 * designs, how the page looks on screen, and how it prints. The first fixture connects one page
 * view to the print controller; setPrintPaper then builds a label view for each slot, so a paper
 * has to be set before a slot is touched. The second fixture builds on the first, runs a print
 * operation into a PDF file and renders its first page at one pixel per point. Colours are then
 * sampled at slot coordinates counted from the bottom left.
 */
#include "SheetFixture.h"

#include "kit/print/PrintOperation.h"
#include "support/ImageCanvas.h"

#include <QFile>
#include <poppler-qt6.h>

using namespace qmtest;

namespace {

// The page view is a plain member and the controller is a borrowed pointer. Set-up registers the
// page with the controller, and tear-down has to undo that before the base fixture takes its own
// environment down.
class WFPrintPaperViewTest : public PrintingTest {
protected:
    void SetUp() override
    {
        PrintingTest::SetUp();
        controller_ = WFPrintController::printController();
        controller_->setPrintPaperView(&page_);
    }
    void TearDown() override
    {
        WFPrintShellHooks::setSelectedDocument(nullptr);
        // page_ dies with the fixture object, after this method has run, so the controller must
        // let go of its address here.
        controller_->setPrintPaperView(nullptr);
        PrintingTest::TearDown();
    }
    void select(const std::shared_ptr<QBDesignDocument>& doc)
    {
        // The lambda holds its own shared pointer, so a design passed as a temporary, as in
        // select(designWith(...)), stays alive for as long as the hook is set.
        WFPrintShellHooks::setSelectedDocument([doc] { return doc; });
    }
    // One entry per label view in slot order, with null for a slot without a design, so a single
    // comparison checks the number of slots, the order and the gaps.
    std::vector<std::shared_ptr<QBDesignDocument>> designs() const
    {
        std::vector<std::shared_ptr<QBDesignDocument>> d;
        for (const auto& v : page_.labelViews())
            d.push_back(v->designDocument());
        return d;
    }

    WFPrintController* controller_ = nullptr;
    WFPrintPaperView page_;
};

} // namespace

// Designs move to a new paper by slot type and position. Two filled disc slots meet a paper of
// three discs and a cover: a and b land in the first two discs, while the third disc and the cover
// stay null.
TEST_F(WFPrintPaperViewTest, DesignsCarryOverByTypeInOrder)
{
    const auto a = designWith({"Disc"});
    const auto b = designWith({"Disc"});
    page_.setPrintPaper(twoDiscs("first"));
    ASSERT_EQ(page_.labelViews().size(), 2u);
    page_.labelViews()[0]->setDesignDocument(a);
    page_.labelViews()[1]->setDesignDocument(b);
    auto third = twoDiscs("second", 5, 3);
    third->addPrintLabel(slot("CDCover", kit::Rect(0, 600, 100, 100)));
    page_.setPrintPaper(third);
    EXPECT_EQ(designs(), (std::vector<std::shared_ptr<QBDesignDocument>>{a, b, nullptr, nullptr}));
}

// With a design selected, a new sheet of several slots gets it in the first slot only, even though
// its cover element would fit the third.
TEST_F(WFPrintPaperViewTest, AutomaticFilling)
{
    const auto d = designWith({"Disc", "CDCover"});
    select(d);
    auto paper = twoDiscs("p");
    paper->addPrintLabel(slot("CDCover", kit::Rect(0, 600, 100, 100)));
    page_.setPrintPaper(paper);
    EXPECT_EQ(designs(), (std::vector<std::shared_ptr<QBDesignDocument>>{d, nullptr, nullptr}));

    // With a filled slot on a sheet of several, other selections change nothing.
    const auto e = designWith({"Disc"});
    // setDocument stands for a change of selection while the paper stays. Slot 0 already holds d,
    // so e neither replaces it nor moves into the empty second disc slot.
    page_.setDocument(e);
    EXPECT_EQ(designs()[0], d);
    EXPECT_EQ(designs()[1], nullptr);

    // A one-slot paper follows the selection.
    page_.setPrintPaper(paperOf("one", "na-letter", {slot("Disc", kit::Rect(10, 10, 336, 336))}));
    EXPECT_EQ(designs()[0], d);
    page_.setDocument(e);
    EXPECT_EQ(designs()[0], e);

    // A core slot is not filled automatically from a disc design.
    page_.setPrintPaper(nullptr);
    // The paper was set to null just before, so no earlier design can carry over and the core
    // slot's content depends on the selection alone.
    select(designWith({"Disc"}));
    page_.setPrintPaper(paperOf("core", "na-letter", {slot("CDCore", kit::Rect(10, 10, 115, 115))}));
    EXPECT_EQ(designs()[0], nullptr);
}

// The counter runs over the slots that can take the element, not over all slots, and wraps at
// their number. Here slots 0 and 1 are discs and slot 2 is a cover, so counters 0, 1, 2, 3 give
// slots 0, 1, 0, 1; for counter 2 that is 2 modulo 2.
TEST_F(WFPrintPaperViewTest, FillCounterStepsThroughCompatibleSlots)
{
    auto paper = twoDiscs("p");
    paper->addPrintLabel(slot("CDCover", kit::Rect(0, 600, 100, 100)));
    page_.setPrintPaper(paper);
    const auto d = designWith({"Disc"});
    const auto element = d->nthDesignElementNamed("Disc", 0);
    const std::vector<int> expected = {0, 1, 0, 1};
    for (int n = 0; n < 4; ++n) {
        // Every slot is emptied before each round, so an element found in the expected slot was
        // put there by this call and not by an earlier one.
        for (const auto& v : page_.labelViews())
            v->setActualDesignElement(nullptr);
        ASSERT_TRUE(page_.tryToFillSlotWithElement(element, n));
        EXPECT_EQ(page_.labelViews()[size_t(expected[size_t(n)])]->actualDesignElement(), element) << n;
    }
    // With no slot of a fitting type the call reports false, whatever the counter.
    EXPECT_FALSE(page_.tryToFillSlotWithElement(designWith({"CDSpine"})->nthDesignElementNamed("CDSpine", 0), 0));
    EXPECT_TRUE(page_.paperWillAcceptElementType("CDCover"));
    EXPECT_FALSE(page_.paperWillAcceptElementType("CDSpine"));
}

// The counter of the next compatible slot that does not show the element:
// slots showing it are passed over; with every one showing it, or none
// taking it, the counter stays.
TEST_F(WFPrintPaperViewTest, NextSlotWithoutTheElement)
{
    // Counters map to the two disc slots modulo 2, but the result is not reduced. With the element
    // in slot 0, counter 2 means slot 0 and is passed over, giving 3 for slot 1. With it in slot
    // 1, counter 1 moves on to 2, which is slot 0 again.
    page_.setPrintPaper(twoDiscs("p"));
    const auto element = designWith({"Disc"})->nthDesignElementNamed("Disc", 0);
    // Same type as the first but from another design. A slot showing it still counts as one
    // without the element, so the comparison is by element and not by type name.
    const auto other = designWith({"Disc"})->nthDesignElementNamed("Disc", 0);
    struct Case {
        QBDesignElementPtr first, second;
        int counter, expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, 0, 0}, {element, nullptr, 0, 1}, {element, nullptr, 2, 3}, {nullptr, element, 1, 2},
        {element, element, 0, 0}, {element, element, 3, 3},  {other, element, 1, 2},   {element, other, 0, 1},
    };
    for (const Case& c : cases) {
        page_.labelViews()[0]->setActualDesignElement(c.first);
        page_.labelViews()[1]->setActualDesignElement(c.second);
        EXPECT_EQ(page_.counterOfNextSlotWithout(element, c.counter), c.expected) << c.counter;
    }
    const auto spine = designWith({"CDSpine"})->nthDesignElementNamed("CDSpine", 0);
    EXPECT_EQ(page_.counterOfNextSlotWithout(spine, 1), 1);
}

TEST_F(WFPrintPaperViewTest, NoPaperTakesTheEscapeHatch)
{
    // A real paper comes first, so that setting null has two label views and a name to remove.
    page_.setPrintPaper(twoDiscs("p"));
    page_.setPrintPaper(nullptr);
    EXPECT_TRUE(page_.labelViews().empty());
    EXPECT_FALSE(page_.hitLabel(kit::Point(200, 200)));
    EXPECT_FALSE(logged().filter("PRINTPAPER had to take escape hatch").isEmpty());
    EXPECT_FALSE(page_.printPaperName());
}

// A changed bleed setting takes effect through a notification: the label views are replaced by new
// ones with the new bleed, and the designs are put back into their slots.
TEST_F(WFPrintPaperViewTest, BleedChangeRebuildsAndKeepsDesigns)
{
    page_.setPrintPaper(twoDiscs("p"));
    const auto d = designWith({"Disc"});
    page_.labelViews()[0]->setDesignDocument(d);
    const auto before = page_.labelViews()[0];
    // The setting is in millimetres while views work in points, hence the factor kMM below. It is
    // written before the notification is posted, because the rebuild has to find the new value.
    kit::Defaults::standard()->setFloat(3, "printbleed");
    ChangeCounter changes;
    kit::NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(WFPrintPaperViewBleedDidChange));
    EXPECT_NE(page_.labelViews()[0], before);
    EXPECT_EQ(page_.labelViews()[0]->designDocument(), d);
    EXPECT_FLOAT_EQ(page_.labelViews()[0]->bleedAmount(), 3 * kMM);
    EXPECT_GE(changes.count, 1);
}

TEST_F(WFPrintPaperViewTest, PageSizesAndTheA4Retry)
{
    // "iso-a4" is no paper name of the printing system: "A4" is taken instead
    // and the page keeps the table's size.
    page_.setPrintPaper(paperOf("a4", "iso-a4", {slot("Disc", kit::Rect(10, 10, 336, 336))}));
    EXPECT_EQ(controller_->printInfo().paperName(), "A4");
    // Choosing a paper changes the shared print info as well as the controller's own, and the two
    // must agree.
    EXPECT_EQ(kit::print::PrintInfo::shared().paperName(), "A4");
    EXPECT_EQ(page_.frame().size, kit::Size(595.2f, 841.8f));
    page_.setPrintPaper(paperOf("us", "na-letter", {slot("Disc", kit::Rect(10, 10, 336, 336))}));
    EXPECT_EQ(controller_->printInfo().paperName(), "Letter");
    // Letter is 8.5 by 11 inches, which at 72 points to the inch makes 612 by 792.
    EXPECT_EQ(page_.frame().size, kit::Size(612, 792));
    // A LightScribe disc keeps its medium's size whatever the printer's paper.
    page_.setPrintPaper(paperOf("ls", "LightScribe", {slot("Disc", kit::Rect(0, 0, 340, 340))}));
    // 340.157 points are 120 mm. Frame and bounds are both checked, because equal sizes mean that
    // the page's content is not scaled.
    EXPECT_EQ(page_.frame().size, kit::Size(340.157f, 340.157f));
    EXPECT_EQ(page_.bounds().size, kit::Size(340.157f, 340.157f));
}

// On a direct-to-disc paper the diameters entered by the user replace those of the paper's table:
// 118 mm instead of 120 for the disc and 22 instead of 15 for the hole. Such a slot also gets no
// bleed.
TEST_F(WFPrintPaperViewTest, DirectToDiscSlotsUseTheUsersDiameters)
{
    auto paper = paperOf("dtd", "na-letter", {slot("Disc", kit::Rect(100, 100, 120 * kMM, 120 * kMM), {{"hole", "15"}})});
    paper->setProperty("true", "directtodisc");
    paper->setManufacturer("Acme");
    // The diameters are stored before the paper is set, since the label views take their frames
    // while setPrintPaper builds them.
    ASSERT_TRUE(controller_->setDirectDiscDiameter(118, 22, *paper));
    page_.setPrintPaper(paper);
    const auto& v = page_.labelViews()[0];
    EXPECT_FLOAT_EQ(v->frame().width(), 118 * kMM);
    EXPECT_EQ(v->bleedAmount(), 0);
    EXPECT_EQ(v->printLabel()->propertyForKey("hole"), QString("22"));
}

TEST_F(WFPrintPaperViewTest, ScreenDrawingOfEmptyAndFilledSlots)
{
    page_.setPrintPaper(paperOf("one", "na-letter", {slot("CDCover", kit::Rect(100, 100, 342, 342))}));
    ImageCanvas canvas(612, 792, Qt::transparent);
    // Empty slots show their cross and background only when drawing to the screen; in print they
    // leave nothing.
    canvas.context->setDrawingToScreen(true);
    page_.drawRect(page_.bounds());
    // An empty slot: plain background with the dark grey cross along the diagonal.
    const QColor onCross = canvas.at(271, 271 - 60 + 60);
    EXPECT_LT(onCross.lightness(), 120);
    // This point lies 100 across and 250 up in the slot. A corner-to-corner line passes there at
    // 100 or 242, so the sample misses the cross and sees plain background.
    const QColor background = canvas.at(200, 350);
    EXPECT_NEAR(background.lightness(), 230, 12);
    EXPECT_EQ(canvas.at(20, 20), QColor(Qt::white)); // the page

    // Filled: the element's image, rendered once per size.
    const auto d = designWith({"CDCover"}, kit::Color::redColor());
    page_.labelViews()[0]->setDesignDocument(d);
    // Drawing twice at one size must render the label image once, as the counter below checks; the
    // second pass reuses the stored image.
    page_.drawRect(page_.bounds());
    page_.drawRect(page_.bounds());
    const QColor filled = canvas.at(200, 350);
    EXPECT_GT(filled.red(), 200);
    EXPECT_LT(filled.green(), 60);
    EXPECT_EQ(page_.labelViews()[0]->labelImageRenders(), 1);
}

// Without a paper the page has no size, so not even its white background is painted and the canvas
// keeps its transparent start value.
TEST_F(WFPrintPaperViewTest, ZeroSizePageDrawsNothing)
{
    ImageCanvas canvas(50, 50, Qt::transparent);
    canvas.context->setDrawingToScreen(true);
    page_.drawRect(page_.bounds());
    EXPECT_EQ(canvas.at(10, 10).alpha(), 0);
}

// ---- printing into a PDF file

namespace {

// Prints to a fixed file and reads it back. Each print in a test writes the same path, so
// rendered() shows the latest one and has to be called again after every print.
class PrintedPageTest : public WFPrintPaperViewTest {
protected:
    void SetUp() override
    {
        WFPrintPaperViewTest::SetUp();
        file_ = tree_.path("printed.pdf");
        backend_->addPdfFilePrinter("PDF", file_);
        kit::Bundle::setMainBundle(nullptr); // the calibration PDFs of the application
    }
    // Prints the page with the controller's print info, as the print road does.
    bool print(const QVariantMap& keys = {}, bool calibrated = true)
    {
        // Works on a local copy, so the printer name and the extra keys last for one print. The
        // outline test relies on this: its second print passes no keys and must show the design
        // again.
        kit::print::PrintInfo info = controller_->printInfo();
        info.setPrinterName("PDF");
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            info.dictionary().insert(it.key(), it.value());
        // Comes last, on an info that already names the printer and carries the keys. The
        // calibration run passes false, so that a stored correction does not shift the test lines.
        controller_->setMargins(info, calibrated);
        auto op = kit::print::PrintOperation::printOperationWithView(&page_, info);
        return op->runOperation();
    }
    // Returns a null image when the file cannot be loaded, so a caller should check it where a
    // missing page could pass for an empty one.
    QImage rendered(QSizeF* size = nullptr, QString* text = nullptr)
    {
        auto doc = Poppler::Document::load(file_);
        if (!doc)
            return {};
        auto p = doc->page(0);
        if (size)
            *size = p->pageSizeF();
        if (text)
            *text = p->text(QRectF());
        // At 72 dots per inch a pixel is a point, so slot coordinates can be used as pixel
        // positions without scaling.
        return p->renderToImage(72, 72);
    }
    static QColor up(const QImage& image, float x, float y)
    {
        // Images count rows from the top and the page counts from the bottom. In an image 792
        // high, y = 0 reads row 791 and y = 100.9 is cut to 100 and reads row 691. The point must
        // lie inside the image.
        return image.pixelColor(int(x), image.height() - 1 - int(y));
    }
    // The limits leave room for blended edges. Designs made by designWith without a colour print
    // in this red, so red in a sample means design content.
    static bool isRed(const QColor& c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; }
    // Some pixel within one of (x, y) is dark (thin lines fall between pixels).
    static bool darkNear(const QImage& image, float x, float y)
    {
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (up(image, x + dx, y + dy).lightness() < 160)
                    return true;
        return false;
    }
    // Counts in page coordinates, so the rectangle's top() is its lowest y. QRect's right() and
    // bottom() are inclusive, hence the <=: QRect(80, 500, 300, 45) covers x from 80 to 379 and y
    // from 500 to 544.
    static int darkPixels(const QImage& image, QRect upRect)
    {
        int n = 0;
        for (int x = upRect.left(); x <= upRect.right(); ++x)
            for (int y = upRect.top(); y <= upRect.bottom(); ++y)
                n += up(image, x, y).lightness() < 128;
        return n;
    }
    QString file_;
};

} // namespace

TEST_F(PrintedPageTest, OnePageOfThePapersSizeWithTheDesignInItsSlot)
{
    page_.setPrintPaper(twoDiscs("p"));
    page_.labelViews()[0]->setDesignDocument(designWith({"Disc"}));
    ASSERT_TRUE(print());
    QSizeF size;
    const QImage image = rendered(&size);
    ASSERT_FALSE(image.isNull());
    EXPECT_NEAR(size.width(), 612, 0.5);
    EXPECT_NEAR(size.height(), 792, 0.5);
    const kit::Rect first = page_.labelViews()[0]->frame();
    const kit::Rect second = page_.labelViews()[1]->frame();
    // The sample is taken 100 points beside the middle, on the printed ring, because the middle
    // itself falls into the hole.
    EXPECT_TRUE(isRed(up(image, first.midX() + 100, first.midY())));
    EXPECT_FALSE(isRed(up(image, first.midX(), first.midY()))); // the hole
    EXPECT_FALSE(isRed(up(image, second.midX() + 100, second.midY()))); // an empty slot prints nothing
}

TEST_F(PrintedPageTest, CalibrationMovesThePrint)
{
    // Bleed is switched off so that the print ends exactly at the slot's edge and a shift can be
    // read from it.
    page_.setPrintPaper(paperOf("c", "na-letter", {slot("CDCover", kit::Rect(100, 100, 342, 342),
                                                        {{"bleed", "false"}})}));
    page_.labelViews()[0]->setDesignDocument(designWith({"CDCover"}));
    backend_->setPrinters({{"PDF", "PDF File", false}});
    // The reset ends the old controller, so controller_ must be fetched again before it is used,
    // and the new one knows neither the page nor the printer yet. Tear-down then works on the new
    // pointer.
    WFPrintController::resetForTesting();
    controller_ = WFPrintController::printController();
    controller_->setPrintPaperView(&page_);
    controller_->setPrinter("PDF");
    // The arguments are the distances measured for lines meant to lie 20 mm from the left and top
    // edges: 20 - 10 gives +10 and 20 - 30 gives -10.
    controller_->setCalibrationLeft(10, 30); // stored left +10 mm, top -10 mm
    ASSERT_TRUE(print());
    const QImage image = rendered();
    // Moved 10 mm right and 10 mm up.
    EXPECT_TRUE(isRed(up(image, 100 + 10 * kMM + 2, 100 + 10 * kMM + 2)));
    // The slot's corner moves from 100 to about 128.3 points on both axes. Each of these two
    // samples lies outside on one axis only, so a shift missing on either axis is noticed.
    EXPECT_FALSE(isRed(up(image, 100 + 2, 100 + 10 * kMM + 2)));
    EXPECT_FALSE(isRed(up(image, 100 + 10 * kMM + 2, 100 + 2)));
}

TEST_F(PrintedPageTest, CalibrationRunPrintsOnlyTheTwoPDFs)
{
    page_.setPrintPaper(twoDiscs("p"));
    // The slot is filled on purpose: only then does the missing red below show that a calibration
    // run leaves designs out.
    page_.labelViews()[0]->setDesignDocument(designWith({"Disc"}));
    ASSERT_TRUE(print({{WFPrintPaperCalibrate, true}}, false));
    const QImage image = rendered();
    // The instructions' text, 265 points above the bottom of a letter page
    // laid out from the top, and nothing of the design.
    EXPECT_GT(darkPixels(image, QRect(80, 500, 300, 45)), 50);
    const kit::Rect first = page_.labelViews()[0]->frame();
    EXPECT_FALSE(isRed(up(image, first.midX() + 100, first.midY())));
    // The vertical line 20 mm from the left edge.
    EXPECT_TRUE(darkNear(image, 20 * kMM, 400));
    EXPECT_TRUE(darkNear(image, 300, 792 - 20 * kMM)); // and the horizontal one 20 mm from the top
}

TEST_F(PrintedPageTest, OutlinesWithoutDesignsAndCutMarks)
{
    // The slot runs from 100 to 442 across and from 300 to 642 up, and the samples below are
    // offsets from these edges.
    const kit::Rect f(100, 300, 342, 342);
    page_.setPrintPaper(paperOf("o", "na-letter", {slot("CDCover", f, {{"cutmarks", "true"}, {"folds", "10,20"}})}));
    page_.labelViews()[0]->setDesignDocument(designWith({"CDCover"}));
    ASSERT_TRUE(print({{WFPrintPaperOutlineLabels, true}}));
    QImage image = rendered();
    EXPECT_FALSE(isRed(up(image, f.midX(), f.midY())));
    EXPECT_TRUE(darkNear(image, f.minX(), f.midY())); // the outline

    ASSERT_TRUE(print());
    image = rendered();
    EXPECT_TRUE(isRed(up(image, f.midX(), f.midY())));
    // The bleed ends at 95, so 97 is still red and 93 no longer is.
    EXPECT_TRUE(isRed(up(image, f.minX() - 3, f.midY()))); // the fixed 5-point bleed
    EXPECT_FALSE(isRed(up(image, f.minX() - 7, f.midY())));
    // Corner marks on the extensions of the edges, outside the label.
    EXPECT_TRUE(darkNear(image, f.minX(), f.minY() - 10));
    EXPECT_TRUE(darkNear(image, f.maxX(), f.maxY() + 10));
    EXPECT_TRUE(darkNear(image, f.minX() - 10, f.maxY()));
    // The marks extend the edges and do not run diagonally, so the area beyond a corner stays
    // empty.
    EXPECT_FALSE(darkNear(image, f.minX() - 10, f.minY() - 10));
    // Fold marks 10 and 20 mm from the left edge, above and below.
    EXPECT_TRUE(darkNear(image, f.minX() + 10 * kMM, f.maxY() + 10));
    EXPECT_TRUE(darkNear(image, f.minX() + 20 * kMM, f.minY() - 10));
    // The folds lie at about 128 and 157 points. Halfway between them, at about 143, nothing may
    // be dark, which shows two separate marks.
    EXPECT_FALSE(darkNear(image, f.minX() + 15 * kMM, f.minY() - 10));
}

// A disc's bleed is cut where it would run into a neighbouring label. The second disc stays empty,
// so the missing red inside it comes from the cutting and not from a design printed over it.
TEST_F(PrintedPageTest, BleedSparesTheNeighbouringDisc)
{
    page_.setPrintPaper(twoDiscs("close", 1));
    ASSERT_EQ(page_.labelViews()[0]->bleedOverlapLabels().size(), 1u);
    page_.labelViews()[0]->setDesignDocument(designWith({"Disc"}));
    ASSERT_TRUE(print());
    const QImage image = rendered();
    const kit::Rect first = page_.labelViews()[0]->frame();
    const kit::Rect second = page_.labelViews()[1]->frame();
    // Between the two discs on their common axis: the first's bleed prints
    // up to the second's rim and not inside it.
    EXPECT_TRUE(isRed(up(image, first.midX(), first.maxY() + 1)));
    EXPECT_FALSE(isRed(up(image, second.midX(), second.minY() + 2)));
    EXPECT_FALSE(isRed(up(image, second.midX(), second.minY() + 1 * kMM)));
}

TEST_F(PrintedPageTest, ATurnedSlotAndACoreSlotPlaceTheirElements)
{
    // A booklet in a tall slot: the element's left end (a blue band) lands
    // at the top of the slot, turned a quarter clockwise.
    const kit::Rect tall(100, 50, 340, 680);
    const kit::Rect core(480, 600, 115, 115);
    page_.setPrintPaper(paperOf("t", "na-letter", {slot("CDDoubleCover", tall, {{"bleed", "false"}}),
                                                   slot("CDCore", core, {{"bleed", "false"}})}));
    auto booklet = designWith({"CDDoubleCover"});
    auto band = std::make_shared<QBRectItem>(kit::Rect(0, 0, 60, 342));
    band->setColor(kit::Color::blueColor());
    // The higher layer puts the band above the design's red fill.
    band->setLayer(1);
    // currentObjectList() belongs to the current element, so the element has to be made current
    // before the band is added.
    booklet->setCurrentNthDesignElementNamed("CDDoubleCover", 0);
    booklet->currentObjectList().push_back(band);
    page_.labelViews()[0]->setDesignDocument(booklet);
    ASSERT_TRUE(page_.labelViews()[0]->rotate());

    // A disc design with a blue centre shows that centre in the core slot.
    auto disc = designWith({"Disc"});
    // The disc element is centred on 168, so the dot covers 138 to 198. In the core slot that is
    // 30 points to each side of the middle, and the sample 40 points out is red again.
    auto dot = std::make_shared<QBRectItem>(kit::Rect(168 - 30, 168 - 30, 60, 60));
    dot->setColor(kit::Color::blueColor());
    dot->setLayer(1);
    disc->setCurrentNthDesignElementNamed("Disc", 0);
    disc->currentObjectList().push_back(dot);
    // Noted after the element was made current above and before the design goes into the slot, to
    // compare once printing is done.
    const auto current = disc->currentDesignElement();
    page_.labelViews()[1]->setDesignDocument(disc);
    // Given a design directly, a core slot takes its Disc element, although automatic filling
    // would leave the slot empty.
    ASSERT_EQ(page_.labelViews()[1]->actualDesignElement()->name(), "Disc");

    ASSERT_TRUE(print());
    const QImage image = rendered();
    const auto isBlue = [](const QColor& c) { return c.blue() > 200 && c.red() < 80; };
    EXPECT_TRUE(isBlue(up(image, tall.midX(), tall.maxY() - 20)));
    EXPECT_TRUE(isRed(up(image, tall.midX(), tall.minY() + 20)));
    EXPECT_TRUE(isBlue(up(image, core.midX(), core.midY())));
    EXPECT_TRUE(isRed(up(image, core.midX() + 40, core.midY())));
    // The design's current element and preview state are as they were.
    EXPECT_EQ(disc->currentDesignElement(), current);
    EXPECT_FALSE(disc->trackPreview());
}

// The slot on the paper is 340 points wide but the PDF page measures 342, so the page follows the
// label rectangle and not the slot's frame.
TEST_F(PrintedPageTest, ASlotsPDFIsItsLabelRectangle)
{
    page_.setPrintPaper(paperOf("one", "na-letter", {slot("CDCover", kit::Rect(100, 100, 340, 340))}));
    page_.labelViews()[0]->setDesignDocument(designWith({"CDCover"}));
    const QByteArray pdf = page_.labelViews()[0]->dataWithPDFInsideRect(page_.labelViews()[0]->labelRect());
    auto doc = Poppler::Document::loadFromData(pdf);
    ASSERT_TRUE(doc);
    auto p = doc->page(0);
    EXPECT_NEAR(p->pageSizeF().width(), 342, 0.5);
    EXPECT_NEAR(p->pageSizeF().height(), 342, 0.5);
    const QImage image = p->renderToImage(72, 72);
    EXPECT_TRUE(isRed(image.pixelColor(171, 171)));
}

TEST_F(WFPrintPaperViewTest, ScreenHighlightAndNamePlaceholder)
{
    page_.setPrintPaper(paperOf("one", "na-letter", {slot("CDCover", kit::Rect(100, 100, 342, 342))}));
    // The selection is made after the paper is set, since a one-slot paper would otherwise take
    // the design at once. An empty slot that fits the selected design is drawn highlighted.
    select(designWith({"CDCover"}));
    page_.labelViews()[0]->setActualDesignElement(nullptr);
    ImageCanvas canvas(612, 792, Qt::transparent);
    canvas.context->setDrawingToScreen(true);
    page_.drawRect(page_.bounds());
    // The highlight colour and no cross.
    const QColor highlighted = canvas.at(271, 350);
    EXPECT_GT(highlighted.blue(), highlighted.red());
    // The middle of the slot, where the cross of an ordinary empty slot would be dark.
    EXPECT_GT(canvas.at(271, 271).lightness(), 150);
    // The kind's name in its box, a sixth of the free height above the bottom.
    int dark = 0;
    // The letters' exact pixels depend on the font, so dark pixels are counted over an area and
    // compared with a low limit.
    for (int x = 200; x < 340; ++x)
        for (int y = 100; y < 180; ++y)
            dark += canvas.at(x, y).lightness() < 100;
    EXPECT_GT(dark, 20);
}
