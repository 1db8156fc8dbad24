// The paper.xml the application ships.
#include "PrintingFixture.h"

#include "model/QBLabelSpec.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <cmath>

using qmtest::PrintingTest;

namespace {

// How far a slot may differ from its label kind's size: stock is cut to
// whole millimetres, the kinds are drawn in points.
constexpr float kKindTolerance = 6.0f;
// Papers of this maker must meet extra rules: a shop entry, and each layout on both sheet sizes.
// They are left out when the stock of other makers is counted.
constexpr char kEdition[] = "Quinvale/ZARVO";

// Millimetres of a slot, measured as paper.xml does: from the page's top left.
struct SlotMM {
    float x, y, width, height;
};

SlotMM slotMM(const WFPrintPaper& paper, const WFPrintLabel& label)
{
    const kit::Rect r = label.frame();
    const float k = kWFPointsPerMillimetre;
    return {r.minX() / k, (paper.paperSize().height - r.maxY()) / k, r.width() / k, r.height() / k};
}

// Holds the shipped catalogue in two forms: path_ leads to the raw XML, papers_ is what the
// controller made of it. Comparing the two shows whether a paper was dropped on loading.
class ShippedCatalogueTest : public PrintingTest {
protected:
    void SetUp() override
    {
        PrintingTest::SetUp();
        // The bundle must be switched before the path is looked up and the papers are loaded, or
        // both would come from whichever bundle was set before.
        kit::Bundle::setMainBundle(nullptr); // the application's own resources
        path_ = kit::Bundle::mainBundle()->pathForResource("paper", "xml");
        // A fatal failure here also keeps the test body from running, so the tests can rely on the
        // path.
        ASSERT_FALSE(path_.isEmpty());
        // controller_ is constructed with the fixture, before the bundle is switched, so the
        // loading is done here.
        controller_.loadPapers();
        papers_ = controller_.papers();
    }
    QString path_;
    WFPrintController controller_;
    std::vector<WFPrintPaperPtr> papers_;
};

// Butt-cut labels share an edge; millimetres turned into single-precision
// points may then cross by a hair.
constexpr float kEdgeSlack = 0.01f;

bool overlap(const kit::Rect& a, const kit::Rect& b)
{
    return a.minX() + kEdgeSlack < b.maxX() && b.minX() + kEdgeSlack < a.maxX() && a.minY() + kEdgeSlack < b.maxY()
        && b.minY() + kEdgeSlack < a.maxY();
}

} // namespace

TEST_F(ShippedCatalogueTest, EveryPaperPassesTheFilter)
{
    QFile file(path_);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    auto parser = parse(file.readAll());
    ASSERT_TRUE(parser);
    // Counts the root's children named "paper"; each comparison adds 0 or 1, so other nodes do not
    // matter.
    int elements = 0;
    for (int i = 0; i < parser->root()->childCount(); ++i)
        elements += parser->root()->childAtIndex(i)->nodeString() == "paper";
    EXPECT_GE(elements, 14);
    // Equal numbers mean that loading rejected none of the papers in the file.
    EXPECT_EQ(int(papers_.size()), elements);
    for (const auto& p : papers_) {
        SCOPED_TRACE(p->name().toStdString());
        if (p->manufacturer() == "LightScribe") {
            // The direct-to-disc papers: burnt, not bought or printed on sheets.
            EXPECT_TRUE(p->isDirectToDisc());
            EXPECT_EQ(p->printLabels().size(), 1u);
            continue;
        }
        EXPECT_TRUE(p->date());
        EXPECT_FALSE(p->printLabels().empty());
        EXPECT_NE(p->manufacturer(), kWFPaperManufacturerOther);
        // Only the edition's own stock is sold through the edition's shop.
        const QString buy = p->propertyForKey("buymore").value_or("");
        // A missing property reads as empty here, so papers of other makers may lack it or leave
        // it blank.
        if (p->manufacturer() == kEdition)
            EXPECT_TRUE(buy.startsWith("ZARVO:"));
        else
            EXPECT_TRUE(buy.isEmpty());
    }
}

TEST_F(ShippedCatalogueTest, UniqueUUIDsAndNamesAndTheFallbackName)
{
    QSet<QString> uuids, names;
    for (const auto& p : papers_) {
        EXPECT_FALSE(p->UUID().isEmpty());
        uuids.insert(p->UUID());
        names.insert(p->name());
    }
    // Sets drop repeats, so a set as large as the catalogue proves that there are none. Names must
    // differ across makers too, since paperWithName() is given nothing but the name.
    EXPECT_EQ(int(uuids.size()), int(papers_.size()));
    EXPECT_EQ(int(names.size()), int(papers_.size()));
    // Both names must stay in the catalogue exactly as spelt here.
    EXPECT_TRUE(controller_.paperWithName("Plain Paper CD Folding Cover (US)"));
    EXPECT_TRUE(controller_.paperWithName("Plain Paper CD Folding Cover (A4)"));
}

