// The in-place editor's commands: the tag menu with its prior tags and
// control toggles, track insertion and deletion, tag values typed in place,
// Edit-panel insertion, style commands copied to the root text, the font
// and colour panels, cut and paste, each with its undo.
#include "EditorFixture.h"

#include "kit/textsystem/FontManager.h"
#include "kit/textsystem/ParagraphStyle.h"
#include "kit/ui/Application.h"
#include "kit/ui/ColorPanel.h"
#include "kit/ui/FontPanel.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/Pasteboard.h"

#include <QColorDialog>
#include <QFontDialog>
#include <gtest/gtest.h>

using kit::Range;

namespace {

// Elsewhere the result is the second argument of Editor, one artist name for each track: {"Ann",
// "Bob", "Cy"} gives three tracks, and "Bob" is the TPE1 value at track index 1. The literals are
// read as UTF-8.
QStringList names(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* s : list)
        out << QString::fromUtf8(s);
    return out;
}

// Searches the menu's own items, not those of a submenu, and answers the first match, so it suits
// actions that belong to one item. No match gives -1.
int indexOfAction(const kit::Menu& menu, const QString& action)
{
    for (int i = 0; i < menu.numberOfItems(); ++i)
        if (menu.itemAtIndex(i)->action() == action)
            return i;
    return -1;
}

// Answers null when the menu has no such item. The tests that read state() or isEnabled() straight
// from the result therefore need the item to be there.
std::shared_ptr<kit::MenuItem> itemFor(const kit::Menu& menu, const char* action)
{
    const int i = indexOfAction(menu, QString::fromLatin1(action));
    return i >= 0 ? menu.itemAtIndex(i) : nullptr;
}

// Chooses an item of the tag menu built for the run at a preview index.
bool choose(Editor& e, qsizetype at, const char* action)
{
    // The menu is built afresh on each call, so its items' states reflect the text as it is now,
    // after earlier choices and undos.
    auto menu = e.view()->contextualMenuWithTagSpec(e.specAt(at));
    const int i = indexOfAction(*menu, QString::fromLatin1(action));
    // The index test comes first so that -1 never reaches the menu. False therefore means that the
    // item is absent or that the menu did not perform its action.
    return i >= 0 && menu->performActionForItemAtIndex(i);
}

// Reads the root text, the one holding the tags, so the index counts tag characters. In "Hi
// «Artist»!" the tag covers 3 to 10, while its value "Abba" covers 3 to 6 in the preview. An
// attribute that is not set gives an invalid QVariant, which the tests rely on to tell "absent"
// from a zero value.
QVariant rootAttr(Editor& e, const QString& key, qsizetype i)
{
    return e.item->textStorage()->attributeAtIndex(key, i);
}

// Looks at every character because the mark may sit on any of them. The tests call this after an
// insertion, a paste or a redo, when no mark may remain in the root text.
bool rootHasLocator(Editor& e)
{
    auto* t = e.item->textStorage().get();
    for (qsizetype i = 0; i < t->length(); ++i)
        if (t->attributeAtIndex(QBEditTextView::LOCATOR, i).isValid())
            return true;
    return false;
}

// Declares the string type before storing the string under it. The pasteboard is the general one,
// so a test that pastes puts its own text there first instead of counting on what an earlier cut
// left behind.
void putOnClipboard(const QString& s)
{
    auto pb = kit::Pasteboard::generalPasteboard();
    pb->declareTypes({kit::NSStringPboardType}, nullptr);
    pb->setString(s, kit::NSStringPboardType);
}

// A minimal item to hand to validateMenuItem: it supplies the action by which the view picks its
// check and keeps the state the view sets. Whether the command is enabled is read from the return
// value, so setEnabled does nothing.
class Item : public kit::ValidatedItem {
public:
    explicit Item(const char* action) : action_(QString::fromLatin1(action)) {}
    QString action() const override { return action_; }
    int tag() const override { return 0; }
    int state() const override { return state_; }
    void setState(int s) override { state_ = s; }
    void setEnabled(bool) override {}
    // Stays at -99 until validation calls setState, so an item the view never touched cannot pass
    // for one that was set to off.
    int state_ = -99;

private:
    QString action_;
};

} // namespace

