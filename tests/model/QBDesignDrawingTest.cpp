/*
 * Renders designs into small offscreen images and checks single pixels, and follows the text
 * preview, thumbnail and image data calls of a document through fakes that record what they are
 * asked. Drawing is called with no view, so an image context has to be alive and current before
 * drawIn() runs. The text tests put recording items in the document's list and then judge the
 * number and order of the calls they received. Thumbnails need a controller object in scope, which
 * registers itself for as long as it lives. Backgrounds are removed where a test needs untouched
 * pixels to stay transparent.
 */
#include "model/QBDesignDrawing.h"

#include "QBShellServicesFake.h"

#include "model/services/QBElementThumbControllerInterface.h"
#include "model/QBElementThumbImage.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/TextView.h"
#include "kit/ui/View.h"
#include "model/QBDesignDocument.h"
#include "model/QBLineItem.h"
#include "model/QBOvalItem.h"
#include "model/QBRectItem.h"
#include "model/QBTagProcessor.h"
#include "model/services/QBTextItemHooks.h"
#include "model/WFTracks.h"
#include "tests/support/TestEnv.h"

#include "support/ImageCanvas.h"

#include <gtest/gtest.h>

#include <QImage>
#include <atomic>
#include <thread>

namespace {

using kit::Color;
using kit::Point;
using kit::Rect;
using kit::Size;

// A y-up image context of the given size, current while it lives.
struct Canvas : qmtest::ImageCanvas {
    // Starts fully transparent, so a pixel with alpha 0 after a drawing shows that nothing was
    // painted there.
    Canvas(int w, int h) : ImageCanvas(w, h, Qt::transparent) {}
};

// The tolerances take up rounding, edge smoothing and JPEG loss: alpha must exceed 240 and each
// channel must lie less than 16 from its target. For red, (240, 15, 0) passes and (239, 0, 0)
// fails.
bool isColor(const QColor& c, int r, int g, int b)
{
    return c.alpha() > 240 && std::abs(c.red() - r) < 16 && std::abs(c.green() - g) < 16 && std::abs(c.blue() - b) < 16;
}
bool isRed(const QColor& c) { return isColor(c, 255, 0, 0); }

// Pixel of a y-down image at y-up coordinates.
QColor upAt(const QImage& image, int x, int y) { return image.pixelColor(x, image.height() - 1 - y); }

// The layer decides which flag shows the item: 0 answers to kQBDrawLayer0 and 1 to kQBDrawLayer1.
std::shared_ptr<QBRectItem> filledRect(const Rect& r, const Color& c, int layer)
{
    auto item = std::make_shared<QBRectItem>(r);
    item->setColor(c);
    item->setLayer(layer);
    return item;
}

// A document whose current element is of kind `type` with no background.
std::shared_ptr<QBDesignDocument> documentOf(const QString& type)
{
    // The kind has to be made current first, because the background is cleared on whatever element
    // is current. A new element is opaque white, which would cover the empty pixels that the tests
    // look for.
    auto doc = std::make_shared<QBDesignDocument>();
    doc->setCurrentNthDesignElementNamed(type, 0);
    doc->currentDesignElement()->setBackgroundColor(std::nullopt);
    return doc;
}

// A text item that records what the drawing asks of it.
class FakeText : public QBGraphicsItem, public QBTextItemHooks {
public:
    // One flag sets both the class name and isTextBox(), so the item looks like the same kind
    // whichever of the two is asked.
    explicit FakeText(bool box) : box_(box) {}
    QString className() const override { return box_ ? QStringLiteral("QBTextRectItem") : QStringLiteral("QBTextItem"); }
    bool isTextBox() const override { return box_; }
    void tagPreview(const std::shared_ptr<QBTagProcessor>& p) override
    {
        // Null processors are recorded too, because null is what tells an item that the preview is
        // off. Only a real processor marks the text as needing a new layout;
        // reducePointSizeToFit() clears that mark again.
        previews.push_back(p);
        if (p)
            dirty = true;
    }
    void needsRedisplayComputation() override { ++redisplays; }
    bool requiresDisplayComputation() const override { return dirty; }
    bool shrinkToFit() const override { return shrink; }
    bool opposeTextAlignment() const override { return oppose; }
    // The object list passed in is ignored: a test sets the links by hand, and the first entry
    // counts as the root. An item with an empty chain has no root.
    QBObjectList linkedItemsAmongObjects(const QBObjectList&) const override { return chain; }
    QBGraphicsItemPtr rootAmongObjects(const QBObjectList&) const override
    {
        return chain.empty() ? nullptr : chain.front();
    }
    void reducePointSizeToFit(kit::View*, QBDesignElement*) override
    {
        // Counting the refit and clearing the mark go together, so that a later drawing finds the
        // item clean, as it would after a real refit.
        ++refits;
        dirty = false;
    }
    void applyOpposingTextAlignment(kit::View*, QBDesignElement*, int a) override { alignments.push_back(a); }
    void prepareForDrawing(kit::View*, QBDesignElement*, QBDesignDocument*) override { order->push_back(this); }

