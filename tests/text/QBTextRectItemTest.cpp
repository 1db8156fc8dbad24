// Text items drawn and linked: circular text on its circle, boxes clipped to
// the disc, chains that continue, cycles in files, the override colour, the
// link control, shrink to fit, opposing alignment, several drawers, and the
// start of in-place editing.
#include "TextItemFixtures.h"

#include "common/QBXMLParser.h"
#include "common/XMLExtensions.h"
#include "kit/textsystem/RTFWriter.h"
#include "kit/ui/Event.h"
#include "kit/ui/Window.h"
#include "model/QBTagProcessor.h"
#include "text/FontExtensions.h"
#include "text/QBEditTextView.h"
#include "text/QBTextContainer.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using kit::AttributedString;
using kit::Color;
using kit::Point;
using kit::Range;
using kit::Rect;
using qmtest::box;
using qmtest::storage;

namespace {

const QByteArray kPrologue = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE QuillmarkDoc SYSTEM \"quillmarkdoc.dtd\">\n";

QString repeated(const QString& s, int n)
{
    QString out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// The track list is empty, so a preview made with this processor depends on no track data.
std::shared_ptr<QBTagProcessor> plainProcessor()
{
    return QBTagProcessor::tagProcessorWithTracks(nullptr, {});
}

// The RTF is placed between XML tags, so it is escaped before it is turned into UTF-8.
QByteArray rtfOf(const QString& text)
{
    return escapeString(QString::fromUtf8(kit::RTFWriter::write(AttributedString(text, qmtest::textAttributes(14)))))
        .toUtf8();
}

// Wraps the given elements in a one-element design and loads it. The hooks go in first because the
// text of the items is read during the load. The result of the load is checked with EXPECT_TRUE,
// since the ASSERT macros can only be used in functions that return void.
std::shared_ptr<QBDesignDocument> readDesign(const QByteArray& elements, const QString& type = QStringLiteral("CDCover"))
{
    QBTextModelHooks::install();
    auto doc = std::make_shared<QBDesignDocument>();
    const QByteArray xml = kPrologue + "<Design version=\"2.0\">\n<DesignElement type=\"" + type.toUtf8() + "\">\n" +
                           elements + "</DesignElement>\n</Design>\n";
    EXPECT_TRUE(doc->loadDataRepresentation(xml, QBDesignDocument::kDesignDocumentType).ok());
    // Without a background, ink found in a rendered image comes from the items and not from the
    // element behind them.
    doc->currentDesignElement()->setBackgroundColor(std::nullopt);
    return doc;
}

// Gives the boxes with their own type, so tests can call the chain methods directly; the callers
// count on the order matching that of the file.
std::vector<std::shared_ptr<QBTextRectItem>> boxesOf(QBDesignDocument& doc)
{
    return doc.currentDesignElement()->objectsOfClass<QBTextRectItem>();
}

} // namespace

// ---- chains

TEST(QBTextRectItemTest, LinkingAndRelinkingLeavesThePlaceholder)
{
    auto doc = qmtest::documentOf(QStringLiteral("CDCover"));
    QBDesignElement& element = *doc->currentDesignElement();
    auto a = box(Rect(0, 0, 50, 20), storage(QStringLiteral("root text")));
    auto b = box(Rect(0, 30, 50, 20), storage(QStringLiteral("b")));
    auto c = box(Rect(0, 60, 50, 20), storage(QStringLiteral("c")));
    element.objectList() = {a, b, c};
    // The link skips b, which stands between the two in the list: a chain follows links, not list
    // order.
    a->linkTo(c, &element);
    EXPECT_EQ(a->linkedItemsAmongObjects(element.objectList()), (QBObjectList{a, c}));
    EXPECT_EQ(c->rootAmongObjects(element.objectList()), a);
    // This compares pointers: a linked box uses the very storage of its root, not a copy of the
    // text.
    EXPECT_EQ(element.rootTextStorageFor(c), a->textStorage());

    // A box has one link, so linking a to b lets go of c. From then on c is the root of its own
    // chain and needs a text of its own.
    a->linkTo(b, &element);
    EXPECT_EQ(a->linkedItemsAmongObjects(element.objectList()), (QBObjectList{a, b}));
    EXPECT_EQ(c->textStorage()->string(), QStringLiteral("Text")) << "C leaves the chain with the placeholder";
    EXPECT_EQ(c->linkedItemsAmongObjects(element.objectList()), (QBObjectList{c}));
    // A null target only removes the link, and the box that was linked gets the placeholder just
    // as c did.
    a->linkTo(nullptr, &element);
    EXPECT_FALSE(a->link());
    EXPECT_EQ(b->textStorage()->string(), QStringLiteral("Text"));
}

TEST(QBTextRectItemTest, LinkTargetTest)
{
    auto doc = qmtest::documentOf(QStringLiteral("CDCover"));
    QBDesignElement& element = *doc->currentDesignElement();
    auto a = box(Rect(0, 0, 10, 10));
    auto b = box(Rect(0, 20, 10, 10));
    auto c = box(Rect(0, 40, 10, 10));
    auto d = box(Rect(0, 60, 10, 10));
    auto e = box(Rect(0, 80, 10, 10));
    element.objectList() = {a, b, c, d, e};
    // This builds two chains, A-B-C and D-E. For the source C the answer is true for each box it
    // cannot take as its next one; only D, which has no box before it and is not in C's chain,
    // gives false.
    a->linkTo(b, &element);
    b->linkTo(c, &element);
    d->linkTo(e, &element);
    const QBObjectList& all = element.objectList();
    // The source C (end of A-B-C) looks for its next box.
    EXPECT_TRUE(c->islinkedIntoControlItem(c, all)) << "itself";
    EXPECT_TRUE(a->islinkedIntoControlItem(c, all)) << "its chain";
    EXPECT_TRUE(b->islinkedIntoControlItem(c, all)) << "its chain, with a box before it";
    EXPECT_TRUE(e->islinkedIntoControlItem(c, all)) << "a box with a box before it";
    EXPECT_FALSE(d->islinkedIntoControlItem(c, all)) << "the root of another chain";
}

TEST(QBTextRectItemTest, PasteRenumbering)
{
    auto doc = qmtest::documentOf(QStringLiteral("CDCover"));
    QBDesignElement& element = *doc->currentDesignElement();
    auto a = box(Rect(0, 0, 10, 10));
    auto b = box(Rect(0, 20, 10, 10));
    element.objectList() = {a, b};
    a->linkTo(b, &element);

    // A copied pair pasted into the same element: both renumbered, the link
    // follows.
    auto a2 = std::dynamic_pointer_cast<QBTextRectItem>(a->copy());
    // The copies keep the identifiers of their originals, which is why pasting them into the same
    // element makes a clash.
    auto b2 = std::dynamic_pointer_cast<QBTextRectItem>(b->copy());
    // Both copies are handed over together, so the link of a2, which still names the identifier of
    // b, can be moved to the new identifier of b2.
    QBGraphicsItem::renumberUUIDConflictsIn({a2, b2}, element);
    EXPECT_NE(*a2->uuid(), *a->uuid());
    EXPECT_NE(*b2->uuid(), *b->uuid());
    ASSERT_TRUE(a2->link());
    EXPECT_EQ(*a2->link(), *b2->uuid());

    // A alone, clashing: its link to a box outside the paste goes.
    auto single = std::dynamic_pointer_cast<QBTextRectItem>(a->copy());
    // Here the paste holds one box. Its link names b, which is not among the pasted items, so
    // keeping it would tie the copy to a box of the original chain.
    QBGraphicsItem::renumberUUIDConflictsIn({single}, element);
    EXPECT_NE(*single->uuid(), *a->uuid());
    EXPECT_FALSE(single->link());
}

TEST(QBTextRectItemTest, CyclicAndDoublyLinkedFilesReadAndDraw)
{
    struct Case {
        const char* name;
        QByteArray boxes;
        // The number of boxes in the chain as seen from the first box. In the last case boxes 0
        // and 1 both link to 2, so the chain of box 0 is 0 and 2, and box 1 is not part of it.
        size_t chainOfFirst;
    };
    // Thirty words are more than a 100 by 40 box is meant to hold at 14 points, so the flagged
    // boxes give the fitting code something to do.
    const QByteArray text = rtfOf(repeated(QStringLiteral("cycle "), 30));
    // A negative link writes no link attribute, which makes the box the end of a chain. Each box
    // asks for shrink to fit, so the preview below also takes the fitting code through the cycles.
    auto element = [&](int id, int link, float y) {
        QByteArray e = "<QBTextRectItem x=\"10.00\" y=\"" + QByteArray::number(y) +
                       "\" w=\"100.00\" h=\"40.00\" layer=\"1\" id=\"" + QByteArray::number(id) + "\"";
        if (link >= 0)
            e += " link=\"" + QByteArray::number(link) + "\"";
        return e + " shrinkToFit=\"TRUE\">" + text + "</QBTextRectItem>\n";
    };
    const std::vector<Case> cases = {
        {"self link", element(0, 0, 10), 1},
        {"two-box cycle", element(0, 1, 10) + element(1, 0, 60), 2},
        {"three-box cycle", element(0, 1, 10) + element(1, 2, 60) + element(2, 0, 110), 3},
        {"two boxes link to one", element(0, 2, 10) + element(1, 2, 60) + element(2, -1, 110), 2},
    };
    for (const Case& c : cases) {
        auto doc = readDesign(c.boxes);
        const auto boxes = boxesOf(*doc);
        ASSERT_FALSE(boxes.empty()) << c.name;
        // The chain methods take a list of base pointers, so the typed boxes are copied into one.
        // It keeps their order, on which the choice between two boxes linking to the same target
        // depends.
        const QBObjectList list(boxes.begin(), boxes.end());
        for (const auto& b : boxes) {
            EXPECT_TRUE(b->rootAmongObjects(list)) << c.name;
            // A chain longer than the number of boxes would mean that some box was visited twice,
            // as happens when a walk round a cycle is not stopped.
            EXPECT_LE(b->linkedItemsAmongObjects(list).size(), boxes.size()) << c.name;
            // A box never counts as a free target for itself, even when the file already links it
            // to itself.
            EXPECT_TRUE(b->islinkedIntoControlItem(b, list)) << c.name;
        }
        EXPECT_EQ(boxes.front()->linkedItemsAmongObjects(list).size(), c.chainOfFirst) << c.name;
        // The preview has to be on before rendering, so that the drawing meets the cycle with
        // substituted text and not just with the stored one.
        doc->setTrackPreview(true, std::nullopt);
        const QImage image = qmtest::render(*doc, 400, 400);
        EXPECT_TRUE(qmtest::hasInk(image, Rect(10, 10, 100, 150))) << c.name;
        doc->setTrackPreview(false, std::nullopt);
        QBPackageFiles files;
        // Saving must get through the cycle as well; the test asks only that some data comes back.
        EXPECT_TRUE(doc->dataRepresentation(QBDesignDocument::kDesignDocumentType, nullptr)) << c.name;
    }
}

TEST(QBTextRectItemTest, LegacyTrackRegionsBecomeARealChain)
{
    const QByteArray tags =
        "<TrackTags>\n<TrackTag>" + rtfOf(QStringLiteral("‹TIT2›")) + "</TrackTag>\n<TrackTag>" +
        rtfOf(QStringLiteral("‹TPE1›")) + "</TrackTag>\n</TrackTags>\n";
    auto legacy = [](int region, float x) {
        return QStringLiteral("<QBTextTrackItem x=\"%1\" y=\"20.00\" w=\"100.00\" h=\"60.00\" layer=\"1\" "
                              "trackRegion=\"%2\"/>\n")
            .arg(x, 0, 'f', 2)
            .arg(region)
            .toUtf8();
    };
    // There are two tags but three regions, and the last region has the number 7. It still joins
    // the chain as the third box instead of being dropped.
    auto doc = readDesign(tags + legacy(0, 10) + legacy(1, 150) + legacy(7, 290), QStringLiteral("CDCover"));
    const auto boxes = boxesOf(*doc);
    ASSERT_EQ(boxes.size(), 3u);
    const QBObjectList list(boxes.begin(), boxes.end());
    // The question is put to the last box and the answer is the whole list in order, which shows
    // that the chain is collected from its root and not from the box asked.
    EXPECT_EQ(boxes[2]->linkedItemsAmongObjects(list), list);
    // The texts of both tags are merged into the root, with «*» in front of the first and «+»
    // between them.
    EXPECT_EQ(boxes[0]->textStorage()->string(), QStringLiteral("«*»«Title»«+»«Artist»"));
    for (const auto& b : boxes)
        EXPECT_TRUE(b->shrinkToFit());
    // The box of region 1 is the one that mirrors its alignment against the first.
    EXPECT_TRUE(boxes[1]->opposeTextAlignment());

    doc->setTrackPreview(true, std::nullopt);
    const QImage image = qmtest::render(*doc, 420, 120);
    EXPECT_TRUE(qmtest::hasInk(image, Rect(10, 20, 100, 60))) << "the chain draws";
    // Every box shares the root's text and one layout.
    EXPECT_EQ(boxes[1]->textStorage(), boxes[0]->textStorage());
}

// ---- drawing

TEST(QBTextRectItemTest, CircularTextLiesOnItsCircle)
{
    auto doc = qmtest::documentOf(QStringLiteral("CDCover"));
    auto item = QBTextItem::textItemWithTextStorage(
        storage(repeated(QStringLiteral("O"), 60), qmtest::textAttributes(16)));
    // The two points are opposite corners, so the circle has a diameter of 200 and its centre at
    // (120, 120). With y running up, the first probe, at y 195 to 220, lies at the top of the rim,
    // and the second, at x 20 to 45, at its left.
    item->setRectControlPointsOrigin(Point(20, 20), Point(220, 220));
    doc->currentDesignElement()->objectList().push_back(item);
    const QImage image = qmtest::render(*doc, 240, 240);
    // Ink along the rim, at the top and at the left, none at the centre.
    EXPECT_TRUE(qmtest::hasInk(image, Rect(110, 195, 20, 25)));
    EXPECT_TRUE(qmtest::hasInk(image, Rect(20, 110, 25, 20)));
    // This probe reaches 30 points from the centre each way, well inside the ring of letters.
    EXPECT_FALSE(qmtest::hasInk(image, Rect(90, 90, 60, 60)));
    EXPECT_FALSE(qmtest::hasInk(image, Rect(0, 0, 20, 240))) << "nothing outside the item";
}

TEST(QBTextRectItemTest, BoxOnADiscLeavesTheHoleAndTheRim)
{
    auto doc = qmtest::documentOf(QStringLiteral("Disc"));
    doc->currentDesignElement()->setHoleSize(LARGEHOLE);
    // The box covers the full square of the disc and the text is far more than it can show, so
    // blank areas come from clipping and not from a lack of text.
    auto b = box(Rect(0, 0, 336, 336), storage(repeated(QStringLiteral("M"), 3000), qmtest::textAttributes(10)));
    doc->currentDesignElement()->objectList().push_back(b);
    const QImage image = qmtest::render(*doc, 336, 336);
    // The disc has its centre at (168, 168) and a radius of 168. This probe lies about 68 to 108
    // points to the left of the centre.
    EXPECT_TRUE(qmtest::hasInk(image, Rect(60, 150, 40, 40))) << "text between hole and rim";
    EXPECT_FALSE(qmtest::hasInk(image, Rect(160, 160, 16, 16))) << "the hole stays clean";
    // The inner corner (30, 30) of this probe is 138 points from the centre on both axes, about
    // 195 in a straight line, so the whole probe lies outside the rim.
    EXPECT_FALSE(qmtest::hasInk(image, Rect(0, 0, 30, 30))) << "past the rim stays clean";
    EXPECT_FALSE(qmtest::hasInk(image, Rect(306, 306, 30, 30)));
}

TEST(QBTextRectItemTest, TwoBoxChainContinuesAndOverrideColoursOnlyItsBox)
{
    auto doc = qmtest::documentOf(QStringLiteral("CDCover"));
    QBDesignElement& element = *doc->currentDesignElement();
    // The text is 1000 characters long, too much for the upper box, so there is a remainder to
    // continue in b once the two are linked.
    auto a = box(Rect(10, 200, 200, 40), storage(repeated(QStringLiteral("word "), 200), qmtest::textAttributes(12)));
    auto b = box(Rect(10, 20, 200, 100), storage(QString()));
    element.objectList() = {a, b};
    QImage alone = qmtest::render(*doc, 300, 300);
    EXPECT_TRUE(qmtest::hasInk(alone, Rect(10, 200, 200, 40)));
    EXPECT_FALSE(qmtest::hasInk(alone, Rect(10, 20, 200, 100))) << "unlinked, the second box is empty";

    a->linkTo(b, &element);
    QImage chained = qmtest::render(*doc, 300, 300);
    EXPECT_TRUE(qmtest::hasInk(chained, Rect(10, 200, 200, 40)));
    EXPECT_TRUE(qmtest::hasInk(chained, Rect(10, 20, 200, 100))) << "the text continues";
    // This is the counter-check for the override: without it, red found later in this box could
    // have been there already.
    EXPECT_FALSE(qmtest::hasColor(chained, Rect(10, 20, 200, 100), 255, 0, 0));

    b->setOverrideTextColor(true);
    // The flag and the colour are separate settings, and the test sets both before it expects red.
    b->setTextColorOverride(Color::calibratedRGB(1, 0, 0));
    QImage coloured = qmtest::render(*doc, 300, 300);
    EXPECT_TRUE(qmtest::hasColor(coloured, Rect(10, 20, 200, 100), 255, 0, 0));
    EXPECT_FALSE(qmtest::hasColor(coloured, Rect(10, 200, 200, 40), 255, 0, 0)) << "only its own box";
    // Index 500 lies in the middle of the shared text. An invalid value means that no colour
    // attribute was written there, so the override acts while drawing and does not reach what is
    // saved.
    EXPECT_FALSE(a->textStorage()->attributeAtIndex(kit::ForegroundColorAttributeName, 500).isValid())
        << "the saved text keeps its colours";
}

TEST(QBTextRectItemTest, ZeroSizeBoundsDrawNothing)
{
    // One rectangle has no width and the other no height, since either alone must be enough to
    // stop the drawing.
    for (const Rect r : {Rect(10, 10, 0, 50), Rect(10, 10, 50, 0)}) {
        auto doc = qmtest::documentOf(QStringLiteral("CDCover"));
        doc->currentDesignElement()->objectList() = {
            QBTextItem::textItemWithTextStorage(storage(QStringLiteral("circle"))), box(r, storage(QStringLiteral("box")))};
        // The circular item takes its bounds from control points, so it gets the same empty
        // rectangle as the box: for the first case both points have x = 10.
        doc->currentDesignElement()->objectList()[0]->setRectControlPointsOrigin(r.origin,
                                                                                Point(r.maxX(), r.maxY()));
        const QImage image = qmtest::render(*doc, 100, 100);
        EXPECT_FALSE(qmtest::hasInk(image, Rect(0, 0, 100, 100)));
    }
}

TEST(QBTextRectItemTest, LinkControlPlaceAndSign)
{
    auto doc = qmtest::documentOf(QStringLiteral("CDCover"));
    QBDesignElement& element = *doc->currentDesignElement();
    auto a = box(Rect(20, 20, 100, 50));
    auto b = box(Rect(20, 100, 100, 50));
    a->setConstrainToEdge(false);
    element.objectList() = {a, b};
    // Each call draws into a fresh white image, so the sign of the linked state is not painted
    // over that of the unlinked one. The scope makes the image's context current for the length of
    // the call.
    auto draw = [&] {
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        auto ctx = kit::GraphicsContext::forImage(&image);
        kit::GraphicsContext::Scope scope(ctx.get());
        a->drawSelectionOutline(&element, Color::calibratedRGB(0, 0, 1), true);
        return image;
    };
    QImage plus = draw();
    // The box ends at x = 120 and the control is 10 wide, so it runs from 115 to 125 with its
    // centre at (120, 25). The probes below are taken from that centre.
    EXPECT_EQ(a->textControlRect(), Rect(115, 20, 10, 10)) << "on the right edge, 5 points up the height axis";
    EXPECT_TRUE(qmtest::hasColor(plus, Rect(116, 21, 2, 2), 0, 0, 255)) << "filled";
    // The point (120, 22) is 3 below the centre, so the vertical bar alone can cover it; (117, 25)
    // is 3 to the left and belongs to the horizontal bar.
    const QColor bar = qmtest::upAt(plus, 120, 22);
    EXPECT_GT(bar.blue(), 200);
    EXPECT_GT(bar.red(), 200) << "an unlinked box shows the vertical bar of a plus";
    EXPECT_GT(qmtest::upAt(plus, 117, 25).red(), 200) << "and the horizontal bar";

    a->linkTo(b, &element);
    QImage minus = draw();
    // Without the vertical bar this point shows the blue fill, whose red part is low, while the
    // horizontal bar stays light.
    EXPECT_LT(qmtest::upAt(minus, 120, 22).red(), 60) << "a linked box shows a minus";
    EXPECT_GT(qmtest::upAt(minus, 117, 25).red(), 200);

    // The first point is the centre of the control; the second lies inside the box but away from
    // the control and must not count as a hit.
    EXPECT_TRUE(a->highlightControl(true, Point(120, 25)));
    EXPECT_FALSE(a->highlightControl(true, Point(50, 50)));
}

// ---- several drawers

TEST(QBTextRectItemTest, AThumbnailMidEditLeavesTheEditor)
{
    auto doc = qmtest::documentOf(QStringLiteral("CDCover"));
    auto item = box(Rect(10, 10, 200, 60), storage(QStringLiteral("editing")));
    doc->currentDesignElement()->objectList() = {item};
    kit::View canvas(Rect(0, 0, 300, 300));
    // The canvas is the first drawer of the document and stays one until noMoreDrawingIn is called
    // for it.
    doc->prepareForDrawing(&canvas);
    // There is no event here, so editing starts without a click to place the selection.
    item->assignViews(&canvas, nullptr);
    QBEditTextView* editor = item->textView();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->superview(), &canvas);