// Builds the spec of «Artist» by hand from its place in the root text, asks for the control tag
// before it, and then checks that the menu built for the same spec shows the same finding as item
// states.
TEST(QBEditCommandsTest, PriorTags)
{
    struct Case {
        const char* name;
        QString root;
        const char* expect; // "starts", "ends", "next", "track N" or "none"
    };
    // The same «*» means a start or an end by its position. In "«*»«Artist» «*»" one delimiter
    // precedes the tag, so a repetition starts there; in "«*»x«*»«Artist»" the nearest one is the
    // second and closes the pair. Literal text in between does not hide a track number, and a lone
    // "»" with no opening mark counts as no tag.
    const std::vector<Case> cases = {
        {"repeat start", QStringLiteral("«*»«Artist» «*»"), "starts"},
        {"repeat end", QStringLiteral("«*»x«*»«Artist»"), "ends"},
        {"track number with text between", QStringLiteral("«3»Hello «Artist»"), "track 3"},
        {"next track", QStringLiteral("«+»«Artist»"), "next"},
        {"a stray end delimiter", QStringLiteral("5 » 3 «Artist»"), "none"},
        {"none", QStringLiteral("«Artist»"), "none"},
    };
    for (const Case& c : cases) {
        Editor e(c.root, names({"Ann", "Bob", "Cy"}));
        // The position is in the root text, not in the preview. The tag is 8 characters long, six
        // letters and two delimiters; in the first case it starts at 3, just after "«*»".
        const qsizetype at = c.root.lastIndexOf(QStringLiteral("«Artist»"));
        const auto spec = QBTagSpec::tagSpecWithLocalizedTag(QStringLiteral("«Artist»"), Range(at, 8));
        const QBTagSpecPtr prior = e.view()->tagSpecPriorTo(spec);
        const QString expect = QString::fromLatin1(c.expect);
        auto menu = e.view()->contextualMenuWithTagSpec(spec);
        const int starts = itemFor(*menu, "menuRepeatStarts:")->state();
        const int ends = itemFor(*menu, "menuRepeatEnds:")->state();
        const int next = itemFor(*menu, "menuNextTrack:")->state();
        if (expect == QLatin1String("none")) {
            EXPECT_EQ(prior, nullptr) << c.name;
            // With no prior tag, none of the three toggles may be on, so their states add up to
            // zero. The checks after this need a spec to look at, hence the continue.
            EXPECT_EQ(starts + ends + next, 0) << c.name;
            continue;
        }
        ASSERT_NE(prior, nullptr) << c.name;
        EXPECT_EQ(starts, expect == QLatin1String("starts") ? kit::OnState : kit::OffState) << c.name;
        EXPECT_EQ(ends, expect == QLatin1String("ends") ? kit::OnState : kit::OffState) << c.name;
        EXPECT_EQ(next, expect == QLatin1String("next") ? kit::OnState : kit::OffState) << c.name;
        if (expect.startsWith(QLatin1String("track"))) {
            EXPECT_EQ(prior->trackNumber(), 3) << c.name;
            // The submenu has one item for each track in track order, so item 2 stands for track
            // 3. Only the item that matches the number in the tag is on.
            auto sub = menu->itemWithTitle(QStringLiteral("Use Track"))->submenu();
            ASSERT_EQ(sub->numberOfItems(), 3) << c.name;
            EXPECT_EQ(sub->itemAtIndex(2)->state(), kit::OnState) << c.name;
            EXPECT_EQ(sub->itemAtIndex(1)->state(), kit::OffState) << c.name;
        }
    }
}

// The number is taken only when everything between the delimiters is digits and fits. "1a", an
// empty tag and a twenty-digit number, which is too large even for 64 bits, all give 0, so 0
// serves as the answer for "no track number".
TEST(QBEditCommandsTest, NumbersInTags)
{
    EXPECT_EQ(QBEditTextView::numericFromTag(QStringLiteral("«12»")), 12);
    EXPECT_EQ(QBEditTextView::numericFromTag(QStringLiteral("«1a»")), 0);
    EXPECT_EQ(QBEditTextView::numericFromTag(QStringLiteral("«»")), 0);
    EXPECT_EQ(QBEditTextView::numericFromTag(QStringLiteral("«99999999999999999999»")), 0);
}

// Each action is a toggle on the control tag just before the value's tag: it inserts the tag when
// absent and removes it when present. Starting and ending a repetition insert the same «*».
// Turning a repetition off removes only the delimiter in front, so "«*»«Artist»!«*»" keeps its
// last «*».
TEST(QBEditCommandsTest, ControlTogglesWithUndo)
{
    struct Case {
        const char* name;
        QString root;
        const char* action;
        QString after;
    };
    const std::vector<Case> cases = {
        {"repeat starts on", QStringLiteral("Hi «Artist»!"), "menuRepeatStarts:", QStringLiteral("Hi «*»«Artist»!")},
        {"repeat ends on", QStringLiteral("Hi «Artist»!"), "menuRepeatEnds:", QStringLiteral("Hi «*»«Artist»!")},
        {"advance on", QStringLiteral("Hi «Artist»!"), "menuNextTrack:", QStringLiteral("Hi «+»«Artist»!")},
        {"advance off", QStringLiteral("Hi «+»«Artist»!"), "menuNextTrack:", QStringLiteral("Hi «Artist»!")},
        {"repeat off", QStringLiteral("«*»«Artist»!«*»"), "menuRepeatStarts:", QStringLiteral("«Artist»!«*»")},
    };
    for (const Case& c : cases) {
        Editor e(c.root, names({"Abba", "Bee"}));
        // The artist's value: the first run of a named tag.
        qsizetype at = 0;
        // Skips positions without a spec and runs of literal text. The bound is tested first, so
        // specAt is not asked past the end; if no tag has a value, the loop stops at the size and
        // the assertion below fails.
        while (at < e.preview().size() && (!e.specAt(at) || e.specAt(at)->isText()))
            ++at;
        ASSERT_LT(at, e.preview().size()) << c.name;
        // Selects the whole run of the value around the found index, as the menu command acts on
        // the view's selection as well as on the spec.
        e.view()->setSelectedRange(QBTagSpec::trueEffectiveRange(e.specAt(at), *e.view()->textStorage(), at));
        ASSERT_TRUE(choose(e, at, c.action)) << c.name;
        EXPECT_EQ(e.root(), c.after) << c.name;
        EXPECT_TRUE(e.doc->isDocumentEdited()) << c.name;
        e.view()->undo(nullptr);
        EXPECT_EQ(e.root(), c.root) << c.name << " undone";
    }
}