TEST_F(ShippedCatalogueTest, EachLayoutOnA4AndLetter)
{
    QMap<QString, QSet<QString>> sizesByLayout;
    for (const auto& p : papers_) {
        if (p->manufacturer() != kEdition)
            continue;
        QString layout = p->name();
        // Cuts the sheet size off the end of the name, so that "CD/DVD Labels 2-up (Letter)" and
        // its A4 partner share one key. A name with no such ending stays whole and, with no
        // partner, fails below for having one size only.
        layout.remove(QRegularExpression(" \\((A4|Letter|US)\\)$"));
        sizesByLayout[layout].insert(p->paperSizeName());
    }
    for (auto it = sizesByLayout.cbegin(); it != sizesByLayout.cend(); ++it)
        EXPECT_EQ(it.value(), QSet<QString>({"iso-a4", "na-letter"})) << it.key().toStdString();
}

TEST_F(ShippedCatalogueTest, SlotsLieInsideTheirPageAndApart)
{
    for (const auto& p : papers_) {
        SCOPED_TRACE(p->name().toStdString());
        if (p->manufacturer() == "LightScribe") // the disc itself, no sheet around it
            continue;
        const kit::Size page = p->paperSize();
        ASSERT_GT(page.width, 0);
        const auto& labels = p->printLabels();
        for (size_t i = 0; i < labels.size(); ++i) {
            const kit::Rect r = labels[i]->frame();
            // There is no slack here, unlike in overlap(): a slot may touch the page's edge but
            // not cross it by any amount.
            EXPECT_GE(r.minX(), 0);
            EXPECT_GE(r.minY(), 0);
            EXPECT_LE(r.maxX(), page.width);
            EXPECT_LE(r.maxY(), page.height);
            // Starting at i + 1 compares each pair once and keeps a slot from being compared with
            // itself, which would count as an overlap.
            for (size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE(overlap(r, labels[j]->frame())) << i << " and " << j;
        }
    }
}

TEST_F(ShippedCatalogueTest, EachSlotIsAKnownKindOfItsSize)
{
    for (const auto& p : papers_) {
        for (const auto& l : p->printLabels()) {
            SCOPED_TRACE((p->name() + " / " + l->labelType()).toStdString());
            const QBLabelSpecPtr kind = QBLabelSpec::getSpecType(l->labelType());
            // An unknown kind ends the whole test, because the lines below read its size.
            ASSERT_TRUE(kind);
            const kit::Size s = l->size(), ks = kind->size();
            // A slot may lie on its side: a kind of 340 x 420 points is met by 340 x 420 or by 420
            // x 340, each side within 6 points, about 2.1 mm. Both sides must match in the same
            // position.
            const bool straight = std::abs(s.width - ks.width) <= kKindTolerance
                && std::abs(s.height - ks.height) <= kKindTolerance;
            const bool turned = std::abs(s.width - ks.height) <= kKindTolerance
                && std::abs(s.height - ks.width) <= kKindTolerance;
            EXPECT_TRUE(straight || turned) << s.width << " x " << s.height;
            if (kind->isCircular()) {
                // The hole is compared as the number written in the property, without the
                // conversion to points that the slot's size has had.
                const float hole = WFPrintReadNumber(l->propertyForKey("hole").value_or(""));
                EXPECT_GT(hole, 10);
                EXPECT_LT(hole, 45);
            }
        }
    }
}

TEST_F(ShippedCatalogueTest, LoadsThroughTheControllerLikeTheApplication)
{
    // This test does not call loadPapers() on the shared controller, which must still list as many
    // names as the fixture's own controller loaded papers.
    auto* controller = WFPrintController::printController();
    EXPECT_EQ(controller->sortedPaperNames().size(), int(papers_.size()));
}

TEST_F(ShippedCatalogueTest, RealStockOfManyMakers)
{
    QMap<QString, QSet<QString>> namesByMaker;
    int products = 0;
    for (const auto& p : papers_) {
        // The direct-to-disc papers are burnt discs, not sheets one buys.
        if (p->manufacturer() == kEdition || p->isDirectToDisc())
            continue;
        ++products;
        // The first paper of a maker creates an empty set here. Names are then checked within that
        // maker, so a failure tells whose product appears twice.
        QSet<QString>& names = namesByMaker[p->manufacturer()];
        EXPECT_FALSE(names.contains(p->name())) << p->manufacturer().toStdString() << ": " << p->name().toStdString();
        names.insert(p->name());
        EXPECT_TRUE(p->paperSizeName() == "iso-a4" || p->paperSizeName() == "na-letter") << p->name().toStdString();
    }
    // These are lower limits, so adding stock does not break the test, while losing a large part
    // of it does.
    EXPECT_GE(products, 60);
    EXPECT_GE(namesByMaker.size(), 10);
}

// Spot checks against the makers' published templates, which give inches
// for US stock: a slip in converting units moves these by millimetres.
TEST_F(ShippedCatalogueTest, SlotsSitWhereTheMakersTemplatesPutThem)
{
    // The slot number counts from 0, and the expected values are millimetres from the page's top
    // left, as slotMM() gives them.
    struct Case {
        const char* maker;
        const char* name;
        int slot;
        SlotMM expected;
    };
    // Values for inch stock are written as inches times 25.4. In the first case 1.9375 inches is
    // about 49.21 mm, and it centres a disc 4.625 inches wide on an 8.5-inch sheet: (8.5 - 4.625)
    // / 2 = 1.9375.
    const Case cases[] = {
        {"Avery", "5931 CD/DVD Labels and Spines", 0, {1.9375f * 25.4f, 0.6875f * 25.4f, 4.625f * 25.4f, 4.625f * 25.4f}},
        {"Avery", "5931 CD/DVD Labels and Spines", 1, {1.9375f * 25.4f, 5.6875f * 25.4f, 4.625f * 25.4f, 4.625f * 25.4f}},
        {"Avery", "5931 CD/DVD Labels and Spines", 2, {0.5f * 25.4f, 0.734375f * 25.4f, 0.21875f * 25.4f, 4.6875f * 25.4f}},
        {"Neato", "69143 CD Booklet", 0, {1.875f * 25.4f, 0.75f * 25.4f, 4.75f * 25.4f, 9.5f * 25.4f}},
        {"Hama", "50435 DVD Case Cover", 0, {13, 12.5f, 184, 275}},
        {"PEARL", "VM-5513 CD Insert and Tray Card", 1, {30.5f, 154.5f, 150, 117.5f}},
        {"Avery", "L7676 CD/DVD Labels Full Face", 1, {46.5f, 159, 117, 117}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " slot " + std::to_string(c.slot));
        const WFPrintPaperPtr paper = controller_.paperWithName(QString::fromUtf8(c.name));
        ASSERT_TRUE(paper);
        EXPECT_EQ(paper->manufacturer(), c.maker);
        ASSERT_LT(c.slot, int(paper->printLabels().size()));
        const SlotMM got = slotMM(*paper, *paper->printLabels()[c.slot]);
        // A tolerance of 0.2 mm allows for values rounded to a tenth, yet a slip of 1/32 inch,
        // about 0.79 mm, fails.
        EXPECT_NEAR(got.x, c.expected.x, 0.2);
        EXPECT_NEAR(got.y, c.expected.y, 0.2);
        EXPECT_NEAR(got.width, c.expected.width, 0.2);
        EXPECT_NEAR(got.height, c.expected.height, 0.2);
    }
}

// US disc stock centres its two discs 3 and 8 inches from the top edge,
// across the middle of the sheet.
TEST_F(ShippedCatalogueTest, TheEditionsLetterDiscsSitOnUSStock)
{
    for (const char* name : {"CD/DVD Labels 2-up (Letter)", "CD/DVD Labels Full Face 2-up (Letter)"}) {
        SCOPED_TRACE(name);
        const WFPrintPaperPtr paper = controller_.paperWithName(QString::fromUtf8(name));
        ASSERT_TRUE(paper);
        ASSERT_EQ(paper->printLabels().size(), 2u);
        // In millimetres the centres are 76.2 and 203.2 from the top, so the slots must be listed
        // with the upper disc first.
        const float centresY[] = {3 * 25.4f, 8 * 25.4f};
        for (int i = 0; i < 2; ++i) {
            const SlotMM s = slotMM(*paper, *paper->printLabels()[i]);
            // The sheet is 8.5 inches or 215.9 mm wide, which puts its middle at 107.95 mm.
            EXPECT_NEAR(s.x + s.width / 2, 215.9f / 2, 0.2);
            EXPECT_NEAR(s.y + s.height / 2, centresY[i], 0.2);
        }
    }
    const WFPrintPaperPtr booklet = controller_.paperWithName("CD Booklet (Letter)");
    ASSERT_TRUE(booklet);
    // The slot covers the unfolded booklet: 4.75 x 9.5 inches, about 120.65 x 241.3 mm, is two
    // 4.75-inch squares one above the other.
    const SlotMM b = slotMM(*booklet, *booklet->printLabels().front());
    EXPECT_NEAR(b.width, 4.75f * 25.4f, 0.2);
    EXPECT_NEAR(b.height, 9.5f * 25.4f, 0.2);
}