    qmtest::render(*doc, 300, 300); // an off-screen drawer prepares and lets go
    // The same editor must still be there, in the same canvas: letting go of one drawer may not
    // tear down views while another drawer still needs them.
    EXPECT_EQ(item->textView(), editor);
    EXPECT_EQ(editor->superview(), &canvas);
    EXPECT_TRUE(item->layoutManager());

    doc->noMoreDrawingIn(&canvas);
    EXPECT_FALSE(item->textView()) << "the last drawer takes the view with it";
    EXPECT_TRUE(canvas.subviews().empty());
}

// ---- shrink to fit

namespace {

// A document with a chain of rectangular boxes (not clipped to the label)
// holding `text` in 12-point DejaVu Sans Mono, previewed.
struct Chain {
    std::shared_ptr<QBDesignDocument> doc = qmtest::documentOf(QStringLiteral("CDCover"));
    std::vector<std::shared_ptr<QBTextRectItem>> boxes;
    kit::View drawer{Rect(0, 0, 400, 400)};

    // The first box gets the text and the others an empty storage, since a linked box shows the
    // text of its root. Each box is put in the element's list before the previous one links to it,
    // so the target can be found there.
    Chain(const QString& text, const std::vector<Rect>& rects, bool shrink = true)
    {
        QBDesignElement& element = *doc->currentDesignElement();
        for (const Rect& r : rects) {
            auto b = box(r, storage(boxes.empty() ? text : QString(), qmtest::monoAttributes(12)));
            b->setConstrainToEdge(false);
            b->setShrinkToFit(shrink);
            element.objectList().push_back(b);
            if (!boxes.empty())
                boxes.back()->linkTo(b, &element);
            boxes.push_back(b);
        }
        doc->prepareForDrawing(&drawer);
    }
    // The body of a destructor runs before the members are destroyed, so the view still exists
    // when the document lets go of it.
    ~Chain() { doc->noMoreDrawingIn(&drawer); }

