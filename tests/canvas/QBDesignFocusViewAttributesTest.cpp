// Attribute commands on the selection: colour by responder, selection and
// tool; records that pass over items without the attribute; text commands
// and their undo.
#include "CanvasFixture.h"

#include "common/QBLocalizedString.h"
#include "kit/graphics/ImageRep.h"
#include "kit/textsystem/FontManager.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/ui/TextView.h"
#include "model/QBImageItem.h"
#include "model/QBLineItem.h"
#include "text/QBTextItem.h"
#include "text/QBTextRectItem.h"

using namespace canvastest;

namespace {

// Runs the canvas's attribute commands on items placed straight into the disc design's object
// list, then reads the items back, often once more after undo and redo. The add helpers put each
// item on layer 1 and return it, so a test can select it and check it later by pointer. Commands
// given between two calls of step() are undone together, so a test calls step() wherever one undo
// step has to end. The font tests also go through the shared font manager, which outlives a test
// and is therefore reset by those that depend on its state.
struct AttributesFixture : DiscCanvasFixture {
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
    // A circular text in one font.
    std::shared_ptr<QBTextItem> addFontText(const QString& text, float size, const QString& family)
    {
        // The font covers the whole text, which is why sizeOf() can judge the item by its first
        // character.
        kit::Attributes a;
        a.insert(kit::FontAttributeName, QVariant::fromValue(kit::Font::fontWithName(family, size)));
        auto item = std::make_shared<QBTextItem>();
        item->initWithTextStorage(std::make_shared<kit::TextStorage>(text, a), kit::Rect(20, 20, 200, 200));
        item->setLayer(1);
        items().push_back(item);
        return item;
    }
    static float sizeOf(const QBTextItem& item)
    {
        // Needs a text of at least one character. Where no font attribute is set, value() yields a
        // default-made Font, so use this on items from addFontText().
        return float(item.textStorage()->attributeAtIndex(kit::FontAttributeName, 0).value<kit::Font>().pointSize());
    }
    std::optional<kit::Color> background() const { return doc->currentDesignElement()->backgroundColor(); }
    // Closes the open undo group by hand. Without it, the next command would join the same group
    // and a single undo would take back both.
    void step() { undo.endEventGroupingNow(); }
};

const kit::Color kRed = kit::Color::calibratedRGB(1, 0, 0, 1);

TEST_F(AttributesFixture, SetColorByResponderSelectionAndTool)
{
    // The first row colours the selected item and leaves the background alone. With nothing
    // selected the colour goes to the background under tools 0 and 2, but not under tool 8, which
    // makes rectangles. When the canvas is not first responder, neither changes.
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
        // With the background empty, a match with kRed below can only come from this row's
        // setColor(), as an empty optional equals no colour.
        doc->setBackgroundColor(std::nullopt);
        auto box = addRect();
        // The box selected by the row before has just been taken out of the list, so the selection
        // is emptied before the new row sets its own.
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
    // Kept as an optional, so the undo check also holds if the design had no background colour at
    // all.
    const std::optional<kit::Color> before = background();
    // With no first responder, setColor() leaves the background as it is, as the table above
    // shows; the drop command colours it all the same.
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
    // The text stands between the two rectangles on purpose. Were old colours matched to items by
    // plain position in the selection, undo would give b the wrong one; black and blue differ, so
    // such a shift would show.
    canvas->select({a, text, b});
    const auto before = canvas->attributesOfSelection(QBDesignFocusView::Attribute::Color);
    // Three items are selected but two records come back, because the circular text gives none for
    // this attribute.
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
    // Width 0 is the exception in this command: it turns the fill back on, where a width such as 3
    // leaves a new rectangle unfilled, as the next test shows.
    canvas->setNoFillStrokeWidth(0);
    EXPECT_EQ(a->strokeWidth(), 0.0f);
    EXPECT_TRUE(a->fill());
}

TEST_F(AttributesFixture, FillAndWidthWithoutSelectionSetTheNewItemState)
{
    // Nothing is selected, so the width is kept for items made later. Tool 8 then makes a
    // rectangle with width 3 and no fill.
    canvas->setNoFillStrokeWidth(3);
    canvas->setPaletteItem(8);
    auto made = canvas->createFromPaletteItemInRect(kit::Rect(0, 0, 10, 10), {}, {});
    auto* r = dynamic_cast<QBRectItem*>(made.get());
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->fill());
    EXPECT_EQ(r->strokeWidth(), 3.0f);
    // Neither setting the state for new items nor making the item through this call leaves
    // anything to undo.
    EXPECT_EQ(undo.canUndo(), false);
}