// Choosing another track rewrites the number in the existing tag; choosing the track that is
// already on removes the tag. The test does one after the other and then undoes only the second.
TEST(QBEditCommandsTest, UseTrackReplacesAndRemovesTheTrackTag)
{
    Editor e(QStringLiteral("«3»Hello «Artist»"), names({"Ann", "Bob", "Cy"}));
    const qsizetype at = e.preview().indexOf(QStringLiteral("Cy"));
    ASSERT_GE(at, 0);
    e.view()->setSelectedRange(Range(at, 2));
    auto menu = e.view()->contextualMenuWithTagSpec(e.specAt(at));
    auto sub = menu->itemWithTitle(QStringLiteral("Use Track"))->submenu();
    // Item 1 is track 2, so «3» becomes «2» and the preview shows Bob in place of Cy.
    ASSERT_TRUE(sub->performActionForItemAtIndex(1));
    EXPECT_EQ(e.root(), QStringLiteral("«2»Hello «Artist»"));
    EXPECT_TRUE(e.preview().contains(QStringLiteral("Bob")));
    const qsizetype bob = e.preview().indexOf(QStringLiteral("Bob"));
    // Closes the current undo group so that the next choice becomes a step of its own. Otherwise
    // both choices could fall into one step, and the undo at the end would not stop at «2».
    e.undo().endEventGroupingNow();
    // The value has changed from two characters to three and the preview was rebuilt, so the
    // position, the selection and the menu are all taken again.
    e.view()->setSelectedRange(Range(bob, 3));
    menu = e.view()->contextualMenuWithTagSpec(e.specAt(bob));
    sub = menu->itemWithTitle(QStringLiteral("Use Track"))->submenu();
    ASSERT_EQ(sub->itemAtIndex(1)->state(), kit::OnState);
    ASSERT_TRUE(sub->performActionForItemAtIndex(1));
    EXPECT_EQ(e.root(), QStringLiteral("Hello «Artist»"));
    e.view()->undo(nullptr);
    EXPECT_EQ(e.root(), QStringLiteral("«2»Hello «Artist»"));
}

// The menu is opened on the value in the preview, yet the replacement covers the whole tag in the
// root, delimiters included. The item of the column in use is on, and each column's item carries
// the name that goes into the new tag.
TEST(QBEditCommandsTest, AnotherColumnReplacesTheWholeTagAndCanBeUndone)
{
    Editor e(QStringLiteral("Hi «Artist»!"));
    e.view()->setSelectedRange(Range(3, 4));
    auto menu = e.view()->contextualMenuWithTagSpec(e.specAt(3));
    EXPECT_EQ(menu->itemWithTitle(QStringLiteral("Artist"))->state(), kit::OnState);
    EXPECT_EQ(menu->itemWithTitle(QStringLiteral("Title"))->state(), kit::OffState);
    EXPECT_EQ(menu->itemWithTitle(QStringLiteral("Title"))->representedObject().toString(), QStringLiteral("Title"));
    ASSERT_TRUE(menu->performActionForItemAtIndex(menu->indexOfItemWithTitle(QStringLiteral("Title"))));
    EXPECT_EQ(e.root(), QStringLiteral("Hi «Title»!"));
    EXPECT_TRUE(e.doc->isDocumentEdited());
    EXPECT_NE(e.window.firstResponder(), e.view()) << "the editing ends";
    e.undo().undo();
    EXPECT_EQ(e.root(), QStringLiteral("Hi «Artist»!"));
}

// Preview index 0 falls on the literal "H" and index 3 on the first letter of the artist's value.
// Only a run that comes from a named tag can be edited as a value.
TEST(QBEditCommandsTest, TheEditItemAndDeleteTrackFollowTheRun)
{
    Editor e(QStringLiteral("Hi «Artist»!"));
    auto literal = e.view()->contextualMenuWithTagSpec(e.specAt(0));
    EXPECT_FALSE(itemFor(*literal, "menuEdit:")->isEnabled());
    EXPECT_FALSE(itemFor(*literal, "menuDeleteTrack:")->isEnabled()) << "no repetition: no track at the selection";
    auto tag = e.view()->contextualMenuWithTagSpec(e.specAt(3));
    EXPECT_TRUE(itemFor(*tag, "menuEdit:")->isEnabled());
    EXPECT_EQ(tag->itemAtIndex(0)->title(), QString());
}

