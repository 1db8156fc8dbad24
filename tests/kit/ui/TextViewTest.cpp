// The text view in an offscreen window, driven by synthesized events: typing,
// deleting, moves, selection by clicks and drags, notifications, typing
// attributes, undo, the clipboard, style commands and their validation, the
// caret's blinking and refused changes.
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/UndoManager.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/LayoutManager.h"
#include "kit/textsystem/ParagraphStyle.h"
#include "kit/textsystem/TextContainer.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/ui/Application.h"
#include "kit/ui/Event.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/TextView.h"
#include "kit/ui/Timer.h"
#include "kit/ui/Window.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

using namespace kit;

namespace {

Font testFont()
{
    return Font::fontWithFamily(QStringLiteral("DejaVu Sans"), 0, 12);
}

// Used for both the stored text and the typing attributes, so that a colour, underline or other
// attribute found later was put there by the test or by the command under test.
Attributes plain()
{
    Attributes a;
    a.insert(FontAttributeName, QVariant::fromValue(testFont()));
    return a;
}

// A minimal item for validateMenuItem. The view reads action() to know which command is meant and
// reports the check mark through setState().
class Item : public ValidatedItem {
public:
    explicit Item(QString action) : action_(std::move(action)) {}
    QString action() const override { return action_; }
    int tag() const override { return 0; }
    int state() const override { return state_; }
    void setState(int s) override { state_ = s; }
    // Ignored, because the tests take the enabled state from the return value of validateMenuItem.
    void setEnabled(bool) override {}
    // Public so that a test can read what validation stored; it stays at -99 until setState() is
    // called.
    int state_ = -99;

private:
    QString action_;
};

// Members are public because the table in the Deleting test calls key() and view through a
// TextViewTest reference. A test body belongs to a derived class, and C++ does not let it reach
// protected members through a reference to the base.
class TextViewTest : public ::testing::Test {
public:
    void SetUp() override
    {
        window = std::make_unique<Window>(Rect(0, 0, 400, 300));
        auto* content = new View(Rect(0, 0, 400, 300));
        window->setContentView(content);
        view = new TextView(Rect(0, 0, 300, 200));
        view->setAllowsUndo(true);
        view->setTypingAttributes(plain());
        content->addSubview(view);
        window->makeKeyAndOrderFront();
        // Key events go to the first responder, so typing tests depend on this. A fatal failure in
        // SetUp makes googletest skip the test body.
        ASSERT_TRUE(window->makeFirstResponder(view));
    }

    // Writes to the storage directly instead of typing, so it leaves no undo step and does not
    // pass through the delegate's check. The order matters: setting the selection makes the view
    // take typing attributes from the text around the caret, so the plain ones are put back last.
    void setText(const QString& s)
    {
        view->textStorage()->setAttributedString(AttributedString(s, plain()));
        view->setSelectedRange(Range(0, 0));
        view->setTypingAttributes(plain());
    }

    // Sends a key press through the window, so it takes the normal route to the first responder
    // instead of calling the view. With no text given, the key code and modifiers alone decide
    // what happens, as for Backspace or Shift-Left.
    void key(int qtKey, const QString& text = {}, ModifierFlags m = 0)
    {
        window->sendEvent(Event::keyEventForQtKey(KeyDown, qtKey, m, text, window.get()));
    }

    // Every character goes out with the code Key_A, because the event's text is what gets
    // inserted. Each one is a separate key press, which matters to the tests of undo grouping and
    // notifications.
    void type(const QString& s)
    {
        for (QChar c : s)
            key(Qt::Key_A, QString(c));
    }

    // The window point over the middle (fx = 0.5) of a character.
    Point pointOnCharacter(qsizetype i, float fx = 0.5f)
    {
        LayoutManager* lm = view->layoutManager();
        auto rects = lm->rectArrayForCharacterRange(Range(i, 1), Range(Range::NotFound, 0), view->textContainer());
        // EXPECT_ rather than ASSERT_, since a function that returns a Point cannot use a macro
        // that returns nothing.
        EXPECT_FALSE(rects.empty());
        const Rect r = rects.front();
        const Point o = view->textContainerOrigin();
        // fx chooses the side of the character: 0.2 resolves to the position before it and 0.8 to
        // the position after it. For character 4 these are 4 and 5.
        const Point inView(o.x + r.minX() + r.width() * fx, o.y + r.midY());
        return view->convertPointToView(inView, nullptr);
    }

    // Builds the event without delivering it. Callers post drags and the release to the queue and
    // send the press directly.
    Event mouse(EventType t, Point p, int clicks = 1)
    {
        return Event::mouseEvent(t, p, 0, clicks, window.get());
    }