    // Gives the boxes the text they show with the tags replaced. Tests of fitting call this first,
    // because without a preview reducePointSizeToFit makes no pass.
    void preview()
    {
        for (const auto& b : boxes)
            b->tagPreview(plainProcessor());
    }
    QBTextRectItem& root() { return *boxes.front(); }
    // The storage behind the layout, which is the text on show. Fitting and opposing alignment
    // change this one, while root().textStorage() keeps what is saved; several tests compare the
    // two.
    kit::TextStorage& shown() { return *root().layoutManager()->textStorage(); }
    double sizeAt(qsizetype i) { return shown().attributeAtIndex(kit::FontAttributeName, i).value<kit::Font>().pointSize(); }
    // Draws the boxes in chain order and returns the furthest character any of them reached, so
    // the text after it is hidden. For 200 characters in a box that holds ten, the result is 10.
    qsizetype shownEnd()
    {
        qsizetype end = 0;
        for (const auto& b : boxes) {
            b->drawIn(&drawer, doc->currentDesignElement().get(), true);
            end = std::max(end, b->textContainer()->drawnRange().maxRange());
        }
        return end;
    }
};

} // namespace

TEST(QBTextRectItemTest, FittingChainsAndUnflaggedOrUnpreviewedOnesStayAsTheyAre)
{
    {
        Chain fits(QStringLiteral("short"), {Rect(10, 10, 200, 40)});
        fits.preview();
        fits.root().reducePointSizeToFit(&fits.drawer, fits.doc->currentDesignElement().get());
        // An empty list of factors means that no reduction was applied, which is a stronger
        // statement than the unchanged size of the first character.
        EXPECT_TRUE(fits.root().lastFitFactors().empty());
        EXPECT_DOUBLE_EQ(fits.sizeAt(0), 12);
    }
    {
        // The text is far too long for the box and the shrink flag is on, so the missing preview
        // is the one reason for making no pass.
        Chain noPreview(repeated(QStringLiteral("x"), 400), {Rect(10, 10, 80, 20)});
        noPreview.root().reducePointSizeToFit(&noPreview.drawer, noPreview.doc->currentDesignElement().get());
        EXPECT_EQ(noPreview.root().lastFitPasses(), 0);
        EXPECT_DOUBLE_EQ(noPreview.sizeAt(0), 12);
    }
    {
        // Without the flag the document never fits the chain.
        Chain unflagged(repeated(QStringLiteral("x"), 400), {Rect(10, 10, 80, 20)}, false);
        // This case goes through the document's own drawing and does not call the fitting method,
        // since the flag is looked at on that path.
        unflagged.doc->setTrackPreview(true, std::nullopt);
        qmtest::render(*unflagged.doc, 300, 300, &unflagged.drawer);
        EXPECT_EQ(unflagged.root().lastFitPasses(), 0);
        EXPECT_DOUBLE_EQ(unflagged.sizeAt(0), 12);
    }
}