// The preview reads "Ann Bob Cy ", one repetition for each track, so a selected value tells which
// track is meant. Selected track numbers count from 0: Bob is 1.
TEST(QBEditCommandsTest, TracksAreInsertedAndDeletedAtTheSelectionsTrack)
{
    Editor e(QStringLiteral("«*»«Artist» «*»"), names({"Ann", "Bob", "Cy"}));
    // Gives the album a value that no track stores itself. After the undo this shows whether the
    // deleted track came back with its own values only or with the album's mixed in.
    e.doc->tracks()->setMetaInfo({{QStringLiteral("XMAL"), QStringLiteral("Album")}});
    const qsizetype bob = e.preview().indexOf(QStringLiteral("Bob"));
    ASSERT_GE(bob, 0);
    e.view()->setSelectedRange(Range(bob, 3));
    EXPECT_EQ(e.view()->selectedTrackNumber(), 1);
    ASSERT_TRUE(choose(e, bob, "menuDeleteTrack:"));
    auto tracks = e.doc->tracks();
    ASSERT_EQ(tracks->numberOfTracks(), 2);
    EXPECT_EQ(tracks->trackAtIndex(1).value(QStringLiteral("TPE1")).toString(), QStringLiteral("Cy"));
    EXPECT_EQ(e.preview(), QStringLiteral("Ann Cy "));
    EXPECT_EQ(e.undo().undoActionName(), QStringLiteral("Delete Track"));
    e.undo().undo();
    ASSERT_EQ(tracks->numberOfTracks(), 3);
    EXPECT_EQ(tracks->trackAtIndex(1).value(QStringLiteral("TPE1")).toString(), QStringLiteral("Bob"));
    EXPECT_FALSE(tracks->trackListFromScript().at(1)->contains(QStringLiteral("XMAL")))
        << "the track comes back as stored, not merged with the album's values";
    EXPECT_EQ(e.preview(), QStringLiteral("Ann Bob Cy "));

    const qsizetype cy = e.preview().indexOf(QStringLiteral("Cy"));
    // Gives the view the focus again before the second command, since the delete and its undo have
    // changed the preview under the earlier selection.
    e.window.makeFirstResponder(e.view());
    e.view()->setSelectedRange(Range(cy, 2));
    ASSERT_TRUE(choose(e, cy, "menuInsertTrack:"));
    ASSERT_EQ(tracks->numberOfTracks(), 4);
    // The new track goes in before the selected one: Cy moves from index 2 to 3, and index 2 holds
    // the new track.
    EXPECT_EQ(tracks->trackAtIndex(3).value(QStringLiteral("TPE1")).toString(), QStringLiteral("Cy"));
    EXPECT_NE(tracks->trackAtIndex(2).value(QStringLiteral("TPE1")).toString(), QStringLiteral("Cy"));
    EXPECT_EQ(tracks->trackAtIndex(2).value(QStringLiteral("TRCK")).toString(), QStringLiteral("2"))
        << "the new track is numbered by its index";
    e.undo().undo();
    EXPECT_EQ(tracks->numberOfTracks(), 3);
    e.undo().redo();
    EXPECT_EQ(tracks->numberOfTracks(), 4);
}

// Compares with the setting found at the start, so the test holds whichever way the setting
// begins. The menu is built again because the first one was made before the change.
TEST(QBEditCommandsTest, ShowEmptyTagsToggles)
{
    Editor e(QStringLiteral("Hi «Artist»!"));
    const bool was = e.item->showEmptyTags();
    ASSERT_TRUE(choose(e, 3, "menuShowEmptyTags:"));
    EXPECT_NE(e.item->showEmptyTags(), was);
    auto menu = e.view()->contextualMenuWithTagSpec(e.specAt(3));
    EXPECT_EQ(itemFor(*menu, "menuShowEmptyTags:")->state(), was ? kit::OffState : kit::OnState);
}

// A typed value passes through two stages. While the edit is open only the preview changes; the
// root keeps its tag and the track its old value. Losing the focus writes the value to the track
// under the tag's key, and the root text is still untouched, as the tag itself has not changed.
TEST(QBEditCommandsTest, TypedValuesStayInThePreviewUntilFocusLossCommitsThem)
{
    Editor e(QStringLiteral("Hi «Artist»!"));
    QBEditTextView* v = e.view();
    v->setSelectedRange(Range(3, 4));
    ASSERT_TRUE(choose(e, 3, "menuEdit:"));
    EXPECT_TRUE(v->isEditingTag());
    EXPECT_EQ(v->editingTagID3(), QStringLiteral("TPE1"));
    // The value is still selected from before the Edit command, so the typed text replaces all of
    // "Abba" instead of being added to it.
    v->insertText(QStringLiteral("Zed"));
    EXPECT_EQ(e.preview(), QStringLiteral("Hi Zed!"));
    EXPECT_EQ(e.root(), QStringLiteral("Hi «Artist»!"));
    EXPECT_EQ(e.doc->tracks()->trackAtIndex(0).value(QStringLiteral("TPE1")).toString(), QStringLiteral("Abba"));
    // Taking the focus away is what commits the edit; no other call in this test does so.
    ASSERT_TRUE(e.window.makeFirstResponder(nullptr));
    EXPECT_FALSE(v->isEditingTag());
    EXPECT_EQ(e.doc->tracks()->trackAtIndex(0).value(QStringLiteral("TPE1")).toString(), QStringLiteral("Zed"));
    EXPECT_EQ(e.root(), QStringLiteral("Hi «Artist»!"));
    EXPECT_EQ(e.preview(), QStringLiteral("Hi Zed!"));
    EXPECT_EQ(e.undo().undoActionName(), QStringLiteral("Edit Value"));
    e.undo().undo();
    EXPECT_EQ(e.doc->tracks()->trackAtIndex(0).value(QStringLiteral("TPE1")).toString(), QStringLiteral("Abba"));
    EXPECT_EQ(e.preview(), QStringLiteral("Hi Abba!"));
}

// Album Title is held once, in the album's information, and shows in every repetition. Editing the
// first "Old" must therefore change both, and the new value must go to the album, not into the
// track whose repetition was edited.
TEST(QBEditCommandsTest, AnAlbumLevelValueReachesEveryTrack)
{
    Editor e(QStringLiteral("«*»«Album Title» «*»"), names({"Ann", "Bob"}));
    e.doc->tracks()->setMetaInfo({{QStringLiteral("XMAL"), QStringLiteral("Old")}});
    // The album's information was set after the editor had been built, so the preview has to be
    // made again before it shows "Old".
    e.doc->rePreviewAllRemoveFocus(false);
    ASSERT_EQ(e.preview(), QStringLiteral("Old Old "));
    QBEditTextView* v = e.view();
    v->setSelectedRange(Range(0, 3));
    ASSERT_TRUE(choose(e, 0, "menuEdit:"));
    v->insertText(QStringLiteral("New"));
    ASSERT_TRUE(e.window.makeFirstResponder(nullptr));
    EXPECT_EQ(e.doc->tracks()->metaInfo().value(QStringLiteral("XMAL")).toString(), QStringLiteral("New"));
    EXPECT_EQ(e.preview(), QStringLiteral("New New "));
    EXPECT_FALSE(e.doc->tracks()->trackListFromScript().at(1)->contains(QStringLiteral("XMAL")));
    e.undo().undo();
    EXPECT_EQ(e.doc->tracks()->metaInfo().value(QStringLiteral("XMAL")).toString(), QStringLiteral("Old"));
    EXPECT_EQ(e.preview(), QStringLiteral("Old Old "));
}

