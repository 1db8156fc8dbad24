// The in-place editor's core: preview ranges mapped to the root text, typing
// and deletion applied to both texts with one undo step per burst, the
// selection snapped to whole tag values, pictures and repetitions, and the
// lifetimes of undo actions.
#include "EditorFixture.h"

#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/UndoManager.h"
#include "kit/ui/Application.h"
#include "kit/ui/DragDrop.h"
#include "kit/ui/Event.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/Window.h"
#include "model/services/QBShellServices.h"
#include "model/QBTagProcessor.h"
#include "model/QBTagSpec.h"
#include "model/WFTracks.h"
#include "support/TestEnv.h"
#include "text/QBEditTextView.h"

#include <gtest/gtest.h>

using kit::AttributedString;
using kit::Range;
using kit::Rect;

namespace {

// Types the keys into the editor: "\b" deletes backward, "\x7f" forward.
void typeKeys(QBEditTextView& v, const QString& keys)
{
    // Each key is its own call into the view, just as separate keystrokes would be, so a string of
    // several keys makes a burst. A selection set beforehand is consumed by the first key: a
    // delete removes it and a letter replaces it. The tables below pass one key per case.
    for (QChar k : keys) {
        if (k == QLatin1Char('\b'))
            v.deleteBackward(nullptr);
        else if (k == QChar(0x7f))
            v.deleteForward(nullptr);
        else
            v.insertText(QString(k));
    }
}

} // namespace