    bool box_;
    bool shrink = false;
    bool oppose = false;
    bool dirty = false;
    QBObjectList chain;
    std::vector<std::shared_ptr<QBTagProcessor>> previews;
    int redisplays = 0;
    int refits = 0;
    std::vector<int> alignments;
    // Held by shared pointer so that several items can write into one vector and their calls form
    // a single sequence. An item that is not joined to others keeps a vector of its own.
    std::shared_ptr<std::vector<const QBGraphicsItem*>> order = std::make_shared<std::vector<const QBGraphicsItem*>>();
};

class ThumbSize : public QBElementThumbControllerInterface {
public:
    // Registers on construction and unregisters on destruction, so a local variable limits the
    // controller to one test. Keep only one alive at a time: the first to be destroyed sets the
    // controller to null for the other as well.
    explicit ThumbSize(Size s) : size(s) { setElementThumbController(this); }
    ~ThumbSize() override { setElementThumbController(nullptr); }
    Size thumbSize() const override { return size; }
    void buildThumbsIfInterestedForDoc(QBDesignDocument*) override {}
    void docDeleted(QBDesignDocument*) override {}
    Size size;
};

// ---- drawing entry

struct LayeredElement {
    // The red square is on layer 0, the blue oval and the green line on layer 1. The stroke of 6
    // makes the line cover y 297 to 303. The oval is also kept as a member, so that a test can
    // pass the very same object as a doubled item.
    LayeredElement() : doc(documentOf(QStringLiteral("CDCover")))
    {
        auto& list = doc->currentObjectList();
        list.push_back(filledRect(Rect(10, 10, 100, 100), Color::redColor(), 0));
        oval = std::make_shared<QBOvalItem>(Rect(200, 200, 100, 100));
        oval->setColor(Color::blueColor());
        oval->setLayer(1);
        list.push_back(oval);
        auto line = std::make_shared<QBLineItem>(Point(10, 300), Point(150, 300));
        line->setColor(Color::greenColor());
        line->setStrokeWidth(6);
        line->setLayer(1);
        list.push_back(line);
    }
    std::shared_ptr<QBDesignDocument> doc;
    std::shared_ptr<QBOvalItem> oval;
};

TEST(QBDesignDrawing, LayerFlagsChooseTheItemsDrawn)
{
    // kQBDrawDeferTextRefit only modifies a drawing: added to both layers, it leaves the same
    // items visible. Flags of 0 draw no item.
    const struct {
        int flags;
        bool rect, oval, line;
    } cases[] = {
        {0, false, false, false},
        {kQBDrawLayer0, true, false, false},
        {kQBDrawLayer1, false, true, true},
        {kQBDrawBothLayers, true, true, true},
        {kQBDrawBothLayers | kQBDrawDeferTextRefit, true, true, true},
    };
    for (const auto& c : cases) {
        // Each row gets its own element and canvas, so pixels from one row cannot satisfy the
        // next.
        LayeredElement e;
        Canvas canvas(342, 342);
        e.doc->drawIn(nullptr, c.flags);
        SCOPED_TRACE(c.flags);
        // The probes hit the middle of each shape: (60, 60) in the square from 10 to 110 and (250,
        // 250) in the oval from 200 to 300. The point (202, 202) is about 68 from the oval's
        // centre, beyond its radius of 50, so it tells an oval from a filled box.
        EXPECT_EQ(isRed(canvas.at(60, 60)), c.rect);
        EXPECT_EQ(isColor(canvas.at(250, 250), 0, 0, 255), c.oval);
        // The oval's bounding-box corner lies outside the oval.
        EXPECT_EQ(canvas.at(202, 202).alpha(), 0);
        EXPECT_EQ(isColor(canvas.at(80, 300), 0, 255, 0), c.line);
        EXPECT_EQ(canvas.at(170, 170).alpha(), 0) << "nothing drawn between the items";
    }
}

TEST(QBDesignDrawing, DoubledItemShowsItsGhostOnAHiddenLayer)
{
    LayeredElement e;
    Canvas canvas(342, 342);
    // The list holds the object that is already in the document, and the shift moves only its
    // ghost: the centre goes from x 250 to 100 while y stays 250. The ghost shows although the
    // flags leave out the oval's layer.
    const QBObjectList doubled{e.oval};
    kit::AffineTransform shift;
    shift.translate(-150, 0);
    e.doc->drawIn(nullptr, kQBDrawLayer0, &doubled, shift);
    EXPECT_TRUE(isColor(canvas.at(100, 250), 0, 0, 255)) << "the ghost copy, moved";
    EXPECT_EQ(canvas.at(250, 250).alpha(), 0) << "the oval itself is on the hidden layer";
    EXPECT_TRUE(isRed(canvas.at(60, 60)));
}

TEST(QBDesignDrawing, BackgroundFillsAndClipsToTheLabel)
{
    // The background colour switches on the clipping as well as the fill. Without a colour, items
    // run out to the edges of the square.
    const struct {
        bool background;
        bool cornerCovered;
    } cases[] = {{true, false}, {false, true}};
    for (const auto& c : cases) {
        auto doc = documentOf(QStringLiteral("Disc"));
        if (c.background)
            doc->setBackgroundColor(Color::yellowColor());
        // A layer-1 strip along the top edge of the square around the disc.
        doc->currentObjectList().push_back(filledRect(Rect(0, 300, 336, 36), Color::redColor(), 1));
        Canvas canvas(336, 336);
        doc->drawIn(nullptr);
        SCOPED_TRACE(c.background);
        // The disc's centre is (168, 168) and its radius 168. The pixel (3, 333) lies about 233
        // from the centre, so clipping removes it, while (168, 320) lies 152 away and stays.
        EXPECT_EQ(isRed(canvas.at(3, 333)), c.cornerCovered);
        EXPECT_TRUE(isRed(canvas.at(168, 320))) << "inside the disc the item shows";
        if (c.background) {
            // This point is 108 left of the centre, between hole and rim. The strip begins at y
            // 300, so only the background can colour it.
            EXPECT_TRUE(isColor(canvas.at(60, 168), 255, 255, 0));
            EXPECT_EQ(canvas.at(168, 168).alpha(), 0) << "the spindle hole stays open";
            EXPECT_EQ(canvas.at(3, 3).alpha(), 0);
        } else {
            EXPECT_EQ(canvas.at(60, 168).alpha(), 0);
        }
    }
}

// ---- text hooks through the drawing and the preview

TEST(QBDesignDrawing, OpposingAlignment)
{
    // 0 and 1 swap, 2 and 3 stay as they are, and values outside the known ones, such as 7 and -1,
    // end at 0.
    const struct {
        int in, out;
    } cases[] = {{0, 1}, {1, 0}, {2, 2}, {3, 3}, {7, 0}, {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(QBDesignDocument::opposingAlignmentFor(c.in), c.out) << c.in;
    // Value 4 may resolve to either side, so both 0 and 1 are accepted, but not 4 itself.
    const int natural = QBDesignDocument::opposingAlignmentFor(4);
    EXPECT_TRUE(natural == 0 || natural == 1);
}

struct Chain {
    // Two boxes form one chain with the root first, and a plain text item stands between them in
    // the document's list, which lets the tests tell list order from preparation order. Only the
    // root shrinks to fit and only the second box opposes its alignment, so each effect shows up
    // on a different item.
    Chain() : doc(documentOf(QStringLiteral("CDCover")))
    {
        plain = std::make_shared<FakeText>(false);
        root = std::make_shared<FakeText>(true);
        second = std::make_shared<FakeText>(true);
        root->chain = second->chain = {root, second};
        root->shrink = true;
        second->oppose = true;
        second->order = root->order = plain->order;
        auto& list = doc->currentObjectList();
        list.push_back(root);
        list.push_back(plain);
        list.push_back(second);
    }
    // The boxes name each other in their chain: the cycle is broken here.
    ~Chain()
    {
        // Each box holds shared pointers to both boxes, itself included. Without this step their
        // counts would not reach zero and both would outlive the test.
        root->chain.clear();
        second->chain.clear();
    }
    std::shared_ptr<QBDesignDocument> doc;
    std::shared_ptr<FakeText> plain, root, second;
};

TEST(QBDesignDrawing, TrackPreviewReachesTheTextItems)
{
    Chain c;
    c.doc->setTrackPreview(true, QBTrackPreviewList::instructionalTracks());
    // ASSERT ends the test on failure, which is needed here because back() on an empty vector is
    // undefined.
    ASSERT_FALSE(c.plain->previews.empty());
    ASSERT_TRUE(c.plain->previews.back());
    EXPECT_EQ(c.plain->previews.back()->tracks(), WFTracks::templateInstructionalTracks());
    // Both boxes lead to the same root, so a plain walk over the list could rebuild the chain
    // twice. A count of one shows that the root is handled a single time.
    for (const auto& box : {c.root, c.second}) {
        EXPECT_EQ(box->redisplays, 1) << "each box of the chain once";
        ASSERT_TRUE(box->previews.back());
        EXPECT_EQ(box->previews.back(), c.plain->previews.back()) << "one cached processor";
    }
    std::optional<QString> list;
    EXPECT_TRUE(c.doc->trackPreviewWith(&list));
    EXPECT_EQ(list, QBTrackPreviewList::instructionalTracks());

    // Switching off is passed on to the items as a null processor, and from then on the document
    // offers no processor either.
    c.doc->setTrackPreview(false, std::nullopt);
    EXPECT_FALSE(c.plain->previews.back());
    EXPECT_FALSE(c.root->previews.back());
    EXPECT_FALSE(c.second->previews.back());
    EXPECT_EQ(c.doc->computeTagProcessor(), nullptr);

    // An unknown list name still gives a processor. A null processor therefore means that the
    // preview is off, while null tracks mean that the list was not found.
    c.doc->setTrackPreview(true, QStringLiteral("noSuchList"));
    ASSERT_TRUE(c.doc->computeTagProcessor());
    EXPECT_EQ(c.doc->computeTagProcessor()->tracks(), nullptr) << "an unknown list has no tracks";
}

TEST(QBDesignDrawing, RootsAndPreparationOrder)
{
    Chain c;
    // One root is reported for each text box, so two boxes of one chain give the root twice;
    // passing true drops the repeat. The plain item is not a text box and does not appear.
    EXPECT_EQ(c.doc->rootedTextRectItems(false), (QBObjectList{c.root, c.root}));
    EXPECT_EQ(c.doc->rootedTextRectItems(true), (QBObjectList{c.root}));
    c.doc->prepareForDrawing(nullptr);
    // In the list the root comes before the plain item, yet the plain item is prepared first and
    // the boxes follow in chain order.
    EXPECT_EQ(*c.plain->order,
              (std::vector<const QBGraphicsItem*>{c.plain.get(), c.root.get(), c.second.get()}));
}

TEST(QBDesignDrawing, DraggingDefersTheRefitUntilTheNextDrawing)
{
    Chain c;
    // With the defer flag a dirty root is only remembered. Two deferred drawings in a row must
    // still end in a single refit.
    c.root->dirty = true;
    Canvas canvas(20, 20);
    c.doc->drawIn(nullptr, kQBDrawBothLayers | kQBDrawDeferTextRefit);
    c.doc->drawIn(nullptr, kQBDrawBothLayers | kQBDrawDeferTextRefit);
    EXPECT_EQ(c.root->refits, 0);
    c.root->dirty = false; // the deferred root is refitted even when clean now
    c.doc->drawIn(nullptr, kQBDrawBothLayers);
    EXPECT_EQ(c.root->refits, 1);
    // The base value 0 becomes 1 by the opposing rule, and it is applied once over three drawings.
    // The root does not oppose, so it is not asked.
    EXPECT_EQ(c.second->alignments, std::vector<int>{1}) << "no preview text: the base is left";
    EXPECT_TRUE(c.root->alignments.empty());
    c.doc->drawIn(nullptr, kQBDrawBothLayers);
    EXPECT_EQ(c.root->refits, 1) << "nothing left to refit";
}

// A main window with the canvas and an in-place text editor holding the
// focus.
struct EditingWindow {
    // Has to accept the first responder role, otherwise the focus could not move here from the
    // editor.
    class FocusCanvas : public qbfake::Canvas {
    public:
        bool acceptsFirstResponder() override { return true; }
    };

    EditingWindow()
    {
        // The canvas is reached by way of the shell's window, so the window must be set before a
        // preview is rebuilt.
        shell.window = main.window;
        canvas = main.add<FocusCanvas>();
        editor = new kit::TextView(Rect(0, 0, 100, 40));
        main.content->addSubview(editor);
        EXPECT_TRUE(main.window->makeFirstResponder(editor));
        // Cleared last, because adding views and moving the focus may mark the canvas. A later
        // needsDisplay() then comes from the call under test.
        canvas->setNeedsDisplay(false);
    }

    qbfake::Shell shell;
    qbfake::MainWindow main;
    FocusCanvas* canvas = nullptr;
    kit::TextView* editor = nullptr;
};

TEST(QBDesignDrawing, RePreviewOfOneItemRebuildsItsChain)
{
    const struct {
        const char* name;
        bool removeFocus;
        bool fromPlainItem;
    } cases[] = {
        {"box, focus kept", false, false},
        {"box, focus removed", true, false},
        {"plain text item, focus removed", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Chain chain;
        chain.doc->setTrackPreview(true, QBTrackPreviewList::instructionalTracks());
        EditingWindow w;
        // The counts are taken with the preview already on, so that only the next call is
        // measured. Both boxes have been told equally often by now, which is why the root's count
        // can serve for the second box too.
        const size_t plainBefore = chain.plain->previews.size();
        const size_t rootBefore = chain.root->previews.size();
        const int redisplaysBefore = chain.second->redisplays;

        chain.doc->rePreviewFromTextItem(c.fromPlainItem ? QBGraphicsItemPtr(chain.plain) : chain.second,
                                         c.removeFocus);

        // Compared by pointer with what the items received: they must get the document's cached
        // processor, not one made for this call.
        const auto processor = chain.doc->computeTagProcessor();
        ASSERT_TRUE(processor);
        if (c.fromPlainItem) {
            ASSERT_EQ(chain.plain->previews.size(), plainBefore + 1);
            EXPECT_EQ(chain.plain->previews.back(), processor);
            EXPECT_EQ(chain.root->previews.size(), rootBefore) << "the chain is left alone";
        } else {
            EXPECT_EQ(chain.plain->previews.size(), plainBefore) << "not in the chain";
            for (const auto& box : {chain.root, chain.second}) {
                ASSERT_EQ(box->previews.size(), rootBefore + 1) << "from the root, whichever box was asked";
                EXPECT_EQ(box->previews.back(), processor);
            }
            EXPECT_EQ(chain.second->redisplays, redisplaysBefore + 1) << "the chain is refitted";
        }
        // The focus moves only on request, but the canvas is marked for redrawing in each case.
        // The cast gives both branches a common pointer type.
        EXPECT_EQ(w.main.window->firstResponder(),
                  c.removeFocus ? static_cast<kit::Responder*>(w.canvas) : w.editor);
        EXPECT_TRUE(w.canvas->needsDisplay());
    }
}

TEST(QBDesignDrawing, RePreviewAllFollowsTheTrackPreviewState)
{
    Chain chain;
    EditingWindow w;
    // On and then off leaves the preview off while the items already have a history. All three
    // have been told equally often, so one count serves for each.
    chain.doc->setTrackPreview(true, QBTrackPreviewList::instructionalTracks());
    chain.doc->setTrackPreview(false, std::nullopt);
    const size_t before = chain.plain->previews.size();

    chain.doc->rePreviewAllRemoveFocus(true);
    for (const auto& item : {chain.plain, chain.root, chain.second}) {
        ASSERT_EQ(item->previews.size(), before + 1);
        EXPECT_EQ(item->previews.back(), nullptr) << "preview off: back to the tags";
    }
    EXPECT_EQ(w.main.window->firstResponder(), w.canvas);
    EXPECT_TRUE(w.canvas->needsDisplay());
}

TEST(QBDesignDrawing, RePreviewWithoutAMainWindowStillRebuilds)
{
    // Neither a focus change nor a redraw is possible here, so this shows that the rebuild does
    // not depend on them.
    qbfake::Shell shell; // no window
    Chain chain;
    chain.doc->setTrackPreview(true, QBTrackPreviewList::instructionalTracks());
    const size_t rootBefore = chain.root->previews.size();
    const size_t plainBefore = chain.plain->previews.size();
    chain.doc->rePreviewFromTextItem(chain.root, true);
    ASSERT_EQ(chain.root->previews.size(), rootBefore + 1);
    EXPECT_TRUE(chain.root->previews.back());
    chain.doc->rePreviewAllRemoveFocus(true);
    // The first call reached only the chain, so the plain item gains one entry and the root two.
    EXPECT_EQ(chain.plain->previews.size(), plainBefore + 1);
    EXPECT_EQ(chain.root->previews.size(), rootBefore + 2);
}

// ---- thumbnails

TEST(QBDesignDrawing, ThumbnailScaleDependsOnTheLabelSize)
{
    ThumbSize controller(Size(200, 200));
    const struct {
        const char* type;
        Point inside;   // y-up pixel red only at the expected scale
        Point outside;  // y-up pixel left empty at the expected scale
    } cases[] = {
        // Enlarged: 337 x 0.3654 = 123 px wide from x 38.4; plain would start at 56.9.
        {"CDSpine", Point(45, 100), Point(34, 100)},
        // Plain: 520 x 0.2558 = 133 px high from y 33.5; enlarged would reach y 5.
        {"DVDCover", Point(100, 40), Point(100, 20)},
    };
    // The scales to tell apart are 0.2558 and 0.3654. For the spine the inside point decides: x 45
    // is red when the label begins at 38.4 but empty when it begins at 56.9. For the DVD cover the
    // outside point decides: y 20 is empty when the label begins at 33.5 but red when it begins at
    // 5.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto doc = std::make_shared<QBDesignDocument>();
        doc->setCurrentNthDesignElementNamed(QString::fromLatin1(c.type), 0);
        auto element = doc->currentDesignElement();
        const Size s = element->labelSpec()->size();
        element->objectList().push_back(filledRect(Rect(0, 0, s.width, s.height), Color::redColor(), 1));
        // Another element is made current, so that the check after the build shows that rendering
        // did not leave the rendered element as the current one.
        auto disc = doc->nthDesignElementNamed(QStringLiteral("Disc"), 0);
        doc->setCurrentDesignElement(disc);

        doc->buildThumbForElement(element);
        EXPECT_EQ(doc->currentDesignElement(), disc);
        ASSERT_TRUE(element->thumbnail());
        EXPECT_TRUE(element->thumbnail()->isUpToDate());
        const QImage image = element->thumbnail()->image().bitmap();
        ASSERT_EQ(image.size(), QSize(200, 200));
        // Bitmap rows run downwards, so y-up 100 in an image 200 high is row 200 - 1 - 100 = 99.
        EXPECT_TRUE(isRed(upAt(image, int(c.inside.x), int(c.inside.y))));
        EXPECT_EQ(upAt(image, int(c.outside.x), int(c.outside.y)).alpha(), 0);
    }
}

TEST(QBDesignDrawing, ThumbnailGoesIntoTheExistingHolder)
{
    ThumbSize controller(Size(64, 64));
    auto doc = documentOf(QStringLiteral("CDCover"));
    auto element = doc->currentDesignElement();
    // Code may already hold this object, so the render has to fill it in place instead of putting
    // a new one in the element.
    auto holder = QBElementThumbImage::elementThumbImage();
    element->setThumbnail(holder);
    doc->buildThumbForElement(element);
    EXPECT_EQ(element->thumbnail(), holder);
    EXPECT_TRUE(holder->isUpToDate());
    EXPECT_EQ(holder->image().bitmap().size(), QSize(64, 64));
}

TEST(QBDesignDrawing, ThumbnailWithoutControllerRendersNothing)
{
    // With no controller there is no size to render at, and the element is left without a
    // thumbnail instead of with an empty one.
    auto doc = documentOf(QStringLiteral("CDCover"));
    doc->buildThumbForElement(doc->currentDesignElement());
    EXPECT_FALSE(doc->currentDesignElement()->thumbnail());
}

TEST(QBDesignDrawing, WorkerThumbnailLeavesTheEditedDocumentAlone)
{
    ThumbSize controller(Size(64, 64));
    auto doc = std::make_shared<QBDesignDocument>();
    // A new document starts with a disc as its current element.
    auto disc = doc->currentDesignElement();
    doc->setCurrentNthDesignElementNamed(QStringLiteral("CDCover"), 0);
    auto cover = doc->currentDesignElement();
    cover->objectList().push_back(filledRect(Rect(0, 0, 342, 342), Color::redColor(), 1));
    doc->setCurrentDesignElement(disc);

    std::atomic<bool> done{false};
    // The two threads share the document but not a list: the worker renders the cover's items
    // while the main thread adds to the disc's. That works only if rendering never makes the cover
    // current, even for a moment, since the edits would then land in the cover's list.
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i)
            doc->buildThumbForElement(cover);
        done = true;
    });
    int edits = 0;
    const bool finished = qmtest::waitUntil([&] {
        // Editing the current element between the renders.
        EXPECT_EQ(doc->currentDesignElement(), disc);
        doc->currentObjectList().push_back(filledRect(Rect(1, 1, 5, 5), Color::blueColor(), 1));
        ++edits;
        return done.load();
    });
    // Joined before the ASSERT, which returns from the test when it fails; destroying a thread
    // that is still joinable would end the program.
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(doc->currentDesignElement(), disc);
    // Each pass of the wait added one item, so equal numbers show that no edit was lost or went
    // into another list.
    EXPECT_EQ(int(disc->objectList().size()), edits);
    EXPECT_EQ(cover->objectList().size(), 1u);
    ASSERT_TRUE(cover->thumbnail());
    EXPECT_TRUE(isRed(upAt(cover->thumbnail()->image().bitmap(), 32, 32)));
}