// Undo has to tell a key that was absent from one with an empty value: it takes the key out of the
// track, which is why the test asks contains() and does not compare strings.
TEST(QBEditCommandsTest, AValueThatWasAbsentIsRemovedAgainByUndo)
{
    Editor e(QStringLiteral("Hi «Artist»!"));
    QBEditTextView* v = e.view();
    v->setTrackNoTextKey(0, QStringLiteral("Tune"), QStringLiteral("TIT2"));
    EXPECT_EQ(e.doc->tracks()->trackAtIndex(0).value(QStringLiteral("TIT2")).toString(), QStringLiteral("Tune"));
    e.undo().undo();
    EXPECT_FALSE(e.doc->tracks()->trackAtIndex(0).contains(QStringLiteral("TIT2")));
    e.undo().redo();
    EXPECT_EQ(e.doc->tracks()->trackAtIndex(0).value(QStringLiteral("TIT2")).toString(), QStringLiteral("Tune"));
}

// Deleting the selected value leaves no characters in the preview that could carry the edit, so
// losing the focus has nothing to write and the track keeps "Abba".
TEST(QBEditCommandsTest, AValueDeletedToNothingStaysOpen)
{
    Editor e(QStringLiteral("Hi «Artist»!"));
    QBEditTextView* v = e.view();
    v->setSelectedRange(Range(3, 4));
    ASSERT_TRUE(choose(e, 3, "menuEdit:"));
    v->deleteBackward(nullptr);
    EXPECT_EQ(e.preview(), QStringLiteral("Hi !"));
    ASSERT_TRUE(e.window.makeFirstResponder(nullptr));
    EXPECT_TRUE(v->isEditingTag()) << "nothing to commit: the edit stays open";
    EXPECT_EQ(e.doc->tracks()->trackAtIndex(0).value(QStringLiteral("TPE1")).toString(), QStringLiteral("Abba"));
    e.undo().undo();
    EXPECT_EQ(e.preview(), QStringLiteral("Hi Abba!"));
    // Typing again re-creates the mark; the next commit writes it.
    e.window.makeFirstResponder(v);
    // The undo has put "Abba" back at 3 to 6. It is selected whole so that the typed letter takes
    // its place.
    v->setSelectedRange(Range(3, 4));
    v->insertText(QStringLiteral("Q"));
    ASSERT_TRUE(e.window.makeFirstResponder(nullptr));
    EXPECT_EQ(e.doc->tracks()->trackAtIndex(0).value(QStringLiteral("TPE1")).toString(), QStringLiteral("Q"));
}

// The insertion works on the root, then finds the caret's place in the rebuilt preview. The caret
// ends at 3 + 4 = 7, after "Abba", not at 3 + 8 = 11, which would count the tag's characters. The
// mark used on the way must be gone after both the insertion and the redo.
TEST(QBEditCommandsTest, InsertTagPutsTheCaretAfterTheValueAndMarksTheDocument)
{
    Editor e(QStringLiteral("Hi !"));
    QBEditTextView* v = e.view();
    v->setSelectedRange(Range(3, 0));
    v->insertTag(QStringLiteral("«Artist»"));
    EXPECT_EQ(e.root(), QStringLiteral("Hi «Artist»!"));
    EXPECT_EQ(e.preview(), QStringLiteral("Hi Abba!"));
    EXPECT_EQ(v->selectedRange(), Range(7, 0));
    EXPECT_FALSE(rootHasLocator(e));
    EXPECT_TRUE(e.doc->isDocumentEdited());
    e.undo().undo();
    EXPECT_EQ(e.root(), QStringLiteral("Hi !"));
    EXPECT_EQ(v->selectedRange(), Range(3, 0));
    e.undo().redo();
    EXPECT_EQ(e.root(), QStringLiteral("Hi «Artist»!"));
    EXPECT_FALSE(rootHasLocator(e));
}

// A tag whose value is empty has no characters in the preview, so there is no place to put the
// caret after and it falls back to 0. The tag is still in the root, and the mark must be removed
// on this path too.
TEST(QBEditCommandsTest, InsertingATagWithAnEmptyValueLeavesNoMark)
{
    Editor e(QStringLiteral("Hi !"));
    QBEditTextView* v = e.view();
    v->setSelectedRange(Range(3, 0));
    v->insertTag(QStringLiteral("«Title»"));
    EXPECT_EQ(e.root(), QStringLiteral("Hi «Title»!"));
    EXPECT_EQ(v->selectedRange(), Range(0, 0));
    EXPECT_FALSE(rootHasLocator(e));
}