// Maps preview ranges back to root ranges when the value and its tag differ in length. In the root
// the tag takes 8 characters, 3 to 10, while its value "Abba" takes 4 in the preview, 3 to 6, so
// positions behind the value shift by 4.
TEST(QBEditTextViewTest, MappingTable)
{
    Editor e(QStringLiteral("Hi «Artist»!"));
    ASSERT_EQ(e.preview(), QStringLiteral("Hi Abba!"));
    struct Case {
        Range preview;
        Range root;
    };
    // A boundary inside the value moves out to the tag's edge. Preview (1, 4) ends at 5, within
    // "Abba", so the root range runs from 1 to the tag's end at 11, which is (1, 10). Preview (5,
    // 3) starts within the value and reaches the end, so it becomes 3 to 12, or (3, 9). Carets at
    // 3 and 7 touch the value from outside and stay empty.
    const std::vector<Case> cases = {
        {Range(0, 0), Range(0, 0)}, {Range(8, 0), Range(12, 0)}, {Range(0, 8), Range(0, 12)},
        {Range(3, 4), Range(3, 8)}, {Range(1, 0), Range(1, 0)},  {Range(3, 0), Range(3, 0)},
        {Range(7, 0), Range(11, 0)}, {Range(1, 4), Range(1, 10)}, {Range(5, 3), Range(3, 9)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(e.view()->computeSelectedRangeOffPreview(c.preview), c.root)
            << c.preview.location << "," << c.preview.length;
}

// A selection is widened to whole tag values, never shrunk, and never takes
// a value that only begins where it ends.
TEST(QBEditTextViewTest, SelectionsNextToTagValues)
{
    // The root is 19 characters long, with tags at 0 to 7 and 11 to 18 and the text " - " between
    // them. The preview "Abba - Abba" has 11 characters, with its values at 0 to 3 and 7 to 10.
    const QString start = QStringLiteral("«Artist» - «Artist»");
    struct Case {
        const char* name;
        Range selection;
        QString keys; // "\b" backward delete, "\x7f" forward delete
        Range mapped;
        QString root;
        QString preview;
    };
    // The first and third cases differ in where the selection ends. Preview (0, 7) stops at 7,
    // exactly where the second value starts, so the second tag stays and the root range is (0,
    // 11). Preview (4, 4) stops at 8, one character into that value, so the whole tag is taken and
    // the root range is 8 to 19, or (8, 11).
    const std::vector<Case> cases = {
        {"typing over a value and the text up to the next", Range(0, 7), QStringLiteral("X"), Range(0, 11),
         QStringLiteral("X«Artist»"), QStringLiteral("XAbba")},
        {"typing over the text up to a value", Range(4, 3), QStringLiteral("X"), Range(8, 3),
         QStringLiteral("«Artist»X«Artist»"), QStringLiteral("AbbaXAbba")},
        {"typing over the text and half the next value", Range(4, 4), QStringLiteral("X"), Range(8, 11),
         QStringLiteral("«Artist»X"), QStringLiteral("AbbaX")},
        {"deleting a value and the text up to the next", Range(0, 7), QStringLiteral("\x7f"), Range(0, 11),
         QStringLiteral("«Artist»"), QStringLiteral("Abba")},
        {"backspace over a value and part of the text", Range(0, 6), QStringLiteral("\b"), Range(0, 10),
         QStringLiteral(" «Artist»"), QStringLiteral(" Abba")},
        {"deleting the text and half the second value", Range(5, 4), QStringLiteral("\x7f"), Range(9, 10),
         QStringLiteral("«Artist» "), QStringLiteral("Abba ")},
        {"deleting the text after the first value", Range(4, 3), QStringLiteral("\b"), Range(8, 3),
         QStringLiteral("«Artist»«Artist»"), QStringLiteral("AbbaAbba")},
    };
    for (const Case& c : cases) {
        // A fresh editor for each case keeps the text and the undo steps of one case out of the
        // next.
        Editor e(start);
        QBEditTextView* v = e.view();
        ASSERT_EQ(e.preview(), QStringLiteral("Abba - Abba"));
        EXPECT_EQ(v->computeSelectedRangeOffPreview(c.selection), c.mapped) << c.name;
        v->setSelectedRange(c.selection);
        typeKeys(*v, c.keys);
        // This is the preview as the edit itself left it. It is compared again after a rebuild
        // from the root, so a preview patched differently from what the root would produce fails
        // one of the two checks.
        EXPECT_EQ(e.preview(), c.preview) << c.name << " as typed";
        EXPECT_EQ(e.root(), c.root) << c.name;
        v->rePreviewPreservingFocus();
        EXPECT_EQ(e.preview(), c.preview) << c.name << " rebuilt";
        // A single undo has to restore the root even where the edit removed a whole tag together
        // with plain text, and even though the preview was rebuilt in between.
        v->undo(nullptr);
        EXPECT_EQ(e.root(), start) << c.name << " undone";
    }
}

// Covers the cases in which preview and root do not match one to one: several preview ranges
// sharing one root range, text without tags, and no text at all.
TEST(QBEditTextViewTest, MappingOverRepetitionsPicturesAndEmptyPreviews)
{
    // A repeat block over three tracks: each repetition maps to the block's
    // root runs.
    Editor e(QStringLiteral("«*»«Artist» «*»"), {QStringLiteral("A"), QStringLiteral("BB"), QStringLiteral("C")});
    const QString p = e.preview();
    ASSERT_TRUE(p.contains(QStringLiteral("A")) && p.contains(QStringLiteral("BB")) && p.contains(QStringLiteral("C")))
        << p.toStdString();
    const qsizetype bb = p.indexOf(QStringLiteral("BB"));
    // The value "BB" comes from the second track, yet it must lead to the one «Artist» in the
    // root. The root substring is compared instead of fixed numbers, and the same range is then
    // expected for the "A" of the first repetition.
    const Range artist = e.view()->computeSelectedRangeOffPreview(Range(bb, 2));
    EXPECT_EQ(e.root().mid(artist.location, artist.length), QStringLiteral("«Artist»"));
    EXPECT_EQ(e.view()->computeSelectedRangeOffPreview(Range(p.indexOf(QLatin1Char('A')), 1)), artist)
        << "every repetition maps to the same tag";

    // Without tags every range of a short text maps to itself.
    Editor plain(QStringLiteral("plain text"));
    // Both bounds run to 10, the length of the text, so the caret after the last character and
    // every empty range are included. That makes 66 ranges in all.
    for (qsizetype a = 0; a <= 10; ++a)
        for (qsizetype b = a; b <= 10; ++b)
            EXPECT_EQ(plain.view()->computeSelectedRangeOffPreview(Range(a, b - a)), Range(a, b - a));

    // The braces are needed: with parentheses around QString() the line would declare a function
    // instead of an editor.
    Editor empty{QString()};
    EXPECT_EQ(empty.view()->computeSelectedRangeOffPreview(Range(0, 0)), Range(0, 0));
}

// Runs each edit through its whole cycle of typing, undo and redo, and compares the root, the
// preview and the caret at every stage.
TEST(QBEditTextViewTest, TypingTableWithUndoAndRedo)
{
    struct Case {
        const char* name;
        Range selection;
        QString keys; // "\b" backward delete, "\x7f" forward delete
        QString root;
        QString preview;
        std::vector<Range> specs;
        int beeps;
    };
    const QString start = QStringLiteral("Hi «Artist»!");
    // The expected specs are consecutive root ranges that cover the root without gaps. After "x"
    // is typed before the value, the root "Hi x«Artist»!" splits into 4 literal characters, the 8
    // of the tag and the final "!". The new letter therefore joins the literal run and leaves the
    // tag's range at its full length. An empty list means that the specs are not compared for that
    // case.
    const std::vector<Case> cases = {
        {"inside a literal run", Range(1, 0), QStringLiteral("o"), QStringLiteral("Hoi «Artist»!"),
         QStringLiteral("Hoi Abba!"), {Range(0, 4), Range(4, 8), Range(12, 1)}, 0},
        {"before a tag value", Range(3, 0), QStringLiteral("x"), QStringLiteral("Hi x«Artist»!"),
         QStringLiteral("Hi xAbba!"), {Range(0, 4), Range(4, 8), Range(12, 1)}, 0},
        {"after a tag value", Range(7, 0), QStringLiteral("y"), QStringLiteral("Hi «Artist»y!"),
         QStringLiteral("Hi Abbay!"), {}, 0},
        {"strictly inside a value", Range(5, 0), QStringLiteral("z"), start, QStringLiteral("Hi Abba!"), {}, 0},
        {"backspace after a value", Range(7, 0), QStringLiteral("\b"), QStringLiteral("Hi !"), QStringLiteral("Hi !"),
         {}, 0},
        {"delete at the end", Range(8, 0), QStringLiteral("\x7f"), start, QStringLiteral("Hi Abba!"), {}, 0},
        {"backspace at the start", Range(0, 0), QStringLiteral("\b"), start, QStringLiteral("Hi Abba!"), {}, 0},
    };
    for (const Case& c : cases) {
        Editor e(start);
        QBEditTextView* v = e.view();
        const std::vector<Range> specsBefore = e.specs();
        v->setSelectedRange(c.selection);
        // The beep counter runs on across cases and tests, so only its increase during the typing
        // counts. All cases here expect none, including those where the key has no effect.
        const int beeps = kit::beepCount();
        typeKeys(*v, c.keys);
        EXPECT_EQ(kit::beepCount() - beeps, c.beeps) << c.name;
        EXPECT_EQ(e.root(), c.root) << c.name;
        EXPECT_EQ(e.preview(), c.preview) << c.name;
        if (!c.specs.empty())
            EXPECT_EQ(e.specs(), c.specs) << c.name;
        // Keys that changed nothing, such as a letter typed strictly inside a value or a backspace
        // at the start, have nothing to undo, so the rest applies to real edits.
        if (c.root == start)
            continue;
        // Caret and preview are recorded right after the typing, because redo must bring back
        // exactly this state and not just the same root text.
        const Range caretAfter = v->selectedRange();
        const QString previewAfter = e.preview();
        v->undo(nullptr);
        EXPECT_EQ(e.root(), start) << c.name << " undone";
        EXPECT_EQ(e.preview(), QStringLiteral("Hi Abba!")) << c.name << " undone";
        // A deleted tag's spec leaves the preview with its characters, so
        // only insertions bring every spec back.
        if (!c.specs.empty())
            EXPECT_EQ(e.specs(), specsBefore) << c.name << " undone";
        // A deletion first selects the whole value it removes; Undo brings
        // that selection back.
        const qsizetype undoneAt = c.keys == QStringLiteral("\b") ? 3 : c.selection.location;
        // The one backspace that gets this far starts with the caret at 7, behind the value, and
        // removes the value that begins at 3. Undo therefore returns to 3 and not to the caret's
        // old place. The insertions return to where they were typed. Only the location is
        // compared, since the restored selection may have a length.
        EXPECT_EQ(v->selectedRange().location, undoneAt) << c.name << " undone";
        v->redo(nullptr);
        EXPECT_EQ(e.root(), c.root) << c.name << " redone";
        EXPECT_EQ(e.preview(), previewAfter) << c.name << " redone";
        EXPECT_EQ(v->selectedRange(), caretAfter) << c.name << " redone";
    }
}

// Two repetitions of a block share the same root tag, so a selection running from one into the
// other has no single root range that an edit could replace. The view must refuse such an edit as
// a whole.
TEST(QBEditTextViewTest, ASelectionAcrossTwoRepetitionsBeeps)
{
    Editor e(QStringLiteral("«*»«Artist» «*»"), {QStringLiteral("Ann"), QStringLiteral("Bob")});
    const QString p = e.preview();
    const qsizetype a = p.indexOf(QStringLiteral("Ann"));
    const qsizetype b = p.indexOf(QStringLiteral("Bob"));
    ASSERT_GE(a, 0);
    ASSERT_GT(b, a);
    // The selection starts at the second letter of "Ann" and ends after the first letter of "Bob",
    // so both of its ends lie inside a value.
    e.view()->setSelectedRange(Range(a + 1, b + 1 - (a + 1)));
    EXPECT_FALSE(e.view()->okToEdit());
    // A refused edit beeps exactly once and leaves both texts as they were. The preview is checked
    // too, because a letter inserted there alone would put it out of step with the root.
    const int beeps = kit::beepCount();
    e.view()->insertText(QStringLiteral("x"));
    EXPECT_EQ(kit::beepCount(), beeps + 1);
    EXPECT_EQ(e.root(), QStringLiteral("«*»«Artist» «*»"));
    EXPECT_EQ(e.preview(), p);
}

// Typing keeps an undo group open so that a burst becomes one step. These checks fix what may be
// done while the group is open and what closes it.
TEST(QBEditTextViewTest, UndoGrouping)
{
    Editor e(QStringLiteral("abc"));
    QBEditTextView* v = e.view();
    v->setSelectedRange(Range(3, 0));
    for (QChar c : QStringLiteral("xyz"))
        v->insertText(QString(c));
    EXPECT_TRUE(e.undo().canUndo()) << "Undo is enabled mid-burst";
    EXPECT_GT(v->undoGroupIsOpen(), 0);
    // The count is taken while the burst is still open, and redo must return to exactly this
    // number. Undo is called next without closing the group first, so the view has to cope with an
    // open group by itself.
    const int changes = int(e.doc->changeCount());
    v->undo(nullptr);
    EXPECT_EQ(e.root(), QStringLiteral("abc")) << "a burst undoes as one step";
    EXPECT_LT(int(e.doc->changeCount()), changes) << "undo moves the change count down";
    v->redo(nullptr);
    EXPECT_EQ(e.root(), QStringLiteral("abcxyz"));
    EXPECT_EQ(int(e.doc->changeCount()), changes) << "and redo up again";

    // A focus loss between bursts gives two steps.
    Editor f(QStringLiteral("abc"));
    QBEditTextView* w = f.view();
    w->setSelectedRange(Range(3, 0));
    w->insertText(QStringLiteral("1"));
    w->insertText(QStringLiteral("2"));
    // Making the window its own first responder takes the focus away from the view, which must
    // close the open group. Without that, the "3" typed later would join "12" in one step and the
    // first undo would go back to "abc".
    f.window.makeFirstResponder(&f.window);
    EXPECT_EQ(w->undoGroupIsOpen(), 0);
    f.window.makeFirstResponder(w);
    // The text is now "abc12", so 5 is the caret at its end.
    w->setSelectedRange(Range(5, 0));
    w->insertText(QStringLiteral("3"));
    w->undo(nullptr);
    EXPECT_EQ(f.root(), QStringLiteral("abc12"));
    w->undo(nullptr);
    EXPECT_EQ(f.root(), QStringLiteral("abc"));
}

// The announcement and the commit are two calls for one change. The root must receive the letter
// from the pair exactly once, neither losing it nor taking it twice.
TEST(QBEditTextViewTest, AnAnnouncedChangeReachesTheRoot)
{
    Editor e(QStringLiteral("Hi «Artist»!"));
    QBEditTextView* v = e.view();
    v->setSelectedRange(Range(1, 0));
    // An input method announces its change, then commits it.
    ASSERT_TRUE(v->shouldChangeTextInRange(Range(1, 0), QStringLiteral("é")));
    v->insertText(QStringLiteral("é"));
    EXPECT_EQ(e.root(), QStringLiteral("Héi «Artist»!"));
    EXPECT_EQ(e.preview(), QStringLiteral("Héi Abba!"));
}

// Checks the snapping of a proposed selection, which works on preview positions alone. Here the
// value covers 3 to 6 and the text ends at 8.
TEST(QBEditTextViewTest, SnappingTable)
{
    Editor e(QStringLiteral("Hi «Artist»!"));
    QBEditTextView* v = e.view();
    struct Case {
        const char* name;
        Range proposed;
        Range expected;
    };
    // A drag from 1 to 5 ends inside the value, so its end moves to 7 and the length becomes 6. A
    // drag from 5 to 8 starts inside it, so its start moves back to 3 and the length becomes 5.
    // Proposals that reach past the text are cut to the caret at 8 instead of failing.
    const std::vector<Case> cases = {
        {"a click inside a value", Range(5, 0), Range(3, 4)},
        {"a drag starting inside a value", Range(5, 3), Range(3, 5)},
        {"a drag ending inside a value", Range(1, 4), Range(1, 6)},
        {"a caret before the value", Range(3, 0), Range(3, 0)},
        {"a caret after the value", Range(7, 0), Range(7, 0)},
        {"a proposed range at the end", Range(8, 5), Range(8, 0)},
        {"beyond the end", Range(20, 1), Range(8, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(v->selectionRangeForProposedRange(c.proposed, kit::SelectionGranularity::Character), c.expected)
            << c.name;

    // Forward moves across a value: the whole value, then the caret after it.
    v->setSelectedRange(Range(3, 0));
    // The first step from 3 selects the value instead of placing the caret at 4, which would be
    // inside it. The second step collapses that selection to its end at 7.
    v->moveForward(nullptr);
    EXPECT_EQ(v->selectedRange(), Range(3, 4));
    v->moveForward(nullptr);
    EXPECT_EQ(v->selectedRange(), Range(7, 0));
}

TEST(QBEditTextViewTest, SnappingToRepetitionsAndPictures)
{
    Editor e(QStringLiteral("«*»«Artist»; «*»"), {QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Cy")});
    QBEditTextView* v = e.view();
    const QString p = e.preview();
    const qsizetype bob = p.indexOf(QStringLiteral("Bob"));
    const qsizetype cy = p.indexOf(QStringLiteral("Cy"));
    ASSERT_GT(cy, bob);
    // From the middle of the second repetition into the third: whole
    // repetitions.
    const Range r = v->selectionRangeForProposedRange(Range(bob + 1, cy - bob), kit::SelectionGranularity::Character);
    // The proposed range runs from the "o" of "Bob" to just after the "C" of "Cy". Its start moves
    // back to the beginning of "Bob". Its end moves behind the third repetition, whose "Cy" and ";
    // " make 4 characters, so the separator counts as part of the repetition.
    EXPECT_EQ(r.location, bob);
    EXPECT_EQ(r.maxRange(), cy + 4) << p.toStdString();

    // A picture is U+0000 U+FFFC U+0000: boundaries inside it move out.
    Editor pic(QStringLiteral("ab"));
    kit::TextStorage* text = pic.view()->textStorage();
    // The picture is written straight into the view's text storage. The result is "a", the three
    // picture characters at 1 to 3, and "b" at 4, which gives the length 5.
    text->replaceCharactersInRange(Range(1, 0), QString(QChar(0)) + kit::AttachmentCharacter + QChar(0));
    ASSERT_EQ(text->length(), 5);
    struct Case {
        Range in;
        Range out;
    };
    // Range (2, 3) starts on the middle picture character and (3, 2) on the last, so both grow
    // back to 1 and become (1, 4). Ranges (0, 2) and (0, 3) end inside the picture and grow to its
    // end at 4. Range (0, 1) ends where the picture begins, so it does not take it in.
    for (const Case c : {Case{Range(2, 3), Range(1, 4)}, Case{Range(3, 2), Range(1, 4)}, Case{Range(0, 2), Range(0, 4)},
                         Case{Range(0, 3), Range(0, 4)}, Case{Range(0, 1), Range(0, 1)}})
        EXPECT_EQ(pic.view()->incorporateAttachmentsInRange(c.in), c.out) << c.in.location << "," << c.in.length;
}

// Losing the focus has several effects that belong together: the undo group closes, the pending
// preview is rebuilt and the window stops asking for mouse moves.
TEST(QBEditTextViewTest, FocusLossClosesGroupsAndRebuildsThePreview)
{
    Editor e(QStringLiteral("Hi «Artist»!"));
    QBEditTextView* v = e.view();
    v->setSelectedRange(Range(1, 0));
    v->insertText(QStringLiteral("o"));
    EXPECT_TRUE(v->needsRePreview());
    // Switched on by hand so that the later check for false can succeed only if the focus loss
    // switched it off.
    e.window.setAcceptsMouseMovedEvents(true);
    e.window.makeFirstResponder(&e.window);
    EXPECT_EQ(v->undoGroupIsOpen(), 0);
    EXPECT_FALSE(v->needsRePreview());
    EXPECT_FALSE(e.window.acceptsMouseMovedEvents());
    EXPECT_EQ(e.preview(), QStringLiteral("Hoi Abba!"));
    EXPECT_EQ(e.specs(), (std::vector<Range>{Range(0, 4), Range(4, 8), Range(12, 1)}));
}

TEST(QBEditTextViewTest, TypingOutlivesTheViewThatTookIt)
{
    // Adding or removing any item redraws the label with new views; the
    // typing before it stays undoable and redoable on the item's new view.
    Editor e(QStringLiteral("abc"));
    QBEditTextView* v = e.view();
    v->setSelectedRange(Range(3, 0));
    v->insertText(QStringLiteral("d"));
    // Ends the burst, so the typing is a finished step before its view goes away.
    v->closeUndoGroupIfNeeded();
    ASSERT_TRUE(e.undo().canUndo());
    EXPECT_EQ(e.undo().undoActionName(), QStringLiteral("Typing")) << "typing names its step";
    // From here on the test no longer uses v. It asks the item for its view and calls the undo
    // manager directly, because the recorded step has to work without the view that took the
    // typing.
    e.doc->noMoreDrawingIn(e.canvas);
    EXPECT_FALSE(e.item->textView());
    e.doc->prepareForDrawing(e.canvas);
    ASSERT_TRUE(e.item->textView());
    ASSERT_TRUE(e.undo().canUndo());
    e.undo().undo();
    EXPECT_EQ(e.root(), QStringLiteral("abc"));
    ASSERT_TRUE(e.undo().canRedo());
    e.undo().redo();
    EXPECT_EQ(e.root(), QStringLiteral("abcd"));
}


TEST(QBEditTextViewTest, ADroppedStringLandsInTheRootWithOneUndoStep)
{
    Editor e(QStringLiteral("Hi «Artist»!"), {QStringLiteral("Abba")}, true);
    QBEditTextView* v = e.view();
    ASSERT_EQ(e.preview(), QStringLiteral("Hi Abba!"));
    e.item->drawIn(e.canvas, e.doc->currentDesignElement().get(), true);
    auto pb = kit::Pasteboard::pasteboardWithUniqueName();
    pb->declareTypes({kit::NSStringPboardType}, nullptr);
    pb->setString(QStringLiteral("there "), kit::NSStringPboardType);
    // Dropped on the left half of the value's first character.
    const auto rects = v->layoutManager()->rectArrayForCharacterRange(Range(3, 1), Range(Range::NotFound, 0),
                                                                      v->textContainer());
    ASSERT_FALSE(rects.empty());
    // One point in from the left edge of the "A" falls on the left half of that character, so the
    // drop position is 3, before the value. On the right half the nearest gap would be 4, which
    // lies inside the value.
    const kit::Point inView(rects.front().origin.x + 1, rects.front().origin.y + rects.front().size.height / 2);
    kit::DraggingInfo info;
    info.setDraggingPasteboard(pb);
    info.setDestinationWindow(&e.window);
    // The location is converted to window coordinates, since the drag names the window as its
    // destination.
    info.setDraggingLocation(v->convertPointToView(inView, nullptr));
    ASSERT_TRUE(v->performDragOperation(info));
    EXPECT_EQ(e.root(), QStringLiteral("Hi there «Artist»!"));
    EXPECT_EQ(e.preview(), QStringLiteral("Hi there Abba!"));
    // Index 4 lies within the dropped "there ", which takes 3 to 8 in both texts. The new
    // characters must not carry the LOCATOR attribute in the root or in the preview, although they
    // stand directly before a tag.
    EXPECT_FALSE(e.item->textStorage()->attributeAtIndex(QBEditTextView::LOCATOR, 4).isValid());
    EXPECT_FALSE(v->textStorage()->attributeAtIndex(QBEditTextView::LOCATOR, 4).isValid());
    // The drop at 3 inserted 6 characters, so the caret belongs at 9.
    EXPECT_EQ(v->selectedRange(), Range(9, 0)) << "the caret follows the dropped text";
    v->undo(nullptr);
    EXPECT_EQ(e.root(), QStringLiteral("Hi «Artist»!")) << "one undo step";
    EXPECT_EQ(e.preview(), QStringLiteral("Hi Abba!"));
    v->redo(nullptr);
    EXPECT_EQ(e.root(), QStringLiteral("Hi there «Artist»!"));
}

TEST(QBEditTextViewTest, ADroppedPictureFileLandsInTheRootWithOneUndoStep)
{
    qmtest::TempTree tree;
    tree.activate();
    // The drop hands over a file path, so a real, readable picture has to exist on disk first. It
    // is written into the temporary tree.
    const QString picture = tree.path("dot.png");
    QImage dot(4, 4, QImage::Format_ARGB32);
    dot.fill(Qt::red);
    ASSERT_TRUE(dot.save(picture, "PNG"));
    Editor e(QStringLiteral("Hi «Artist»!"), {QStringLiteral("Abba")}, true);
    QBEditTextView* v = e.view();
    e.item->drawIn(e.canvas, e.doc->currentDesignElement().get(), true);
    auto pb = kit::Pasteboard::pasteboardWithUniqueName();
    pb->declareTypes({kit::NSFilenamesPboardType}, nullptr);
    pb->setPropertyList(QVariantList{picture}, kit::NSFilenamesPboardType);
    // Dropped on the left half of the value's first character.
    const auto rects = v->layoutManager()->rectArrayForCharacterRange(Range(3, 1), Range(Range::NotFound, 0),
                                                                      v->textContainer());
    ASSERT_FALSE(rects.empty());
    const kit::Point inView(rects.front().origin.x + 1, rects.front().origin.y + rects.front().size.height / 2);
    kit::DraggingInfo info;
    info.setDraggingPasteboard(pb);
    info.setDestinationWindow(&e.window);
    info.setDraggingLocation(v->convertPointToView(inView, nullptr));
    ASSERT_TRUE(v->performDragOperation(info));
    // The picture is one attachment character in the root before the tag,
    // and survives the next preview.
    const QString picked(QChar(kit::AttachmentCharacter));
    EXPECT_EQ(e.root(), "Hi " + picked + QStringLiteral("«Artist»!"));
    // "Hi " takes 0 to 2, so the picture is at 3. The character alone is just a placeholder, and
    // the attribute on it is what ties it to a picture.
    EXPECT_TRUE(e.item->textStorage()->attributeAtIndex(kit::AttachmentAttributeName, 3).isValid());
    EXPECT_EQ(e.preview(), "Hi " + picked + QStringLiteral("Abba!"));
    v->undo(nullptr);
    EXPECT_EQ(e.root(), QStringLiteral("Hi «Artist»!")) << "one undo step";
    v->redo(nullptr);
    EXPECT_EQ(e.root(), "Hi " + picked + QStringLiteral("«Artist»!"));
}

namespace {

// The window point over the middle of preview character i of a text box.
kit::Point pointOn(Editor& e, qsizetype i)
{
    QBEditTextView* v = e.view();
    // The item is drawn before the character's rectangle is read, so the point reflects the text
    // as it is at the time of the call. Callers that type first must ask for the point afterwards.
    e.item->drawIn(e.canvas, e.doc->currentDesignElement().get(), true);
    const auto rects =
        v->layoutManager()->rectArrayForCharacterRange(Range(i, 1), Range(Range::NotFound, 0), v->textContainer());
    EXPECT_FALSE(rects.empty());
    const Rect r = rects.front();
    return v->convertPointToView(kit::Point(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2), nullptr);
}

kit::Event mouse(Editor& e, kit::EventType type, kit::Point p)
{
    return kit::Event::mouseEvent(type, p, 0, 1, &e.window);
}

} // namespace

// A press on a selected value can become a click, a drag or a held press that asks for the menu.
// The view decides by watching the events that follow the press.
TEST(QBEditTextViewTest, PressesOnASelectedValue)
{
    struct Case {
        const char* name;
        std::vector<kit::Point> queued; // offsets of dragged events, then a release unless `hold`
        bool hold;
        int menus;
    };
    // Two cases share the same 3 points of sideways movement. Alone it still counts as holding
    // still, so the menu is requested, while another 3 points vertically turn the press into a
    // drag and no menu comes.
    const std::vector<Case> cases = {
        {"an early release is a click", {}, false, 0},
        {"moving (3, 3) ends the wait", {kit::Point(3, 3)}, false, 0},
        {"moving (3, 0) keeps waiting", {kit::Point(3, 0)}, true, 1},
        {"a hold asks for the menu", {}, true, 1},
    };
    for (const Case& c : cases) {
        Editor e(QStringLiteral("Hi «Artist»!"), {QStringLiteral("Abba")}, true);
        QBEditTextView* v = e.view();
        // Character 4 is the first "b" of "Abba", within the selected range 3 to 6.
        const kit::Point p = pointOn(e, 4);
        v->setSelectedRange(Range(3, 4));
        // The events that follow the press are queued before it, because mouseDown does not return
        // until it has made its decision and the test could not post anything meanwhile. Without a
        // queued release the press counts as held.
        for (const kit::Point d : c.queued)
            e.window.postEvent(mouse(e, kit::LeftMouseDragged, kit::Point(p.x + d.x, p.y + d.y)));
        if (!c.hold)
            e.window.postEvent(mouse(e, kit::LeftMouseUp, p));
        v->mouseDown(mouse(e, kit::LeftMouseDown, p));
        EXPECT_EQ(v->menuRequests(), c.menus) << c.name;
        if (c.hold)
            EXPECT_EQ(v->selectedRange(), Range(3, 4)) << c.name << ": the hold selects nothing";
        EXPECT_TRUE(e.window.acceptsMouseMovedEvents()) << c.name;
        // Clears whatever the press left unread in the queue, so that it cannot reach a later
        // case.
        e.window.discardEventsMatchingMask(kit::AnyEventMask);
    }
}

// With only a caret there is nothing to drag or to open a menu for, so a press must go straight to
// placing the caret. The elapsed time is measured as well, because a needless wait would not show
// in the number of menu requests.
TEST(QBEditTextViewTest, WithoutASelectionAPressNeverWaits)
{
    Editor e(QStringLiteral("Hi «Artist»!"), {QStringLiteral("Abba")}, true);
    QBEditTextView* v = e.view();
    const kit::Point p = pointOn(e, 1);
    v->setSelectedRange(Range(5, 0));
    e.window.postEvent(mouse(e, kit::LeftMouseUp, p));
    const double start = kit::Event::now();
    v->mouseDown(mouse(e, kit::LeftMouseDown, p));
    EXPECT_EQ(v->menuRequests(), 0);
    EXPECT_LT(kit::Event::now() - start, QBEditTextView::kHoldSeconds) << "no hold was watched";
    EXPECT_EQ(v->selectedRange().length, 0);
}

// A press away from the typing ends the edit and rebuilds the preview before the click is handled,
// so the click works on current text.
TEST(QBEditTextViewTest, APressElsewhereAfterTypingRePreviewsFirst)
{
    Editor e(QStringLiteral("Hi «Artist»!"), {QStringLiteral("Abba")}, true);
    QBEditTextView* v = e.view();
    v->setSelectedRange(Range(1, 0));
    v->insertText(QStringLiteral("o"));
    ASSERT_TRUE(v->needsRePreview());
    ASSERT_TRUE(v->isEditingText());
    // After the "o" the preview is "Hoi Abba!", where 8 is the "!", well away from the caret
    // behind the new letter.
    const kit::Point p = pointOn(e, 8);
    e.window.postEvent(mouse(e, kit::LeftMouseUp, p));
    v->mouseDown(mouse(e, kit::LeftMouseDown, p));
    EXPECT_FALSE(v->needsRePreview());
    EXPECT_FALSE(v->isEditingText()) << "the press closed the text edit";
    EXPECT_EQ(e.preview(), QStringLiteral("Hoi Abba!"));
    EXPECT_EQ(e.specs(), (std::vector<Range>{Range(0, 4), Range(4, 8), Range(12, 1)}));
    e.window.discardEventsMatchingMask(kit::AnyEventMask);
}

TEST(QBEditTextViewTest, HoverHighlightsEveryRepetitionOfTheTag)
{
    Editor e(QStringLiteral("«*»«Artist» «*»"), {QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Cyd")},
             true);
    QBEditTextView* v = e.view();
    const QString p = e.preview();
    const qsizetype ann = p.indexOf(QStringLiteral("Ann"));
    const qsizetype bob = p.indexOf(QStringLiteral("Bob"));
    ASSERT_GE(ann, 0);
    ASSERT_GT(bob, ann);
    // The caret is put at the end, so no selection colour covers the characters whose pixels are
    // counted.
    v->setSelectedRange(Range(p.size(), 0));
    auto draw = [&] {
        const Rect b = v->bounds();
        QImage image(int(b.size.width), int(b.size.height), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        auto ctx = kit::GraphicsContext::forImage(&image);
        ctx->setDrawingToScreen(true);
        kit::GraphicsContext::Scope scope(ctx.get());
        // Turns the y axis over, so that a point at height y is drawn at the image height minus y.
        kit::AffineTransform flip;
        flip.translate(0, b.size.height);
        flip.scaleXY(1, -1);
        flip.concat();
        v->drawRect(b, false);
        return image;
    };
    // Counts the strongly and lightly yellow pixels over a character range.
    auto yellows = [&](const QImage& image, qsizetype from, int* strong, int* light) {
        *strong = *light = 0;
        // Each name has three letters, so a length of 3 covers exactly one value. Only the x range
        // of the rectangle is used, which works as long as the repetitions stand side by side and
        // do not share columns.
        const auto rects = v->layoutManager()->rectArrayForCharacterRange(Range(from, 3), Range(Range::NotFound, 0),
                                                                          v->textContainer());
        ASSERT_FALSE(rects.empty());
        const Rect r = rects.front();
        // Along the line's band: the column of the characters, every row.
        for (int y = 0; y < image.height(); ++y)
            for (int x = int(r.origin.x) + 1; x < int(r.maxX()) - 1; ++x) {
                const QColor c = image.pixelColor(x, y);
                // Yellow has high red and green, so dark glyph pixels drop out here. Blue then
                // tells the strengths apart: below 80 is strong and 151 to 214 is light. The white
                // background, with blue at 255, counts as neither.
                if (c.red() < 230 || c.green() < 230)
                    continue;
                if (c.blue() < 80)
                    ++*strong;
                else if (c.blue() > 150 && c.blue() < 215)
                    ++*light;
            }
    };
    const kit::Point over = pointOn(e, bob + 1);
    v->mouseMoved(mouse(e, kit::MouseMoved, over));
    ASSERT_GE(v->tagHitLocation(), bob);
    const QImage hovered = draw();
    int strong = 0;
    int light = 0;
    yellows(hovered, bob, &strong, &light);
    // A lower bound is enough here, since the exact number of pixels depends on the font and on
    // how its glyphs cover the highlight.
    EXPECT_GT(strong, 10) << "the hovered repetition shows strong";
    yellows(hovered, ann, &strong, &light);
    EXPECT_EQ(strong, 0);
    EXPECT_GT(light, 10) << "the other repetitions show light";

    v->mouseMoved(mouse(e, kit::MouseMoved, kit::Point(395, 395)));
    // The value -1 stands for no tag under the mouse.
    EXPECT_EQ(v->tagHitLocation(), -1);
    const QImage left = draw();
    yellows(left, bob, &strong, &light);
    EXPECT_EQ(strong + light, 0) << "leaving clears the highlights";
}

// The focus stays in the view this time, so it is the press alone that has to close the first undo
// group.
TEST(QBEditTextViewTest, APressElsewhereBetweenBurstsGivesTwoSteps)
{
    Editor e(QStringLiteral("abc def"), {QStringLiteral("Abba")}, true);
    QBEditTextView* v = e.view();
    v->setSelectedRange(Range(3, 0));
    v->insertText(QStringLiteral("1"));
    v->insertText(QStringLiteral("2"));
    // The text is "abc12 def" by now, and character 7 is the "e". The caret is then set to 9, the
    // end of the text, for the second burst.
    const kit::Point p = pointOn(e, 7);
    e.window.postEvent(mouse(e, kit::LeftMouseUp, p));
    v->mouseDown(mouse(e, kit::LeftMouseDown, p));
    e.window.discardEventsMatchingMask(kit::AnyEventMask);
    v->setSelectedRange(Range(9, 0));
    v->insertText(QStringLiteral("3"));
    ASSERT_EQ(e.root(), QStringLiteral("abc12 def3"));
    v->undo(nullptr);
    EXPECT_EQ(e.root(), QStringLiteral("abc12 def"));
    v->undo(nullptr);
    EXPECT_EQ(e.root(), QStringLiteral("abc def"));
}

TEST(QBEditTextViewTest, FocusLossTellsTheCanvasTheCaretAngle)
{
    Editor e(QStringLiteral("Hi «Artist»!"));
    QBEditTextView* v = e.view();
    ASSERT_EQ(v->superview(), e.canvas);
    std::vector<QVariantMap> angles;
    int observer = 0;
    // The address of the local int serves only as a key for registering and removing the observer.
    kit::NotificationCenter::defaultCenter().addObserver(
        &observer,
        [&](const kit::Notification& n) {
            // Other views may post the same notification, so only those from this view are
            // collected.
            if (n.object == v)
                angles.push_back(n.userInfo);
        },
        QString::fromLatin1(TEXTCURSORANGLENOTIFICATION));
    e.window.makeFirstResponder(&e.window);
    // Removed before the first assertion that can leave the test, because the callback refers to
    // local variables that would be gone by then.
    kit::NotificationCenter::defaultCenter().removeObserver(&observer);
    ASSERT_FALSE(angles.empty());
    EXPECT_TRUE(angles.back().contains(QString::fromLatin1(QBTextCursorAngleKey)));
    // The text box is not turned, so the reported angle is 0.
    EXPECT_FLOAT_EQ(angles.back().value(QStringLiteral("angle")).toFloat(), 0.0f);
}

// Home and End move the caret along the circle, with Shift they extend the
// selection, and with Control they go to either end of the text.
TEST(QBEditTextViewTest, HomeAndEndMoveTheCaret)
{
    Editor e(QStringLiteral("Hi «Artist»!"));
    QBEditTextView* v = e.view();
    ASSERT_EQ(e.preview(), QStringLiteral("Hi Abba!"));
    struct Case {
        const char* name;
        QChar key;
        kit::ModifierFlags modifiers;
        Range from;
        Range to;
    };
    const QChar home(kit::HomeFunctionKey);
    const QChar end(kit::EndFunctionKey);
    // The Control cases carry CommandKeyMask. With Shift the starting caret stays as the anchor:
    // End from 1 selects 1 to 8, which is (1, 7), and Home from 2 selects (0, 2).
    const std::vector<Case> cases = {
        {"End", end, 0, Range(1, 0), Range(8, 0)},
        {"Home", home, 0, Range(5, 0), Range(0, 0)},
        {"Shift End", end, kit::ShiftKeyMask, Range(1, 0), Range(1, 7)},
        {"Shift Home", home, kit::ShiftKeyMask, Range(2, 0), Range(0, 2)},
        {"Control End", end, kit::CommandKeyMask, Range(0, 0), Range(8, 0)},
        {"Control Home", home, kit::CommandKeyMask, Range(8, 0), Range(0, 0)},
    };
    for (const Case& c : cases) {
        // All cases share one editor, so each sets its own starting caret and does not depend on
        // where the previous one ended.
        v->setSelectedRange(c.from);
        const QString chars(c.key);
        // The key goes through the window as an event instead of calling a method of the view, so
        // the way from key to command is tested too.
        e.window.sendEvent(kit::Event::keyEvent(kit::KeyDown, kit::Point(), c.modifiers, chars, chars, false,
                                                c.key == end ? kit::KeyCodeEnd : kit::KeyCodeHome, &e.window));
        EXPECT_EQ(v->selectedRange(), c.to) << c.name;
    }
}
