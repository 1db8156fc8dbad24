/*
 * Builds slot views on a fixture page and checks how each one derives its geometry, accepts or
 * refuses designs, and reacts to drags. The geometry tests start from a slot's frame, kind and
 * properties and compare the resulting bleed, clip, rotation and overlap with worked figures in
 * points. The assignment and drop tests share one pattern: act on the view, then read back its
 * design, its highlight and the change count, so that a refused action is seen to leave everything
 * as it was. The bleed setting is global state, so tests that alter it put it in a known condition
 * for each case.
 */
#include "SheetFixture.h"

#include <cmath>

using namespace qmtest;

namespace {

class WFPrintLabelViewTest : public PrintingTest {
protected:
    // With no page given, the label becomes its own page of one, so the view has no neighbours and
    // overlap cannot arise. Tests of overlap must pass the whole page, the label itself included.
    static std::shared_ptr<WFPrintLabelView> viewFor(const std::shared_ptr<WFPrintLabel>& label,
                                                     std::vector<std::shared_ptr<WFPrintLabel>> page = {})
    {
        if (page.empty())
            page = {label};
        return WFPrintLabelView::printLabelViewWithLabel(label, page);
    }
};

// Compares the lower corner and the size rather than all four edges. The tolerance absorbs float
// rounding from millimetre conversion and from curve bounds; a difference equal to eps already
// fails.
bool near(const kit::Rect& a, const kit::Rect& b, float eps = 0.01f)
{
    return std::abs(a.minX() - b.minX()) < eps && std::abs(a.minY() - b.minY()) < eps
        && std::abs(a.width() - b.width()) < eps && std::abs(a.height() - b.height()) < eps;
}

} // namespace