// Only the first letter of "Abba" is selected, but a value stands for one tag, so the style
// spreads to all of it. Indexes 3, 7 and 10 are the tag's first, a middle and its last character;
// 2 and 11 are the literal neighbours that must stay as they were.
TEST(QBEditCommandsTest, ACopiedStyleOverPartOfAValueChangesTheWholeTag)
{
    Editor e(QStringLiteral("Hi «Artist»!"));
    QBEditTextView* v = e.view();
    v->setSelectedRange(Range(3, 1));
    v->superscript(nullptr);
    for (qsizetype i : {3, 7, 10})
        EXPECT_EQ(rootAttr(e, kit::SuperscriptAttributeName, i).toInt(), 1) << i;
    EXPECT_FALSE(rootAttr(e, kit::SuperscriptAttributeName, 2).isValid());
    EXPECT_FALSE(rootAttr(e, kit::SuperscriptAttributeName, 11).isValid());
    // The preview follows the root: the whole value is raised.
    EXPECT_EQ(v->textStorage()->attributeAtIndex(kit::SuperscriptAttributeName, 6).toInt(), 1);
    e.undo().undo();
    EXPECT_FALSE(rootAttr(e, kit::SuperscriptAttributeName, 3).isValid());
}

// With no characters selected the kerning command changes nothing in the root, yet it still
// registers an undo step, and exactly one: a single undo leaves nothing more to undo.
TEST(QBEditCommandsTest, ACaretGivesOneUndoStepAndAnUnchangedRoot)
{
    Editor e(QStringLiteral("Hi «Artist»!"));
    QBEditTextView* v = e.view();
    v->setSelectedRange(Range(1, 0));
    // A copy and not a reference, since it has to keep the state from before the command for both
    // comparisons.
    const kit::AttributedString before(*e.item->textStorage());
    v->loosenKerning(nullptr);
    EXPECT_TRUE(e.item->textStorage()->isEqualToAttributedString(before));
    EXPECT_EQ(v->selectedRange(), Range(1, 0));
    ASSERT_TRUE(e.undo().canUndo());
    e.undo().undo();
    EXPECT_FALSE(e.undo().canUndo());
    EXPECT_TRUE(e.item->textStorage()->isEqualToAttributedString(before));
}

// Alignment belongs to whole paragraphs, so a caret is enough. The paragraphs start at 0, 4 and 8;
// the caret at 5 is in "two", and indexes 1 and 10 check the paragraphs on either side.
TEST(QBEditCommandsTest, AlignRightOnTheSecondOfThreeParagraphs)
{
    Editor e(QStringLiteral("one\ntwo\nthree"));
    QBEditTextView* v = e.view();
    // Gives -1 where the root has no paragraph style, so a missing style differs from right
    // alignment as well.
    auto alignmentAt = [&](qsizetype i) {
        const QVariant p = rootAttr(e, kit::ParagraphStyleAttributeName, i);
        return p.isValid() ? int(p.value<kit::ParagraphStyle>().alignment()) : -1;
    };
    Item left("alignLeft:"), right("alignRight:"), center("alignCenter:"), justified("alignJustified:");
    v->setSelectedRange(Range(1, 0));
    for (Item* i : {&left, &right, &center, &justified}) {
        EXPECT_TRUE(v->validateMenuItem(*i));
        EXPECT_EQ(i->state_, kit::MixedState) << "natural alignment shows mixed: " << qPrintable(i->action());
    }
    v->setSelectedRange(Range(5, 0));
    v->alignRight(nullptr);
    EXPECT_EQ(alignmentAt(5), int(kit::RightTextAlignment));
    EXPECT_NE(alignmentAt(1), int(kit::RightTextAlignment));
    EXPECT_NE(alignmentAt(10), int(kit::RightTextAlignment));
    EXPECT_EQ(e.undo().undoActionName(), QStringLiteral("Alignment"));
    // Item states are set only while validating, so both items are validated again after the
    // command before their states are read.
    v->validateMenuItem(right);
    v->validateMenuItem(left);
    EXPECT_EQ(right.state_, kit::OnState);
    EXPECT_EQ(left.state_, kit::OffState);
    e.undo().undo();
    EXPECT_NE(alignmentAt(5), int(kit::RightTextAlignment));
}

// A selection counts as underlined as soon as part of it is. The first command still does not
// remove anything: it extends the line to all six characters. Only the second, on a fully
// underlined selection, takes the attribute away.
TEST(QBEditCommandsTest, UnderlineOfAHalfUnderlinedSelectionTwice)
{
    Editor e(QStringLiteral("abcdef"));
    e.item->textStorage()->addAttribute(kit::UnderlineStyleAttributeName, 1, Range(0, 3));
    // The attribute was put directly on the root, so the preview has to be rebuilt before the view
    // can see it.
    e.doc->rePreviewFromTextItem(e.item, false);
    QBEditTextView* v = e.view();
    v->setSelectedRange(Range(0, 6));
    EXPECT_TRUE(v->isSelectionUnderlined());
    v->underline(nullptr);
    for (qsizetype i = 0; i < 6; ++i)
        EXPECT_EQ(rootAttr(e, kit::UnderlineStyleAttributeName, i).toInt(), 1) << i;
    v->underline(nullptr);
    for (qsizetype i = 0; i < 6; ++i)
        EXPECT_FALSE(rootAttr(e, kit::UnderlineStyleAttributeName, i).isValid()) << i;
    EXPECT_FALSE(v->isSelectionUnderlined());
    v->outline(nullptr);
    EXPECT_DOUBLE_EQ(rootAttr(e, kit::StrokeWidthAttributeName, 2).toDouble(), 3.0);
    EXPECT_TRUE(v->isSelectionOutlined());
    Item outline("outline:");
    v->validateMenuItem(outline);
    EXPECT_EQ(outline.state_, kit::OnState);
    e.undo().undo();
    EXPECT_FALSE(rootAttr(e, kit::StrokeWidthAttributeName, 2).isValid());
}