TEST_F(AttributesFixture, MixedUnderlineUnderlinesBoth)
{
    auto one = addCircularText(QStringLiteral("one"));
    auto two = addCircularText(QStringLiteral("two"));
    // Underlined directly on the item rather than through the canvas, to get a mixed selection:
    // the read-out is true only when both texts are underlined.
    one->underline(true);
    canvas->select({one, two});
    EXPECT_FALSE(canvas->isSelectionUnderlined());
    // The menu shows the state the read-out gives: off.
    canvas->underline(canvas->isSelectionUnderlined() ? kit::OnState : kit::OffState, QStringLiteral("Underline"));
    EXPECT_TRUE(one->underline());
    EXPECT_TRUE(two->underline());
    EXPECT_TRUE(canvas->isSelectionUnderlined());
    step();
    // Undo gives each item its own earlier value, so the first text stays underlined and only the
    // second loses it.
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
    // The state passed in is the one shown before the command, so OffState switches tracking
    // inside on for both items. The read-out goes from -1, mixed, to 1, all inside, and undo
    // brings -1 back.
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
    // The value -999 means that the selection holds no circular text, which keeps it apart from -1
    // for a mixed selection.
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
    // Asks only that the change count has grown, not by how much.
    EXPECT_GT(doc->changeCount(), count);
    step();
    // The selection moves to the other text before the undo. If undo worked on the current
    // selection, the second text would be changed and the first would keep "format".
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
    // No preview was started before the conversion, so there is no converted text to take over and
    // the string stays as it was.
    EXPECT_EQ(text->textStorage()->string(), QStringLiteral("plain"));
}

TEST_F(AttributesFixture, TextBoxOptionsChangeBoxesOnly)
{
    auto box = std::make_shared<QBTextRectItem>();
    box->initWithTextStorage(std::make_shared<kit::TextStorage>(QStringLiteral("box")), kit::Rect(0, 0, 50, 50));
    items().push_back(box);
    auto r = addRect();
    // The rectangle has no such option and comes first, so the command has to pass over it to
    // reach the box.
    canvas->select({r, box});
    const bool was = box->shrinkToFit();
    // Sets the opposite of the starting value, so the test does not depend on the default of a new
    // box.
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
    // A different hole type counts as exactly one change of the document, yet it leaves nothing to
    // undo.
    canvas->setHoleSize(QBHoleSize{_OTHERHOLE, 10, 12});
    EXPECT_EQ(doc->holeSize().holeType, _OTHERHOLE);
    EXPECT_EQ(doc->changeCount(), count + 1);
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(AttributesFixture, FontSizeStepsComeBackFromTheFontManagerAsOneStepPerCommand)
{
    kit::FontManager::sharedFontManager().reset();
    // Two sizes and two families show that the step is relative and applied per item: 10 becomes
    // 11 and 20 becomes 21, with neither text taking the other's font.
    auto small = addFontText(QStringLiteral("small"), 10, QStringLiteral("DejaVu Sans"));
    auto large = addFontText(QStringLiteral("large"), 20, QStringLiteral("DejaVu Serif"));
    auto r = addRect();
    canvas->select({small, r, large});
    window->makeFirstResponder(canvas);
    canvas->increaseFontSize();
    EXPECT_FLOAT_EQ(sizeOf(*small), 11);
    EXPECT_FLOAT_EQ(sizeOf(*large), 21);
    EXPECT_EQ(undo.undoActionName(), QBLocalizedString(QStringLiteral("MenuFontChange")));
    step();
    canvas->decreaseFontSize();
    // Both decreases fall into one group: the small text goes from 11 through 10 to 9, and the
    // single undo below returns it straight to 11. The second undo takes back the increase, giving
    // 10 and 20.
    canvas->decreaseFontSize();
    step();
    EXPECT_FLOAT_EQ(sizeOf(*small), 9);
    undo.undo();
    EXPECT_FLOAT_EQ(sizeOf(*small), 11);
    EXPECT_FLOAT_EQ(sizeOf(*large), 21);
    undo.undo();
    EXPECT_FLOAT_EQ(sizeOf(*small), 10);
    EXPECT_FLOAT_EQ(sizeOf(*large), 20);
    // Undo acts on the items it changed, whatever is selected by then.
    canvas->select({});
    // Redoes the increase, the last step undone, while nothing is selected: the large text goes
    // from 20 to 21 again.
    undo.redo();
    EXPECT_FLOAT_EQ(sizeOf(*large), 21);
}

TEST_F(AttributesFixture, FontPanelChangesGoToTheEditorWhileTextIsEditedInPlace)
{
    kit::FontManager& manager = kit::FontManager::sharedFontManager();
    manager.reset();
    auto text = addFontText(QStringLiteral("words"), 12, QStringLiteral("DejaVu Sans"));
    canvas->select({text});
    auto* editor = new kit::TextView(kit::Rect(0, 0, 50, 20));
    root->addSubview(editor);
    // While the editor is first responder the panel's change must not reach the selected item,
    // neither through the manager nor by the direct call to the canvas below. The text stays at 12
    // and no undo step appears.
    window->makeFirstResponder(editor);
    manager.panelChangedFont(kit::FontManager::PendingKind::Size, kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), 30));
    canvas->changeFont(manager); // even when it reaches the canvas
    EXPECT_FLOAT_EQ(sizeOf(*text), 12);
    EXPECT_FALSE(undo.canUndo());

    window->makeFirstResponder(canvas);
    // The same change now alters the item without a direct call to changeFont(), because the
    // canvas is first responder and the manager's change reaches it there.
    manager.panelChangedFont(kit::FontManager::PendingKind::Size, kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), 30));
    EXPECT_FLOAT_EQ(sizeOf(*text), 30);
    step();
    // Only the underline is given; the empty second argument leaves the other effect out of this
    // change.
    manager.panelChangedEffects(true, std::nullopt);
    EXPECT_TRUE(text->underline());
    step();
    // Takes back the underline alone. The size of 30 belongs to the group closed by the step()
    // before it.
    undo.undo();
    EXPECT_FALSE(text->underline());
    EXPECT_FLOAT_EQ(sizeOf(*text), 30);
    manager.reset();
}

