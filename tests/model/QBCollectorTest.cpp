/*
 * Exercises a collector that carries one search argument (a point, a rectangle or a transform)
 * together with the objects found so far. Items hand themselves to it through addIfSelected, which
 * depends on the collector's layer. A default-made collector drops what it is given, while one
 * made with an argument keeps it; passing an array at creation sets the layer to -1.
 */
#include "model/QBCollector.h"
#include "model/QBGraphicsItem.h"

#include <gtest/gtest.h>

namespace {

struct ConstructionCase {
    const char* name;
    QBCollector collector;
    float zoom;
    int layer;
    bool collects;
};

TEST(QBCollectorTest, InitialisersSetZoomLayerAndWhetherAnythingIsCollected)
{
    const std::vector<ConstructionCase> cases = {
        {"init", QBCollector(), 0, -1, false},
        {"withArg", QBCollector::collectorWithArg(kit::Point(1, 2)), 0, 0, true},
        {"withArg zoom layer", QBCollector::collectorWithArg(kit::Rect({0, 0}, {5, 5}), 2.5f, 1), 2.5f, 1, true},
        {"withArg array", QBCollector::collectorWithArg(kit::Point(), QBCollector::Objects{}), 0, -1, true},
    };
    // Each case is taken by value because addObject changes the collector and the table is const.
    for (ConstructionCase c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.collector.zoomFactor(), c.zoom);
        EXPECT_EQ(c.collector.layer(), c.layer);
        EXPECT_FALSE(c.collector.hasArray());
        EXPECT_EQ(c.collector.lastObject(), nullptr);
        auto item = std::make_shared<QBGraphicsItem>();
        c.collector.addObject(item);
        EXPECT_EQ(c.collector.hasArray(), c.collects);
        EXPECT_EQ(c.collector.lastObject(), c.collects ? item : nullptr);
    }
}

TEST(QBCollectorTest, ArrayIsCopiedAndKeepsOrder)
{
    auto a = std::make_shared<QBGraphicsItem>();
    auto b = std::make_shared<QBGraphicsItem>();
    QBCollector::Objects source{a};
    QBCollector collector = QBCollector::collectorWithArg(kit::AffineTransform(), source);
    // Growing the source afterwards must not show in the collector, which holds its own copy of
    // the vector.
    source.push_back(b);
    ASSERT_EQ(collector.array().size(), 1u);
    collector.addObject(b);
    // A null object is dropped, so the array stays {a, b} and lastObject still answers b.
    collector.addObject(nullptr);
    EXPECT_EQ(collector.array(), (QBCollector::Objects{a, b}));
    EXPECT_EQ(collector.lastObject(), b);
    EXPECT_EQ(source.size(), 2u);
}

TEST(QBCollectorTest, ArgumentAnswersOnlyItsOwnKind)
{
    const QBCollector point = QBCollector::collectorWithArg(kit::Point(3, 4));
    ASSERT_TRUE(point.pointArg());
    EXPECT_EQ(*point.pointArg(), kit::Point(3, 4));
    EXPECT_FALSE(point.rectArg());
    EXPECT_FALSE(point.transformArg());

    // A rectangle of zero size still counts as a rectangle argument: the kind decides, not the
    // extent.
    const QBCollector rect = QBCollector::collectorWithArg(kit::Rect({1, 2}, {0, 0}));
    EXPECT_FALSE(rect.pointArg());
    ASSERT_TRUE(rect.rectArg());
    EXPECT_EQ(rect.rectArg()->origin, kit::Point(1, 2));

    EXPECT_FALSE(QBCollector().pointArg());
    EXPECT_FALSE(QBCollector().rectArg());
}

// Items check the collector's layer; -1 matches none of them.
TEST(QBCollectorTest, CollectorMadeWithAnArrayCollectsNothingFromItemsThatCheckTheLayer)
{
    auto item = std::make_shared<QBGraphicsItem>();
    item->setRectControlPointsOrigin(kit::Point(0, 0), kit::Point(100, 100));
    QBCollector collector = QBCollector::collectorWithArg(kit::Rect({50, 50}, {0, 0}), QBCollector::Objects{});
    item->addIfSelected(collector);
    EXPECT_FALSE(collector.hasArray());

    // Same rectangle and same item as above; only the layer differs. A fresh item sits on layer 0,
    // so it now matches and is collected.
    QBCollector onLayer = QBCollector::collectorWithArg(kit::Rect({50, 50}, {0, 0}), 1, 0);
    item->addIfSelected(onLayer);
    EXPECT_EQ(onLayer.lastObject(), item);
}

} // namespace
