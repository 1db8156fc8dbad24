// The ruler panel mirroring the in-place editor: it shows the root text's
// paragraph style under the corresponding selection, its edits are recorded
// root edits that rebuild the preview, it closes when the edited text loses
// the focus, and it leaves nothing attached to the item's text afterwards.
#include "EditorFixture.h"

#include "common/QBLocalizedString.h"
#include "kit/textsystem/LayoutManager.h"
#include "kit/textsystem/TextContainer.h"
#include "kit/textsystem/ParagraphStyle.h"
#include "kit/ui/Panel.h"
#include "kit/ui/ScrollView.h"
#include "text/WFRulerController.h"
#include "text/WFRulerSavvyTextView.h"
#include "text/WFRulerView.h"

#include <gtest/gtest.h>

using kit::Range;

namespace {

// A menu item reduced to its action name. Enabling is ignored because the tests read the result of
// validateMenuItem directly.
class Item : public kit::ValidatedItem {
public:
    explicit Item(const char* action) : action_(QString::fromLatin1(action)) {}
    QString action() const override { return action_; }
    int tag() const override { return 0; }
    void setEnabled(bool) override {}

private:
    QString action_;
};

// The list holds a single tab stop, so index 0 in moveTabStop and front() in the checks mean the
// same tab.
kit::ParagraphStyle tabbed(float at)
{
    kit::ParagraphStyle p;
    p.setTabStops({kit::TextTab{kit::LeftTabStopType, at}});
    return p;
}

// Reads the item's own text, so the index counts root characters, with tags unexpanded, and not
// those of the preview.
kit::ParagraphStyle rootStyle(Editor& e, qsizetype i)
{
    return e.item->textStorage()->attributeAtIndex(kit::ParagraphStyleAttributeName, i).value<kit::ParagraphStyle>();
}

// The controller is reached through a static accessor and would carry its state from one test to
// the next, so it is reset on both sides.
class RulerTest : public ::testing::Test {
public:
    void SetUp() override { WFRulerController::reset(); }
    void TearDown() override { WFRulerController::reset(); }
};

} // namespace

TEST_F(RulerTest, OverPreviewedValuesItShowsTheRootStyleAndEditsTheRoot)
{
    Editor e(QStringLiteral("Hi «Artist»!"));
    // This changes the root text directly. The preview does not show it until it is rebuilt by the
    // call after it.
    e.item->textStorage()->addAttribute(kit::ParagraphStyleAttributeName, QVariant::fromValue(tabbed(100)),
                                        Range(0, e.root().size()));
    e.doc->rePreviewFromTextItem(e.item, false);
    WFRulerController* c = WFRulerController::rulerController();
    ASSERT_NE(c, nullptr);
    // The preview reads "Hi Abba!", so (3, 4) selects "Abba". In the root that value is the tag
    // «Artist», 8 characters long, hence (3, 8) in the panel.
    e.view()->setSelectedRange(Range(3, 4));
    c->controlTextView(e.view());
    EXPECT_TRUE(c->rulerPanel()->isVisible());
    EXPECT_EQ(c->rulerView()->textStorage(), e.item->textStorage().get()) << "the panel lays out the root text";
    EXPECT_EQ(c->rulerView()->selectedRange(), Range(3, 8));
    ASSERT_NE(c->ruler(), nullptr);
    ASSERT_EQ(c->ruler()->shownStyle().tabStops().size(), 1);
    EXPECT_FLOAT_EQ(c->ruler()->shownStyle().tabStops().front().location, 100);
    EXPECT_EQ(e.window.firstResponder(), e.view()) << "typing stays in the editor";

    // Drags the tab in the panel, not in the editor. The edit must arrive in the root, checked at
    // 5 inside the tag, and in the rebuilt preview, checked at 4 inside "Abba".
    c->ruler()->moveTabStop(0, 150);
    EXPECT_FLOAT_EQ(rootStyle(e, 5).tabStops().front().location, 150);
    const kit::ParagraphStyle shown =
        e.view()->textStorage()->attributeAtIndex(kit::ParagraphStyleAttributeName, 4).value<kit::ParagraphStyle>();
    EXPECT_FLOAT_EQ(shown.tabStops().front().location, 150) << "the preview is rebuilt";
    EXPECT_TRUE(e.doc->isDocumentEdited());
    EXPECT_EQ(e.preview(), QStringLiteral("Hi Abba!"));
    ASSERT_TRUE(e.undo().canUndo());
    // A single undo must bring the tab back to 100, so the move has to be recorded on the
    // document's undo stack.
    e.undo().undo();
    EXPECT_FLOAT_EQ(rootStyle(e, 5).tabStops().front().location, 100);
}

