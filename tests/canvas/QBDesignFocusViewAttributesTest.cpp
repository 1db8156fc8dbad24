// Attribute commands on the selection: colour by responder, selection and
// tool; records that pass over items without the attribute; text commands
// and their undo.
#include "CanvasFixture.h"

#include "kit/textsystem/TextStorage.h"
#include "model/QBImageItem.h"
#include "model/QBLineItem.h"
#include "text/QBTextItem.h"
#include "text/QBTextRectItem.h"

using namespace canvastest;

namespace {

struct AttributesFixture : WindowFixture {
    QBDesignFocusView* canvas = nullptr;
    std::shared_ptr<QBDesignDocument> doc;

    void SetUp() override
    {
        WindowFixture::SetUp();
        canvas = new QBDesignFocusView(kit::Rect(0, 0, 700, 560));
        root->addSubview(canvas);
        panel->canvas = canvas;
        doc = std::make_shared<QBDesignDocument>();
        doc->setCurrentNthDesignElementNamed(QStringLiteral("Disc"), 0);
        canvas->setDocument(doc);
        undo.removeAllActions();
    }
    QBObjectList& items() { return doc->currentObjectList(); }
    std::shared_ptr<QBRectItem> addRect(kit::Color c = kit::Color::blackColor())
    {
        auto item = rectItem(kit::Rect(10, 10, 40, 40), 1, c);
        items().push_back(item);
        return item;
    }
    std::shared_ptr<QBTextItem> addCircularText(const QString& text)
    {
        auto item = std::make_shared<QBTextItem>();
        item->initWithTextStorage(std::make_shared<kit::TextStorage>(text), kit::Rect(20, 20, 200, 200));
        item->setLayer(1);
        items().push_back(item);
        return item;
    }
    std::optional<kit::Color> background() const { return doc->currentDesignElement()->backgroundColor(); }
    void step() { undo.endEventGroupingNow(); }
};

const kit::Color kRed = kit::Color::calibratedRGB(1, 0, 0, 1);

TEST_F(AttributesFixture, SetColorByResponderSelectionAndTool)
{
    struct Case {
        bool responder;
        bool selected;
        int tool;
        bool itemColoured;
        bool backgroundColoured;
    } cases[] = {
        {true, true, 0, true, false},   {true, false, 0, false, true},  {true, false, 2, false, true},
        {true, false, 8, false, false}, {false, true, 0, false, false}, {false, false, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.responder << c.selected << c.tool);
        items().clear();
        doc->setBackgroundColor(std::nullopt);
        auto box = addRect();
        canvas->select({});
        canvas->setPaletteItem(c.tool);
        if (c.selected)
            canvas->select({box});
        window->makeFirstResponder(c.responder ? static_cast<kit::Responder*>(canvas) : nullptr);
        canvas->setColor(kRed);
        ASSERT_TRUE(canvas->color());
        EXPECT_EQ(*canvas->color(), kRed); // the drawing colour always
        EXPECT_EQ(box->color() == kRed, c.itemColoured);
        EXPECT_EQ(background() == kRed, c.backgroundColoured);
    }
}

TEST_F(AttributesFixture, DropSkipsTheResponderTest)
{
    window->makeFirstResponder(nullptr);
    const std::optional<kit::Color> before = background();
    canvas->setColorViaDrop(kRed);
    EXPECT_EQ(background(), kRed);
    step();
    undo.undo();
    EXPECT_EQ(background(), before);
}

TEST_F(AttributesFixture, RecordsPassOverItemsWithoutTheAttribute)
{
    auto a = addRect(kit::Color::blackColor());
    auto text = addCircularText(QStringLiteral("words"));
    auto b = addRect(kit::Color::calibratedRGB(0, 0, 1, 1));
    canvas->select({a, text, b});
    const auto before = canvas->attributesOfSelection(QBDesignFocusView::Attribute::Color);
    ASSERT_EQ(before.size(), 2u);
    canvas->setColorOfSelection(kRed);
    EXPECT_EQ(a->color(), kRed);
    EXPECT_EQ(b->color(), kRed);
    step();
    undo.undo();
    EXPECT_EQ(a->color(), kit::Color::blackColor());
    EXPECT_EQ(b->color(), kit::Color::calibratedRGB(0, 0, 1, 1));
    undo.redo();
    EXPECT_EQ(b->color(), kRed);
}

TEST_F(AttributesFixture, WidthZeroMakesARectangleFilled)
{
    auto a = addRect();
    a->setFill(false);
    a->setStrokeWidth(2);
    canvas->select({a});
    canvas->setNoFillStrokeWidth(0);
    EXPECT_EQ(a->strokeWidth(), 0.0f);
    EXPECT_TRUE(a->fill());
}

TEST_F(AttributesFixture, FillAndWidthWithoutSelectionSetTheNewItemState)
{
    canvas->setNoFillStrokeWidth(3);
    canvas->setPaletteItem(8);
    auto made = canvas->createFromPaletteItemInRect(kit::Rect(0, 0, 10, 10), {}, {});
    auto* r = dynamic_cast<QBRectItem*>(made.get());
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->fill());
    EXPECT_EQ(r->strokeWidth(), 3.0f);
    EXPECT_EQ(undo.canUndo(), false);
}