// ---- image data

TEST(QBDesignDrawing, ImageDataOfEachType)
{
    // JPEG has no alpha channel, so the two JPEG types show white where TIFF stays transparent.
    // Only the paper type lets items show beyond the label's edge.
    const struct {
        int type;
        const char* signature;
        bool whiteCorner;
        bool bleedShows;
    } cases[] = {
        {kQBDesignDocumentDraftImage, "TIFF", false, false},
        {kQBDesignDocumentPreviewImage, "JPEG", true, false},
        {kQBDesignDocumentPaperImage, "TIFF", false, true},
        {kQBDesignDocumentExportImage, "JPEG", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto doc = documentOf(QStringLiteral("CDCover"));
        // Reaching beyond the label into the bleed.
        doc->currentObjectList().push_back(filledRect(Rect(-20, -20, 382, 382), Color::redColor(), 1));
        // The label of 342 is centred in 400 pixels at scale 1, so its edge lies at (400 - 342) /
        // 2 = 29. The rectangle reaches 20 further, to 9, which leaves the corner probe at (2, 2)
        // outside it for each type.
        const auto bytes = doc->bestImageRepresentationForSize(Size(342, 342), Size(400, 400), c.type,
                                                               doc->currentDesignElement(), nullptr, nullptr);
        ASSERT_TRUE(bytes);
        // TIFF data begins with II or MM, depending on its byte order. The MM pattern is given its
        // length because a C string would end at the zero byte inside it.
        if (QByteArray(c.signature) == "TIFF")
            EXPECT_TRUE(bytes->startsWith("II*\0") || bytes->startsWith(QByteArray("MM\0*", 4)));
        else
            EXPECT_TRUE(bytes->startsWith("\xFF\xD8\xFF"));
        const QImage image = QImage::fromData(*bytes);
        ASSERT_EQ(image.size(), QSize(400, 400));
        EXPECT_TRUE(isRed(upAt(image, 200, 200)));
        const QColor corner = upAt(image, 2, 2);
        if (c.whiteCorner)
            EXPECT_TRUE(isColor(corner, 255, 255, 255));
        else
            EXPECT_EQ(corner.alpha(), 0);
        // 3 points outside the label's left edge (x 29), within the bleed.
        EXPECT_EQ(isRed(upAt(image, 26, 200)), c.bleedShows);
    }
}

TEST(QBDesignDrawing, ImageDataChoosesTheElementAndRestoresState)
{
    auto doc = std::make_shared<QBDesignDocument>();
    auto disc = doc->currentDesignElement();
    doc->setCurrentNthDesignElementNamed(QStringLiteral("CDTrayInsert"), 0);
    auto tray = doc->currentDesignElement();
    tray->objectList().push_back(filledRect(Rect(0, 0, 426, 335), Color::redColor(), 1));
    // The empty disc is made current, so that simply rendering the current element would give a
    // picture without red.
    doc->setCurrentDesignElement(disc);
    // Sets a known preview state before the render, to be compared with the state after it.
    doc->setTrackPreview(false, std::nullopt);

    EXPECT_FALSE(doc->bestImageRepresentationForSize(Size(128, 128), kQBDesignDocumentDraftImage, nullptr, nullptr))
        << "only the preview type picks an element itself";
    const auto bytes = doc->bestImageRepresentationForSize(Size(128, 128), kQBDesignDocumentPreviewImage, nullptr, nullptr);
    ASSERT_TRUE(bytes);
    const QImage image = QImage::fromData(*bytes);
    EXPECT_TRUE(isRed(upAt(image, 64, 64))) << "the filled tray insert, not the empty disc";
    EXPECT_EQ(doc->currentDesignElement(), disc);
    EXPECT_FALSE(doc->trackPreview());
    EXPECT_FALSE(doc->trackPreviewTrackList());
}

} // namespace