TEST_F(AttributesFixture, FontManagerFollowsTheSelection)
{
    kit::FontManager& manager = kit::FontManager::sharedFontManager();
    manager.reset();
    auto sans = addFontText(QStringLiteral("a"), 12, QStringLiteral("DejaVu Sans"));
    auto sansToo = addFontText(QStringLiteral("b"), 12, QStringLiteral("DejaVu Sans"));
    auto serif = addFontText(QStringLiteral("c"), 14, QStringLiteral("DejaVu Serif"));
    auto r = addRect();
    // The manager is enabled as soon as the selection holds a text, and multiple only when the
    // fonts differ: two texts in the same font at size 12 count as one font. The rectangle in the
    // mixed row has no say in either.
    struct Case {
        QBObjectList selection;
        bool enabled;
        bool multiple;
    } cases[] = {{{r}, false, false}, {{sans}, true, false}, {{sans, sansToo}, true, false},
                 {{r, serif, sans}, true, true}, {{}, false, false}};
    for (const Case& c : cases) {
        canvas->select(c.selection);
        EXPECT_EQ(manager.isEnabled(), c.enabled) << c.selection.size();
        // Whether the fonts are multiple is checked only for rows that enable the manager; the
        // value in the other rows is not used.
        if (c.enabled) {
            EXPECT_EQ(manager.isMultiple(), c.multiple) << c.selection.size();
        }
    }
    canvas->select({serif});
    EXPECT_EQ(manager.selectedFont().familyName(), QStringLiteral("DejaVu Serif"));
    manager.reset();
}

TEST_F(AttributesFixture, FontSizeMenuRowsNeedText)
{
    auto r = addRect();
    auto text = addFontText(QStringLiteral("t"), 12, QStringLiteral("DejaVu Sans"));
    struct Row : kit::ValidatedItem {
        QString a;
        QString action() const override { return a; }
        int tag() const override { return 0; }
        void setEnabled(bool) override {}
    } row;
    for (const char* action : {"increaseFontSize:", "decreaseFontSize:"}) {
        row.a = QString::fromLatin1(action);
        canvas->select({r});
        EXPECT_FALSE(canvas->validateMenuItem(row)) << action;
        // One text in the selection is enough, even with a rectangle beside it.
        canvas->select({r, text});
        EXPECT_TRUE(canvas->validateMenuItem(row)) << action;
    }
}