TEST(QBTextRectItemTest, OneLineTextTakesItsTableFactorInOneStep)
{
    // The box holds one line of ten characters at 12 points.
    const float advance =
        float(kit::Font::fontWithName(QStringLiteral("DejaVu Sans Mono"), 12).widthOfString(QStringLiteral("x")));
    // A font that measured close to zero would make the box below too narrow for the counts the
    // test relies on.
    ASSERT_GT(advance, 5);
    for (int length : {200, 50, 20, 12}) {
        // The width is ten and a half characters, so ten fit and an eleventh does not, and a
        // height of 16 leaves room for one line at 12 points.
        Chain chain(repeated(QStringLiteral("x"), length), {Rect(10, 10, advance * 10.5f, 16)});
        chain.preview();
        const qsizetype shown = chain.shownEnd();
        ASSERT_EQ(shown, 10) << length;
        // The hidden share of the text, which selects the row of the table: 200 characters with
        // ten shown give 190 / 200 = 0.95 and the factor 0.35, and 20 characters give 0.5 and
        // 0.75.
        const float p = float(length - shown) / float(length);
        chain.root().reducePointSizeToFit(&chain.drawer, chain.doc->currentDesignElement().get());
        ASSERT_FALSE(chain.root().lastFitFactors().empty()) << length;
        // Only the first factor is compared, as later passes start from text that has already been
        // reduced and have a different share hidden.
        EXPECT_FLOAT_EQ(chain.root().lastFitFactors().front(), QBTextRectItem::factorForCharacters(p)) << length;
        EXPECT_DOUBLE_EQ(chain.root().textStorage()->attributeAtIndex(kit::FontAttributeName, 0).value<kit::Font>().pointSize(), 12)
            << "the root text keeps its sizes";
    }
    EXPECT_FLOAT_EQ(QBTextRectItem::factorForCharacters(0.95f), 0.35f);
    EXPECT_FLOAT_EQ(QBTextRectItem::factorForCharacters(0.2f), 0.9f);
}