// The font manager and the panels are shared by the whole process. Resetting the manager before
// and after each test keeps one test's selection, enabled flag or open panel from reaching the
// next.
class PanelTest : public ::testing::Test {
public:
    void SetUp() override { kit::FontManager::sharedFontManager().reset(); }
    void TearDown() override
    {
        kit::FontManager::sharedFontManager().reset();
        // Asked with false, the call may answer null, so a panel is put away only if some test has
        // made one.
        if (auto* p = kit::FontPanel::sharedFontPanel(false))
            p->orderOut();
        if (auto* p = kit::ColorPanel::sharedColorPanel(false))
            p->orderOut();
    }
};

TEST_F(PanelTest, AFontDialogChangeConvertsOnlyTheSelectionsRootRuns)
{
    Editor e(QStringLiteral("Hi «Artist»!"));
    kit::FontManager& fm = kit::FontManager::sharedFontManager();
    // Brings up the shared panel before the lines below take its dialog; they use the pointer
    // without a check.
    fm.orderFrontFontPanel();
    e.view()->setSelectedRange(Range(0, 2));
    EXPECT_FALSE(fm.isMultiple());
    // Starts from the font the dialog shows and alters only the size, so the change tested is 12
    // to 30 points. It reaches "Hi" at 0 and 1, while the space at 2 and the tag at 5 keep 12.
    QFont f = kit::FontPanel::sharedFontPanel(false)->dialog()->currentFont();
    f.setPointSizeF(30);
    kit::FontPanel::sharedFontPanel(false)->dialog()->setCurrentFont(f);
    EXPECT_DOUBLE_EQ(rootAttr(e, kit::FontAttributeName, 0).value<kit::Font>().pointSize(), 30.0);
    EXPECT_DOUBLE_EQ(rootAttr(e, kit::FontAttributeName, 1).value<kit::Font>().pointSize(), 30.0);
    EXPECT_DOUBLE_EQ(rootAttr(e, kit::FontAttributeName, 2).value<kit::Font>().pointSize(), 12.0);
    EXPECT_DOUBLE_EQ(rootAttr(e, kit::FontAttributeName, 5).value<kit::Font>().pointSize(), 12.0);
    e.undo().undo();
    EXPECT_DOUBLE_EQ(rootAttr(e, kit::FontAttributeName, 0).value<kit::Font>().pointSize(), 12.0);
}

// The range of 8 in the root is the whole «Artist» tag. In the preview "Hi Abba!" a selection of
// all 8 characters mixes 12 and 20 points and shows as multiple, while the value alone has one
// font, whose size the manager then reports.
TEST_F(PanelTest, SeveralFontsShowAsMultiple)
{
    Editor e(QStringLiteral("Hi «Artist»!"));
    e.item->textStorage()->addAttribute(kit::FontAttributeName,
                                        QVariant::fromValue(kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), 20)),
                                        Range(3, 8));
    e.doc->rePreviewFromTextItem(e.item, false);
    kit::FontManager& fm = kit::FontManager::sharedFontManager();
    e.view()->setSelectedRange(Range(0, 8));
    EXPECT_TRUE(fm.isMultiple());
    e.view()->setSelectedRange(Range(3, 4));
    EXPECT_FALSE(fm.isMultiple());
    EXPECT_DOUBLE_EQ(fm.selectedFont().pointSize(), 20.0);
}

TEST_F(PanelTest, AColourWithAlphaReachesTheRoot)
{
    Editor e(QStringLiteral("Hi «Artist»!"));
    auto* panel = kit::ColorPanel::sharedColorPanel();
    ASSERT_NE(panel, nullptr);
    e.view()->setSelectedRange(Range(3, 4));
    // Setting the dialog's colour acts on the current selection. An alpha of 64 out of 255 is
    // about 0.25 and must survive the way to the root; the space before the tag gets no colour.
    panel->dialog()->setCurrentColor(QColor(0, 0, 255, 64));
    const kit::Color c = rootAttr(e, kit::ForegroundColorAttributeName, 5).value<kit::Color>();
    EXPECT_NEAR(c.alphaComponent(), 64.0 / 255.0, 0.01);
    EXPECT_NEAR(c.blueComponent(), 1.0, 0.01);
    EXPECT_FALSE(rootAttr(e, kit::ForegroundColorAttributeName, 2).isValid());
}

// The manager's enabled flag is consulted at each validation: the same item is accepted before the
// change and refused after it.
TEST_F(PanelTest, ADisabledManagerGreysTheSizeCommands)
{
    Editor e(QStringLiteral("Hi «Artist»!"));
    Item bigger("increaseFontSize:");
    EXPECT_TRUE(e.view()->validateMenuItem(bigger));
    kit::FontManager::sharedFontManager().setEnabled(false);
    EXPECT_FALSE(e.view()->validateMenuItem(bigger));
}

// The two texts lose different things: the pasteboard gets the value as shown, "Abba", while the
// root loses the whole tag. Undo brings back the tag and also the selection over its value.
TEST(QBEditCommandsTest, CuttingAValueRemovesTheTagAndUndoRestoresIt)
{
    Editor e(QStringLiteral("Hi «Artist»!"));
    QBEditTextView* v = e.view();
    v->setSelectedRange(Range(3, 4));
    v->cut(nullptr);
    EXPECT_EQ(kit::Pasteboard::generalPasteboard()->stringForType(kit::NSStringPboardType).value_or(QString()),
              QStringLiteral("Abba"));
    EXPECT_EQ(e.root(), QStringLiteral("Hi !"));
    EXPECT_EQ(v->selectedRange(), Range(3, 0));
    e.undo().undo();
    EXPECT_EQ(e.root(), QStringLiteral("Hi «Artist»!"));
    EXPECT_EQ(v->selectedRange(), Range(3, 4));
}