TEST_F(RulerTest, ItClosesOnFocusLossAndLeavesNoLayoutManagerBehind)
{
    Editor e(QStringLiteral("Hi «Artist»!"));
    WFRulerController* c = WFRulerController::rulerController();
    Item copy("copyRuler:"), paste("pasteRuler:"), show("showRuler:");
    // Copying and pasting need a controlled view, and there is none yet; showing the ruler needs
    // only a focused editor that uses one.
    EXPECT_FALSE(c->validateMenuItem(copy));
    EXPECT_FALSE(c->validateMenuItem(paste));
    EXPECT_TRUE(c->validateMenuItem(show)) << "the editor uses a ruler";
    // No view is passed, so the controller has to find the focused editor by itself.
    c->showRuler(nullptr);
    EXPECT_EQ(c->controlledView(), e.view());
    EXPECT_TRUE(c->validateMenuItem(copy));
    EXPECT_TRUE(c->validateMenuItem(paste));
    auto* root = e.item->textStorage().get();
    // The panel shows the root text by adding its own layout manager to that storage, which is the
    // link that must be gone after closing.
    EXPECT_TRUE(root->layoutManagers().contains(c->rulerView()->layoutManager()));

    // Taking the focus away is the only trigger; everything checked below must follow from it
    // without a call to the controller.
    ASSERT_TRUE(e.window.makeFirstResponder(nullptr));
    EXPECT_FALSE(c->rulerPanel()->isVisible());
    EXPECT_EQ(c->controlledView(), nullptr);
    EXPECT_FALSE(c->validateMenuItem(copy));
    EXPECT_FALSE(c->validateMenuItem(paste));
    EXPECT_FALSE(c->validateMenuItem(show));
    EXPECT_FALSE(root->layoutManagers().contains(c->rulerView()->layoutManager()));
    EXPECT_NE(c->rulerView()->textStorage(), root);
    // The root text no longer reaches the panel.
    root->replaceCharactersInRange(Range(0, 0), QStringLiteral("x"));
    EXPECT_EQ(c->rulerView()->string(), QString());
}

TEST_F(RulerTest, ThePanelFollowsTheEditorsSelection)
{
    Editor e(QStringLiteral("Hi «Artist»!"));
    WFRulerController* c = WFRulerController::rulerController();
    c->controlTextView(e.view());
    // Index 7 in "Hi Abba!" is the "!". In the root the tag takes 8 characters where the value
    // takes 4, so the same character is at 11.
    e.view()->setSelectedRange(Range(7, 1));
    EXPECT_EQ(c->rulerView()->selectedRange(), Range(11, 1));
    // Selecting all 8 preview characters must select all 12 of the root.
    e.view()->setSelectedRange(Range(0, 8));
    EXPECT_EQ(c->rulerView()->selectedRange(), Range(0, 12));
}

TEST_F(RulerTest, ThePanelsTitleComesFromTheStringTable)
{
    WFRulerController* c = WFRulerController::rulerController();
    ASSERT_NE(c, nullptr);
    const QString title = QBLocalizedString(QStringLiteral("RulerPanelTitle"));
    EXPECT_NE(title, QStringLiteral("RulerPanelTitle")); // the table has it
    EXPECT_EQ(c->rulerPanel()->title(), title);
}

TEST_F(RulerTest, ThePanelsTextViewIsSixteenPointsNarrowerThanItsScrollView)
{
    WFRulerController* c = WFRulerController::rulerController();
    ASSERT_NE(c, nullptr);
    WFRulerSavvyTextView* v = c->rulerView();
    // Two steps up, because the text view's direct parent lies between it and the scroll view.
    kit::View* scroll = v->superview()->superview();
    ASSERT_NE(scroll, nullptr);
    // The expected widths are 284, 84 and 0: for 10 the subtraction gives -6, which must be cut
    // off at zero.
    for (float w : {300.0f, 100.0f, 10.0f}) {
        kit::Rect f = scroll->frame();
        f.size.width = w;
        scroll->setFrame(f);
        // The width of 999 must be overridden, while the origin and height asked for are kept.
        v->setFrame(kit::Rect(3, 4, 999, 21));
        EXPECT_FLOAT_EQ(v->frame().size.width, std::max(0.0f, w - 16)) << w;
        EXPECT_FLOAT_EQ(v->frame().origin.x, 3) << w;
        EXPECT_FLOAT_EQ(v->frame().size.height, 21) << w;
        EXPECT_FLOAT_EQ(v->textContainer()->containerSize().width, std::max(0.0f, w - 16)) << w;
    }
}

TEST_F(RulerTest, DoubleClicksInThePanelKnowTags)
{
    WFRulerController* c = WFRulerController::rulerController();
    WFRulerSavvyTextView* v = c->rulerView();
    // "ab " takes 0 to 2 and the tag 3 to 10, so "cd" starts at 11 directly after the close
    // delimiter.
    kit::TextStorage own(QStringLiteral("ab «Artist»cd ef"));
    v->layoutManager()->setTextStorage(&own);
    const auto word = [&](qsizetype at) {
        return v->selectionRangeForProposedRange(Range(at, 0), kit::SelectionGranularity::Word);
    };
    EXPECT_EQ(word(5), Range(3, 8)) << "inside a tag: the whole tag";
    EXPECT_EQ(word(11), Range(11, 2)) << "a word right after a tag takes no delimiter";
    EXPECT_EQ(v->selectionRangeForProposedRange(Range(5, 0), kit::SelectionGranularity::Character), Range(5, 0));
    // Runs while `own` is still in scope, since the panel's layout manager was pointed at it
    // above.
    c->stopControllingTextView(c);
}

TEST_F(RulerTest, ScrollViewsMadeAfterwardsUseTheApplicationsRuler)
{
    // Called for its side effect and before the scroll view exists: it makes rulers created later
    // use the application's class.
    WFRulerController::rulerController();
    kit::ScrollView scroll(kit::Rect(0, 0, 200, 100));
    scroll.setHasHorizontalRuler(true);
    // The cast gives null for any other ruler class, so the check after it proves the type.
    auto* ruler = dynamic_cast<WFRulerView*>(scroll.horizontalRulerView());
    ASSERT_NE(ruler, nullptr);
    EXPECT_TRUE(ruler->acceptsFirstMouse(nullptr));
}
