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

class ShippedCatalogueTest : public PrintingTest {
protected:
    void SetUp() override
    {
        PrintingTest::SetUp();
        kit::Bundle::setMainBundle(nullptr); // the application's own resources
        path_ = kit::Bundle::mainBundle()->pathForResource("paper", "xml");
        ASSERT_FALSE(path_.isEmpty());
        controller_.loadPapers();
        papers_ = controller_.papers();
    }
    QString path_;
    WFPrintController controller_;
    std::vector<WFPrintPaperPtr> papers_;
};

bool overlap(const kit::Rect& a, const kit::Rect& b)
{
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

} // namespace

TEST_F(ShippedCatalogueTest, EveryPaperPassesTheFilter)
{
    QFile file(path_);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    auto parser = parse(file.readAll());
    ASSERT_TRUE(parser);
    int elements = 0;
    for (int i = 0; i < parser->root()->childCount(); ++i)
        elements += parser->root()->childAtIndex(i)->nodeString() == "paper";
    EXPECT_GE(elements, 14);
    EXPECT_EQ(int(papers_.size()), elements);
    for (const auto& p : papers_) {
        SCOPED_TRACE(p->name().toStdString());
        if (p->manufacturer() == "LightScribe") {
            // The direct-to-disc papers: burnt, not bought or printed on sheets.
            EXPECT_TRUE(p->isDirectToDisc());
            EXPECT_EQ(p->printLabels().size(), 1u);
            continue;
        }
        EXPECT_EQ(p->manufacturer(), "Quinvale/ZARVO");
        EXPECT_TRUE(p->date());
        EXPECT_TRUE(p->propertyForKey("buymore").value_or("").startsWith("ZARVO:"));
        EXPECT_FALSE(p->printLabels().empty());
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
    EXPECT_EQ(int(uuids.size()), int(papers_.size()));
    EXPECT_EQ(int(names.size()), int(papers_.size()));
    EXPECT_TRUE(controller_.paperWithName("Plain Paper CD Folding Cover (US)"));
    EXPECT_TRUE(controller_.paperWithName("Plain Paper CD Folding Cover (A4)"));
}

TEST_F(ShippedCatalogueTest, EachLayoutOnA4AndLetter)
{
    QMap<QString, QSet<QString>> sizesByLayout;
    for (const auto& p : papers_) {
        if (p->manufacturer() == "LightScribe") // one disc, no sheet layout
            continue;
        QString layout = p->name();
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
            EXPECT_GE(r.minX(), 0);
            EXPECT_GE(r.minY(), 0);
            EXPECT_LE(r.maxX(), page.width);
            EXPECT_LE(r.maxY(), page.height);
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
            ASSERT_TRUE(kind);
            const kit::Size s = l->size(), ks = kind->size();
            const bool straight = std::abs(s.width - ks.width) <= kKindTolerance
                && std::abs(s.height - ks.height) <= kKindTolerance;
            const bool turned = std::abs(s.width - ks.height) <= kKindTolerance
                && std::abs(s.height - ks.width) <= kKindTolerance;
            EXPECT_TRUE(straight || turned) << s.width << " x " << s.height;
            if (kind->isCircular()) {
                const float hole = WFPrintReadNumber(l->propertyForKey("hole").value_or(""));
                EXPECT_GT(hole, 10);
                EXPECT_LT(hole, 45);
            }
        }
    }
}

TEST_F(ShippedCatalogueTest, LoadsThroughTheControllerLikeTheApplication)
{
    auto* controller = WFPrintController::printController();
    EXPECT_EQ(controller->sortedPaperNames().size(), int(papers_.size()));
}