TEST(QBEditCommandsTest, PasteBeforeALiteralBeforeAValueAndAtTheEnd)
{
    struct Case {
        const char* name;
        qsizetype caret;
        QString root;
        QString preview;
        qsizetype after;
    };
    // The caret is a preview index and has to be mapped to the root. At 3, between the space and
    // the value, the text goes before the tag; at 8, the preview's end, it goes after index 12 of
    // the root. The caret then moves on by the two pasted characters, for example from 8 to 10.
    const std::vector<Case> cases = {
        {"before a literal", 2, QStringLiteral("Hixy «Artist»!"), QStringLiteral("Hixy Abba!"), 4},
        {"before a value", 3, QStringLiteral("Hi xy«Artist»!"), QStringLiteral("Hi xyAbba!"), 5},
        {"at the end", 8, QStringLiteral("Hi «Artist»!xy"), QStringLiteral("Hi Abba!xy"), 10},
    };
    for (const Case& c : cases) {
        Editor e(QStringLiteral("Hi «Artist»!"));
        QBEditTextView* v = e.view();
        putOnClipboard(QStringLiteral("xy"));
        v->setSelectedRange(Range(c.caret, 0));
        Item paste("paste:");
        EXPECT_TRUE(v->validateMenuItem(paste)) << c.name;
        v->paste(nullptr);
        EXPECT_EQ(e.root(), c.root) << c.name;
        EXPECT_EQ(e.preview(), c.preview) << c.name;
        EXPECT_EQ(v->selectedRange(), Range(c.after, 0)) << c.name;
        EXPECT_FALSE(rootHasLocator(e)) << c.name;
        EXPECT_FALSE(rootAttr(e, QBTagSpec::om(), c.after - 1).isValid()) << c.name << ": no preview attributes";
        e.undo().undo();
        EXPECT_EQ(e.root(), QStringLiteral("Hi «Artist»!")) << c.name;
        e.undo().redo();
        EXPECT_EQ(e.root(), c.root) << c.name;
        EXPECT_FALSE(rootHasLocator(e)) << c.name << ": redo brings no mark back";
    }
}

// Range(1, 4) in "Ann Bob " covers "nn B" and so crosses from one repetition into the next. Both
// show the same root text, so there is no single place to edit; the commands are greyed and, when
// called all the same, only beep.
TEST(QBEditCommandsTest, AcrossRepetitionsCutAndPasteBeepAndAreDisabled)
{
    Editor e(QStringLiteral("«*»«Artist» «*»"), names({"Ann", "Bob"}));
    QBEditTextView* v = e.view();
    putOnClipboard(QStringLiteral("xy"));
    v->setSelectedRange(Range(1, 4));
    ASSERT_FALSE(v->okToEdit());
    Item cut("cut:"), paste("paste:");
    EXPECT_FALSE(v->validateMenuItem(cut));
    EXPECT_FALSE(v->validateMenuItem(paste));
    // The counter runs on across tests, so the check is for a rise of two, one beep for each
    // refused command.
    const int beeps = kit::beepCount();
    v->cut(nullptr);
    v->paste(nullptr);
    EXPECT_EQ(kit::beepCount(), beeps + 2);
    EXPECT_EQ(e.root(), QStringLiteral("«*»«Artist» «*»"));
}

// With the preview off the view edits the root storage itself, so view and root indexes are the
// same and no mapping takes place. Kerning, underline and colour reach only the selected
// characters 1 and 2.
TEST(QBEditCommandsTest, WithoutAPreviewCommandsActAsInAPlainTextView)
{
    Editor e(QStringLiteral("abcdef"));
    e.doc->setTrackPreview(false, std::nullopt);
    // Switching the preview off is followed by a rebuild, after which the view holds the root
    // storage; the assertion below stops the test if it does not.
    e.doc->rePreviewAllRemoveFocus(false);
    QBEditTextView* v = e.view();
    ASSERT_EQ(v->textStorage(), e.item->textStorage().get()) << "the view shows the root text";
    v->setSelectedRange(Range(1, 2));
    v->loosenKerning(nullptr);
    EXPECT_DOUBLE_EQ(rootAttr(e, kit::KernAttributeName, 1).toDouble(), 1.0);
    EXPECT_FALSE(rootAttr(e, kit::KernAttributeName, 0).isValid());
    v->underline(nullptr);
    EXPECT_EQ(rootAttr(e, kit::UnderlineStyleAttributeName, 2).toInt(), 1);
    EXPECT_FALSE(rootAttr(e, kit::UnderlineStyleAttributeName, 3).isValid());
    kit::ColorPanel* panel = kit::ColorPanel::sharedColorPanel();
    ASSERT_NE(panel, nullptr);
    panel->dialog()->setCurrentColor(QColor(255, 0, 0));
    EXPECT_TRUE(rootAttr(e, kit::ForegroundColorAttributeName, 1).isValid());
    EXPECT_FALSE(rootAttr(e, kit::ForegroundColorAttributeName, 4).isValid());
    v->setSelectedRange(Range(4, 2));
    // Removes the last two characters straight from the root, and the cut can be undone here just
    // as with a preview.
    v->cut(nullptr);
    EXPECT_EQ(e.root(), QStringLiteral("abcd"));
    e.undo().undo();
    EXPECT_EQ(e.root(), QStringLiteral("abcdef"));
}