TEST(QBTextRectItemTest, TextWithBreaksStartsFromTheHeightRatio)
{
    Chain chain(repeated(QStringLiteral("line\n"), 12), {Rect(10, 10, 200, 40), Rect(10, 100, 200, 40)});
    chain.preview();
    // Both boxes are 40 high, so the chain offers 80 points. The first factor is that height
    // divided by the height of the text with its breaks but no wrapping.
    const float ratio = 80.0f / perceivedHeightWithoutWrapping(chain.shown());
    // At 1 or more the lines would already fit, and the test would say nothing about shrinking.
    ASSERT_LT(ratio, 1);
    chain.root().reducePointSizeToFit(&chain.drawer, chain.doc->currentDesignElement().get());
    ASSERT_FALSE(chain.root().lastFitFactors().empty());
    EXPECT_NEAR(chain.root().lastFitFactors().front(), ratio, 1e-4);
    // The extra one is a pass that may look at the text again without reducing it, so there can be
    // one more pass than there are factors.
    EXPECT_LE(chain.root().lastFitPasses(), QBTextRectItem::kMaxFitIterations + 1);
    EXPECT_LT(chain.sizeAt(0), 12);
}

TEST(QBTextRectItemTest, StallGuardTenPassCapAndOnePointFloor)
{
    {
        // Far too much text without breaks: every pass reduces until the
        // floor, and the cap ends it.
        Chain chain(repeated(QStringLiteral("x"), 6000), {Rect(10, 10, 30, 20)});
        chain.preview();
        chain.root().reducePointSizeToFit(&chain.drawer, chain.doc->currentDesignElement().get());
        // Each of the allowed reductions was used and one more pass followed that applied none,
        // hence a pass count one higher than the number of factors.
        EXPECT_EQ(chain.root().lastFitPasses(), QBTextRectItem::kMaxFitIterations + 1);
        EXPECT_EQ(int(chain.root().lastFitFactors().size()), QBTextRectItem::kMaxFitIterations);
        // The first, a middle and the last character are looked at, so the floor is shown to hold
        // over the whole text, hidden parts included.
        for (qsizetype i : {0, 3000, 5999})
            EXPECT_GE(chain.sizeAt(i), 1.0) << i;
        EXPECT_DOUBLE_EQ(chain.sizeAt(0), 1.0);
    }
    {
        // Lines that cannot shrink further: the same count twice with more
        // than 30 % hidden ends fitting.
        Chain chain(repeated(QStringLiteral("x\n"), 300), {Rect(10, 10, 60, 30)});
        chain.preview();
        chain.root().reducePointSizeToFit(&chain.drawer, chain.doc->currentDesignElement().get());
        // Fewer passes than the cap show that the stall guard ended the work, even though the text
        // still does not fit.
        EXPECT_LT(chain.root().lastFitPasses(), QBTextRectItem::kMaxFitIterations + 1);
        EXPECT_DOUBLE_EQ(chain.sizeAt(0), 1.0);
    }
}

