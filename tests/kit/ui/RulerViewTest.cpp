// The text ruler over a scroll view: it shows the client's paragraph style
// at the selection, clicks add tab stops, dragged stops move or go when
// dragged off, the accessory sets alignment and spacing, each edit is one
// undoable user change of the client; and the scroll view makes room for it.
#include "kit/foundation/UndoManager.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/ui/Event.h"
#include "kit/ui/RulerView.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TextView.h"
#include "kit/ui/Window.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

using namespace kit;

namespace {

// Puts a text view with a ruler inside a scroll view in a real window, and plays mouse presses on
// the ruler. The tests then read the paragraph styles back from the text storage, not from the
// ruler.
class RulerViewTest : public ::testing::Test {
public:
    void SetUp() override
    {
        window = std::make_unique<Window>(Rect(0, 0, 400, 300));
        // Edits made through the ruler are recorded in the fixture's own manager, which lets a
        // test wind them back.
        window->setUndoManagerProvider([this] { return &undo; });
        auto* content = new View(Rect(0, 0, 400, 300));
        window->setContentView(content);
        scroll = new ScrollView(Rect(0, 0, 400, 300));
        content->addSubview(scroll);
        text = new TextView(Rect(0, 0, 380, 200));
        text->setAllowsUndo(true);
        scroll->setDocumentView(text);
        scroll->setHasHorizontalRuler(true);
        scroll->setRulersVisible(true);
        ruler = scroll->horizontalRulerView();
        ruler->setClientView(text);
        // Two paragraphs: "one" with its newline takes indexes 0 to 3 and "two" takes 4 to 6.
        // Index 1 is therefore in the selected paragraph and index 5 in the other.
        text->textStorage()->setAttributedString(AttributedString(QStringLiteral("one\ntwo")));
        window->makeKeyAndOrderFront();
        window->makeFirstResponder(text);
        text->setSelectedRange(Range(1, 0));
    }

    // Text without the attribute reads as the default style, so untouched paragraphs can be
    // compared directly.
    ParagraphStyle styleAt(qsizetype i)
    {
        const QVariant v = text->textStorage()->attributeAtIndex(ParagraphStyleAttributeName, i);
        return v.isValid() ? v.value<ParagraphStyle>() : ParagraphStyle::defaultParagraphStyle();
    }

    // A point of the ruler's (flipped) space in window base coordinates.
    Point inWindow(float x, float y) { return ruler->convertPointToView(Point(x, y), nullptr); }

    // Plays a click, or a drag when releaseAt is given. The drag and release are queued before
    // mouseDown is called, so that they are waiting when it tracks the mouse. Leftover events are
    // discarded so they can't reach the next press.
    void press(Point base, std::optional<Point> releaseAt = std::nullopt)
    {
        const Point up = releaseAt.value_or(base);
        window->postEvent(Event::mouseEvent(LeftMouseDragged, up, 0, 1, window.get()));
        window->postEvent(Event::mouseEvent(LeftMouseUp, up, 0, 1, window.get()));
        ruler->mouseDown(Event::mouseEvent(LeftMouseDown, base, 0, 1, window.get()));
        window->discardEventsMatchingMask(AnyEventMask);
        // One press, one event: its undo step ends with it.
        undo.endEventGroupingNow();
    }

    // Declared before the window so that it is destroyed after it, since the window's provider
    // hands out its address.
    UndoManager undo;
    std::unique_ptr<Window> window;
    ScrollView* scroll = nullptr;
    TextView* text = nullptr;
    RulerView* ruler = nullptr;
};

} // namespace

TEST_F(RulerViewTest, TheScrollViewMakesRoomAboveTheContent)
{
    ASSERT_NE(ruler, nullptr);
    EXPECT_FALSE(ruler->isHidden());
    EXPECT_FLOAT_EQ(ruler->frame().size.height, ruler->ruleThickness());
    EXPECT_FLOAT_EQ(scroll->contentView()->frame().size.height, 300 - ruler->ruleThickness());
    EXPECT_GE(ruler->frame().origin.y, scroll->contentView()->frame().maxY() - 0.01f);
    scroll->setRulersVisible(false);
    EXPECT_TRUE(ruler->isHidden());
    EXPECT_FLOAT_EQ(scroll->contentView()->frame().size.height, 300);
}