// Replacing a picture: the rectangle scales with the picture about its
// centre in the item's own frame; scale-to-fit and pictures without extent
// keep the rectangle.
TEST_F(AttributesFixture, PictureReplacementTable)
{
    // A bitmap of that many pixels, or a vector picture where a side is 0.
    const auto rep = [](float w, float h) -> std::shared_ptr<kit::ImageRep> {
        // A QImage with a zero side is a null image, so a picture without extent has to be a
        // vector one. Its size is set by hand afterwards, replacing the 10 by 10 of the bounding
        // box.
        if (w > 0 && h > 0) {
            QImage bitmap(int(w), int(h), QImage::Format_ARGB32);
            bitmap.fill(Qt::red);
            return kit::ImageRep::imageRepWithBitmap(bitmap);
        }
        const QByteArray eps("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\nshowpage\n");
        std::shared_ptr<kit::ImageRep> vector = kit::ImageRep::imageRepWithData(eps, kit::ImageRep::Kind::EPS);
        if (vector)
            vector->setSize(kit::Size(w, h));
        return vector;
    };
    // The rectangle starts at 100 by 50 in every row and scales by new size over old on each axis:
    // from 100x50 to 50x100 the factors are 0.5 and 2, giving 50 by 100. The rectangle is kept
    // when fit is set or when a side of either picture is 0; in the last row the width factor
    // would be 200 / 0.
    struct Case {
        float rotation;
        kit::Size from, to;
        bool fit;
        kit::Size expected; // the item's size afterwards, in its own frame
    } cases[] = {
        {0, {100, 50}, {200, 50}, false, {200, 50}},  {30, {100, 50}, {200, 50}, false, {200, 50}},
        {0, {100, 50}, {50, 100}, false, {50, 100}},  {-75, {100, 50}, {25, 25}, false, {25, 25}},
        {0, {100, 50}, {200, 50}, true, {100, 50}},   {30, {100, 50}, {0, 50}, false, {100, 50}},
        {0, {100, 50}, {200, 0}, false, {100, 50}},   {0, {0, 50}, {200, 50}, false, {100, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rotation << " " << c.to.width << "x" << c.to.height << " " << c.fit);
        items().clear();
        // Starts each row with an empty undo stack, so the undo further down can only take back
        // this row's picture change.
        undo.removeAllActions();
        auto image = std::make_shared<QBImageItem>(rep(c.from.width, c.from.height), kit::Rect(50, 60, 100, 50));
        image->setLayer(1);
        // Turned about its own centre, (100, 85), so the item keeps its centre and its size in its
        // own frame.
        image->transform(QBDesignFocusView::rotateTransformWithAngleDegrees(c.rotation, image->centerPoint()));
        items().push_back(image);
        const kit::Point centre = image->centerPoint();
        // Taken after the rotation, since undo has to bring back the turned corners, not the
        // upright rectangle.
        const std::vector<kit::Point> before = image->points();
        const auto next = rep(c.to.width, c.to.height);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->size().width, c.to.width);
        EXPECT_EQ(next->size().height, c.to.height);
        canvas->changeImageRepForItem(image, next, c.fit);
        EXPECT_EQ(image->imageRep(), next);
        float rotation = 0;
        const kit::Rect frame = image->boundsWithRotation(&rotation);
        // The sign is dropped because only the extent matters here, not the direction in which the
        // frame is measured.
        EXPECT_NEAR(std::abs(frame.width()), c.expected.width, 0.01);
        EXPECT_NEAR(std::abs(frame.height()), c.expected.height, 0.01);
        // Compares the angles modulo a full turn: if -75 is read back as 285, the difference of
        // 360 leaves a remainder of 0.
        EXPECT_NEAR(std::remainder(rotation - c.rotation, 360.0f), 0, 0.01);
        EXPECT_NEAR(image->centerPoint().x, centre.x, 0.01);
        EXPECT_NEAR(image->centerPoint().y, centre.y, 0.01);
        EXPECT_EQ(undo.undoActionName(), QBLocalizedString(QStringLiteral("MenuEditImage")));
        step();
        undo.undo();
        EXPECT_NE(image->imageRep(), next);
        const std::vector<kit::Point> after = image->points();
        ASSERT_EQ(after.size(), before.size());
        // Size, angle and centre could all agree while the corners had changed places, so undo is
        // checked point by point, in order.
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_NEAR(after[i].x, before[i].x, 0.001);
            EXPECT_NEAR(after[i].y, before[i].y, 0.001);
        }
    }
}

} // namespace