TEST_F(AttributesFixture, MixedUnderlineUnderlinesBoth)
{
    auto one = addCircularText(QStringLiteral("one"));
    auto two = addCircularText(QStringLiteral("two"));
    one->underline(true);
    canvas->select({one, two});
    EXPECT_FALSE(canvas->isSelectionUnderlined());
    // The menu shows the state the read-out gives: off.
    canvas->underline(canvas->isSelectionUnderlined() ? kit::OnState : kit::OffState, QStringLiteral("Underline"));
    EXPECT_TRUE(one->underline());
    EXPECT_TRUE(two->underline());
    EXPECT_TRUE(canvas->isSelectionUnderlined());
    step();
    undo.undo();
    EXPECT_TRUE(one->underline());
    EXPECT_FALSE(two->underline());
}

TEST_F(AttributesFixture, TrackInsideUndoRestoresEachItem)
{
    auto in = addCircularText(QStringLiteral("in"));
    auto out = addCircularText(QStringLiteral("out"));
    in->setTrackingInside(true);
    canvas->select({in, out});
    EXPECT_EQ(canvas->trackingInsideCurveOfSelection(), -1);
    canvas->trackInsideCurve(kit::OffState, QStringLiteral("Inside"));
    EXPECT_EQ(canvas->trackingInsideCurveOfSelection(), 1);
    step();
    undo.undo();
    EXPECT_TRUE(in->trackingInside());
    EXPECT_FALSE(out->trackingInside());
    EXPECT_EQ(canvas->trackingInsideCurveOfSelection(), -1);
}

TEST_F(AttributesFixture, TrackingReadOutWithoutCircularText)
{
    auto a = addRect();
    canvas->select({a});
    EXPECT_EQ(canvas->trackingInsideCurveOfSelection(), -999);
}

TEST_F(AttributesFixture, TagFormatUndoActsOnTheChangedItemAfterASelectionChange)
{
    auto first = addCircularText(QStringLiteral("first"));
    auto second = addCircularText(QStringLiteral("second"));
    canvas->select({first});
    const int count = doc->changeCount();
    canvas->setTagsOfSelectedText(kit::AttributedString(QStringLiteral("format")));
    EXPECT_EQ(first->textStorage()->string(), QStringLiteral("format"));
    EXPECT_GT(doc->changeCount(), count);
    step();
    canvas->select({second});
    undo.undo();
    EXPECT_EQ(first->textStorage()->string(), QStringLiteral("first"));
    EXPECT_EQ(second->textStorage()->string(), QStringLiteral("second"));
}

TEST_F(AttributesFixture, ConvertWithoutPreviewKeepsTheText)
{
    auto text = addCircularText(QStringLiteral("plain"));
    canvas->select({text});
    canvas->convertToText();
    EXPECT_EQ(text->textStorage()->string(), QStringLiteral("plain"));
}

TEST_F(AttributesFixture, TextBoxOptionsChangeBoxesOnly)
{
    auto box = std::make_shared<QBTextRectItem>();
    box->initWithTextStorage(std::make_shared<kit::TextStorage>(QStringLiteral("box")), kit::Rect(0, 0, 50, 50));
    items().push_back(box);
    auto r = addRect();
    canvas->select({r, box});
    const bool was = box->shrinkToFit();
    canvas->setShrinkToFit(!was);
    EXPECT_EQ(box->shrinkToFit(), !was);
    step();
    undo.undo();
    EXPECT_EQ(box->shrinkToFit(), was);
}

TEST_F(AttributesFixture, EqualHoleChangesNothing)
{
    doc->setHoleSize(LARGEHOLE);
    const int count = doc->changeCount();
    canvas->setHoleSize(QBHoleSize{_LARGEHOLE, 9, 9}); // insets do not tell predefined holes apart
    EXPECT_EQ(doc->changeCount(), count);
    canvas->setHoleSize(QBHoleSize{_OTHERHOLE, 10, 12});
    EXPECT_EQ(doc->holeSize().holeType, _OTHERHOLE);
    EXPECT_EQ(doc->changeCount(), count + 1);
    EXPECT_FALSE(undo.canUndo());
}

} // namespace