TEST_F(WFPrintLabelViewTest, BleedAmounts)
{
    struct Case {
        const char* label;
        QMap<QString, QString> props;
        std::optional<float> printBleedMM;
        float bleed;
    };
    // The rows fix an order of precedence: bleed=false gives 0 whatever else is set, then cut
    // marks give 5 points, then the setting applies in millimetres, and without one 2 mm applies.
    // For the setting, 3 mm x 72 / 25.4 = 8.5039 points.
    const Case cases[] = {
        {"default 2 mm", {}, std::nullopt, 5.6692915f},
        {"the setting", {}, 3.0f, 8.5039371f},
        {"bleed false", {{"bleed", "false"}}, std::nullopt, 0},
        {"bleed FALSE ignores case", {{"bleed", "FALSE"}}, std::nullopt, 0},
        {"cut marks fix the bleed", {{"cutmarks", "true"}}, 3.0f, 5},
        {"cut marks ignore case", {{"cutmarks", "True"}}, std::nullopt, 5},
        {"no bleed beats cut marks", {{"bleed", "false"}, {"cutmarks", "true"}}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto defaults = kit::Defaults::standard();
        // The setting outlives a row, so a row without one has to remove it; otherwise the 3 mm of
        // an earlier row would still be in force.
        if (c.printBleedMM)
            defaults->setFloat(*c.printBleedMM, "printbleed");
        else
            defaults->removeObjectForKey("printbleed");
        const auto v = viewFor(slot("CDCover", kit::Rect(10, 10, 342, 342), c.props));
        EXPECT_FLOAT_EQ(v->bleedAmount(), c.bleed);
        // The bleed is added on all four sides, so the origin moves out by one bleed and the size
        // grows by two. At the default, 10 becomes 4.33 and 342 becomes 353.34.
        EXPECT_TRUE(near(v->bleedClip().bounds(),
                         kit::Rect(10 - c.bleed, 10 - c.bleed, 342 + 2 * c.bleed, 342 + 2 * c.bleed)));
    }
}

TEST_F(WFPrintLabelViewTest, RotationAndLabelRectangle)
{
    struct Case {
        const char* label;
        const char* type;
        kit::Rect frame;
        bool rotate;
        kit::Rect labelRect;
    };
    // CDSpine is 337 x 15.7; CDCover 342 square; CDDoubleCover 684 x 342.
    const Case cases[] = {
        {"spine in a tall slot turns", "CDSpine", kit::Rect(100, 100, 15, 335), true,
         kit::Rect(100 + (15 - 15.7f) / 2, 100 + (335 - 337) / 2.0f, 15.7f, 337)},
        {"spine in a wide slot does not", "CDSpine", kit::Rect(100, 100, 335, 15), false,
         kit::Rect(100 - (337 - 335) / 2.0f, 100 - (15.7f - 15) / 2, 337, 15.7f)},
        {"square kinds never turn", "CDCover", kit::Rect(0, 0, 300, 400), false,
         kit::Rect(-21, 29, 342, 342)},
        {"booklet in a tall slot turns", "CDDoubleCover", kit::Rect(10, 20, 340, 680), true,
         kit::Rect(10 - 1, 20 - 2, 342, 684)},
        {"an unknown kind has no label rectangle", "NoSuchKind", kit::Rect(10, 20, 30, 30), false,
         kit::Rect(25, 35, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto v = viewFor(slot(c.type, c.frame));
        EXPECT_EQ(v->rotate(), c.rotate);
        EXPECT_TRUE(near(v->labelRect(), c.labelRect))
            << v->labelRect().minX() << " " << v->labelRect().minY() << " " << v->labelRect().width() << " "
            << v->labelRect().height();
        // Turning and centring affect the label rectangle only; the frame stays the slot as it was
        // given.
        EXPECT_EQ(v->frame(), c.frame);
        EXPECT_FALSE(v->isCircle());
    }
}

TEST_F(WFPrintLabelViewTest, DiscPathsHolesAndBleedRing)
{
    // A 120-mm disc slot with a 15-mm hole and a 2-mm bleed: the clip is the
    // 120-mm circle less the 15-mm hole, the bleed path the 124-mm circle
    // less an 11-mm hole.
    const kit::Rect f(100, 100, 120 * kMM, 120 * kMM);
    // The bleed goes into the hole as well as outwards: the hole shrinks from 15 mm to 15 - 2 x 2
    // = 11 mm while the rim grows from 120 mm to 124 mm.
    const auto v = viewFor(slot("Disc", f, {{"hole", "15"}}));
    ASSERT_TRUE(v->isCircle());
    EXPECT_TRUE(near(v->clipPath().bounds(), f));
    EXPECT_TRUE(near(v->bleedClip().bounds(), kit::Rect(100 - 2 * kMM, 100 - 2 * kMM, 124 * kMM, 124 * kMM)));
    const kit::Point c(f.midX(), f.midY());
    struct Probe {
        const char* label;
        float fromCentreMM;
        bool inClip, inBleed;
    };
    // Probes run along one radius, so each distance compares directly with the radii: the clip
    // covers 7.5 to 60 mm and the bleed 5.5 to 62 mm. The values 6.5 and 61 fall in the two rings
    // that belong to the bleed alone.
    for (const Probe& p : {Probe{"centre", 0, false, false}, Probe{"in the 11-mm hole", 5, false, false},
                           Probe{"in the hole's bleed ring", 6.5f, false, true},
                           Probe{"on the label", 30, true, true}, Probe{"just inside the rim", 59.5f, true, true},
                           Probe{"in the outer bleed ring", 61, false, true}, Probe{"outside", 63, false, false}}) {
        SCOPED_TRACE(p.label);
        const kit::Point at(c.x + p.fromCentreMM * kMM, c.y);
        EXPECT_EQ(v->clipPath().containsPoint(at), p.inClip);
        EXPECT_EQ(v->bleedClip().containsPoint(at), p.inBleed);
        // Hit testing follows the clip, not the bleed: a point in the hole or in either bleed ring
        // misses the slot.
        EXPECT_EQ(v->hitTest(at) == v.get(), p.inClip);
    }
}

TEST_F(WFPrintLabelViewTest, HoleInAChoppedAndARectangularSlot)
{
    // A disc kind in a slot that is not square is a chopped circle.
    const kit::Rect f(0, 0, 336, 200);
    // The slot is wider than high, so the circle is cut off at top and bottom. The point (2, 2) is
    // about 193 points from the centre (168, 100), beyond a radius of 168, though it lies inside
    // the frame.
    const auto chopped = viewFor(slot("Disc", f, {{"hole", "15"}}));
    EXPECT_FALSE(chopped->isCircle());
    EXPECT_TRUE(near(chopped->clipPath().bounds(), f, 0.5f));
    EXPECT_FALSE(chopped->clipPath().containsPoint(kit::Point(f.midX(), f.midY())));
    EXPECT_FALSE(chopped->clipPath().containsPoint(kit::Point(2, 2))); // the corner lies outside the circle

    // A hole no wider than twice the bleed leaves no hole in the bleed path.
    const auto small = viewFor(slot("CDCover", kit::Rect(0, 0, 342, 342), {{"hole", "3"}, {"cutmarks", "true"}}));
    EXPECT_FALSE(small->clipPath().containsPoint(kit::Point(171, 171)));
    EXPECT_TRUE(small->bleedClip().containsPoint(kit::Point(171, 171)));
    EXPECT_TRUE(std::isfinite(small->bleedClip().bounds().width()));
}

TEST_F(WFPrintLabelViewTest, Overlaps)
{
    struct Case {
        const char* label;
        float gapMM;
        std::optional<float> printBleedMM;
        QMap<QString, QString> props;
        bool overlap;
    };
    // Overlap means that one slot's bleed reaches the other slot itself, not the other's bleed. At
    // 3 mm apart two bleeds of 2 mm would meet, yet neither reaches the other label. With cut
    // marks no overlap is reported, although their 5 points exceed the 1 mm gap of 2.83 points.
    const Case cases[] = {
        {"discs 1 mm apart with 2 mm of bleed", 1, std::nullopt, {}, true},
        {"discs 3 mm apart", 3, std::nullopt, {}, false},
        {"no bleed", 1, 0.0f, {}, false},
        {"cut marks", 1, std::nullopt, {{"cutmarks", "true"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.printBleedMM)
            kit::Defaults::standard()->setFloat(*c.printBleedMM, "printbleed");
        else
            kit::Defaults::standard()->removeObjectForKey("printbleed");
        auto a = slot("Disc", kit::Rect(0, 0, 100 * kMM, 100 * kMM), c.props);
        auto b = slot("Disc", kit::Rect((100 + c.gapMM) * kMM, 0, 100 * kMM, 100 * kMM), c.props);
        const auto va = viewFor(a, {a, b});
        const auto vb = viewFor(b, {a, b});
        // Both directions are checked because each view works out its own list; the label itself
        // is on the page too and must not be counted.
        EXPECT_EQ(va->bleedOverlapLabels().size(), c.overlap ? 1u : 0u);
        EXPECT_EQ(vb->bleedOverlapLabels().size(), c.overlap ? 1u : 0u);
        if (c.overlap)
            EXPECT_EQ(va->bleedOverlapLabels()[0], b);
    }
    kit::Defaults::standard()->removeObjectForKey("printbleed");
    // A disc beside a rectangle whose corner the bleed cannot reach, and one
    // whose edge it can.
    auto disc = slot("Disc", kit::Rect(0, 0, 100, 100));
    // The disc's bleed reaches 50 + 5.67 = 55.67 points from its centre (50, 50). This corner is
    // about 71.4 away although the bounding boxes with bleed do intersect, so a test on boxes
    // alone would report it wrongly.
    auto corner = slot("CDCover", kit::Rect(100.5f, 100.5f, 50, 50));
    // The nearest edge is 51 points from the disc's centre, within the 55.67 that the bleed
    // reaches.
    auto edge = slot("CDCover", kit::Rect(101, 20, 50, 50));
    const auto v = viewFor(disc, {disc, corner, edge});
    ASSERT_EQ(v->bleedOverlapLabels().size(), 1u);
    EXPECT_EQ(v->bleedOverlapLabels()[0], edge);
    // The rectangle's bleed reaches the disc only where the disc is.
    EXPECT_TRUE(viewFor(edge, {disc, edge})->bleedOverlapLabels().size() == 1u);
    EXPECT_TRUE(viewFor(corner, {disc, corner})->bleedOverlapLabels().empty());
}

TEST_F(WFPrintLabelViewTest, CompatibilityAndAssignment)
{
    const auto disc = viewFor(slot("Disc", kit::Rect(0, 0, 336, 336)));
    const auto core = viewFor(slot("CDCore", kit::Rect(0, 0, 115, 115)));
    const auto discOnly = designWith({"Disc"});
    const auto coreOnly = designWith({"CDCore"});
    auto emptyDisc = std::make_shared<QBDesignDocument>();
    emptyDisc->setCurrentNthDesignElementNamed("Disc", 0); // no items: not compatible

    // Compatibility runs one way: a core slot takes a disc design through its alternative type,
    // but a disc slot does not take a core design. A type without an alternative maps to itself.
    EXPECT_TRUE(core->labelCompatibleWithDesign(*discOnly));
    EXPECT_FALSE(disc->labelCompatibleWithDesign(*coreOnly));
    EXPECT_FALSE(disc->labelCompatibleWithDesign(*emptyDisc));
    EXPECT_EQ(core->altTypeForType("CDCore"), "Disc");
    EXPECT_EQ(disc->altTypeForType("X"), "X");
    EXPECT_TRUE(core->labelCompatibleWithElementType("Disc"));
    EXPECT_FALSE(disc->labelCompatibleWithElementType("CDCore"));

    ChangeCounter changes;
    int marked = 0;
    // The hook captures a local counter by reference, so it has to be taken down again before this
    // test returns.
    WFPrintShellHooks::setMarkDocumentRecentlyUsed([&](const std::shared_ptr<QBDesignDocument>&) { ++marked; });
    core->setDesignDocument(discOnly);
    EXPECT_EQ(core->actualDesignElement()->name(), "Disc");
    EXPECT_EQ(core->designDocument(), discOnly);
    EXPECT_EQ(changes.count, 1);
    EXPECT_GE(marked, 1);
    // A refused design must neither be placed nor announce a change, so the count stays at 1.
    // Clearing with null below does count as a change.
    disc->setDesignDocument(coreOnly); // refused: nothing changes
    EXPECT_FALSE(disc->actualDesignElement());
    EXPECT_EQ(changes.count, 1);
    core->setDesignDocument(nullptr);
    EXPECT_FALSE(core->actualDesignElement());
    EXPECT_EQ(changes.count, 2);
    WFPrintShellHooks::setMarkDocumentRecentlyUsed(nullptr);
}

TEST_F(WFPrintLabelViewTest, ASlotHoldsItsDesignAndDropsDeletedOnes)
{
    const auto v = viewFor(slot("Disc", kit::Rect(0, 0, 336, 336)));
    {
        auto doc = designWith({"Disc"});
        v->setDesignDocument(doc);
    }
    ASSERT_TRUE(v->designDocument()); // kept alive by the slot
    EXPECT_FALSE(v->clearIfDesignDeleted());
    EXPECT_FALSE(v->clearIfDesignRemoved());
    // The mark is set after the design was placed, which is the case that clearIfDesignRemoved
    // acts on; a mark that was already there at placement is covered below.
    v->designDocument()->setBeingDeleted(true);
    EXPECT_TRUE(v->clearIfDesignRemoved());
    EXPECT_FALSE(v->actualDesignElement());

    // A design never shown yet carries the mark from its creation: placing it
    // is not undone by the next draw, only by the Paper function's own check.
    auto fresh = designWith({"Disc"});
    fresh->setBeingDeleted(true);
    v->setDesignDocument(fresh);
    EXPECT_FALSE(v->clearIfDesignRemoved());
    EXPECT_TRUE(v->clearIfDesignDeleted());
}

TEST_F(WFPrintLabelViewTest, DropsByRegistryIdentifier)
{
    // A 41 mm hole has a radius of about 58 points. The centre (168, 168) is therefore in the
    // hole, while (168, 60), 108 points away, is on the printable ring.
    const auto a = viewFor(slot("Disc", kit::Rect(0, 0, 336, 336), {{"hole", "41"}}));
    const auto b = viewFor(slot("Disc", kit::Rect(400, 0, 336, 336), {{"hole", "41"}}));
    const auto cover = designWith({"CDCover"});
    const auto spine = designWith({"CDSpine"});
    const auto disc = designWith({"Disc"}, kit::Color::blueColor());
    const QString coverId = kit::ObjectRegistry::identifierFor(cover);
    const QString spineId = kit::ObjectRegistry::identifierFor(spine);
    const QString discId = kit::ObjectRegistry::identifierFor(disc);
    const kit::Point inside(168, 60);

    ChangeCounter changes;
    // Designs: the third of three fits.
    auto designs = board(QBDesignDocumentPboardType, QVariantList{coverId, spineId, discId});
    EXPECT_FALSE(a->privateDraggingUpdated(*designs, kit::Point(168, 168), false)); // in the hole
    EXPECT_TRUE(a->privateDraggingUpdated(*designs, inside, false));
    EXPECT_TRUE(a->hilite());
    // A completed drop has to switch the highlight off itself, since no leaving update follows it
    // here.
    EXPECT_TRUE(a->performDrop(*designs));
    EXPECT_FALSE(a->hilite());
    EXPECT_EQ(a->designDocument(), disc);
    EXPECT_GE(changes.count, 2);

    // Another slot's design: copied, the source keeps it; never onto itself.
    auto fromA = board(WFPrintLabelViewPboardType, kit::ObjectRegistry::identifierFor(a));
    EXPECT_FALSE(a->privateDraggingUpdated(*fromA, inside, false));
    EXPECT_FALSE(a->performDrop(*fromA));
    EXPECT_EQ(a->designDocument(), disc);
    EXPECT_TRUE(b->privateDraggingUpdated(*fromA, inside, false));
    EXPECT_TRUE(b->performDrop(*fromA));
    EXPECT_EQ(b->designDocument(), disc);
    EXPECT_EQ(a->designDocument(), disc);

    // One element.
    const auto other = designWith({"Disc"});
    // The board carries the identifier of an element, yet the slot ends up reporting the document
    // that owns it. The drop also replaces the design already in the slot.
    auto element = board(QBDesignElementPboardType,
                         kit::ObjectRegistry::identifierFor(other->nthDesignElementNamed("Disc", 0)));
    EXPECT_TRUE(b->performDrop(*element));
    EXPECT_EQ(b->designDocument(), other);

    // Refused: foreign, dead and wrong-type identifiers.
    QString dead;
    {
        auto gone = designWith({"Disc"});
        dead = kit::ObjectRegistry::identifierFor(gone);
    }
    const QString foreign = "someotherprocess:1";
    const QString wrongType = kit::ObjectRegistry::identifierFor(a); // a slot, not a design
    // Each identifier gets a new empty slot, so a design accepted by mistake cannot be hidden by
    // one left from an earlier round.
    for (const QString& id : {dead, foreign, wrongType, QString("garbage")}) {
        SCOPED_TRACE(id.toStdString());
        const auto fresh = viewFor(slot("Disc", kit::Rect(0, 0, 336, 336)));
        auto pb = board(QBDesignDocumentPboardType, QVariantList{id});
        EXPECT_FALSE(fresh->privateDraggingUpdated(*pb, inside, false));
        EXPECT_FALSE(fresh->performDrop(*pb));
        auto el = board(QBDesignElementPboardType, id);
        EXPECT_FALSE(fresh->performDrop(*el));
        auto sl = board(WFPrintLabelViewPboardType, kit::ObjectRegistry::identifierFor(disc));
        EXPECT_FALSE(fresh->performDrop(*sl));
        EXPECT_FALSE(fresh->actualDesignElement());
    }

    // Leaving clears the highlight.
    const kit::Point insideB(568, 60);
    EXPECT_TRUE(b->privateDraggingUpdated(*designs, insideB, false));
    EXPECT_TRUE(b->hilite());
    // The last argument says that the drag is leaving. It must clear the highlight although the
    // point is still inside the slot.
    b->privateDraggingUpdated(*designs, insideB, true);
    EXPECT_FALSE(b->hilite());
}

TEST_F(WFPrintLabelViewTest, CloseBoxAnchorAndScripting)
{
    const auto v = viewFor(slot("Disc", kit::Rect(8, 16, 80, 80)));
    EXPECT_EQ(v->closeBoxTopLeft(), kit::Point(8, 96)); // empty: not circular
    v->setDesignDocument(designWith({"Disc"}));
    // A filled disc slot moves the box from the frame's corner towards the rim: x = 8 + 12 = 20
    // and y = 16 + 68 = 84. That is about 39.6 points from the centre (48, 56), just inside the
    // radius of 40.
    EXPECT_FLOAT_EQ(v->closeBoxTopLeft().x, 8 + 80 * 1.2f / 8);
    EXPECT_FLOAT_EQ(v->closeBoxTopLeft().y, 16 + 80 * 6.8f / 8);
    const auto r = viewFor(slot("CDCover", kit::Rect(8, 16, 80, 80)));
    r->setDesignDocument(designWith({"CDCover"}));
    // A rectangular slot keeps the box at its top left corner even when filled. The y axis points
    // up, so the top is 16 + 80 = 96.
    EXPECT_EQ(r->closeBoxTopLeft(), kit::Point(8, 96));
    EXPECT_EQ(v->xPosition(), 8);
    EXPECT_EQ(v->height(), 80);
    // The index counts from zero in the list passed in, and a view that is not in the list yields
    // no value rather than a number.
    EXPECT_EQ(v->objectSpecifierIndex({r.get(), v.get()}), 1);
    EXPECT_FALSE(v->objectSpecifierIndex({r.get()}));
}