TEST(QBTextRectItemTest, TableBoundsBelongToTheirRows)
{
    struct Case {
        float p;
        float lines;
        float characters;
    };
    // Each row gives a hidden share and the factors for text counted by lines and by characters.
    // The factors do not simply rise as the share falls: for characters 0.8 gives 0.8, 0.75 gives
    // 0.75 and 0.72 gives 0.84. Shares such as 0.9, 0.75 and 0.7 therefore show which row a bound
    // belongs to.
    const std::vector<Case> cases = {
        {0.95f, 0.45f, 0.35f}, {0.9f, 0.5f, 0.7f},   {0.8f, 0.55f, 0.8f},  {0.75f, 0.6f, 0.75f},
        {0.72f, 0.53f, 0.84f}, {0.7f, 0.55f, 0.9f},  {0.6f, 0.7f, 0.75f},  {0.55f, 0.7f, 0.75f},
        {0.5f, 0.75f, 0.75f},  {0.4f, 0.75f, 0.75f}, {0.3f, 0.82f, 0.8f},  {0.275f, 0.82f, 0.8f},
        {0.26f, 0.85f, 0.8f},  {0.25f, 0.85f, 0.8f}, {0.22f, 0.9f, 0.9f},  {0.2f, 0.9f, 0.9f},
        {0.16f, 0.96f, 0.9f},  {0.13f, 0.965f, 0.95f}, {0.12f, 0.965f, 0.95f}, {0.05f, 0.965f, 0.975f},
    };
    for (const Case& c : cases) {
        // Factors are compared with a small tolerance because they are floats; the share is
        // printed to tell which row failed.
        EXPECT_NEAR(QBTextRectItem::factorForLines(c.p), c.lines, 1e-5) << c.p;
        EXPECT_NEAR(QBTextRectItem::factorForCharacters(c.p), c.characters, 1e-5) << c.p;
    }
}

TEST(QBTextRectItemTest, OpposingAlignmentOnlyForParagraphsStartingInTheBox)
{
    // The first paragraph runs over from the first box into the second; the
    // second paragraph starts in the second box.
    Chain chain(repeated(QStringLiteral("aaaa "), 12) + QStringLiteral("\nsecond paragraph"),
                {Rect(10, 10, 120, 30), Rect(10, 100, 120, 200)}, false);
    kit::TextStorage& root = *chain.root().textStorage();
    applyAlignment(root, kit::LeftTextAlignment);
    chain.preview();
    // Called for its drawing, which lays out the text and settles where the first box ends; the
    // returned value is not needed.
    chain.shownEnd();
    QBDesignElement* element = chain.doc->currentDesignElement().get();
    // The index of the first character that no longer fits in the first box.
    const qsizetype firstEnd =
        chain.boxes[0]->layoutManager()->glyphRangeForTextContainer(chain.boxes[0]->textContainer()).maxRange();
    ASSERT_GT(firstEnd, 0);
    // The first paragraph is 12 times 5, or 60, characters long and its line break is at index 60.
    // An end below 60 therefore means that the paragraph goes on in the second box.
    ASSERT_LT(firstEnd, 60) << "the first paragraph runs over";
    chain.boxes[1]->applyOpposingTextAlignment(&chain.drawer, element, kit::RightTextAlignment);
    const qsizetype second = chain.shown().string().indexOf(QStringLiteral("second"));
    auto alignmentAt = [&](qsizetype i) {
        return chain.shown().attributeAtIndex(kit::ParagraphStyleAttributeName, i).value<kit::ParagraphStyle>().alignment();
    };
    EXPECT_EQ(alignmentAt(0), kit::LeftTextAlignment);
    // This character is shown by the second box but belongs to the paragraph that began in the
    // first. Changing it would also turn the lines in the first box, as alignment applies to whole
    // paragraphs.
    EXPECT_EQ(alignmentAt(firstEnd + 1), kit::LeftTextAlignment) << "the paragraph that runs over keeps its alignment";
    EXPECT_EQ(alignmentAt(second), kit::RightTextAlignment);
    // The stored text has to stay as it was, or the opposed alignment would be saved and then
    // applied again on top of itself.
    EXPECT_EQ(alignment(root), kit::LeftTextAlignment) << "the root text is not changed";

    // The first box of a chain takes the alignment over what it shows.
    chain.boxes[0]->applyOpposingTextAlignment(&chain.drawer, element, kit::CenterTextAlignment);
    EXPECT_EQ(alignmentAt(0), kit::CenterTextAlignment);
}