TEST_F(RulerViewTest, AClickAddsATabStopAndDraggingOffRemovesIt)
{
    // The default style may already hold tab stops, so the counts are taken relative to this.
    const int before = int(styleAt(1).tabStops().size());
    // Ruler space is flipped, with the accessory on top and the rule below it, so this is 3 points
    // above the rule's bottom edge.
    const float y = RulerView::kAccessoryHeight + RulerView::kRuleHeight - 3;
    press(inWindow(ruler->xForLocation(50), y));
    ParagraphStyle p = styleAt(1);
    ASSERT_EQ(int(p.tabStops().size()), before + 1);
    EXPECT_TRUE(p.tabStops().contains(TextTab{LeftTabStopType, 50}));
    EXPECT_EQ(styleAt(5), ParagraphStyle::defaultParagraphStyle()) << "only the selection's paragraph";

    // Drag it along the rule: it moves.
    press(inWindow(ruler->xForLocation(50), y), inWindow(ruler->xForLocation(80), y));
    p = styleAt(1);
    EXPECT_TRUE(p.tabStops().contains(TextTab{LeftTabStopType, 80}));
    EXPECT_FALSE(p.tabStops().contains(TextTab{LeftTabStopType, 50}));

    // Drag it down off the ruler: it goes.
    press(inWindow(ruler->xForLocation(80), y), inWindow(ruler->xForLocation(80), y + 60));
    EXPECT_FALSE(styleAt(1).tabStops().contains(TextTab{LeftTabStopType, 80}));
    EXPECT_EQ(int(styleAt(1).tabStops().size()), before);

    // Each press closed its own undo group, so one undo takes back only the removal: the stop
    // returns at 80, not at 50.
    undo.undo();
    EXPECT_TRUE(styleAt(1).tabStops().contains(TextTab{LeftTabStopType, 80}));
}

TEST_F(RulerViewTest, TheAccessorySetsAlignmentAndSpacingAndTheRulerFollowsTheSelection)
{
    const Rect r = ruler->alignmentButtonRect(RightTextAlignment);
    press(inWindow(r.origin.x + 2, r.origin.y + 2));
    // The selection is at index 1 but the style is read at 0, as the change applies to the whole
    // paragraph.
    EXPECT_EQ(styleAt(0).alignment(), RightTextAlignment);
    EXPECT_EQ(ruler->shownStyle().alignment(), RightTextAlignment);
    const Rect up = ruler->spacingButtonRect(true);
    press(inWindow(up.origin.x + 2, up.origin.y + 2));
    EXPECT_FLOAT_EQ(styleAt(0).lineSpacing(), RulerView::kLineSpacingStep);
    // Index 5 lies in "two", which was not edited, so the ruler must show natural alignment until
    // the selection goes back.
    text->setSelectedRange(Range(5, 0));
    EXPECT_EQ(ruler->shownStyle().alignment(), NaturalTextAlignment);
    text->setSelectedRange(Range(0, 0));
    EXPECT_EQ(ruler->shownStyle().alignment(), RightTextAlignment);
}

TEST_F(RulerViewTest, IndentMarkersAreDragged)
{
    // Both markers start at location 0, and the height of the press decides which is taken: the
    // first line indent near the top of the rule, the head indent near its bottom.
    const float top = RulerView::kAccessoryHeight + 3;
    const float bottom = RulerView::kAccessoryHeight + RulerView::kRuleHeight - 3;
    press(inWindow(ruler->xForLocation(0), top), inWindow(ruler->xForLocation(20), top));
    EXPECT_FLOAT_EQ(styleAt(1).firstLineHeadIndent(), 20);
    press(inWindow(ruler->xForLocation(0), bottom), inWindow(ruler->xForLocation(10), bottom));
    EXPECT_FLOAT_EQ(styleAt(1).headIndent(), 10);
    // The two indents are independent: moving the head indent to 10 leaves the first line at 20.
    EXPECT_FLOAT_EQ(styleAt(1).firstLineHeadIndent(), 20);
}