    std::unique_ptr<Window> window;
    // Not owned by the fixture. Tests that need a subclass point this at their own view, so that
    // setText() and pointOnCharacter() work on that one.
    TextView* view = nullptr;
};

TEST_F(TextViewTest, TypingInsertsAtTheCaretAndReplacesTheSelection)
{
    setText(QStringLiteral("hello"));
    view->setSelectedRange(Range(5, 0));
    type(QStringLiteral(" you"));
    EXPECT_EQ(view->string(), QStringLiteral("hello you"));
    // Four characters typed at 5 leave the caret at 9.
    EXPECT_EQ(view->selectedRange(), Range(9, 0));

    // The first key replaces the five selected letters, and the caret ends after the new
    // character, at 1.
    view->setSelectedRange(Range(0, 5));
    type(QStringLiteral("J"));
    EXPECT_EQ(view->string(), QStringLiteral("J you"));
    EXPECT_EQ(view->selectedRange(), Range(1, 0));
}

TEST_F(TextViewTest, Deleting)
{
    struct Case {
        const char* name;
        Range selection;
        // Takes the fixture as an argument, so an entry can press a key, call insertText() or
        // perform an action on whatever view is current.
        std::function<void(TextViewTest&)> act;
        const char* text;
        Range after;
    };
    const std::vector<Case> cases = {
        {"backspace key", Range(3, 0), [](TextViewTest& t) { t.key(Qt::Key_Backspace); }, "abdef", Range(2, 0)},
        {"forward delete key", Range(3, 0), [](TextViewTest& t) { t.key(Qt::Key_Delete); }, "abcef", Range(3, 0)},
        {"backspace removes the selection", Range(1, 3), [](TextViewTest& t) { t.key(Qt::Key_Backspace); }, "aef",
         Range(1, 0)},
        {"backspace at the start", Range(0, 0), [](TextViewTest& t) { t.key(Qt::Key_Backspace); }, "abcdef",
         Range(0, 0)},
        {"forward delete at the end", Range(6, 0), [](TextViewTest& t) { t.key(Qt::Key_Delete); }, "abcdef",
         Range(6, 0)},
        {"empty insert deletes the selection", Range(2, 2), [](TextViewTest& t) { t.view->insertText({}); }, "abef",
         Range(2, 0)},
        {"empty insert at a caret does nothing", Range(2, 0), [](TextViewTest& t) { t.view->insertText({}); },
         "abcdef", Range(2, 0)},
        {"delete: action", Range(0, 2), [](TextViewTest& t) { t.view->tryToPerform(QStringLiteral("delete:")); },
         "cdef", Range(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setText(QStringLiteral("abcdef"));
        // Has to follow setText(), which moves the caret back to 0.
        view->setSelectedRange(c.selection);
        c.act(*this);
        EXPECT_EQ(view->string(), QString::fromLatin1(c.text));
        EXPECT_EQ(view->selectedRange(), c.after);
    }
}

// A plain horizontal move with a selection collapses it instead of stepping: from 2..5, moveRight:
// gives 5 and moveLeft: gives 2. Word moves skip the gap, so forward from 3 passes the space and
// stops after "two" at 7. Vertical moves keep the column here, 2 to 14 + 2 = 16, and where there
// is no further line they run to the start or end of the text, so down from 16 gives 23.
TEST_F(TextViewTest, MovesAndTheirSelectionExtendingVariants)
{
    struct Case {
        const char* action;
        Range from;
        Range to;
    };
    // "one two three\nfour five": line 1 is 0..13 (break at 13), line 2 14..23.
    const std::vector<Case> cases = {
        {"moveRight:", Range(0, 0), Range(1, 0)},
        {"moveRight:", Range(2, 3), Range(5, 0)},
        {"moveLeft:", Range(2, 3), Range(2, 0)},
        {"moveLeft:", Range(0, 0), Range(0, 0)},
        {"moveForward:", Range(22, 0), Range(23, 0)},
        {"moveBackward:", Range(5, 0), Range(4, 0)},
        {"moveRightAndModifySelection:", Range(4, 0), Range(4, 1)},
        {"moveLeftAndModifySelection:", Range(4, 0), Range(3, 1)},
        {"moveForwardAndModifySelection:", Range(4, 2), Range(4, 3)},
        {"moveWordForward:", Range(0, 0), Range(3, 0)},
        {"moveWordForward:", Range(3, 0), Range(7, 0)},
        {"moveWordBackward:", Range(6, 0), Range(4, 0)},
        {"moveWordForwardAndModifySelection:", Range(4, 0), Range(4, 3)},
        {"moveWordBackwardAndModifySelection:", Range(7, 0), Range(4, 3)},
        {"moveToBeginningOfLine:", Range(17, 0), Range(14, 0)},
        {"moveToEndOfLine:", Range(2, 0), Range(13, 0)},
        {"moveToEndOfLineAndModifySelection:", Range(10, 0), Range(10, 3)},
        {"moveToBeginningOfLineAndModifySelection:", Range(16, 0), Range(14, 2)},
        {"moveToBeginningOfDocument:", Range(17, 2), Range(0, 0)},
        {"moveToEndOfDocument:", Range(3, 0), Range(23, 0)},
        {"moveToEndOfDocumentAndModifySelection:", Range(20, 0), Range(20, 3)},
        {"moveToBeginningOfDocumentAndModifySelection:", Range(2, 0), Range(0, 2)},
        {"moveDown:", Range(2, 0), Range(16, 0)},
        {"moveUp:", Range(16, 0), Range(2, 0)},
        {"moveDownAndModifySelection:", Range(2, 0), Range(2, 14)},
        {"moveUp:", Range(2, 0), Range(0, 0)},
        {"moveDown:", Range(16, 0), Range(23, 0)},
    };
    for (const Case& c : cases) {
        // The same action occurs with different starting ranges, so the start is part of the
        // trace.
        SCOPED_TRACE(std::string(c.action) + " from " + std::to_string(c.from.location) + "," +
                     std::to_string(c.from.length));
        setText(QStringLiteral("one two three\nfour five"));
        view->setSelectedRange(c.from);
        view->doCommandBySelector(QString::fromLatin1(c.action));
        EXPECT_EQ(view->selectedRange(), c.to);
    }
}

// The anchor stays at 3 while the other end moves. Two steps left put that end at 1, giving 1..3,
// and a step right brings it back to 2, giving 2..3. Had the anchor been lost, the last key would
// have grown the range at its right end instead.
TEST_F(TextViewTest, ExtendingTwiceKeepsTheAnchor)
{
    setText(QStringLiteral("abcdef"));
    view->setSelectedRange(Range(3, 0));
    key(Qt::Key_Left, {}, ShiftKeyMask);
    key(Qt::Key_Left, {}, ShiftKeyMask);
    EXPECT_EQ(view->selectedRange(), Range(1, 2));
    key(Qt::Key_Right, {}, ShiftKeyMask);
    EXPECT_EQ(view->selectedRange(), Range(2, 1));
}

// On character 5, one click gives a caret, two give "two" at 4..7, and three give the paragraph
// including its break at 13, hence length 14.
TEST_F(TextViewTest, ClickCountChoosesTheGranularity)
{
    struct Case {
        int clicks;
        Range expected;
        SelectionGranularity granularity;
    };
    // Click on the "w" of "two": character 5.
    const std::vector<Case> cases = {
        {1, Range(5, 0), SelectionGranularity::Character},
        {2, Range(4, 3), SelectionGranularity::Word},
        {3, Range(0, 14), SelectionGranularity::Paragraph},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clicks);
        setText(QStringLiteral("one two three\nfour five"));
        // A point in the left part of the "w" keeps the single click's caret at 5; one in the
        // right part would move it to 6.
        const Point p = pointOnCharacter(5, 0.2f);
        // The release is queued before the press is sent, because the press runs a tracking loop
        // that takes further events from the queue and ends at the release. Sent the other way
        // round, the loop would find nothing to end it.
        window->postEvent(mouse(LeftMouseUp, p, c.clicks));
        window->sendEvent(mouse(LeftMouseDown, p, c.clicks));
        EXPECT_EQ(view->selectedRange(), c.expected);
        EXPECT_EQ(view->selectionGranularity(), c.granularity);
    }
}

// Records the ranges the view proposes before they are widened, then lets TextView answer, so the
// selection comes out as usual.
class AskingView : public TextView {
public:
    using TextView::TextView;
    Range selectionRangeForProposedRange(Range proposed, SelectionGranularity g) override
    {
        asked.push_back(proposed);
        return TextView::selectionRangeForProposedRange(proposed, g);
    }
    std::vector<Range> asked;
};

TEST_F(TextViewTest, DraggingExtendsTheSelectionThroughTheTrackingLoop)
{
    // Placed below the fixture's view, which ends at y = 200, so mouse points over this one cannot
    // hit the other.
    auto* asking = new AskingView(Rect(0, 200, 300, 100));
    asking->setTypingAttributes(plain());
    window->contentView()->addSubview(asking);
    // From here setText() and pointOnCharacter() work on the new view; otherwise the points would
    // be measured in the wrong one.
    view = asking;
    setText(QStringLiteral("alpha beta gamma"));

    std::vector<Range> notified;
    int token = 0;
    // Limited to one notification name and one sender, so the other view's changes are not
    // counted. The block captures a local vector by reference and so must be removed before the
    // test ends; the address of token serves as the observer's identity.
    NotificationCenter::defaultCenter().addObserver(&token, [&](const Notification& n) {
        notified.push_back(n.userInfo.value(QString::fromLatin1(OldSelectedCharacterRangeKey)).value<Range>());
    }, QString::fromLatin1(TextViewDidChangeSelectionNotification), asking);

    // The whole gesture is queued in order before the press is sent, since sendEvent() returns
    // only after the tracking loop has consumed it.
    window->postEvent(mouse(LeftMouseDragged, pointOnCharacter(4, 0.8f)));
    window->postEvent(mouse(LeftMouseDragged, pointOnCharacter(8, 0.8f)));
    window->postEvent(mouse(LeftMouseUp, pointOnCharacter(8, 0.8f)));
    window->sendEvent(mouse(LeftMouseDown, pointOnCharacter(1, 0.2f)));
    NotificationCenter::defaultCenter().removeObserver(&token);

    // The press falls before character 1 and the last drag after character 8, so the selection
    // runs from 1 to 9.
    EXPECT_EQ(view->selectedRange(), Range(1, 8));
    // The view was not given the focus by hand; the press did that.
    EXPECT_EQ(window->firstResponder(), asking);
    // Asked at the press and at every drag step.
    ASSERT_GE(asking->asked.size(), 4u);
    // Entry 0 is the press. Entry 1 is the first drag, from 1 to the position after character 4,
    // which is 5.
    EXPECT_EQ(asking->asked[1], Range(1, 4));
    // One notification for the whole gesture, from the selection before it.
    ASSERT_EQ(notified.size(), 1u);
    // The old range is the caret that setText() left at 0, not one of the steps passed through
    // during the drag.
    EXPECT_EQ(notified[0], Range(0, 0));
}

// The press falls in "alpha" at 0..5 and the drag ends in "beta" at 6..10. Both ends widen to
// whole words, so the selection is 0..10.
TEST_F(TextViewTest, DoubleClickDragSelectsWholeWords)
{
    setText(QStringLiteral("alpha beta gamma"));
    // The drag and release carry the click count 2 as well, like the press that started the
    // gesture.
    window->postEvent(mouse(LeftMouseDragged, pointOnCharacter(7, 0.5f), 2));
    window->postEvent(mouse(LeftMouseUp, pointOnCharacter(7, 0.5f), 2));
    window->sendEvent(mouse(LeftMouseDown, pointOnCharacter(1, 0.5f), 2));
    EXPECT_EQ(view->selectedRange(), Range(0, 10));
}

// Counts how often the view asks whether a press lies in the selection and how often it then tries
// to start a drag. Answering false to the drag makes the view go on with ordinary selecting.
class PressInSelectionView : public TextView {
public:
    using TextView::TextView;
    // Forwards to the base for the real answer, because a press is offered to the drag hook only
    // if the point does lie in the range.
    bool rangeContainsPoint(Range range, Point point) override
    {
        ++asked;
        return TextView::rangeContainsPoint(range, point);
    }
    bool dragSelectionWithEvent(const Event&, Size, bool) override
    {
        ++drags;
        return false; // never drags: the press selects
    }
    int asked = 0;
    int drags = 0;
};

TEST_F(TextViewTest, APressInTheSelectionAsksTheHookAndMayFallBackToSelecting)
{
    auto* v = new PressInSelectionView(Rect(0, 200, 300, 100));
    v->setTypingAttributes(plain());
    window->contentView()->addSubview(v);
    view = v;
    setText(QStringLiteral("alpha beta gamma"));
    // Characters 0..5 are selected, so the press on character 2 below lands inside the selection.
    view->setSelectedRange(Range(0, 5));
    window->postEvent(mouse(LeftMouseDragged, pointOnCharacter(8)));
    window->postEvent(mouse(LeftMouseUp, pointOnCharacter(8)));
    window->sendEvent(mouse(LeftMouseDown, pointOnCharacter(2, 0.2f)));
    EXPECT_EQ(v->asked, 1);
    EXPECT_EQ(v->drags, 1);
    // With the drag declined, the same press starts a new selection at 2, and the queued drag to
    // character 8 extends it to 2..8.
    EXPECT_EQ(view->selectedRange(), Range(2, 6));

    // With dragging turned off the hook is not asked.
    view->setSelectedRange(Range(0, 5));
    view->setDragSelectionEnabled(false);
    window->postEvent(mouse(LeftMouseUp, pointOnCharacter(2, 0.2f)));
    // The same press on the same selection now acts as a simple click and leaves a caret at 2.
    window->sendEvent(mouse(LeftMouseDown, pointOnCharacter(2, 0.2f)));
    EXPECT_EQ(v->asked, 1);
    EXPECT_EQ(view->selectedRange(), Range(2, 0));
}

// The expected order for one editing session: begin once, then for each typed character a
// selection change followed by a text change, then the bare selection change, and the end when the
// focus leaves.
TEST_F(TextViewTest, NotificationsComeInOrderWithTheOldSelection)
{
    setText(QStringLiteral("abc"));
    view->setSelectedRange(Range(3, 0));
    // Giving up the focus and taking it again before observing starts a fresh session, so the
    // begin notification is still due when the first character is typed.
    window->makeFirstResponder(nullptr);
    ASSERT_TRUE(window->makeFirstResponder(view));

    std::vector<QString> names;
    std::vector<QVariant> oldRanges;
    int token = 0;
    NotificationCenter::defaultCenter().addObserver(&token, [&](const Notification& n) {
        // The observer is registered with an empty name and so hears whatever the view posts;
        // other kinds are dropped here to keep the expected list exact.
        if (!n.name.startsWith(QLatin1String("NSText")))
            return;
        names.push_back(n.name);
        // Stored even where the key is absent, as an invalid variant, so both vectors keep the
        // same indices.
        oldRanges.push_back(n.userInfo.value(QString::fromLatin1(OldSelectedCharacterRangeKey)));
    }, {}, view);

    type(QStringLiteral("de"));
    view->setSelectedRange(Range(0, 2));
    window->makeFirstResponder(nullptr);
    NotificationCenter::defaultCenter().removeObserver(&token);

    const std::vector<QString> expected = {
        QStringLiteral("NSTextDidBeginEditingNotification"),
        QStringLiteral("NSTextViewDidChangeSelectionNotification"),
        QStringLiteral("NSTextDidChangeNotification"),
        QStringLiteral("NSTextViewDidChangeSelectionNotification"),
        QStringLiteral("NSTextDidChangeNotification"),
        QStringLiteral("NSTextViewDidChangeSelectionNotification"),
        QStringLiteral("NSTextDidEndEditingNotification"),
    };
    EXPECT_EQ(names, expected);
    // The checks below index into the vector, so a wrong count has to stop the test here.
    ASSERT_EQ(oldRanges.size(), expected.size());
    // Typing "d" moved the caret from 3, typing "e" moved it from 4, and the explicit selection
    // replaced the caret at 5.
    EXPECT_EQ(oldRanges[1].value<Range>(), Range(3, 0));
    EXPECT_EQ(oldRanges[3].value<Range>(), Range(4, 0));
    EXPECT_EQ(oldRanges[5].value<Range>(), Range(5, 0));
    EXPECT_FALSE(oldRanges[0].isValid());
}

// The end notification belongs to an edit, not to the focus. Here the view holds the focus from
// SetUp, only its selection is set, and it resigns without posting anything.
TEST_F(TextViewTest, NoEndEditingWithoutAChange)
{
    int ends = 0;
    int token = 0;
    NotificationCenter::defaultCenter().addObserver(&token, [&](const Notification&) { ++ends; },
                                                    QString::fromLatin1(TextDidEndEditingNotification), view);
    view->setSelectedRange(Range(0, 0));
    window->makeFirstResponder(nullptr);
    NotificationCenter::defaultCenter().removeObserver(&token);
    EXPECT_EQ(ends, 0);
}

// A text view that will not give up the focus by itself.
class RefusingTextView : public TextView {
public:
    using TextView::TextView;
    bool resignFirstResponder() override { return false; }
};

TEST_F(TextViewTest, EndEditingForcesARefusingTextViewToResign)
{
    auto* stubborn = new RefusingTextView(Rect(0, 0, 100, 50));
    stubborn->setTypingAttributes(plain());
    window->contentView()->addSubview(stubborn);
    ASSERT_TRUE(window->makeFirstResponder(stubborn));
    // Makes a change, so that an end notification is due when the view loses the focus.
    stubborn->insertText(QStringLiteral("x"));
    int ends = 0;
    int token = 0;
    NotificationCenter::defaultCenter().addObserver(&token, [&](const Notification&) { ++ends; },
                                                    QString::fromLatin1(TextDidEndEditingNotification), stubborn);

    // The view's refusal holds for an ordinary request: it stays first responder and the edit
    // stays open.
    EXPECT_FALSE(window->makeFirstResponder(nullptr));
    EXPECT_EQ(window->firstResponder(), stubborn);
    EXPECT_EQ(ends, 0);

    window->endEditingFor(nullptr);
    NotificationCenter::defaultCenter().removeObserver(&token);
    // After the forced end the window itself is first responder, the state it also has when no
    // view holds the focus.
    EXPECT_EQ(window->firstResponder(), window.get());
    EXPECT_EQ(ends, 1) << "the edit ends once";
}

TEST_F(TextViewTest, TypingAttributesFollowTheCharacterBeforeTheCaret)
{
    setText(QStringLiteral("redblue"));
    // Colours "red" at 0..3 and, in the next step, "blue" at 3..7, so the border at 3 shows which
    // neighbour the view takes its attributes from.
    view->textStorage()->addAttribute(ForegroundColorAttributeName, QVariant::fromValue(Color::redColor()),
                                      Range(0, 3));
    view->textStorage()->addAttribute(ForegroundColorAttributeName, QVariant::fromValue(Color::blueColor()),
                                      Range(3, 4));
    struct Case {
        Range selection;
        Color expected;
    };
    const std::vector<Case> cases = {
        {Range(2, 0), Color::redColor()},
        {Range(3, 0), Color::redColor()}, // the character before the caret
        {Range(4, 0), Color::blueColor()},
        {Range(3, 2), Color::blueColor()}, // a selection: its first character
        {Range(0, 0), Color::redColor()},  // at the start: the first character
    };
    for (const Case& c : cases) {
        view->setSelectedRange(c.selection);
        EXPECT_EQ(view->typingAttributes().value(ForegroundColorAttributeName).value<Color>(), c.expected);
    }
    // At the end of the text there is no character after the caret, so the new letter at index 7
    // takes the blue of the one before it.
    view->setSelectedRange(Range(7, 0));
    type(QStringLiteral("x"));
    EXPECT_EQ(view->textStorage()->attributeAtIndex(ForegroundColorAttributeName, 7).value<Color>(),
              Color::blueColor());
}

// Three letters and a Backspace are four key events that end up in one undo step: undoing goes
// from "baseab" straight to "base", and redoing brings back the result with the deletion already
// applied.
TEST_F(TextViewTest, TypingUndoesAsOneStepAndRedoes)
{
    setText(QStringLiteral("base"));
    view->setSelectedRange(Range(4, 0));
    type(QStringLiteral("abc"));
    key(Qt::Key_Backspace);
    ASSERT_EQ(view->string(), QStringLiteral("baseab"));
    UndoManager* um = view->undoManager();
    ASSERT_NE(um, nullptr);
    // Closes the open group by hand, because no event loop runs between the key presses and the
    // undo to do it.
    um->endEventGroupingNow();

    view->tryToPerform(QStringLiteral("undo:"));
    EXPECT_EQ(view->string(), QStringLiteral("base"));
    EXPECT_EQ(view->selectedRange(), Range(4, 0));
    // Nothing is left to undo, so the typing was a single step and setText() added none of its
    // own.
    EXPECT_FALSE(um->canUndo());

    view->tryToPerform(QStringLiteral("redo:"));
    EXPECT_EQ(view->string(), QStringLiteral("baseab"));
}

// Typing "12" at the end and "34" at the start are undone in reverse order, giving "34xy12", then
// "xy12", then "xy". Moving the caret between them keeps the second run from joining the first.
TEST_F(TextViewTest, MovingTheCaretStartsANewTypingStep)
{
    setText(QStringLiteral("xy"));
    view->setSelectedRange(Range(2, 0));
    UndoManager* um = view->undoManager();
    type(QStringLiteral("12"));
    // Without closing the group here, both runs would fall into one group and the first undo would
    // take out both.
    um->endEventGroupingNow();
    view->doCommandBySelector(QStringLiteral("moveToBeginningOfDocument:"));
    type(QStringLiteral("34"));
    um->endEventGroupingNow();
    ASSERT_EQ(view->string(), QStringLiteral("34xy12"));
    um->undo();
    EXPECT_EQ(view->string(), QStringLiteral("xy12"));
    um->undo();
    EXPECT_EQ(view->string(), QStringLiteral("xy"));
    EXPECT_EQ(view->selectedRange(), Range(2, 0));
}

TEST_F(TextViewTest, CopyAndPasteCarryRichText)
{
    setText(QStringLiteral("plain bold"));
    Attributes bold = plain();
    bold.insert(FontAttributeName,
                QVariant::fromValue(Font::fontWithFamily(QStringLiteral("DejaVu Sans"), BoldFontMask, 12)));
    bold.insert(ForegroundColorAttributeName, QVariant::fromValue(Color::redColor()));
    // setAttributes() replaces the whole set instead of merging, which is why bold starts as a
    // copy of plain().
    view->textStorage()->setAttributes(bold, Range(6, 4));

    view->setSelectedRange(Range(6, 4));
    view->tryToPerform(QStringLiteral("copy:"));
    auto pb = Pasteboard::generalPasteboard();
    EXPECT_TRUE(pb->types().contains(NSRTFPboardType));
    // The copy offers a plain string beside the RTF, for receivers that cannot read rich text.
    EXPECT_EQ(pb->stringForType(NSStringPboardType).value_or(QString()), QStringLiteral("bold"));

    view->setSelectedRange(Range(0, 0));
    view->tryToPerform(QStringLiteral("paste:"));
    EXPECT_EQ(view->string(), QStringLiteral("boldplain bold"));
    EXPECT_EQ(view->selectedRange(), Range(4, 0));
    Range run;
    const Attributes pasted = view->textStorage()->attributesAtIndex(0, &run);
    // The pasted run ends exactly at 4, where the plain text begins, so the attributes did not
    // spread into the old text.
    EXPECT_EQ(run, Range(0, 4));
    EXPECT_EQ(pasted.value(ForegroundColorAttributeName).value<Color>().toQColor(), QColor(Qt::red));
    // traits() is a bit mask, so the bold bit is tested on its own instead of comparing the whole
    // value.
    EXPECT_TRUE(pasted.value(FontAttributeName).value<Font>().traits() & BoldFontMask);

    // As plain text: the typing attributes, no colour.
    view->setSelectedRange(Range(4, 0));
    // Has to come after the selection is set: the caret at 4 follows bold red text, and setting it
    // makes the view pick up those attributes.
    view->setTypingAttributes(plain());
    view->tryToPerform(QStringLiteral("pasteAsPlainText:"));
    EXPECT_EQ(view->string(), QStringLiteral("boldboldplain bold"));
    // Index 5 lies inside the newly pasted 4..8, which must have no colour although the text
    // before it is red.
    EXPECT_FALSE(view->textStorage()->attributeAtIndex(ForegroundColorAttributeName, 5).isValid());

    // Cut takes the text out and leaves it on the pasteboard.
    view->setSelectedRange(Range(0, 4));
    view->tryToPerform(QStringLiteral("cut:"));
    EXPECT_EQ(view->string(), QStringLiteral("boldplain bold"));
    EXPECT_EQ(pb->stringForType(NSStringPboardType).value_or(QString()), QStringLiteral("bold"));
}

// Follows one toggle command through its life: the item is off, the command underlines just the
// selection, the item turns on, and undo, redo and a second toggle act on the same range.
TEST_F(TextViewTest, StyleCommandChangesTheSelectionAndValidatesItsItem)
{
    setText(QStringLiteral("hello world"));
    view->setSelectedRange(Range(6, 5));
    Item item(QStringLiteral("underline:"));
    EXPECT_TRUE(view->validateMenuItem(item));
    EXPECT_EQ(item.state_, OffState);

    // Through the responder chain from the window, as a menu would send it.
    ASSERT_TRUE(window->firstResponder()->tryToPerform(QStringLiteral("underline:")));
    Range run;
    EXPECT_EQ(view->textStorage()->attributeAtIndex(UnderlineStyleAttributeName, 6, &run).toInt(), 1);
    // The underlined run matches the selection of "world" exactly; the space at 5 stays without
    // the attribute.
    EXPECT_EQ(run, Range(6, 5));
    EXPECT_FALSE(view->textStorage()->attributeAtIndex(UnderlineStyleAttributeName, 5).isValid());
    EXPECT_TRUE(view->validateMenuItem(item));
    EXPECT_EQ(item.state_, OnState);

    // Undo is its own step, then toggling again removes it.
    view->undoManager()->endEventGroupingNow();
    view->tryToPerform(QStringLiteral("undo:"));
    EXPECT_FALSE(view->textStorage()->attributeAtIndex(UnderlineStyleAttributeName, 6).isValid());
    view->tryToPerform(QStringLiteral("redo:"));
    // Redo has put the underline back, so the command now acts as a switch-off and removes the
    // attribute instead of storing a zero.
    view->tryToPerform(QStringLiteral("underline:"));
    EXPECT_FALSE(view->textStorage()->attributeAtIndex(UnderlineStyleAttributeName, 6).isValid());

    view->setEditable(false);
    // The same item that was valid before is refused once the view cannot be edited.
    EXPECT_FALSE(view->validateMenuItem(item));
}

TEST_F(TextViewTest, OtherStyleCommands)
{
    struct Case {
        const char* action;
        QString attribute;
        QVariant expected; // invalid: removed
    };
    const std::vector<Case> cases = {
        {"turnOffKerning:", KernAttributeName, 0.0},
        {"loosenKerning:", KernAttributeName, 1.0},
        {"tightenKerning:", KernAttributeName, -1.0},
        {"superscript:", SuperscriptAttributeName, 1},
        {"subscript:", SuperscriptAttributeName, -1},
        {"raiseBaseline:", BaselineOffsetAttributeName, 1.0},
        {"turnOffLigatures:", LigatureAttributeName, 0},
        {"useAllLigatures:", LigatureAttributeName, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        setText(QStringLiteral("abc"));
        view->setSelectedRange(Range(1, 1));
        view->tryToPerform(QString::fromLatin1(c.action));
        // Compared as doubles so that the integer and the real attributes can share one table.
        EXPECT_EQ(view->textStorage()->attributeAtIndex(c.attribute, 1).toDouble(), c.expected.toDouble());
        // Needed beside the value check: an invalid variant converts to 0, so for turnOffKerning:
        // and turnOffLigatures: a missing attribute would look like an explicit zero.
        EXPECT_TRUE(view->textStorage()->attributeAtIndex(c.attribute, 1).isValid());
        // Index 0 lies outside the selection 1..2, so the command must not have reached it.
        EXPECT_FALSE(view->textStorage()->attributeAtIndex(c.attribute, 0).isValid());
    }
    // With a caret only the typing attributes change.
    setText(QStringLiteral("abc"));
    view->setSelectedRange(Range(1, 0));
    view->tryToPerform(QStringLiteral("superscript:"));
    // There is no selected text to change, so the setting waits in the typing attributes for the
    // next character typed.
    EXPECT_EQ(view->typingAttributes().value(SuperscriptAttributeName).toInt(), 1);
    EXPECT_FALSE(view->textStorage()->attributeAtIndex(SuperscriptAttributeName, 0).isValid());
}

// The paragraphs are 0..4, 4..8 and 8..13, breaks included. A caret at 5 is enough to align all of
// the second one, from its first letter at 4 to its break at 7, while the neighbours at 0 and 8
// keep their alignment.
TEST_F(TextViewTest, AlignmentChangesWholeParagraphsAndShowsInItsItem)
{
    setText(QStringLiteral("one\ntwo\nthree"));
    view->setSelectedRange(Range(5, 0));
    view->tryToPerform(QStringLiteral("alignRight:"));
    // A character without a paragraph style counts as naturally aligned, so the untouched
    // paragraphs can be compared like the others.
    auto alignmentAt = [&](qsizetype i) {
        const QVariant v = view->textStorage()->attributeAtIndex(ParagraphStyleAttributeName, i);
        return v.isValid() ? int(v.value<ParagraphStyle>().alignment()) : int(NaturalTextAlignment);
    };
    EXPECT_EQ(alignmentAt(4), int(RightTextAlignment));
    EXPECT_EQ(alignmentAt(7), int(RightTextAlignment));
    EXPECT_EQ(alignmentAt(0), int(NaturalTextAlignment));
    EXPECT_EQ(alignmentAt(8), int(NaturalTextAlignment));
    Item right(QStringLiteral("alignRight:"));
    Item left(QStringLiteral("alignLeft:"));
    view->validateMenuItem(right);
    view->validateMenuItem(left);
    EXPECT_EQ(right.state_, OnState);
    // The item of another alignment is switched off explicitly, so the alignment items show one
    // choice at a time.
    EXPECT_EQ(left.state_, OffState);
}

// Plays the sender of changeFont: and changeColor:. It keeps the family and traits of the font it
// is given and changes the size alone, so the conversion shows up as 30 against the 12 of
// untouched text.
class FontPanel : public FontConversionSender {
public:
    Font convertFont(const Font& f) const override
    {
        return Font::fontWithFamily(f.familyName(), f.traits(), 30);
    }
    std::optional<Color> color() const override { return Color::greenColor(); }
};

TEST_F(TextViewTest, FontAndColourPanelsConvertTheSelection)
{
    setText(QStringLiteral("abcd"));
    view->setSelectedRange(Range(1, 2));
    FontPanel panel;
    // The panel is passed as the sender, because the view asks it to convert the fonts of the
    // selection instead of receiving a finished font.
    view->tryToPerform(QStringLiteral("changeFont:"), Sender(&panel));
    view->tryToPerform(QStringLiteral("changeColor:"), Sender(&panel));
    EXPECT_DOUBLE_EQ(view->textStorage()->attributeAtIndex(FontAttributeName, 1).value<Font>().pointSize(), 30.0);
    // Character 0 is outside the selection 1..3 and keeps its original size.
    EXPECT_DOUBLE_EQ(view->textStorage()->attributeAtIndex(FontAttributeName, 0).value<Font>().pointSize(), 12.0);
    EXPECT_EQ(view->textStorage()->attributeAtIndex(ForegroundColorAttributeName, 2).value<Color>(),
              Color::greenColor());
}

// Watches both stages of caret drawing. The outer hook is called in the on and the off phase, and
// the inner one is reached when the caret is really painted, so three outer calls can go with two
// inner ones.
class CaretRecorder : public TextView {
public:
    using TextView::TextView;
    void drawInsertionPointInRect(Rect rect, const Color& color, bool on) override
    {
        calls.push_back(on);
        TextView::drawInsertionPointInRect(rect, color, on);
    }
    void drawInsertionPointInRectInner(Rect rect, const Color& color) override
    {
        ++inner;
        TextView::drawInsertionPointInRectInner(rect, color);
    }
    std::vector<bool> calls;
    int inner = 0;
};

TEST_F(TextViewTest, TheCaretBlinksThroughItsHooks)
{
    // Time moves only through advance(), so the blink phase at each drawing is fixed and does not
    // depend on how fast the test runs.
    ManualTimerClock clock;
    auto* v = new CaretRecorder(Rect(0, 200, 300, 100));
    v->setTypingAttributes(plain());
    window->contentView()->addSubview(v);
    view = v;
    setText(QStringLiteral("abc"));
    ASSERT_TRUE(window->makeFirstResponder(v));
    v->setSelectedRange(Range(1, 0));

    // Drawing into an image runs the view's drawing code at once, so each of these calls reports
    // the current phase one time.
    v->imageOfRect(v->bounds());
    clock.advance(0.55);
    v->imageOfRect(v->bounds());
    clock.advance(0.5);
    const QImage on = v->imageOfRect(v->bounds());
    ASSERT_EQ(v->calls.size(), 3u);
    // Drawn at 0, 0.55 and 1.05 seconds, the caret is shown, hidden and shown again.
    EXPECT_EQ(v->calls, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(v->inner, 2);

    // The caret is drawn black at its rectangle.
    const Rect caret = v->insertionPointRect();
    const QColor pixel = on.pixelColor(int(caret.minX()), int(caret.midY()));
    // Lightness runs from 0 to 255; a limit of 60 accepts a dark pixel that is not pure black.
    EXPECT_LT(pixel.lightness(), 60);

    // A selection has no caret.
    v->setSelectedRange(Range(0, 2));
    // Drops the three calls recorded above, so the list shows only what the next drawing does.
    v->calls.clear();
    v->imageOfRect(v->bounds());
    EXPECT_TRUE(v->calls.empty());
}

// Logs each question and answers it with allow. A change of attributes alone arrives without a
// replacement string and is logged as "<attrs>", which keeps it apart from a deletion, whose
// replacement is an empty string.
class RefusingDelegate : public TextViewDelegate {
public:
    bool shouldChangeTextInRange(TextView*, Range range, const std::optional<QString>& replacement) override
    {
        asked.push_back({range, replacement.value_or(QStringLiteral("<attrs>"))});
        return allow;
    }
    std::vector<std::pair<Range, QString>> asked;
    bool allow = false;
};

// Tries an insertion, a deletion and a style command against a delegate that refuses. Each is
// asked about once, and the text, its attributes, the change notifications and the undo stack all
// stay as they were.
TEST_F(TextViewTest, ARefusedChangeLeavesEverythingAlone)
{
    setText(QStringLiteral("keep"));
    view->setSelectedRange(Range(4, 0));
    RefusingDelegate d;
    view->setDelegate(&d);
    int changes = 0;
    int token = 0;
    NotificationCenter::defaultCenter().addObserver(&token, [&](const Notification&) { ++changes; },
                                                    QString::fromLatin1(TextDidChangeNotification), view);
    type(QStringLiteral("x"));
    key(Qt::Key_Backspace);
    view->setSelectedRange(Range(0, 4));
    view->tryToPerform(QStringLiteral("underline:"));
    NotificationCenter::defaultCenter().removeObserver(&token);
    // The delegate is a local object while the view lives until the fixture is torn down, so the
    // view must let go of it here.
    view->setDelegate(nullptr);

    EXPECT_EQ(view->string(), QStringLiteral("keep"));
    EXPECT_FALSE(view->textStorage()->attributeAtIndex(UnderlineStyleAttributeName, 0).isValid());
    EXPECT_EQ(changes, 0);
    ASSERT_EQ(d.asked.size(), 3u);
    EXPECT_EQ(d.asked[0], std::make_pair(Range(4, 0), QStringLiteral("x")));
    // The refused "x" left the caret at 4, so Backspace asks to replace the character before it,
    // 3..4, with an empty string.
    EXPECT_EQ(d.asked[1], std::make_pair(Range(3, 1), QString()));
    EXPECT_EQ(d.asked[2], std::make_pair(Range(0, 4), QStringLiteral("<attrs>")));
    EXPECT_FALSE(view->undoManager()->canUndo());
}

class RefusingView : public TextView {
public:
    using TextView::TextView;
    bool shouldChangeTextInRange(Range r, const std::optional<QString>& s) override
    {
        // Locations below 2 are refused without asking the base; from 2 on, TextView and its
        // delegate still decide.
        return r.location >= 2 && TextView::shouldChangeTextInRange(r, s);
    }
};

TEST_F(TextViewTest, ASubclassCanRefuseChanges)
{
    auto* v = new RefusingView(Rect(0, 200, 300, 100));
    v->setTypingAttributes(plain());
    window->contentView()->addSubview(v);
    view = v;
    // type() sends its keys to the first responder, and without this they would go to the
    // fixture's own view.
    ASSERT_TRUE(window->makeFirstResponder(v));
    setText(QStringLiteral("abcd"));
    v->setSelectedRange(Range(1, 0));
    type(QStringLiteral("x"));
    EXPECT_EQ(v->string(), QStringLiteral("abcd"));
    // Position 3 passes the subclass's test, so the same key that was refused at 1 now inserts.
    v->setSelectedRange(Range(3, 0));
    type(QStringLiteral("x"));
    EXPECT_EQ(v->string(), QStringLiteral("abcxd"));
}

// A view made on an existing container joins that text system: it reaches the layout manager and
// the storage through the container, and the container points back to it. The view does not own
// the storage, whose text survives it.
TEST_F(TextViewTest, ConstructedOnAContainerItUsesItAndBuildsNothing)
{
    TextStorage storage(QStringLiteral("shared"), plain());
    auto lm = std::make_shared<LayoutManager>();
    lm->setTextStorage(&storage);
    auto container = std::make_shared<TextContainer>(Size(200, 100));
    lm->addTextContainer(container);
    {
        // The inner scope ends the view's life while the container is still there, so the cleared
        // back pointer can be checked after it.
        TextView v(Rect(0, 0, 200, 100), container);
        EXPECT_EQ(container->textView(), &v);
        EXPECT_EQ(v.layoutManager(), lm.get());
        EXPECT_EQ(v.textStorage(), &storage);
        EXPECT_EQ(v.string(), QStringLiteral("shared"));
    }
    EXPECT_EQ(container->textView(), nullptr);
    EXPECT_EQ(storage.string(), QStringLiteral("shared"));
}

TEST_F(TextViewTest, ANonEditableViewBeepsAndKeepsItsText)
{
    setText(QStringLiteral("fixed"));
    view->setEditable(false);
    // The counter may already have run up before this point, so the test compares against its
    // value here instead of against zero.
    const int beeps = beepCount();
    view->insertText(QStringLiteral("x"));
    EXPECT_EQ(view->string(), QStringLiteral("fixed"));
    EXPECT_GT(beepCount(), beeps);
    Item paste(QStringLiteral("paste:"));
    EXPECT_FALSE(view->validateMenuItem(paste));
}

} // namespace

namespace {

// A caret at the end of the text takes the last word, and one on the space at 3 takes just that
// space, 3..4. A range touching two paragraphs covers both, so 1..4 becomes 0..6 with both breaks.
// Ranges past the end are cut to the text: for "abc", 2 with length 100 becomes 2..3, and 9
// becomes a caret at 3.
TEST_F(TextViewTest, ProposedRangesWidenByGranularity)
{
    struct Case {
        const char* text;
        Range proposed;
        SelectionGranularity g;
        Range expected;
    };
    const std::vector<Case> cases = {
        {"", Range(0, 0), SelectionGranularity::Word, Range(0, 0)},
        {"", Range(0, 0), SelectionGranularity::Paragraph, Range(0, 0)},
        {"one two", Range(7, 0), SelectionGranularity::Word, Range(4, 3)},
        {"one two", Range(1, 4), SelectionGranularity::Word, Range(0, 7)},
        {"one two", Range(3, 0), SelectionGranularity::Word, Range(3, 1)},
        {"ab\ncd\nef", Range(4, 0), SelectionGranularity::Paragraph, Range(3, 3)},
        {"ab\ncd\nef", Range(8, 0), SelectionGranularity::Paragraph, Range(6, 2)},
        {"ab\ncd\nef", Range(1, 3), SelectionGranularity::Paragraph, Range(0, 6)},
        {"abc", Range(2, 100), SelectionGranularity::Character, Range(2, 1)},
        {"abc", Range(9, 0), SelectionGranularity::Character, Range(3, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.proposed.location));
        setText(QString::fromLatin1(c.text));
        EXPECT_EQ(view->selectionRangeForProposedRange(c.proposed, c.g), c.expected);
    }
}

// Cutting "abc" and pasting it after "def" makes two steps. The first undo removes the paste and
// returns the caret to 3, and the second restores the cut text together with its selection 0..3.
TEST_F(TextViewTest, CutAndPasteUndoSeparately)
{
    setText(QStringLiteral("abcdef"));
    UndoManager* um = view->undoManager();
    view->setSelectedRange(Range(0, 3));
    view->tryToPerform(QStringLiteral("cut:"));
    // Ends the cut's group, so that the paste below starts another and the two can be undone one
    // at a time.
    um->endEventGroupingNow();
    // After the cut the text is "def", so 3 is its end.
    view->setSelectedRange(Range(3, 0));
    view->tryToPerform(QStringLiteral("paste:"));
    um->endEventGroupingNow();
    ASSERT_EQ(view->string(), QStringLiteral("defabc"));
    um->undo();
    EXPECT_EQ(view->string(), QStringLiteral("def"));
    EXPECT_EQ(view->selectedRange(), Range(3, 0));
    um->undo();
    EXPECT_EQ(view->string(), QStringLiteral("abcdef"));
    EXPECT_EQ(view->selectedRange(), Range(0, 3));
}

} // namespace

namespace {

TEST_F(TextViewTest, AnEmptyTextHasACaretAndTakesTyping)
{
    setText(QString());
    // With no characters there is no glyph to measure, yet the caret still needs a real height;
    // this rectangle is also the reference for the next line below.
    const Rect empty = view->insertionPointRect();
    EXPECT_GT(empty.height(), 0);
    // Nothing is checked on the image; the call makes the view draw itself and its caret with no
    // text at all.
    view->imageOfRect(view->bounds());
    type(QStringLiteral("a"));
    // The Return key brings a carriage return, but the text must hold a line feed.
    key(Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(view->string(), QStringLiteral("a\n"));
    // After the final break the caret sits on the next line.
    const Rect after = view->insertionPointRect();
    EXPECT_GT(after.height(), 0);
    // The caret has to be a full line lower, with half a unit allowed for rounding, and back at
    // the left edge where the empty text had it.
    EXPECT_GE(after.minY(), empty.maxY() - 0.5f);
    EXPECT_FLOAT_EQ(after.minX(), empty.minX());
}

} // namespace