// ---- start of editing

namespace {

// A canvas that starts editing the item under a press, as the design canvas
// does.
class EditingCanvas : public kit::View {
public:
    using kit::View::View;
    // The event is passed on, so the item knows where the press was and how many clicks it had,
    // and can set the first selection from them.
    void mouseDown(const kit::Event& e) override
    {
        if (item)
            item->assignViews(this, &e);
    }
    std::shared_ptr<QBTextItem> item;
};

} // namespace

TEST(QBTextRectItemTest, StartOfEditingSelectsByClickCount)
{
    auto doc = qmtest::documentOf(QStringLiteral("CDCover"));
    auto item = box(Rect(20, 20, 300, 60), storage(QStringLiteral("alpha beta gamma\nsecond line"), qmtest::monoAttributes(14)));
    item->setConstrainToEdge(false);
    doc->currentDesignElement()->objectList() = {item};

    kit::Window window(Rect(0, 0, 400, 200));
    auto* canvas = new EditingCanvas(Rect(0, 0, 400, 200));
    canvas->item = item;
    window.setContentView(canvas);
    window.makeKeyAndOrderFront();
    doc->prepareForDrawing(canvas);
    // Drawing once lays out the text, which pointOn needs to find the rectangle of a character.
    item->drawIn(canvas, doc->currentDesignElement().get(), true);

    // The window point over the middle of character i of the first line.
    auto pointOn = [&](qsizetype i) {
        kit::LayoutManager* lm = item->layoutManager();
        const auto rects = lm->rectArrayForCharacterRange(Range(i, 1), Range(Range::NotFound, 0), item->textContainer());
        EXPECT_FALSE(rects.empty());
        const Rect r = rects.front();
        const Rect frame = item->boundsWithRotation();
        const Point inView(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
        return Point(frame.origin.x + inView.x, frame.origin.y + frame.size.height - inView.y);
    };
    struct Case {
        int clicks;
        Range expected;
    };
    // Character 7 is the "e" of "beta". One click puts the insertion point there, two select the
    // word at 6 to 9, and three select the first line, which is 16 characters and its break, 17 in
    // all.
    for (const Case c : {Case{1, Range(7, 0)}, Case{2, Range(6, 4)}, Case{3, Range(0, 17)}}) {
        // Editing is ended and the focus moved off the view before each round, so that every press
        // starts editing anew and does not extend the last selection.
        item->resignViews(canvas);
        window.makeFirstResponder(&window);
        const Point p = pointOn(7);
        window.sendEvent(kit::Event::mouseEvent(kit::LeftMouseDown, p, 0, c.clicks, &window));
        window.sendEvent(kit::Event::mouseEvent(kit::LeftMouseUp, p, 0, c.clicks, &window));
        QBEditTextView* view = item->textView();
        ASSERT_TRUE(view);
        EXPECT_EQ(view->superview(), canvas) << c.clicks;
        EXPECT_EQ(window.firstResponder(), view) << c.clicks;
        const Range selected = view->selectedRange();
        if (c.clicks == 1) {
            // The press is on the middle of the character, so rounding may put the insertion point
            // before or after it.
            EXPECT_TRUE(selected.location == 7 || selected.location == 8) << selected.location;
            EXPECT_EQ(selected.length, 0);
        } else {
            EXPECT_EQ(selected.location, c.expected.location) << c.clicks;
            // One more character is allowed, so a selection that takes in the space or break after
            // the text also passes.
            EXPECT_GE(selected.length, c.expected.length) << c.clicks;
            EXPECT_LE(selected.length, c.expected.length + 1) << c.clicks;
        }
        EXPECT_TRUE(item->hasFirstResponder());
        EXPECT_TRUE(item->hasEditingView(view));
    }

    // A press off the item only moves the focus to the view.
    item->resignViews(canvas);
    window.makeFirstResponder(&window);
    QBEditTextView* view = item->textView();
    // A selection that no click would produce, so the check below can tell whether it was kept or
    // replaced.
    view->setSelectedRange(Range(2, 3));
    // The point is inside the canvas but outside the item, which ends at x = 320 and y = 80.
    window.sendEvent(kit::Event::mouseEvent(kit::LeftMouseDown, Point(380, 180), 0, 1, &window));
    window.sendEvent(kit::Event::mouseEvent(kit::LeftMouseUp, Point(380, 180), 0, 1, &window));
    EXPECT_EQ(window.firstResponder(), view);
    EXPECT_EQ(view->selectedRange(), Range(2, 3));

    // Ending editing puts the view back, ready for drawing.
    item->resignViews(canvas);
    // The item keeps the same view object after it has left the canvas, so the next start of
    // editing and the calls below can use it.
    EXPECT_EQ(item->textView(), view);
    EXPECT_FALSE(view->superview());
    // Selecting everything and clearing the selection work on the view even while it is in no
    // canvas.
    item->selectAndSetFocus();
    EXPECT_EQ(view->selectedRange(), Range(0, item->textStorage()->length()));
    item->clearSelection();
    EXPECT_EQ(view->selectedRange(), Range(0, 0));
    doc->noMoreDrawingIn(canvas);
}

TEST(QBTextRectItemTest, SavesWriteTheSearchTextOfEveryTextItem)
{
    auto doc = qmtest::documentOf(QStringLiteral("CDCover"));
    // One circular item and one box, as both kinds have to add their text to the saved data.
    doc->currentDesignElement()->objectList() = {
        QBTextItem::textItemWithTextStorage(storage(QStringLiteral("around the rim"))),
        box(Rect(10, 10, 100, 40), storage(QStringLiteral("in a box")))};
    doc->setTrackPreview(true, std::nullopt);
    const std::optional<QByteArray> data = doc->dataRepresentation(QBDesignDocument::kDesignDocumentType, nullptr);
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->contains("<QueryText>"));
    EXPECT_TRUE(data->contains("around the rim"));
    EXPECT_TRUE(data->contains("in a box"));

    doc->setTrackPreview(false, std::nullopt);
    // The same document is saved again with the preview off, so the difference between the two
    // results comes from that setting alone.
    const std::optional<QByteArray> off = doc->dataRepresentation(QBDesignDocument::kDesignDocumentType, nullptr);
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->contains("<QueryText>")) << "no search text without the track preview";
}

namespace {

// The chain answers worked out the slow way, straight from the identifiers:
// the root is reached through the first box (in list order) linking to the
// current one, the chain follows each link to the first box of that
// identifier.
QBGraphicsItemPtr plainRoot(const QBGraphicsItemPtr& start, const QBObjectList& list)
{
    QBGraphicsItemPtr current = start;
    // Boxes are remembered by address and not by identifier, because two boxes in a list can carry
    // the same identifier.
    std::set<const QBGraphicsItem*> seen{current.get()};
    for (;;) {
        QBGraphicsItemPtr before;
        for (const auto& item : list) {
            auto* b = dynamic_cast<QBTextRectItem*>(item.get());
            if (b && b->link() && current->uuid() && *b->link() == *current->uuid()) {
                before = item;
                // Stopping at the first match is part of the rule: when two boxes link to the same
                // target, the one earlier in the list counts as its predecessor.
                break;
            }
        }
        if (!before || !seen.insert(before.get()).second)
            return current;
        current = before;
    }
}

// Starts at the root, whichever box is asked about, and ends at a box without a link, at a link
// that names nothing in the list, or at the first box met twice. In a cycle each box therefore
// appears once.
QBObjectList plainChain(const QBGraphicsItemPtr& start, const QBObjectList& list)
{
    QBObjectList chain;
    std::set<const QBGraphicsItem*> seen;
    for (QBGraphicsItemPtr current = plainRoot(start, list); current && seen.insert(current.get()).second;) {
        chain.push_back(current);
        auto* b = dynamic_cast<QBTextRectItem*>(current.get());
        QBGraphicsItemPtr next;
        for (const auto& item : list)
            if (b && b->link() && item->uuid() && *item->uuid() == *b->link()) {
                next = item;
                break;
            }
        current = next;
    }
    return chain;
}

} // namespace

TEST(QBTextRectItemTest, ChainsAndRootsFollowEveryChangeOfTheList)
{
    auto doc = qmtest::documentOf(QStringLiteral("CDCover"));
    QBDesignElement& element = *doc->currentDesignElement();
    auto a = box(Rect(0, 0, 50, 20), storage(QStringLiteral("a")));
    auto b = box(Rect(0, 30, 50, 20), storage(QStringLiteral("b")));
    auto c = box(Rect(0, 60, 50, 20), storage(QStringLiteral("c")));
    auto d = box(Rect(0, 90, 50, 20), storage(QStringLiteral("d")));
    QBObjectList& list = element.objectList();
    list = {a, b, c, d};
    a->linkTo(b, &element);
    b->linkTo(c, &element);

    struct Step {
        const char* name;
        std::function<void()> change;
    };
    // Declared outside the steps because their lambdas capture by reference and run later, in the
    // loop.
    std::shared_ptr<QBTextRectItem> twin;
    // The steps build on each other and their order matters. Box b was put back at the end of the
    // list, so list.back() in the last step is b, and the new box takes its place while the copy
    // at the front still has the identifier of b.
    const std::vector<Step> steps = {
        {"a chain of three and a lone box", [] {}},
        {"the list in another order", [&] { std::swap(list[0], list[2]); }},
        {"the middle box taken out", [&] { list.erase(std::find(list.begin(), list.end(), QBGraphicsItemPtr(b))); }},
        {"the middle box back at the end", [&] { list.push_back(b); }},
        {"the last box linked to the first: a cycle", [&] { c->linkTo(a, &element); }},
        {"a copy with the same identifier ahead of its original",
         [&] {
             twin = std::dynamic_pointer_cast<QBTextRectItem>(b->copy());
             // At the front of the list the copy is met before its original, so links to that
             // identifier now lead to the copy.
             list.insert(list.begin(), twin);
         }},
        {"an identifier renumbered", [&] { d->replaceUUID(*d->uuid(), QBUUID::uuid(), list); }},
        {"the lone box linked into the chain", [&] { d->linkTo(a, &element); }},
        {"a box replaced in place by a new one",
         [&] { list.back() = box(Rect(0, 120, 50, 20), storage(QStringLiteral("e"))); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        // Asked twice: the second answer comes from what the first kept.
        for (int round = 0; round < 2; ++round) {
            for (const QBGraphicsItemPtr& item : list) {
                // The lists here hold nothing but text boxes, so the cast result is used without a
                // check.
                auto* hooks = dynamic_cast<QBTextRectItem*>(item.get());
                const QBGraphicsItemPtr root = plainRoot(item, list);
                // The expected answers are worked out afresh from the list each time, so anything
                // the boxes kept from an earlier state of it would show up as a difference.
                EXPECT_EQ(hooks->rootAmongObjects(list), root);
                EXPECT_EQ(hooks->linkedItemsAmongObjects(list), plainChain(item, list));
                EXPECT_EQ(element.rootTextStorageFor(item), dynamic_cast<QBTextRectItem*>(root.get())->textStorage());
            }
        }
    }
    // A box outside the list still finds the root of the chain that links
    // to it.
    auto outside = box(Rect(0, 150, 50, 20), storage(QStringLiteral("outside")));
    a->linkTo(outside, &element);
    // Both outcomes of plainRoot are covered here, as the root may be the box itself, which is not
    // in the list.
    EXPECT_EQ(element.rootTextStorageFor(outside), plainRoot(outside, list) == outside
                                                       ? outside->textStorage()
                                                       : dynamic_cast<QBTextRectItem*>(plainRoot(outside, list).get())
                                                             ->textStorage());
    // Makes sure that the comparison above was about a root inside the list and not about the
    // box's own text.
    EXPECT_NE(plainRoot(outside, list), outside);
}
