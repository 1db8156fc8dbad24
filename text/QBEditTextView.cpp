/*
 * Edits text through a preview that shows the tags of a root text as their values, and carries
 * changes back to the root or, for an edited value, to the track list. Runs in the preview hold a
 * spec with the root range they stand for; selections are mapped through these runs before the
 * root changes. Typing alters root and preview side by side and puts off the rebuild, while
 * commands, paste and drops alter the root, rebuild the preview and then set the selection. Undo
 * steps swap snapshots of the text and look up the view when they run.
 */
#include "text/QBEditTextView.h"

#include "common/QBLocalizedString.h"
#include "kit/foundation/MainThread.h"
#include "kit/textsystem/FontManager.h"
#include "kit/textsystem/LayoutManager.h"
#include "kit/textsystem/ParagraphStyle.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/ui/Application.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/DragDrop.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/Event.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "model/QBID3TagSubstitution.h"
#include "model/services/QBShellServices.h"
#include "model/QBTagProcessor.h"
#include "controls/HVNSCursor.h"
#include "text/FontExtensions.h"
#include "text/QBTextItem.h"
#include "text/QBTextRectItem.h"

#include <algorithm>

using kit::AttributedString;
using kit::Range;

// Marks the preview characters of a tag value being edited in place. trulyCommitEdit reads the new
// value back from the marked run, so characters typed into the value must carry the mark too.
const QString QBEditTextView::EDITATTRIBUTE = QStringLiteral("EDIT");
// A passing mark put on root characters before a rebuild and looked for in the new preview
// afterwards, which tells where the caret belongs. It has to be off both texts before a snapshot
// is kept for Redo.
const QString QBEditTextView::LOCATOR = QStringLiteral("QBLocator");

namespace {

// Stands on each side of an attachment character; the three characters make up one picture, and
// incorporateAttachmentsInRange keeps a selection from splitting them.
constexpr QChar kPictureMark = QChar(0);
// Longer selections show the font at their start only.
constexpr qsizetype kMaxFontPanelRange = 10000;

// Cuts a range to a text of the given length. With length 10, (8, 5) becomes (8, 2), and (12, 3),
// which lies wholly beyond the end, becomes the empty range (10, 0).
Range intersect(Range a, qsizetype length)
{
    const qsizetype start = std::clamp<qsizetype>(a.location, 0, length);
    const qsizetype end = std::clamp<qsizetype>(a.maxRange(), start, length);
    return Range(start, end - start);
}

} // namespace

// self_ is a shared cell holding the raw pointer. Work that outlives a call keeps a weak reference
// to the cell and finds out through it whether the view is still there.
QBEditTextView::QBEditTextView(kit::Rect frame, std::shared_ptr<kit::TextContainer> container)
    : QBTextView(frame, std::move(container))
    , self_(std::make_shared<QBEditTextView*>(this))
{
    registerCommands();
}

QBEditTextView::~QBEditTextView()
{
    // Queued work and undo actions hold the view weakly through this.
    *self_ = nullptr;
}

// ---- binding

void QBEditTextView::setDocument(QBDesignDocument* document, const std::weak_ptr<QBGraphicsItem>& item)
{
    document_ = document;
    documentAlive_.reset();
    documentTracked_ = false;
    if (document) {
        std::weak_ptr<QBiAppDocument> weak = document->weak_from_this();
        // weak_from_this gives an empty pointer for a document that no shared_ptr owns. Expired at
        // this point therefore means that the document cannot be watched, not that it is gone.
        documentTracked_ = !weak.expired();
        documentAlive_ = weak;
    }
    item_ = item;
}

// Gives null once a watched document has died, so the result has to be checked at each use and not
// kept.
QBDesignDocument* QBEditTextView::document() const
{
    // A document nobody shares cannot be watched; it is taken as it is.
    if (documentTracked_ && documentAlive_.expired())
        return nullptr;
    return document_;
}

// registerGuarded files its steps under the item while there is one. Those stay on the
// application's stack and can reach a later view of the item; only steps filed under the view
// itself are dropped here.
void QBEditTextView::aboutToDispose()
{
    selfUndo_.removeAllActions();
    if (kit::UndoManager* app = appUndoManager())
        app->removeAllActionsWithTarget(this);
}

// For a text box, finds the text item whose storage holds the text of the whole chain. The box's
// own answer comes first, then a search among the boxes of the current design element, and last
// the item itself. The result is null when the item is gone.
std::shared_ptr<QBTextItem> QBEditTextView::rootText() const
{
    auto item = std::dynamic_pointer_cast<QBTextItem>(item_.lock());
    auto box = std::dynamic_pointer_cast<QBTextRectItem>(item);
    if (!box)
        return item;
    if (auto root = box->computeRoot())
        return root;
    // Outside the shown document the view's own document still knows the
    // element that holds the box.
    if (QBDesignDocument* doc = document()) {
        if (QBDesignElementPtr element = doc->currentDesignElement(); element && element->containsGraphicsItem(box)) {
            QBObjectList boxes;
            for (const auto& b : element->objectsOfClass<QBTextRectItem>())
                boxes.push_back(b);
            if (auto root = std::dynamic_pointer_cast<QBTextItem>(box->rootAmongObjects(boxes)))
                return root;
        }
    }
    return item;
}

std::shared_ptr<kit::TextStorage> QBEditTextView::rootTextTextStorage() const
{
    std::shared_ptr<QBTextItem> root = rootText();
    return root ? root->textStorage() : nullptr;
}

// Without a root text the answer is true as well. insertText counts on that: once past this test
// it dereferences the root storage without checking it again.
bool QBEditTextView::editsRootDirectly() const
{
    const std::shared_ptr<kit::TextStorage> root = rootTextTextStorage();
    return !root || root.get() == preview();
}

// An index outside the text gives null, so callers may probe the position just past the last
// character or just before the first one.
QBTagSpecPtr QBEditTextView::specAt(const AttributedString& text, qsizetype index)
{
    if (index < 0 || index >= text.length())
        return nullptr;
    return QBTagSpec::fromValue(text.attributeAtIndex(QBTagSpec::om(), index));
}

// Track numbers count from 0, and -1 stands for characters that belong to no track or lie outside
// the text.
int QBEditTextView::trackAt(const AttributedString& text, qsizetype index)
{
    if (index < 0 || index >= text.length())
        return -1;
    const QVariant v = text.attributeAtIndex(QBTagProcessor::trackNumberKey(), index);
    return v.isValid() ? v.toInt() : -1;
}

// ---- mapping

Range QBEditTextView::computeSelectedRangeOffPreview(Range P) const
{
    // Maps a preview range to the root range behind it. A caret at the very start is 0 in both
    // texts and needs no run.
    if (P.location == 0 && P.length == 0)
        return P;
    kit::TextStorage* text = preview();
    const std::shared_ptr<kit::TextStorage> root = rootTextTextStorage();
    if (!text)
        return P;
    qsizetype L = text->length();
    // A change announced through shouldChangeTextInRange gives its range in terms of the text as
    // it stood then, so the end is judged by the length noted at that time and not by the present
    // one.
    if (inInsertText_ && foreignChange_)
        L = replacementPriorStringLength_;
    const qsizetype rootLength = root ? root->length() : L;
    // The end and the whole text are settled before any run is looked at, so text without specs
    // maps too. With 20 preview characters over a root of 35, the caret (20, 0) gives (35, 0).
    if (P.location == L && P.length == 0)
        return Range(rootLength, 0);
    if (P.location == 0 && P.length == L)
        return Range(0, rootLength);

    const qsizetype current = text->length();
    const qsizetype end = P.maxRange();
    bool any = false;
    qsizetype unionStart = 0;
    qsizetype unionEnd = 0;
    // A selection takes the runs it overlaps; a run that merely begins at
    // its end is not part of it. A caret looks at the run it touches.
    const qsizetype last = P.length > 0 ? end - 1 : end;
    // For a caret, last equals its own position and only the run there is looked at. For a
    // selection the loop goes from run to run until the last selected character.
    for (qsizetype i = P.location; i <= last && i < current;) {
        const QBTagSpecPtr S = specAt(*text, i);
        if (!S) {
            Range r;
            text->attributeAtIndex(QBTagSpec::om(), i, &r);
            // Steps over a stretch without a spec in one go; the i + 1 guarantees progress even if
            // the reported run is empty.
            i = std::max(r.maxRange(), i + 1);
            continue;
        }
        const Range E = QBTagSpec::trueEffectiveRange(S, *text, i);
        const Range s = S->range();
        const qsizetype eEnd = E.maxRange();
        // A selection that is exactly one run stands for all of the run's root range, whatever the
        // two lengths are. This is how a selected value maps to its whole tag.
        if (P == E)
            return s;
        if (P.length == 0 && E.location <= P.location && P.location <= eEnd)
            return Range(s.location + P.location - E.location, 0);
        // Text runs, and the value being edited, match the root character for character, so offset
        // and length carry over. A run at preview 10 with root range (25, 8) maps the selection
        // (12, 3) to (27, 3).
        const bool literal = S->isText() || S == editingTagSpec_;
        if (literal && E.location <= P.location && P.location <= eEnd && end <= eEnd)
            return Range(s.location + P.location - E.location, P.length);
        // A selection over several runs gives the union of their root ranges. Text runs are cut by
        // what the selection leaves out; a value counts with its whole tag, since a tag cannot be
        // split. Take text (0, 5), a value (5, 4) for root (5, 10) and text (9, 6) for root (15,
        // 6): the selection (3, 8) starts at 3, reaches 15 through the value and 21 - 4 = 17
        // through the last run, which makes (3, 14).
        qsizetype startCut = 0;
        qsizetype endCut = 0;
        if (literal) {
            startCut = std::max<qsizetype>(0, P.location - E.location);
            endCut = std::max<qsizetype>(0, eEnd - end);
        }
        if (!any) {
            any = true;
            unionStart = s.location + startCut;
            unionEnd = std::max(unionStart, s.maxRange() - endCut);
        } else {
            unionEnd = std::max(unionEnd, s.maxRange() - endCut);
        }
        i = std::max(eEnd, i + 1);
    }
    // With no run under the range, the preview position is used as the root position. Callers test
    // it with macroRangeValid before they change anything.
    return any ? Range(unionStart, unionEnd - unionStart) : P;
}

// To be asked before each use of a mapped range on the root: without a root text, or with a range
// reaching past its end, the edit is given up.
bool QBEditTextView::macroRangeValid(Range root) const
{
    const std::shared_ptr<kit::TextStorage> text = rootTextTextStorage();
    return text && root.location >= 0 && root.maxRange() <= text->length();
}

// An edit may not join two tracks, so both ends of the selection must lie in the same track or
// both outside any. Only the ends are compared. A caret and a selection of the whole text pass
// without the test.
bool QBEditTextView::okToEdit() const
{
    kit::TextStorage* text = preview();
    const Range sel = selectedRange();
    if (!text || sel.length == 0 || (sel.location == 0 && sel.length == text->length()))
        return true;
    return trackAt(*text, sel.location) == trackAt(*text, sel.maxRange() - 1);
}

void QBEditTextView::rePreviewFromTextItem(const std::shared_ptr<QBGraphicsItem>& item, bool removeFocus)
{
    if (QBDesignDocument* doc = document())
        doc->rePreviewFromTextItem(item, removeFocus);
    // The flag goes down even when there is no document to do the rebuild, so the next press or
    // loss of focus does not ask for it again.
    needsRePreview_ = false;
}

void QBEditTextView::rePreviewPreservingFocus()
{
    rePreviewFromTextItem(rootText(), false);
}

// ---- undo

kit::UndoManager* QBEditTextView::appUndoManager() const
{
    // While an undo step runs, the manager running it takes precedence, so the inverse lands on
    // the same stack even if the view has left its window.
    if (runningUndo_)
        return runningUndo_;
    if (kit::Window* window = QBShellServices::shared().applicationWindow())
        return window->undoManager();
    if (kit::Window* own = window())
        return own->undoManager();
    return nullptr;
}

// Each insertText in a burst opens one more group inside the last, so three keys leave three
// groups open and all three are ended here. A command that registers a step of its own calls this
// first, or its step would become part of the typing.
void QBEditTextView::closeUndoGroupIfNeeded()
{
    kit::UndoManager* um = appUndoManager();
    const bool wasOpen = undoGroupIsOpen_ > 0;
    while (undoGroupIsOpen_ > 0) {
        // The manager may have fewer groups open than were counted, so its level is asked before
        // each end; the count itself goes down to zero in any case.
        if (um && um->groupingLevel() > 0)
            um->endUndoGrouping();
        --undoGroupIsOpen_;
    }
    // The burst's group nests in the event's; ending the burst ends that
    // step too, so what the same event does next is a step of its own.
    if (wasOpen && um)
        um->endEventGroupingNow();
}

void QBEditTextView::undo(const kit::Sender&)
{
    // An open burst has to be closed before the manager can take it back as one step.
    closeUndoGroupIfNeeded();
    kit::UndoManager* um = appUndoManager();
    if (um && um->canUndo())
        um->undo();
    else
        kit::beep();
}

void QBEditTextView::redo(const kit::Sender&)
{
    kit::UndoManager* um = appUndoManager();
    if (um && um->canRedo())
        um->redo();
    else
        kit::beep();
}

// Files fn as an undo step that finds its view when it runs. fn should capture values only and act
// through the view it is handed, because the view that registered the step may be gone by then.
// Without an undo manager nothing is filed and the edit simply cannot be undone.
void QBEditTextView::registerGuarded(const std::function<void(QBEditTextView&)>& fn)
{
    kit::UndoManager* um = appUndoManager();
    if (!um)
        return;
    std::weak_ptr<QBEditTextView*> view = self_;
    std::weak_ptr<QBGraphicsItem> item = item_;
    std::weak_ptr<void> alive = documentAlive_;
    const bool tracked = documentTracked_;
    // The step belongs to the item, not to this view: undoing the item's
    // creation lets its view go, and the redo that brings the item back
    // gives it a new one, which must still take the item's typing.
    const std::shared_ptr<QBGraphicsItem> owner = item_.lock();
    const void* target = owner ? static_cast<const void*>(owner.get()) : static_cast<const void*>(this);
    um->registerUndo(target, [view, item, alive, tracked, fn, um] {
        const std::shared_ptr<QBGraphicsItem> o = item.lock();
        // A step whose item has gone, or whose watched document has died, does nothing. An
        // unwatched document is not tested.
        if (!o || (tracked && alive.expired()))
            return;
        // The item's present text view comes first. The view that registered the step is only the
        // fallback, and its cell may hold null.
        QBEditTextView* v = nullptr;
        if (auto* text = dynamic_cast<QBTextItem*>(o.get()))
            v = text->textView();
        if (!v) {
            const std::shared_ptr<QBEditTextView*> old = view.lock();
            v = old ? *old : nullptr;
        }
        if (!v)
            return;
        // The view may be out of every window by now (editing ended); the
        // inverse goes to the manager running this step all the same.
        kit::UndoManager* const outer = v->runningUndo_;
        // The manager is noted for the length of fn only, and the former value is put back, so a
        // step that runs within another leaves the outer one's manager in place.
        v->runningUndo_ = um;
        fn(*v);
        v->runningUndo_ = outer;
    });
}

// Undoing takes one change off the document's count, while a fresh edit and a redo add one.
// Without an undo manager the change counts as done.
void QBEditTextView::markDocumentChanged()
{
    QBDesignDocument* doc = document();
    if (!doc)
        return;
    kit::UndoManager* um = appUndoManager();
    doc->updateChangeCount(um && um->isUndoing() ? kit::Document::ChangeUndone : kit::Document::ChangeDone);
}

void QBEditTextView::replaceWhole(kit::TextStorage& storage, const AttributedString& text)
{
    storage.beginEditing();
    storage.setAttributedString(text);
    storage.endEditing();
}

// text and selection are the state to bring back, other and otherSelection the state to leave.
// flipTextForUndo files the same step with the pairs swapped, which makes one method serve Undo
// and Redo in turn.
void QBEditTextView::registerFlipText(const AttributedString& text, Range selection, const AttributedString& other,
                                      Range otherSelection)
{
    registerGuarded([text, selection, other, otherSelection](QBEditTextView& v) {
        v.flipTextForUndo(text, selection, other, otherSelection);
    });
}

void QBEditTextView::flipTextForUndo(const AttributedString& text, Range selection, const AttributedString& other,
                                     Range otherSelection)
{
    markDocumentChanged();
    // The inverse is filed while the manager is still running this step, which is what turns it
    // into the Redo of an Undo and the other way round.
    registerFlipText(other, otherSelection, text, selection);
    if (kit::TextStorage* p = preview()) {
        // The flag keeps selectionDidChange from taking these changes for the user's own and
        // picking a new spec for the typing.
        ignoreSelectionChange_ = true;
        replaceWhole(*p, text);
        setSelectedRange(intersect(selection, p->length()));
        ignoreSelectionChange_ = false;
    }
    // A view without a superview is not on screen, so the document host, which shows the text in
    // its place, is redrawn.
    if (superview()) {
        setNeedsDisplay(true);
    } else if (auto* host = QBShellServices::mainWindowObjectWithTag<kit::View>(kQBDocumentHostTag)) {
        host->setNeedsDisplay(true);
    }
}

void QBEditTextView::registerFlipRootTextJog(const AttributedString& root, qsizetype location, qsizetype delta)
{
    registerGuarded([root, location, delta](QBEditTextView& v) { v.flipRootTextJog(root, location, delta); });
}

// Brings back a root snapshot and moves the specs in the preview along with it. delta is the
// change in length that restoring makes: typing 3 characters files -3, and the Redo filed here
// carries 3 again.
void QBEditTextView::flipRootTextJog(const AttributedString& root, qsizetype location, qsizetype delta)
{
    const std::shared_ptr<kit::TextStorage> text = rootTextTextStorage();
    if (!text)
        return;
    // The present text is copied before anything changes, since it is what the inverse step has to
    // restore.
    const AttributedString current(*text);
    registerFlipRootTextJog(current, location, -delta);
    // When the preview is the root storage itself there are no specs to move, and the whole text
    // is replaced below.
    if (kit::TextStorage* p = preview(); p && p != text.get())
        QBTagSpec::jogAttributesIn(*p, delta, location);
    replaceWhole(*text, root);
    if (kit::TextStorage* p = preview(); p && p != text.get())
        QBTagSpec::fixTagSpecsIn(*p, text->length());
}

// Restores one snapshot of the root text and files itself with both pairs swapped, so the step can
// be taken back and forth. The selections are preview ranges, not root ranges.
void QBEditTextView::undoRedoBaseTextChange(const AttributedString& leave, const AttributedString& restore,
                                            Range leaveSelection, Range restoreSelection, const QString& undoName)
{
    markDocumentChanged();
    registerGuarded([restore, leave, restoreSelection, leaveSelection, undoName](QBEditTextView& v) {
        v.undoRedoBaseTextChange(restore, leave, restoreSelection, leaveSelection, undoName);
    });
    if (kit::UndoManager* um = appUndoManager(); um && !undoName.isEmpty())
        um->setActionName(undoName);
    std::shared_ptr<QBTextItem> root = rootText();
    if (!root)
        return;
    // Root first, then the preview built from it, and the selection last: the range to restore
    // only makes sense in the rebuilt preview.
    replaceWhole(*root->textStorage(), restore);
    rePreviewFromTextItem(root, false);
    setSelectedRangeIfCan(restoreSelection);
}

bool QBEditTextView::recordedRootEdit(const std::function<void(kit::TextStorage&)>& change, Range selectionAfter,
                                      const QString& undoName)
{
    return recordRootEdit(change, selectionAfter, selectedRange(), undoName, true);
}

// The common way to change the root outside typing: snapshot, change, snapshot, undo step,
// rebuild, selection. change receives the root storage and must use positions mapped before the
// call. Both selections are preview ranges. The result is false, with change not called, when
// there is no root text.
bool QBEditTextView::recordRootEdit(const std::function<void(kit::TextStorage&)>& change, Range selectionAfter,
                                    Range selectionBefore, const QString& undoName, bool select)
{
    std::shared_ptr<QBTextItem> root = rootText();
    if (!root)
        return false;
    kit::TextStorage& text = *root->textStorage();
    const AttributedString before(text);
    text.beginEditing();
    change(text);
    text.endEditing();
    const AttributedString after(text);
    if (QBDesignDocument* doc = document())
        doc->updateChangeCount(kit::Document::ChangeDone, kInvalCurrentElementThumb);
    // Ends the typing first, or this step would land in the burst's open group and be undone
    // together with it.
    closeUndoGroupIfNeeded();
    registerGuarded([after, before, selectionAfter, selectionBefore, undoName](QBEditTextView& v) {
        v.undoRedoBaseTextChange(after, before, selectionAfter, selectionBefore, undoName);
    });
    if (kit::UndoManager* um = appUndoManager(); um && !undoName.isEmpty())
        um->setActionName(undoName);
    rePreviewFromTextItem(root, false);
    // Callers that pass false leave the selection as the rebuild leaves it; selectionAfter then
    // only serves Redo.
    if (select)
        setSelectedRangeIfCan(selectionAfter);
    return true;
}

// The group stays open after the call, so the keys of one burst are undone together;
// closeUndoGroupIfNeeded ends it. Without a manager nothing is counted, which keeps the count in
// step with the groups really opened.
void QBEditTextView::openTypingGroup()
{
    if (kit::UndoManager* um = appUndoManager()) {
        um->beginUndoGrouping();
        ++undoGroupIsOpen_;
    }
}

void QBEditTextView::nameTypingStep()
{
    if (kit::UndoManager* um = appUndoManager())
        um->setActionName(QBLocalizedString(QStringLiteral("TextUndoTyping")));
}

// Puts text into the preview alone and files the swap of its old and new contents. The change of
// the root, if there is one, must be filed before this call, so that Undo restores the preview
// first and then moves its specs.
void QBEditTextView::applyToPreviewWithUndo(const QString& text)
{
    kit::TextStorage* p = preview();
    if (!p)
        return;
    ignoreSelectionChange_ = true;
    const AttributedString before(*p);
    // The range about to be replaced is kept as the selection for Undo, so taking back the typing
    // selects what it replaced.
    const Range rangeBefore = rangeForUserTextChange();
    // Calls the base class directly: the override would return at once, being held off by
    // inInsertText_.
    kit::TextView::insertText(text);
    const AttributedString after(*p);
    registerFlipText(before, rangeBefore, after, selectedRange());
    nameTypingStep();
    ignoreSelectionChange_ = false;
}

// ---- typing

Range QBEditTextView::rangeForUserTextChange()
{
    const bool deleting = inDeleteBackward_ || inDeleteForward_;
    // A change announced from outside brings its own range, which need not be the selection. A
    // deletion started here goes by the selection instead.
    if (foreignChange_ && !deleting)
        return replacementUserTextChange_;
    const Range R = kit::TextView::rangeForUserTextChange();
    kit::TextStorage* text = preview();
    if (!text || R.location == Range::NotFound)
        return R;
    // A change touching a tag value replaces the whole value, as it does in
    // the root text: the range grows over the values at its two ends and
    // never loses what the user selected.
    auto widen = [&](Range r, qsizetype at) {
        // Plain text may be replaced in part, and so may the value being edited in place; any
        // other value is taken whole. An index outside the text leaves the range as it is.
        const QBTagSpecPtr S = (at >= 0 && at < text->length()) ? specAt(*text, at) : nullptr;
        if (!S || S->isText() || (isEditingTag_ && S == editingTagSpec_))
            return r;
        return r.unionRange(QBTagSpec::trueEffectiveRange(S, *text, at));
    };
    // A caret is not widened for insertion, so typing beside a value leaves the value alone. With
    // a value at (10, 8), the selection (14, 6) grows at its start and becomes (10, 10).
    if (!deleting)
        return R.length > 0 ? widen(widen(R, R.location), R.maxRange() - 1) : R;
    // Deleting backward from a caret removes the character before it, so that character decides
    // whether a value is touched.
    qsizetype probe = R.location;
    if (inDeleteBackward_ && R.length == 0)
        probe = std::max<qsizetype>(0, probe - 1);
    // A probe of -1 makes widen return the range unchanged.
    if ((inDeleteBackward_ && probe == 0) || (inDeleteForward_ && R.location >= text->length()))
        probe = -1;
    Range widened = widen(R, probe);
    if (R.length > 0)
        widened = widen(widened, R.maxRange() - 1);
    return widened;
}

bool QBEditTextView::shouldChangeTextInRange(Range range, const std::optional<QString>& replacement)
{
    // A change announced while insertText is not at work comes from outside, for instance from an
    // input method. Its range and the text length of this moment are kept, since the insertText
    // that follows needs both to map it to the root.
    if (!inInsertText_ && !foreignChange_ && replacement) {
        foreignChange_ = true;
        replacementUserTextChange_ = range;
        replacementPriorStringLength_ = preview() ? preview()->length() : 0;
        // The announced change arrives through insertText, which maps it.
        const bool ok = kit::TextView::shouldChangeTextInRange(selectedRange(), replacement);
        // A refused change never reaches insertText, which would otherwise take the flag down.
        if (!ok)
            foreignChange_ = false;
        return ok;
    }
    // Within insertText the range is already widened to whole values and is passed on; in the
    // other cases the selection stands in for it.
    return kit::TextView::shouldChangeTextInRange(inInsertText_ ? range : selectedRange(), replacement);
}

void QBEditTextView::deleteForward(const kit::Sender&)
{
    deleteCharacter(true);
}

void QBEditTextView::deleteBackward(const kit::Sender&)
{
    deleteCharacter(false);
}

// Turns a delete into an insertion of nothing, so that the root, the specs and Undo are handled in
// one place. The direction flag must be up while insertText runs, because rangeForUserTextChange
// reads it.
void QBEditTextView::deleteCharacter(bool forward)
{
    if (!okToEdit()) {
        kit::beep();
        return;
    }
    kit::TextStorage* text = preview();
    if (!text)
        return;
    bool& deleting = forward ? inDeleteForward_ : inDeleteBackward_;
    const Range sel = selectedRange();
    // Nothing beyond the end (forward) or before the start (backward).
    if (sel.length == 0 && (forward ? sel.location >= text->length() : sel.location <= 0))
        return;
    deleting = true;
    if (sel.length == 0) {
        // The caret becomes a selection of one character: caret 5 gives (4, 1) backward and (5, 1)
        // forward. selectionRangeForProposedRange then widens it, so a value or a picture is
        // deleted as a whole.
        const qsizetype at = forward ? sel.location : std::min(sel.location, text->length()) - 1;
        setSelectedRange(selectionRangeForProposedRange(Range(at, 1), kit::SelectionGranularity::Character));
    }
    insertText(QString());
    deleting = false;
}

void QBEditTextView::delete_(const kit::Sender& sender)
{
    deleteBackward(sender);
}

// Takes typed, replaced and deleted text into both texts. The range to replace, R, is found in the
// preview and mapped to M in the root; then the run at R decides which of the cases A to D
// applies. Cases B and D change the root and the spec ranges before the preview, A and C the
// preview alone. An empty T is a deletion.
void QBEditTextView::insertText(const QString& T)
{
    // The base class's insertion can come back here while the work is under way; the outer call
    // handles it all.
    if (inInsertText_)
        return;
    if (!okToEdit()) {
        kit::beep();
        return;
    }
    kit::TextStorage* text = preview();
    if (!text)
        return;
    if (editsRootDirectly()) {
        // No preview: a plain text view over the root text.
        inInsertText_ = true;
        // One text serves as root and preview, so a single swap step is enough and no specs have
        // to be moved.
        const AttributedString before(*text);
        const Range rangeBefore = rangeForUserTextChange();
        openTypingGroup();
        kit::TextView::insertText(T);
        registerFlipText(before, rangeBefore, AttributedString(*text), selectedRange());
        nameTypingStep();
        inInsertText_ = false;
        // The announced change is used up. Left standing, the flag would apply its old range to
        // the next key.
        foreignChange_ = false;
        selectionDidChange();
        return;
    }
    const std::shared_ptr<kit::TextStorage> root = rootTextTextStorage();
    inInsertText_ = true;
    // Copied before any change, since Undo restores the root as a whole.
    const AttributedString oldRoot(*root);
    const qsizetype n = T.size();
    Range R = rangeForUserTextChange();
    if (R.location == Range::NotFound) {
        // Each early return has to take both flags down: with inInsertText_ left up, the test at
        // the top would swallow all later typing.
        inInsertText_ = false;
        foreignChange_ = false;
        kit::beep();
        return;
    }
    // An announced change that starts on a value takes the spec off the stretch the new text
    // covers, so the steps below treat it as ordinary text and not as part of a tag.
    if (foreignChange_ && !isEditingTag_ && text->length() > 0 && R.location < text->length()) {
        if (const QBTagSpecPtr s = specAt(*text, R.location); s && !s->isText())
            text->removeAttribute(QBTagSpec::om(), intersect(Range(R.location, n), text->length()));
    }
    R = intersect(R, text->length());
    // Mapped while root and preview still agree; after the first change below, the specs no longer
    // describe the preview.
    Range M = computeSelectedRangeOffPreview(R);
    if (!macroRangeValid(M)) {
        inInsertText_ = false;
        foreignChange_ = false;
        kit::beep();
        return;
    }
    // A replaced selection belongs to the run at its start, a caret to the run of the character
    // before it, so typing at the end of a text run extends that run. At position 0 there is
    // nothing before, and the first character's run is taken.
    qsizetype probe = R.length > 0 ? R.location : (R.location > 0 ? R.location - 1 : 0);
    QBTagSpecPtr S = text->length() > 0 ? specAt(*text, probe) : nullptr;
    Range E = S ? QBTagSpec::trueEffectiveRange(S, *text, probe) : Range(Range::NotFound, 0);
    if (S && !S->isText() && R.location == text->length() - 1)
        S = nullptr;

    // The run after a deletion that reaches past its own run's end keeps
    // the root characters that are left of it.
    auto trimFollowing = [&](qsizetype newEnd, qsizetype J) {
        // Needed only when the replaced stretch ends in a later run; at the end of the text there
        // is no run left to trim.
        if (R.maxRange() > E.maxRange() && R.maxRange() < text->length()) {
            if (const QBTagSpecPtr next = specAt(*text, R.maxRange())) {
                const Range nr = next->range();
                // J is the end of the removed root stretch and newEnd the place where the
                // shortened run before it now ends. For runs (0, 10) and (10, 10) with (6, 8)
                // deleted, newEnd is 6 and J is 14: the second run loses 14 - 10 = 4 characters
                // and becomes (6, 6).
                next->setRange(Range(newEnd, nr.length - (J - nr.location)));
            }
        }
    };

    if (isEditingTag_ && editingTagSpec_) {
        // A) A tag value edited in place: the preview alone changes.
        if (kit::UndoManager* um = appUndoManager())
            um->beginUndoGrouping();
        // The root stays as it is, so the step is filed with no shift. Unlike a typing burst, the
        // group around it is closed at once.
        registerFlipRootTextJog(oldRoot, 0, 0);
        applyToPreviewWithUndo(T);
        if (kit::UndoManager* um = appUndoManager())
            um->endUndoGrouping();
        // New characters take the spec and the edit mark, or trulyCommitEdit would not find them
        // as part of the value. After a deletion there are none to mark, so the typing attributes
        // carry both to the next key, even when the value has become empty.
        const QVariant spec = QBTagSpec::valueFor(editingTagSpec_);
        if (n > 0 && R.location + n <= text->length()) {
            text->addAttribute(QBTagSpec::om(), spec, Range(R.location, n));
            text->addAttribute(EDITATTRIBUTE, spec, Range(R.location, n));
        } else {
            kit::Attributes typing = typingAttributes();
            typing.insert(QBTagSpec::om(), spec);
            typing.insert(EDITATTRIBUTE, spec);
            setTypingAttributes(typing);
        }
    } else if (S && R.location != E.location && R.location != E.maxRange()) {
        // B) Strictly inside a run: a substituted value cannot be typed into.
        if (S->isText()) {
            const Range sr = S->range();
            // The change in root length. Typing 2 characters at a caret gives 2, deleting 3 gives
            // -3, and typing 2 over 3 selected ones gives -1.
            const qsizetype delta = n - M.length;
            qsizetype J = M.location;
            qsizetype newLength = sr.length + delta;
            // True when the change takes the run's tail or reaches beyond it. What stays is the
            // part before M and the new text. A run (0, 10) with M (6, 8) and n 0 gives 6 + 8 >=
            // 10, so the new length is 6 and J is 14.
            if (delta < 0 && M.location - delta >= sr.maxRange()) {
                newLength = M.location - sr.location + n;
                J = M.location + M.length;
                trimFollowing(sr.location + newLength, J);
            }
            // An insertion of 2 at root 4 in a run (0, 10) makes it (0, 12); a deletion of (4, 2)
            // makes it (0, 8).
            S->setRange(Range(sr.location, newLength));
            root->beginEditing();
            root->replaceCharactersInRange(M, T);
            root->endEditing();
            // Passes on the change in length and where it took place, so that the specs' root
            // ranges follow the root text just edited. Without it the runs after the insertion
            // would map to the wrong places.
            QBTagSpec::jogAttributesIn(*text, delta, J);
            openTypingGroup();
            // Filed before the preview's step. Undo runs in reverse, so the preview and its runs
            // come back first and the shift then works on them.
            registerFlipRootTextJog(oldRoot, J, -delta);
            applyToPreviewWithUndo(T);
            if (n > 0) {
                // The inserted characters take the spec of the run they were typed into. Without a
                // spec, later selections in them could not be mapped through a run.
                QBTagSpec::fixTagSpecsIn(*text, root->length());
                text->addAttribute(QBTagSpec::om(), QBTagSpec::valueFor(S), Range(R.location, n));
            }
        }
    } else if (isEditingTag_) {
        // C) A value edited in place without a remembered spec.
        openTypingGroup();
        registerFlipRootTextJog(oldRoot, 0, 0);
        applyToPreviewWithUndo(T);
    } else {
        // D) At a run boundary, or no runs at all.
        if (R.length == 0 && S && R.location == E.maxRange())
            M = Range(S->range().maxRange(), 0);
        // For a caret at the end of a run, M is by now an empty range behind the run's root range.
        // Typing after a value that stands for root (5, 10) goes in at 15, behind the tag and not
        // inside it.
        const qsizetype delta = n - M.length;
        qsizetype J = M.location;
        QBTagSpecPtr spec;
        // Next to a text run the new text joins it. At the end of a run (0, 10) one typed
        // character makes it (0, 11), and J is 9.
        if (S && S->isText()) {
            const Range sr = S->range();
            qsizetype newLength = sr.length + delta;
            // The same test as inside a run: when the change eats the run's tail, the run keeps
            // what lies before M plus the new text, and the next run is trimmed.
            if (delta < 0 && M.location - delta >= sr.maxRange()) {
                newLength = M.location - sr.location + n;
                J = M.location + M.length;
                trimFollowing(sr.location + newLength, J);
            } else if (M.location >= 1) {
                J = M.location - 1;
            }
            S->setRange(Range(sr.location, newLength));
            spec = S;
        } else {
            // Beside a value, or where there are no runs, the new text gets a spec of its own that
            // covers exactly the inserted root characters.
            spec = QBTagSpec::text(Range(M.location, n));
            if (M.location >= 1)
                J = M.location - 1;
        }
        root->beginEditing();
        root->replaceCharactersInRange(M, T);
        root->endEditing();
        QBTagSpec::jogAttributesIn(*text, delta, J);
        openTypingGroup();
        // As inside a run, the root's step goes first so that Undo reaches it last.
        registerFlipRootTextJog(oldRoot, J, -delta);
        applyToPreviewWithUndo(T);
        // Ties the new preview characters to their root range; a deletion leaves nothing to tie.
        if (n > 0 && R.location + n <= text->length())
            text->addAttribute(QBTagSpec::om(), QBTagSpec::valueFor(spec), Range(R.location, n));
    }
    selectionDidChange();
    // Typed text may contain whole tags, which show as values only after a rebuild. It waits until
    // the next press or the loss of focus, so the preview does not change under the typing. A
    // value edited in place is settled by trulyCommitEdit.
    if (!isEditingTag_)
        needsRePreview_ = true;
    inInsertText_ = false;
    foreignChange_ = false;
}

// ---- selection

Range QBEditTextView::incorporateAttachmentsInRange(Range range) const
{
    // Widens a range so that it holds pictures whole. With mark, attachment and mark at 4, 5 and
    // 6, the range (5, 1) becomes (4, 3). A caret between the three characters becomes a selection
    // of all of them, while a caret at 4 or 7 stays.
    kit::TextStorage* text = preview();
    if (!text)
        return range;
    const QString& s = text->string();
    const qsizetype n = s.size();
    qsizetype start = range.location;
    qsizetype end = range.maxRange();
    // A start on the attachment goes back one character, a start on the closing mark goes back
    // two. The neighbours are checked, so a lone mark or attachment moves nothing.
    if (start >= 0 && start < n) {
        if (s.at(start) == kit::AttachmentCharacter && start > 0 && s.at(start - 1) == kPictureMark)
            start -= 1;
        else if (s.at(start) == kPictureMark && start > 1 && s.at(start - 1) == kit::AttachmentCharacter &&
                 s.at(start - 2) == kPictureMark)
            start -= 2;
    }
    // The end is exclusive: before the attachment it moves on by two, before the closing mark by
    // one, and in both cases it stops just behind the picture.
    if (end >= 0 && end <= n - 2 && s.at(end) == kit::AttachmentCharacter && s.at(end + 1) == kPictureMark)
        end += 2;
    else if (end >= 0 && end <= n - 1 && s.at(end) == kPictureMark && end > 1 &&
             s.at(end - 1) == kit::AttachmentCharacter && s.at(end - 2) == kPictureMark)
        end += 1;
    return Range(start, std::max(start, end) - start);
}

// Keeps selections from cutting through pictures, values and tracks. Caret moves, single deletes
// and drops all pass through here, so the ranges they hand on to the mapping start and end at
// whole units.
Range QBEditTextView::selectionRangeForProposedRange(Range P, kit::SelectionGranularity g)
{
    kit::TextStorage* text = preview();
    if (!text)
        return QBTextView::selectionRangeForProposedRange(P, g);
    const qsizetype n = text->length();
    // A proposal beyond the end turns into a caret at the end, which the test below returns as it
    // is.
    if (P.location > n)
        P = Range(n, 0);
    Range R = incorporateAttachmentsInRange(QBTextView::selectionRangeForProposedRange(P, g));
    if (P.location == n)
        return Range(P.location, 0);

    // Reports the value run at a position. Text runs, and the value being edited in place, answer
    // false, and so can be selected in part.
    auto tagRun = [&](qsizetype i, Range* run) {
        const QBTagSpecPtr s = specAt(*text, i);
        if (!s || s->isText() || (isEditingTag_ && s == editingTagSpec_))
            return false;
        *run = QBTagSpec::trueEffectiveRange(s, *text, i);
        return true;
    };
    Range run;
    // A proposal that starts inside a value goes back to the value's start and on at least to its
    // end. With a value at (10, 8), the caret (14, 0) becomes (10, 8).
    if (tagRun(P.location, &run) && run.location < P.location)
        R = Range(run.location, std::max(P.maxRange(), run.maxRange()) - run.location);
    if (R.length > 0) {
        // The last character is tested first and the first one after it; each step moves only its
        // own end, so a selection touching two values grows over both.
        if (tagRun(R.maxRange() - 1, &run) && run.maxRange() > R.maxRange())
            R.length = run.maxRange() - R.location;
        if (tagRun(R.location, &run) && run.location < R.location)
            R = Range(run.location, R.maxRange() - run.location);
    } else if (R.location > 0 && R.location < n) {
        // The same spec on both sides means that the caret stands inside one value, which is then
        // selected whole. Two neighbouring values have different specs, so the caret may rest
        // between them.
        const QBTagSpecPtr before = specAt(*text, R.location - 1);
        if (before && before == specAt(*text, R.location) && !before->isText())
            return QBTagSpec::trueEffectiveRange(before, *text, R.location);
    }

    // A selection whose ends lie in different tracks grows to whole tracks. With track 0 at 0 to
    // 30 and track 1 at 30 to 60, (20, 20) first becomes (0, 40) and then (0, 60). An end outside
    // any track stays where it is.
    const int t1 = trackAt(*text, R.location);
    const int t2 = trackAt(*text, std::max<qsizetype>(0, P.maxRange() - 1));
    if (t1 != t2) {
        if (t1 >= 0) {
            // Looks from the front for the first character of the track at the start, stepping
            // over the runs of other tracks.
            for (qsizetype i = 0; i < n;) {
                Range r;
                const QVariant v = text->attributeAtIndex(QBTagProcessor::trackNumberKey(), i, &r);
                if (!v.isValid()) {
                    ++i;
                } else if (v.toInt() == t1) {
                    R = Range(i, std::max(R.maxRange(), i) - i);
                    break;
                } else {
                    i = std::max(r.maxRange(), i + 1);
                }
            }
        }
        if (t2 >= 0) {
            // Looks from the back for the last character of the track at the end; i + 1 is the
            // position just behind it.
            for (qsizetype i = n - 1; i >= 0;) {
                Range r;
                const QVariant v = text->attributeAtIndex(QBTagProcessor::trackNumberKey(), i, &r);
                if (!v.isValid()) {
                    --i;
                } else if (v.toInt() == t2) {
                    R.length = i + 1 - R.location;
                    break;
                } else {
                    // Goes on just before the run; taking the smaller of the two positions makes
                    // sure that the loop moves back.
                    i = std::min(r.location, i) - 1;
                }
            }
        }
    }
    return R;
}

// The base class moves by characters and knows nothing of values, so its result is corrected
// afterwards. The selection is set only when it differs, which spares a needless change.
void QBEditTextView::fixSelectionAfterCursorChange()
{
    const Range sel = selectedRange();
    const Range fixed = selectionRangeForProposedRange(sel, kit::SelectionGranularity::Character);
    if (!(fixed == sel))
        setSelectedRange(fixed);
}

// Sets the part of the range that fits, for a text that may have become shorter. With 10
// characters (8, 5) gives (8, 2), and any start at or past the end gives a caret at 10.
void QBEditTextView::setSelectedRangeIfCan(Range range)
{
    kit::TextStorage* text = preview();
    const qsizetype n = text ? text->length() : 0;
    if (range.location >= 0 && range.location < n)
        setSelectedRange(Range(range.location, std::min(range.maxRange(), n) - range.location));
    else
        setSelectedRange(Range(n, 0));
}

// Chooses the spec that the coming typing belongs to. The choice is made once, on the first call
// after an edit has ended; later calls leave editingTagSpec_ alone until isEditingText_ is down
// again.
void QBEditTextView::selectionDidChange()
{
    if (ignoreSelectionChange_)
        return;
    kit::TextStorage* text = preview();
    const Range sel = selectedRange();
    const Range rs = computeSelectedRangeOffPreview(sel);
    const qsizetype n = text ? text->length() : 0;
    // At the end of the text there is no character under the caret, so the last one is looked at.
    const qsizetype probe = (sel.location == n) ? sel.location - 1 : sel.location;
    QBTagSpecPtr S = (text && n > 0) ? specAt(*text, std::max<qsizetype>(0, probe)) : nullptr;
    // While a value is edited, the edit mark on the character before the caret tells the spec, as
    // freshly typed characters carry it too.
    if (isEditingTag_) {
        if (sel.length == 0)
            S = n > 0 ? QBTagSpec::fromValue(text->attributeAtIndex(EDITATTRIBUTE, std::max<qsizetype>(0, sel.location - 1)))
                      : nullptr;
    } else if (rs.length == 0 && S && !S->isText()) {
        // A caret at the edge of a value is not in it. At the value's start the text run before it
        // is taken, if there is one; at its end, or at the start of the text, there is no spec.
        if (sel.location == 0) {
            S = nullptr;
        } else if (rs.location == S->range().location) {
            const QBTagSpecPtr before = specAt(*text, sel.location - 1);
            S = (before && before->isText()) ? before : nullptr;
        } else if (S->range().maxRange() == rs.location) {
            S = nullptr;
        }
    }
    if (!isEditingText_) {
        editingTagSpec_ = S;
        isEditingText_ = true;
    }
}

// Defines a caret command that lets the base class move first and then snaps the result to whole
// values, pictures and tracks. A movement defined without it could leave the caret inside a value.
#define QB_MOVE(name)                                                                                                  \
    void QBEditTextView::name(const kit::Sender& s)                                                                    \
    {                                                                                                                  \
        QBTextView::name(s);                                                                                           \
        fixSelectionAfterCursorChange();                                                                               \
    }
QB_MOVE(moveForward)
QB_MOVE(moveForwardAndModifySelection)
QB_MOVE(moveBackward)
QB_MOVE(moveBackwardAndModifySelection)
QB_MOVE(moveUp)
QB_MOVE(moveUpAndModifySelection)
QB_MOVE(moveDown)
QB_MOVE(moveDownAndModifySelection)
QB_MOVE(moveToBeginningOfLine)
QB_MOVE(moveToBeginningOfLineAndModifySelection)
QB_MOVE(moveToEndOfLine)
QB_MOVE(moveToEndOfLineAndModifySelection)
QB_MOVE(moveLeft)
QB_MOVE(moveRight)
#undef QB_MOVE

// ---- pointer and focus

bool QBEditTextView::needsToCommitEdit(const kit::Event& e)
{
    // Tells whether a press falls outside the text being edited and so ends the edit. When it
    // does, the caret has already been put at the press on return. tagHitLocation_ is updated in
    // either case, as long as an edit is open.
    if (!isEditingText_)
        return false;
    tagHitLocation_ = characterLocationAtPoint(localPointOfEvent(e));
    if (tagHitLocation_ < 0)
        return false;
    kit::TextStorage* text = preview();
    const qsizetype n = text ? text->length() : 0;
    // A press on the edited value itself, found by its mark, or on the run whose spec is being
    // typed into continues the edit. A press behind the last character always ends it.
    if (tagHitLocation_ < n) {
        if (isEditingTag_) {
            if (text->attributeAtIndex(EDITATTRIBUTE, tagHitLocation_).isValid())
                return false;
        } else if (editingTagSpec_ && specAt(*text, tagHitLocation_) == editingTagSpec_) {
            return false;
        }
    }
    // Moves the caret quietly; mouseDown calls selectionDidChange itself, after it has closed the
    // typing group.
    ignoreSelectionChange_ = true;
    setSelectedRange(Range(std::min(tagHitLocation_, n), 0));
    ignoreSelectionChange_ = false;
    return true;
}

// Settles a pending edit, lets the base class handle the press and tells a hold on the selection
// from a click. The order matters: the old edit is closed before a new caret position is taken,
// and the commit of a tag value is queued last.
void QBEditTextView::mouseDown(const kit::Event& e)
{
    priorRange_ = Range(0, 0);
    const kit::Point p = superview() ? superview()->convertPoint(e.locationInWindow(), nullptr) : e.locationInWindow();
    // hitTest takes a point in the superview's space. A press on something else goes up to the
    // superview.
    if (hitTest(p) != this) {
        if (superview())
            superview()->mouseDown(e);
        return;
    }
    kit::TextStorage* text = preview();
    // Copied so that it can be compared after the rebuild, when the storage may hold different
    // text.
    const QString before = text ? text->string() : QString();
    bool commitTagEdit = false;
    if (needsToCommitEdit(e)) {
        commitTagEdit = isEditingTag_;
        // The press ends the burst of typing: the next keys are a step of
        // their own.
        closeUndoGroupIfNeeded();
        selectionDidChange();
        if (text && text->string() != before)
            needsRePreview_ = true;
    }
    bool basePressDone = false;
    if (needsRePreview_) {
        // The base class sees the press while the old preview is still shown, so it is judged
        // against the text that the user clicked on.
        QBTextView::mouseDown(e);
        rePreviewFromTextItem(rootText(), false);
        text = preview();
        // The rebuild changed the text, so the place of the press no longer means the same
        // characters and nothing more is done with it.
        if (!text || text->string() != before) {
            if (commitTagEdit)
                commitViaThread();
            return;
        }
        // The preview came out unchanged, so the press counts as the start of a new edit, and the
        // base class must not see it a second time.
        isEditingText_ = false;
        editingTagSpec_.reset();
        basePressDone = true;
    }
    priorRange_ = selectedRange();
    bool timedOut = false;
    kit::Window* w = window();
    // Only a press made while something is selected can become a hold. The loop waits until the
    // deadline for a release or for a drag past kHoldSlop on both axes; reaching the deadline
    // means hold.
    if (priorRange_.length > 0 && w) {
        const double deadline = kit::Event::now() + kHoldSeconds;
        const kit::Point start = e.locationInWindow();
        for (;;) {
            std::optional<kit::Event> next =
                w->nextEventMatchingMask(kit::LeftMouseUpMask | kit::LeftMouseDraggedMask, deadline, false);
            if (!next) {
                timedOut = true;
                break;
            }
            const kit::Point q = next->locationInWindow();
            if (next->type() == kit::LeftMouseUp ||
                (std::abs(q.x - start.x) > kHoldSlop && std::abs(q.y - start.y) > kHoldSlop))
                break;
            // The event was only looked at so far. A small movement is taken off the queue here,
            // or the next turn would meet the same event again; releases and real drags stay
            // queued for the base class.
            w->nextEventMatchingMask(kit::LeftMouseDraggedMask, deadline, true);
        }
    }
    // After a hold the base class does not get the press, which leaves the selection in place for
    // the menu.
    if (!basePressDone && !timedOut)
        QBTextView::mouseDown(e);
    // Up only during this call, so that a press shows the tag menu after a hold and not on a plain
    // click.
    menuAllowed_ = timedOut;
    pseudoMouseDown(e);
    menuAllowed_ = false;
    if (w)
        w->setAcceptsMouseMovedEvents(true);
    if (commitTagEdit)
        commitViaThread();
}

// Chooses the cursor for the run under the pointer and, when mouseDown allows it, shows the tag
// menu for that run. Positions without a spec are left alone.
void QBEditTextView::pseudoMouseDown(const kit::Event& e)
{
    tagHitLocation_ = characterLocationAtPoint(localPointOfEvent(e));
    if (tagHitLocation_ < 0)
        return;
    if (kit::Window* w = window())
        w->setAcceptsMouseMovedEvents(true);
    kit::TextStorage* text = preview();
    if (!text || tagHitLocation_ >= text->length())
        return;
    const QBTagSpecPtr spec = specAt(*text, tagHitLocation_);
    if (!spec)
        return;
    const Range E = QBTagSpec::trueEffectiveRange(spec, *text, tagHitLocation_);
    auto showMenu = [&] {
        kit::Cursor::IBeamCursor().set();
        // Counted before the menu opens.
        ++menuRequests_;
        std::shared_ptr<kit::Menu> menu = contextualMenuWithTagSpec(spec);
        popupMenu(menu, localPointOfEvent(e));
    };
    // priorRange_ is the selection mouseDown noted before waiting. A press on a run that was
    // already selected as a whole either opens the menu or shows by the cursor that holding would.
    if (E == priorRange_) {
        if (menuAllowed_)
            showMenu();
        else if (selectedRange() == E && E.length > 0)
            HVNSCursor::textMenuCursor().set();
        return;
    }
    if (selectedRange().length == 0)
        kit::Cursor::IBeamCursor().set();
    else
        HVNSCursor::textMenuCursor().set();
    if (menuAllowed_)
        showMenu();
}

// Keeps track of the run under the pointer for drawSelection. tagHitLocation_ stays at -1 whenever
// there is no run with a spec there.
void QBEditTextView::mouseMoved(const kit::Event& e)
{
    QBTextView::mouseMoved(e);
    const qsizetype old = tagHitLocation_;
    tagHitLocation_ = -1;
    const kit::Point p = superview() ? superview()->convertPoint(e.locationInWindow(), nullptr) : e.locationInWindow();
    kit::TextStorage* text = preview();
    if (text && hitTest(p) == this) {
        tagHitLocation_ = characterLocationAtPoint(localPointOfEvent(e));
        const QBTagSpecPtr spec =
            (tagHitLocation_ >= 0 && tagHitLocation_ < text->length()) ? specAt(*text, tagHitLocation_) : nullptr;
        if (spec) {
            // The root range is kept, not the preview range: drawSelection compares it with the
            // other runs, so all places that show the same tag light up together.
            tagHitRange_ = spec->range();
            // Holding the button on the selected run gives the tag menu.
            if (QBTagSpec::trueEffectiveRange(spec, *text, tagHitLocation_) == selectedRange())
                HVNSCursor::textMenuCursor().set();
            else
                kit::Cursor::IBeamCursor().set();
        } else {
            tagHitLocation_ = -1;
        }
    }
    if (tagHitLocation_ == -1)
        kit::Cursor::IBeamCursor().set();
    // Redraws only when the character under the pointer has changed.
    if (tagHitLocation_ != old)
        setNeedsDisplay(true);
}

// While it has the focus, the view claims each point in its frame, also where the base class might
// not. A subclass with another shape can return false and leave the decision to the base class's
// hitTest.
bool QBEditTextView::geometrySpecializedHitTest(kit::Point point)
{
    kit::Window* w = window();
    return w && w->firstResponder() == this && frame().containsPoint(point);
}

kit::View* QBEditTextView::hitTest(kit::Point point)
{
    if (geometrySpecializedHitTest(point))
        return this;
    return QBTextView::hitTest(point);
}

// The base class may refuse, and then nothing is committed. Otherwise the edit is committed first,
// since that can change the text and do the rebuild; the group is closed next, and a rebuild still
// pending comes last.
bool QBEditTextView::resignFirstResponder()
{
    if (!QBTextView::resignFirstResponder())
        return false;
    if (isEditingText_)
        trulyCommitEdit();
    closeUndoGroupIfNeeded();
    if (needsRePreview_)
        rePreviewFromTextItem(rootText(), false);
    if (kit::Window* w = window())
        w->setAcceptsMouseMovedEvents(false);
    return true;
}

// Colours in layers: the value under the pointer, then the value being edited, then the selection.
// Ranges are cut to the text before they are turned into glyph ranges.
void QBEditTextView::drawSelection(qsizetype glyphEnd)
{
    kit::LayoutManager* lm = layoutManager();
    kit::TextStorage* text = preview();
    if (!lm || !text || !textContainer())
        return;
    // Only the characters laid out in this view's container are looked at, as a chain of boxes
    // shares one text.
    const Range shown = lm->characterRangeForGlyphRange(lm->glyphRangeForTextContainer(textContainer()));
    const kit::Color yellow = kit::Color::yellowColor();
    if (tagHitLocation_ >= 0) {
        for (qsizetype i = shown.location; i < shown.maxRange() && i < text->length();) {
            const QBTagSpecPtr spec = specAt(*text, i);
            Range run;
            text->attributeAtIndex(QBTagSpec::om(), i, &run);
            run = intersect(run, text->length());
            // An empty or stale run counts as one character, so the loop always moves on.
            if (run.maxRange() <= i)
                run = Range(i, 1);
            // Matches by root range: the run under the pointer gets the strong colour, and other
            // runs that stand for the same tag a faint one. The value being edited is left to the
            // next layer.
            if (spec && !spec->isText() && spec != editingTagSpec_ && spec->range() == tagHitRange_) {
                const bool hovered = run.location <= tagHitLocation_ && tagHitLocation_ < run.maxRange();
                colorRange(glyphEnd, lm->glyphRangeForCharacterRange(run),
                           yellow.colorWithAlphaComponent(hovered ? 0.9f : 0.3f));
            }
            i = run.maxRange();
        }
    }
    if (isEditingTag_ && editingTagSpec_) {
        // Goes by the edit mark and not by the spec, so it also covers characters typed into the
        // value since.
        for (qsizetype i = shown.location; i < shown.maxRange() && i < text->length();) {
            Range run;
            const QVariant mark = text->attributeAtIndex(EDITATTRIBUTE, i, &run);
            run = intersect(run, text->length());
            if (run.maxRange() <= i)
                run = Range(i, 1);
            if (mark.isValid())
                colorRange(glyphEnd, lm->glyphRangeForCharacterRange(run), yellow.colorWithAlphaComponent(0.9f));
            i = run.maxRange();
        }
    }
    colorRange(glyphEnd, lm->glyphRangeForCharacterRange(selectedRange()),
               kit::Color::selectedTextBackgroundColor().colorWithAlphaComponent(0.6f));
}

// Inserts dropped content into the root at the place that corresponds to the drop, then rebuilds.
// The caret cannot be worked out beforehand, because dropped tags may show as values of another
// length; the mark on the dropped text finds it instead.
bool QBEditTextView::performDragOperation(const kit::DraggingInfo& info)
{
    std::shared_ptr<kit::Pasteboard> pb = info.draggingPasteboard();
    // Without a preview the base inserts into the root text itself.
    if (editsRootDirectly() || !pb)
        return QBTextView::performDragOperation(info);
    if (!okToEdit()) {
        kit::beep();
        return false;
    }
    // Text, RTF and picture files alike go into the root text.
    const std::optional<AttributedString> content = droppedContent(*pb);
    std::shared_ptr<QBTextItem> root = rootText();
    kit::TextStorage* text = preview();
    if (!content || content->isEmpty() || !root || !text)
        return false;
    // The index noted during the drag is preferred; without one, the drop point decides.
    const qsizetype index = std::clamp<qsizetype>(
        dragInsertionIndex() >= 0 ? dragInsertionIndex() : characterIndexForPoint(convertPoint(info.draggingLocation(), nullptr)),
        0, text->length());
    // Inside a value the proposal widens to the whole value, and only its start is used, so the
    // drop lands in front of the tag and never within it.
    const Range caret = selectionRangeForProposedRange(Range(index, 0), kit::SelectionGranularity::Character);
    const Range M = computeSelectedRangeOffPreview(Range(caret.location, 0));
    if (!macroRangeValid(M)) {
        kit::beep();
        return false;
    }
    kit::TextStorage& rootText = *root->textStorage();
    // Text and selection are noted before the insertion, as the two things Undo restores.
    const AttributedString before(rootText);
    const Range selectionBefore = selectedRange();
    kit::MutableAttributedString marked(*content);
    marked.addAttribute(LOCATOR, LOCATOR, Range(0, marked.length()));
    rootText.beginEditing();
    rootText.insertAttributedString(marked, M.location);
    rootText.endEditing();
    rePreviewFromTextItem(root, false);
    // The mark finds the dropped text in the rebuilt preview; it never
    // outlives the drop.
    Range after(Range::NotFound, 0);
    if (kit::TextStorage* shown = preview()) {
        // Searches from the end, since the caret belongs behind the last marked character: one
        // found at 17 puts the caret at 18.
        for (qsizetype i = shown->length() - 1; i >= 0; --i) {
            if (shown->attributeAtIndex(LOCATOR, i).isValid()) {
                after = Range(i + 1, 0);
                break;
            }
        }
        shown->beginEditing();
        shown->removeAttribute(LOCATOR, Range(0, shown->length()));
        shown->endEditing();
    }
    rootText.beginEditing();
    rootText.removeAttribute(LOCATOR, Range(0, rootText.length()));
    rootText.endEditing();
    // Taken once the mark is off the root, so that Redo does not bring it back.
    const AttributedString afterText(rootText);
    // Dropped content may show nothing in the preview; the caret then goes to the end.
    if (after.location == Range::NotFound)
        after = Range(preview() ? preview()->length() : 0, 0);
    if (QBDesignDocument* doc = document())
        doc->updateChangeCount(kit::Document::ChangeDone, kInvalCurrentElementThumb);
    closeUndoGroupIfNeeded();
    registerGuarded([afterText, before, after, selectionBefore](QBEditTextView& v) {
        v.undoRedoBaseTextChange(afterText, before, after, selectionBefore, QString());
    });
    setSelectedRangeIfCan(after);
    return true;
}

// ---- commands

void QBEditTextView::registerCommands()
{
    using V = QBEditTextView;
    // The names must match the actions that contextualMenuWithTagSpec and trackNoMenu give to
    // their items, as they are what ties an item to its method.
    const std::pair<const char*, void (V::*)(const kit::Sender&)> commands[] = {
        {"menuTag:", &V::menuTag},
        {"menuRepeatStarts:", &V::menuRepeatStarts},
        {"menuRepeatEnds:", &V::menuRepeatEnds},
        {"menuNextTrack:", &V::menuNextTrack},
        {"menuUseTrack:", &V::menuUseTrack},
        {"menuInsertTrack:", &V::menuInsertTrack},
        {"menuDeleteTrack:", &V::menuDeleteTrack},
        {"menuShowEmptyTags:", &V::menuShowEmptyTags},
        {"menuEdit:", &V::menuEdit},
    };
    for (const auto& [name, method] : commands)
        registerAction(QString::fromLatin1(name), method);
}

std::shared_ptr<WFTracks> QBEditTextView::tracks() const
{
    QBDesignDocument* doc = document();
    return doc ? doc->tracks() : nullptr;
}

// The track at the start of the selection, counted from 0, or -1 outside any track. With the caret
// at the end of the text there is no character to ask, so the answer is -1 there too.
int QBEditTextView::selectedTrackNumber() const
{
    kit::TextStorage* text = preview();
    return text ? trackAt(*text, selectedRange().location) : -1;
}

// Takes one delimiter off each end and reads the rest as a number: [12] gives 12, while [a1] and
// [] give 0. Zero means no number, so callers accept results from 1 up.
int QBEditTextView::numericFromTag(const QString& tag)
{
    if (tag.size() < 2)
        return 0;
    const QString inner = tag.mid(1, tag.size() - 2);
    if (inner.isEmpty())
        return 0;
    for (QChar c : inner)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    // Digits that do not fit read as no number.
    bool ok = false;
    const int n = inner.toInt(&ok);
    return ok ? n : 0;
}

// Finds the control tag nearest before a run in the root text: repeat, next track or track number.
// Any other tag found there gives null, and the search does not go on to an earlier one.
QBTagSpecPtr QBEditTextView::tagSpecPriorTo(const QBTagSpecPtr& spec) const
{
    const std::shared_ptr<kit::TextStorage> root = rootTextTextStorage();
    if (!root || !spec)
        return nullptr;
    const QString format = QBID3TagSubstitution::tagFormat();
    if (format.size() < 2)
        return nullptr;
    // The tag format begins with the opening delimiter and ends with the closing one.
    const QChar open = format.front();
    const QChar close = format.back();
    const QString s = root->string();
    qsizetype end = -1;
    // Looks backward for the closing delimiter and from there for the opening one. In ab[x]cd with
    // a run at 5 they are found at 4 and 2, which gives the range (2, 3). Text between the tag and
    // the run does not stop the search.
    for (qsizetype i = std::min(spec->range().location, s.size()) - 1; i >= 0; --i) {
        if (s.at(i) == close) {
            end = i;
            break;
        }
    }
    if (end < 0)
        return nullptr;
    qsizetype start = -1;
    for (qsizetype i = end - 1; i >= 0; --i) {
        if (s.at(i) == open) {
            start = i;
            break;
        }
    }
    if (start < 0)
        return nullptr;
    const Range range(start, end - start + 1);
    const QString tag = s.mid(range.location, range.length);
    if (tag == QBID3TagSubstitution::repeatToggleTag()) {
        // An even number of repeat tags before it: this one opens a block.
        const qsizetype parts = s.left(start).split(tag).size();
        // With no repeat tag before it, split gives one part and this is a start; with one before
        // it, there are two parts and this is an end.
        return (parts % 2 == 1) ? QBTagSpec::repeatStarts(range) : QBTagSpec::repeatEnds(range);
    }
    if (tag == QBID3TagSubstitution::incrementTag())
        return QBTagSpec::increments(range);
    if (const int n = numericFromTag(tag); n >= 1)
        return QBTagSpec::trackNumber(n, range);
    return nullptr;
}

// The titles count from 1 and menuUseTrack reads them back as the number to put into the tag, so
// they must stay plain numbers. Without a track list the menu is empty.
std::shared_ptr<kit::Menu> QBEditTextView::trackNoMenu(const QBTagSpecPtr& prior)
{
    auto menu = kit::Menu::create();
    menu->setAutoenablesItems(false);
    const std::shared_ptr<WFTracks> list = tracks();
    const int count = list ? list->numberOfTracks() : 0;
    for (int i = 1; i <= count; ++i) {
        auto item = menu->addItemWithTitle(QString::asprintf("%d", i), QStringLiteral("menuUseTrack:"));
        item->setTarget(this);
        item->setEnabled(true);
        item->setState(prior && prior->isTrackNumber() && prior->trackNumber() == i ? kit::OnState : kit::OffState);
    }
    return menu;
}

// Builds the menu for one run and remembers its spec, on which menuToggle and menuEdit act later.
// The check marks are more than display: menuToggle reads them to decide between putting in a tag
// and taking it out.
std::shared_ptr<kit::Menu> QBEditTextView::contextualMenuWithTagSpec(const QBTagSpecPtr& spec)
{
    lastContextualTagSpec_ = spec;
    const QBTagSpecPtr prior = tagSpecPriorTo(spec);
    auto menu = kit::Menu::create();
    // Items are enabled as the menu is built, never by validation.
    menu->setAutoenablesItems(false);
    auto add = [&](const QString& key, const char* action, bool enabled, bool on) {
        auto item = menu->addItemWithTitle(QBLocalizedString(key), QString::fromLatin1(action));
        item->setTarget(this);
        item->setEnabled(enabled);
        item->setState(on ? kit::OnState : kit::OffState);
        return item;
    };
    menu->addItemWithTitle(QString());
    add(QStringLiteral("MenuTextEdit"), "menuEdit:", spec && !spec->isText(), false);
    menu->addSeparator();
    // The title is also the represented object, from which menuTag makes the tag; the localized
    // name itself thus ends up in the root text.
    for (const QString& id : QBLocalizedString(QStringLiteral("ID3TAGS")).split(QLatin1Char(','))) {
        const QString title = QBLocalizedString(QStringLiteral("Column") + id.trimmed());
        auto item = menu->addItemWithTitle(title, QStringLiteral("menuTag:"));
        item->setTarget(this);
        item->setEnabled(true);
        item->setRepresentedObject(title);
        item->setState(spec && spec->matchesLocalizedTagName(title) ? kit::OnState : kit::OffState);
    }
    menu->addSeparator();
    // These three show the control tag found before the run, so checking the prior tag and
    // toggling it refer to the same place.
    add(QStringLiteral("MenuTextRepeatStarts"), "menuRepeatStarts:", true, prior && prior->repeatStarts());
    add(QStringLiteral("MenuTextRepeatEnds"), "menuRepeatEnds:", true, prior && prior->repeatEnds());
    add(QStringLiteral("MenuTextAdvanceTrack"), "menuNextTrack:", true, prior && prior->increments());
    auto useTrack = menu->addItemWithTitle(QBLocalizedString(QStringLiteral("MenuTextUseTrack")));
    useTrack->setEnabled(true);
    useTrack->setSubmenu(trackNoMenu(prior));
    menu->addSeparator();
    add(QStringLiteral("MenuTextInsertTrack"), "menuInsertTrack:", true, false);
    add(QStringLiteral("MenuTextDeleteTrack"), "menuDeleteTrack:", selectedTrackNumber() >= 0, false);
    menu->addSeparator();
    const std::shared_ptr<QBTextItem> root = rootText();
    add(QStringLiteral("MenuTextShowEmptyTags"), "menuShowEmptyTags:", true, root && root->showEmptyTags());
    return menu;
}

void QBEditTextView::popupMenu(const std::shared_ptr<kit::Menu>& menu, kit::Point location)
{
    if (menu)
        menu->popUpPullDownInView(this, location);
}

// An item that was checked takes the prior tag out. One that was not puts the new tag in: before a
// value it replaces the control tag already there, and in the other cases it goes in right before
// the run.
void QBEditTextView::menuToggle(const kit::Sender& sender, const QString& tag)
{
    const QBTagSpecPtr spec = lastContextualTagSpec_;
    if (!spec)
        return;
    // Looked up again, because the root range of the tag is needed as it is now.
    const QBTagSpecPtr prior = tagSpecPriorTo(spec);
    closeUndoGroupIfNeeded();
    const Range sel = selectedRange();
    const bool on = sender.state() == kit::OnState;
    const std::shared_ptr<kit::TextStorage> root = rootTextTextStorage();
    // The spec dates from when the menu was built, so its start is checked against the present
    // root text.
    if (!root || spec->range().location > root->length())
        return;
    recordRootEdit([&](kit::TextStorage& text) {
        if (!on) {
            if (prior && !spec->isText())
                text.replaceCharactersInRange(prior->range(), tag);
            else
                text.replaceCharactersInRange(Range(spec->range().location, 0), tag);
        } else if (prior) {
            text.replaceCharactersInRange(prior->range(), QString());
        }
    }, sel, sel, QString(), true);
}

void QBEditTextView::menuRepeatStarts(const kit::Sender& sender)
{
    menuToggle(sender, QBID3TagSubstitution::repeatToggleTag());
}

void QBEditTextView::menuRepeatEnds(const kit::Sender& sender)
{
    // The same tag as for a start: whether it opens or closes a block depends on how many such
    // tags stand before it.
    menuToggle(sender, QBID3TagSubstitution::repeatToggleTag());
}

void QBEditTextView::menuNextTrack(const kit::Sender& sender)
{
    menuToggle(sender, QBID3TagSubstitution::incrementTag());
}

void QBEditTextView::menuUseTrack(const kit::Sender& sender)
{
    menuToggle(sender, QBID3TagSubstitution::formatTag(QBID3TagSubstitution::tagFormat(), sender.title()));
}

// Puts the chosen tag into the root in place of the selection. When the selection starts on a
// value, that value's whole tag is replaced and the rest of the selection is left alone.
void QBEditTextView::menuTag(const kit::Sender& sender)
{
    auto* item = sender.as<kit::MenuItem>();
    const QString title = item ? item->representedObject().toString() : sender.title();
    kit::TextStorage* text = preview();
    if (title.isEmpty() || !text)
        return;
    const QString newTag = QBID3TagSubstitution::formatTag(QBID3TagSubstitution::tagFormat(), title);
    const Range sel = selectedRange();
    Range target = computeSelectedRangeOffPreview(sel);
    if (sel.location < text->length()) {
        if (const QBTagSpecPtr spec = specAt(*text, sel.location); spec && !spec->isText())
            target = spec->range();
    }
    // Tested before the selection is moved, so a refused command leaves it as it was.
    if (!macroRangeValid(target)) {
        kit::beep();
        return;
    }
    // The old selection would point into a preview that is about to be rebuilt, so it goes to the
    // start first, without counting as a move by the user.
    ignoreSelectionChange_ = true;
    setSelectedRange(Range(0, 0));
    ignoreSelectionChange_ = false;
    // Kept as an undoable change of the document, unlike a plain re-preview.
    recordRootEdit([&](kit::TextStorage& root) { root.replaceCharactersInRange(target, newTag); }, Range(0, 0), sel,
                   QString(), true);
    // The edit above has already rebuilt once with the focus kept; this second pass removes it.
    rePreviewFromTextItem(rootText(), true);
}

void QBEditTextView::menuInsertTrack(const kit::Sender& sender)
{
    // The new track goes in at the index of the selected one, which moves back by one. Outside any
    // track it becomes the first.
    const int n = std::max(selectedTrackNumber(), 0);
    auto track = std::make_shared<QVariantMap>(WFTracks::newUntitledTrackNumber(n));
    addRemoveTrackAtIndex(true, n, track);
    // Named after the call, since it is addRemoveTrackAtIndex that files the step the name belongs
    // to.
    if (kit::UndoManager* um = appUndoManager(); um && !sender.title().isEmpty())
        um->setActionName(sender.title());
}

void QBEditTextView::menuDeleteTrack(const kit::Sender& sender)
{
    const int n = selectedTrackNumber();
    const std::shared_ptr<WFTracks> list = tracks();
    if (n < 0 || !list || n >= list->numberOfTracks())
        return;
    // The stored track, so that Undo brings back what was stored rather
    // than a copy merged with the album's values.
    addRemoveTrackAtIndex(false, n, list->trackListFromScript().at(n));
    if (kit::UndoManager* um = appUndoManager(); um && !sender.title().isEmpty())
        um->setActionName(sender.title());
}

void QBEditTextView::registerAddRemoveTrack(bool insert, int index, const WFTrack& track)
{
    registerGuarded([insert, index, track](QBEditTextView& v) { v.addRemoveTrackAtIndex(insert, index, track); });
}

// Inserts or removes one track and files the opposite, so the pair serves Undo and Redo without
// end. An index that does not fit ends a removal without any change; for an insertion it is cut to
// the end of the list.
void QBEditTextView::addRemoveTrackAtIndex(bool insert, int index, const WFTrack& track)
{
    const std::shared_ptr<WFTracks> list = tracks();
    if (!list || index < 0)
        return;
    WFTrack changed = track;
    if (insert) {
        if (!track)
            return;
        // Cut before the inverse is filed, so that Undo removes the track from where it really
        // went.
        index = std::min(index, list->numberOfTracks());
    } else {
        if (index >= list->numberOfTracks())
            return;
        // The stored track takes the place of the one passed in, as this is what the inverse has
        // to insert again.
        changed = list->trackListFromScript().at(index);
    }
    markDocumentChanged();
    closeUndoGroupIfNeeded();
    if (insert)
        list->insertTrack(changed, index);
    else
        list->removeTrackAtIndex(index);
    registerAddRemoveTrack(!insert, index, changed);
    // The rebuild below may change the whole text, so no old selection is carried into it.
    ignoreSelectionChange_ = true;
    setSelectedRange(Range(0, 0));
    ignoreSelectionChange_ = false;
    if (QBDesignDocument* doc = document())
        doc->rePreviewAllRemoveFocus(true);
    needsRePreview_ = false;
}

void QBEditTextView::menuShowEmptyTags(const kit::Sender&)
{
    const std::shared_ptr<QBTextItem> root = rootText();
    if (!root)
        return;
    root->setShowEmptyTags(!root->showEmptyTags());
    rePreviewFromTextItem(root, false);
}

// Opens a value for editing in place. Nothing is written yet: the track, the key and the spec are
// remembered, and trulyCommitEdit stores the value once the edit ends.
void QBEditTextView::menuEdit(const kit::Sender&)
{
    kit::TextStorage* text = preview();
    if (!lastContextualTagSpec_ || lastContextualTagSpec_->isText() || !text)
        return;
    // Outside any track the value counts as belonging to track 0.
    editingTrackNo_ = std::max(selectedTrackNumber(), 0);
    const std::optional<QString>& tag = lastContextualTagSpec_->tag();
    // A tag with no known key leaves this empty, and the commit then rebuilds the preview without
    // storing anything.
    editingTagID3_ = tag ? QBID3TagSubstitution::id3TagUnformattedFromLocalized(*tag).value_or(QString()) : QString();
    isEditingTag_ = true;
    editingTagSpec_ = lastContextualTagSpec_;
    const Range sel = intersect(selectedRange(), text->length());
    // The selected characters are the value, and their mark is what typing, drawing and the commit
    // go by. With only a caret nothing is marked until the first key.
    if (sel.length > 0) {
        text->beginEditing();
        text->addAttribute(EDITATTRIBUTE, QBTagSpec::valueFor(editingTagSpec_), sel);
        text->endEditing();
    }
    setNeedsDisplay(true);
}

// ---- tag values edited in place

void QBEditTextView::trulyCommitEdit()
{
    // Plain typing is already in the root text, so ending it takes no more than a rebuild.
    if (!isEditingTag_) {
        isEditingText_ = false;
        editingTagSpec_.reset();
        isEditingTag_ = false;
        rePreviewFromTextItem(rootText(), false);
        return;
    }
    kit::TextStorage* text = preview();
    if (!text)
        return;
    Range run(Range::NotFound, 0);
    // Finds the first marked run, which holds the value as it stands after the typing.
    for (qsizetype i = 0; i < text->length();) {
        Range r;
        const QVariant mark = text->attributeAtIndex(EDITATTRIBUTE, i, &r);
        if (mark.isValid()) {
            run = intersect(r, text->length());
            break;
        }
        i = std::max(r.maxRange(), i + 1);
    }
    // The whole value was deleted: the edit stays open for the next keys.
    if (run.location == Range::NotFound)
        return;
    const QString value = text->string().mid(run.location, run.length);
    // Copied out and cleared before the value is stored. Storing rebuilds the preview, and the
    // view must not look as if the edit were still open by then.
    const QString key = editingTagID3_;
    const int track = editingTrackNo_;
    editingTagID3_.clear();
    editingTagSpec_.reset();
    isEditingText_ = false;
    isEditingTag_ = false;
    if (!key.isEmpty()) {
        setTrackNoTextKey(track, value, key);
        if (kit::UndoManager* um = appUndoManager())
            um->setActionName(QBLocalizedString(QStringLiteral("MenuTextEdit")));
    } else {
        rePreviewFromTextItem(rootText(), false);
    }
}

// Puts the commit off until the present event has been dealt with, since the commit rebuilds the
// preview that mouseDown is still working with. The view may go in the meantime, so both the cell
// and the pointer in it are tested.
void QBEditTextView::commitViaThread()
{
    std::weak_ptr<QBEditTextView*> view = self_;
    kit::performOnMainThread([view] {
        std::shared_ptr<QBEditTextView*> v = view.lock();
        if (!v || !*v)
            return;
        (*v)->trulyCommitEdit();
        (*v)->rePreviewFromTextItem((*v)->rootText(), false);
    }, false);
}

void QBEditTextView::registerSetTrack(int track, const QVariant& value, const QString& key)
{
    registerGuarded([track, value, key](QBEditTextView& v) { v.setTrackNoTextKey(track, value, key); });
}

// Stores one value and files the old one for Undo. An invalid value means that the key is to be
// removed, which is how a value that did not exist before is taken back.
void QBEditTextView::setTrackNoTextKey(int track, const QVariant& value, const QString& key)
{
    const std::shared_ptr<WFTracks> list = tracks();
    if (!list || key.isEmpty())
        return;
    const QVariantMap merged = list->trackAtIndex(track);
    // An absent key is kept as an invalid value, not as an empty text, so that Undo removes it
    // again.
    const QVariant old = merged.contains(key) ? merged.value(key) : QVariant();
    // A key that the album's own data holds is changed there, and so for all tracks; otherwise it
    // goes into the one track.
    if (list->metaInfo().contains(key)) {
        QVariantMap meta = list->metaInfo();
        if (value.isValid())
            meta.insert(key, value);
        else
            meta.remove(key);
        list->setMetaInfo(meta);
    } else if (track >= 0 && track < list->numberOfTracks()) {
        if (value.isValid()) {
            list->trackAtIndex(track, value, key);
        } else if (const WFTrack stored = list->trackListFromScript().at(track)) {
            // A value that was absent before is removed again.
            stored->remove(key);
        }
    }
    markDocumentChanged();
    closeUndoGroupIfNeeded();
    registerSetTrack(track, old, key);
    if (QBDesignDocument* doc = document())
        doc->rePreviewAllRemoveFocus(false);
    // All previews have just been rebuilt, so nothing is left for the next press to do.
    needsRePreview_ = false;
}

// ---- the Edit panel

Range QBEditTextView::findAndRemoveLocator()
{
    // Returns the first marked run of the rebuilt preview, or NotFound when the marked text shows
    // nothing, and takes the mark off both texts. To be called after the rebuild, as the mark
    // reaches the preview only through it.
    Range found(Range::NotFound, 0);
    if (kit::TextStorage* shown = preview()) {
        for (qsizetype i = 0; i < shown->length();) {
            Range r;
            const QVariant mark = shown->attributeAtIndex(LOCATOR, i, &r);
            if (mark.isValid()) {
                found = intersect(r, shown->length());
                break;
            }
            i = std::max(r.maxRange(), i + 1);
        }
        // When the preview is the root storage, the step below takes the mark off.
        if (!editsRootDirectly()) {
            shown->beginEditing();
            shown->removeAttribute(LOCATOR, Range(0, shown->length()));
            shown->endEditing();
        }
    }
    // The mark never outlives its command, found or not.
    if (const std::shared_ptr<kit::TextStorage> root = rootTextTextStorage()) {
        root->beginEditing();
        root->removeAttribute(LOCATOR, Range(0, root->length()));
        root->endEditing();
    }
    return found;
}

namespace {

// What the preview puts on its characters has no place in the root text.
kit::MutableAttributedString forRoot(const AttributedString& content)
{
    kit::MutableAttributedString m(content);
    const Range all(0, m.length());
    m.removeAttribute(QBTagSpec::om(), all);
    m.removeAttribute(QBTagProcessor::trackNumberKey(), all);
    m.removeAttribute(QBEditTextView::EDITATTRIBUTE, all);
    // Pasted text that still had a mark would make findAndRemoveLocator stop at the wrong place.
    m.removeAttribute(QBEditTextView::LOCATOR, all);
    return m;
}

} // namespace

// Gives the tag the style that typing would have at the caret and leaves the insertion to setTags.
void QBEditTextView::insertTag(const QString& tag)
{
    if (!okToEdit()) {
        kit::beep();
        return;
    }
    // An open edit is settled first, because it may rebuild the preview, and with it the runs that
    // setTags maps the selection through.
    if (isEditingText_ || isEditingTag_)
        trulyCommitEdit();
    kit::Attributes typing = typingAttributes();
    // These belong to the preview alone; in the root they would tie the tag to a run that it does
    // not come from.
    typing.remove(QBTagSpec::om());
    typing.remove(QBTagProcessor::trackNumberKey());
    typing.remove(EDITATTRIBUTE);
    typing.remove(LOCATOR);
    setTags(AttributedString(tag, typing));
}

// Replaces the selection by tags in the root. The inserted text is marked, so that after the
// rebuild the caret can go behind the values it shows as, however long they are.
void QBEditTextView::setTags(const AttributedString& tags)
{
    std::shared_ptr<QBTextItem> root = rootText();
    if (!root)
        return;
    const Range selectionBefore = selectedRange();
    // Mapped before the selection is moved to the start below.
    const Range M = correspondingSelectedRange();
    if (!macroRangeValid(M)) {
        kit::beep();
        return;
    }
    ignoreSelectionChange_ = true;
    setSelectedRange(Range(0, 0));
    ignoreSelectionChange_ = false;
    kit::TextStorage& text = *root->textStorage();
    const AttributedString before(text);
    kit::MutableAttributedString marked = forRoot(tags);
    marked.addAttribute(LOCATOR, LOCATOR, Range(0, marked.length()));
    text.beginEditing();
    text.replaceCharactersInRange(M, marked);
    text.endEditing();
    rePreviewFromTextItem(root, false);
    const Range run = findAndRemoveLocator();
    Range caret(0, 0);
    // The caret goes behind the marked run; if the tags show nothing, it stays at 0.
    if (run.location != Range::NotFound)
        caret = Range(run.maxRange(), 0);
    setSelectedRangeIfCan(caret);
    // Read after findAndRemoveLocator, so the snapshot for Redo is free of the mark.
    const AttributedString after(text);
    // The insertion is a change of the document like any other.
    if (QBDesignDocument* doc = document())
        doc->updateChangeCount(kit::Document::ChangeDone, kInvalCurrentElementThumb);
    closeUndoGroupIfNeeded();
    registerGuarded([after, before, caret, selectionBefore](QBEditTextView& v) {
        v.undoRedoBaseTextChange(after, before, caret, selectionBefore, QString());
    });
}

// ---- styles

void QBEditTextView::storeAttribute(const QString& key)
{
    // Copies an attribute that the base class has just set in the preview to the matching root
    // range; otherwise the next rebuild would lose it. When the preview is the root itself, there
    // is nothing to copy.
    kit::TextStorage* text = preview();
    if (editsRootDirectly() || !text)
        return;
    const Range caretOrSelection = selectedRange();
    Range sel = caretOrSelection;
    if (sel.length == 0) {
        // A caret at the end has no character to copy from.
        if (sel.location >= text->length())
            return;
        sel = Range(sel.location, 1);
    }
    const Range M = computeSelectedRangeOffPreview(sel);
    if (!macroRangeValid(M))
        return;
    // One value, read at the start of the selection, goes to the whole root range. An attribute
    // that is absent there is removed from the root as well.
    const QVariant v = text->attributeAtIndex(key, sel.location);
    // A caret stays a caret: the copy reads the character after it.
    recordRootEdit([&](kit::TextStorage& root) {
        if (v.isValid())
            root.addAttribute(key, v, M);
        else
            root.removeAttribute(key, M);
    }, caretOrSelection, caretOrSelection, QString(), true);
}

void QBEditTextView::storeKerning() { storeAttribute(kit::KernAttributeName); }
void QBEditTextView::storeSuperscript() { storeAttribute(kit::SuperscriptAttributeName); }
void QBEditTextView::storeBaselineShift() { storeAttribute(kit::BaselineOffsetAttributeName); }
void QBEditTextView::storeLigatures() { storeAttribute(kit::LigatureAttributeName); }

// Defines a command that lets the base class change the preview and then copies the result to the
// root. The order cannot be turned round, as the copy reads what the base class has set.
#define QB_BASE_THEN_COPY(name, store)                                                                                 \
    void QBEditTextView::name(const kit::Sender& s)                                                                    \
    {                                                                                                                  \
        QBTextView::name(s);                                                                                           \
        store();                                                                                                       \
    }
QB_BASE_THEN_COPY(loosenKerning, storeKerning)
QB_BASE_THEN_COPY(tightenKerning, storeKerning)
QB_BASE_THEN_COPY(turnOffKerning, storeKerning)
QB_BASE_THEN_COPY(unscript, storeSuperscript)
QB_BASE_THEN_COPY(superscript, storeSuperscript)
QB_BASE_THEN_COPY(subscript, storeSuperscript)
QB_BASE_THEN_COPY(raiseBaseline, storeBaselineShift)
QB_BASE_THEN_COPY(lowerBaseline, storeBaselineShift)
QB_BASE_THEN_COPY(useStandardLigatures, storeLigatures)
QB_BASE_THEN_COPY(turnOffLigatures, storeLigatures)
QB_BASE_THEN_COPY(useAllLigatures, storeLigatures)
#undef QB_BASE_THEN_COPY

void QBEditTextView::alignLeft(const kit::Sender&)
{
    setAlignment(kit::LeftTextAlignment, rangeForUserParagraphAttributeChange());
}
void QBEditTextView::alignRight(const kit::Sender&)
{
    setAlignment(kit::RightTextAlignment, rangeForUserParagraphAttributeChange());
}
void QBEditTextView::alignCenter(const kit::Sender&)
{
    setAlignment(kit::CenterTextAlignment, rangeForUserParagraphAttributeChange());
}
void QBEditTextView::alignJustified(const kit::Sender&)
{
    setAlignment(kit::JustifiedTextAlignment, rangeForUserParagraphAttributeChange());
}

// range is a preview range and is mapped to the root before the change. The selection is not set
// again afterwards, as the range may be the whole text or a paragraph and not what the user had
// selected.
void QBEditTextView::setAlignment(int alignment, Range range)
{
    if (range.location == Range::NotFound)
        return;
    const Range M = computeSelectedRangeOffPreview(range);
    if (!macroRangeValid(M)) {
        kit::beep();
        return;
    }
    recordRootEdit([&](kit::TextStorage& root) { applyAlignment(root, kit::TextAlignment(alignment), M); }, range,
                   range, QBLocalizedString(QStringLiteral("MenuAlignmentChange")), false);
}

// Applies to the whole text, whatever is selected; the whole preview maps to the whole root.
void QBEditTextView::setAlignment(int alignment)
{
    kit::TextStorage* text = preview();
    setAlignment(alignment, Range(0, text ? text->length() : 0));
}

// Reads the paragraph at the start of the selection. At the end of the text there is no character
// to ask, and the answer is left.
int QBEditTextView::alignment() const
{
    kit::TextStorage* text = preview();
    const qsizetype at = selectedRange().location;
    if (!text || at >= text->length())
        return kit::LeftTextAlignment;
    const QVariant v = text->attributeAtIndex(kit::ParagraphStyleAttributeName, at);
    const kit::ParagraphStyle style =
        v.isValid() ? v.value<kit::ParagraphStyle>() : kit::ParagraphStyle::defaultParagraphStyle();
    return int(style.alignment());
}

// Hands change the root range behind the selection and files the edit. The selection stays as it
// was. The result is false, with change not called, when the range does not fit the root.
bool QBEditTextView::editSelectedRootRange(const std::function<void(kit::TextStorage&, kit::Range)>& change)
{
    const Range sel = selectedRange();
    const Range M = computeSelectedRangeOffPreview(sel);
    if (!macroRangeValid(M))
        return false;
    recordRootEdit([&](kit::TextStorage& root) { change(root, M); }, sel, sel, QString(), true);
    return true;
}

// Clears the attribute if all of the range has it and sets it on all of the range otherwise. The
// runs are cleared one after another; the first run without it puts it on the whole range and ends
// the loop. With 0 to 5 underlined and 5 to 10 plain, the first half is cleared and then (0, 10)
// is underlined.
void QBEditTextView::toggleRootAttribute(const QString& key, const QVariant& on)
{
    const bool edited = editSelectedRootRange([&](kit::TextStorage& root, Range M) {
        for (qsizetype i = M.location; i < M.maxRange();) {
            Range run;
            const QVariant v = root.attributeAtIndex(key, i, &run);
            // The run may reach beyond the selection on both sides, and what lies outside must
            // keep its attribute.
            const Range cut = run.intersection(M);
            if (v.isValid() && v.toDouble() != 0) {
                root.removeAttribute(key, cut);
            } else {
                root.addAttribute(key, on, M);
                break;
            }
            i = std::max(cut.maxRange(), i + 1);
        }
    });
    if (!edited)
        kit::beep();
}

void QBEditTextView::underline(const kit::Sender& s)
{
    if (editsRootDirectly()) {
        QBTextView::underline(s);
        return;
    }
    toggleRootAttribute(kit::UnderlineStyleAttributeName, int(kit::UnderlineStyleSingle));
}

void QBEditTextView::outline(const kit::Sender& s)
{
    if (editsRootDirectly()) {
        QBTextView::outline(s);
        return;
    }
    toggleRootAttribute(kit::StrokeWidthAttributeName, 3.0);
}

// True as soon as one selected character has the attribute with a value other than zero; a caret
// gives false.
bool QBEditTextView::selectionHasNonZero(const QString& key) const
{
    kit::TextStorage* text = preview();
    const Range sel = selectedRange();
    if (!text || sel.length == 0)
        return false;
    const Range within = intersect(sel, text->length());
    bool found = false;
    text->enumerateAttribute(key, within, [&](const QVariant& v, Range, bool* stop) {
        if (v.isValid() && v.toDouble() != 0) {
            found = true;
            *stop = true;
        }
    });
    return found;
}

bool QBEditTextView::isSelectionUnderlined() const
{
    return selectionHasNonZero(kit::UnderlineStyleAttributeName);
}

bool QBEditTextView::isSelectionOutlined() const
{
    return selectionHasNonZero(kit::StrokeWidthAttributeName);
}

void QBEditTextView::changeFont(const kit::Sender& s)
{
    const auto* conv = s.as<kit::FontConversionSender>();
    if (editsRootDirectly() || !conv) {
        QBTextView::changeFont(s);
        updateFontPanel();
        return;
    }
    editSelectedRootRange([&](kit::TextStorage& root, Range M) {
        // The new fonts are collected first and set afterwards, so the attribute is not changed
        // while its runs are being enumerated. Each run is converted by itself, which keeps
        // differences such as size between them.
        std::vector<std::pair<kit::Font, Range>> runs;
        root.enumerateAttribute(kit::FontAttributeName, M, [&](const QVariant& v, Range r, bool*) {
            const kit::Font f = v.isValid() ? v.value<kit::Font>() : kit::LayoutManager::defaultFont();
            runs.emplace_back(conv->convertFont(f), r);
        });
        for (const auto& [font, r] : runs)
            root.addAttribute(kit::FontAttributeName, QVariant::fromValue(font), r);
    });
    // The panel shows the font the change left (Bigger and Smaller do not
    // go through it).
    updateFontPanel();
}

void QBEditTextView::changeAttributes(const kit::Sender& s)
{
    const auto* conv = s.as<kit::FontConversionSender>();
    if (editsRootDirectly() || !conv) {
        QBTextView::changeAttributes(s);
        return;
    }
    editSelectedRootRange([&](kit::TextStorage& root, Range M) {
        // Collected before they are set, for the same reason as the fonts.
        std::vector<std::pair<kit::Attributes, Range>> runs;
        root.enumerateAttributes(M, [&](const kit::Attributes& a, Range r, bool*) {
            runs.emplace_back(conv->convertAttributes(a), r);
        });
        for (const auto& [a, r] : runs)
            root.setAttributes(a, r);
    });
}

void QBEditTextView::changeColor(const kit::Sender& s)
{
    const auto* conv = s.as<kit::FontConversionSender>();
    // A sender that brings no colour leaves the command to the base class.
    const std::optional<kit::Color> color = conv ? conv->color() : std::nullopt;
    if (editsRootDirectly() || !color) {
        QBTextView::changeColor(s);
        return;
    }
    const QVariant c = QVariant::fromValue(*color);
    editSelectedRootRange(
        [&](kit::TextStorage& root, Range M) { root.addAttribute(kit::ForegroundColorAttributeName, c, M); });
}

// Shows the fonts of the root text behind the selection, since these are what a font change works
// on.
void QBEditTextView::updateFontPanel()
{
    const std::shared_ptr<kit::TextStorage> root = rootTextTextStorage();
    if (!root || editsRootDirectly()) {
        QBTextView::updateFontPanel();
        return;
    }
    Range R = correspondingSelectedRange();
    // The range shrinks to its start, and the caret case below then answers without going through
    // the long text.
    if (R.length > kMaxFontPanelRange) {
        kit::beep();
        R = Range(R.location, 0);
    }
    // Cuts off what reaches past the root. With a root of 100, (90, 20) becomes (90, 10), while
    // (105, 3) lies wholly beyond and becomes a caret at 100.
    if (R.maxRange() > root->length()) {
        const qsizetype e = R.maxRange() - root->length();
        if (R.length >= e)
            R.length -= e;
        else
            R = Range(root->length(), 0);
    }
    // A caret shows the font that typing will use.
    if (R.length == 0 || R.location < 0) {
        QBTextView::updateFontPanel();
        return;
    }
    kit::Font first;
    bool met = false;
    bool multiple = false;
    {
        root->enumerateAttribute(kit::FontAttributeName, R, [&](const QVariant& v, Range, bool* stop) {
            // A run without a font of its own is set in the default font.
            const kit::Font f = v.isValid() ? v.value<kit::Font>() : kit::LayoutManager::defaultFont();
            if (!met) {
                first = f;
                met = true;
            } else if (f != first) {
                // A second font is enough to know that the selection is mixed, so the search ends
                // here; the panel gets the first font and the flag.
                multiple = true;
                *stop = true;
            }
        });
    }
    kit::FontManager::sharedFontManager().setSelectedFont(first, multiple);
}

// ---- clipboard

void QBEditTextView::cut(const kit::Sender& s)
{
    if (!okToEdit()) {
        kit::beep();
        return;
    }
    const Range sel = selectedRange();
    // Mapped once for both the test and the deletion. Cutting with nothing selected only beeps and
    // leaves the pasteboard as it was.
    const Range M = computeSelectedRangeOffPreview(sel);
    if (sel.length == 0 || !macroRangeValid(M)) {
        kit::beep();
        return;
    }
    // Copies before the root changes, while the selection still shows the text to be cut.
    kit::TextView::copy(s);
    // The undo step takes its name from the menu item, so a cut that comes from elsewhere has
    // none.
    const QString name = s.item() ? QBLocalizedString(s.title()) : QString();
    recordRootEdit([&](kit::TextStorage& root) { root.replaceCharactersInRange(M, QString()); },
                   Range(sel.location, 0), sel, name, true);
}

// Replaces the root range behind the selection by the pasteboard's text. Here the character after
// the range is marked and not the pasted text itself, so the caret is found even if the paste
// shows nothing.
void QBEditTextView::paste(const kit::Sender& s)
{
    if (!okToEdit()) {
        kit::beep();
        return;
    }
    std::shared_ptr<QBTextItem> root = rootText();
    std::optional<AttributedString> content;
    if (auto pb = kit::Pasteboard::generalPasteboard())
        content = readPasteboard(*pb, true);
    const Range sel = selectedRange();
    const Range M = computeSelectedRangeOffPreview(sel);
    if (!root || !content || !macroRangeValid(M)) {
        kit::beep();
        return;
    }
    kit::TextStorage& text = *root->textStorage();
    const AttributedString before(text);
    text.beginEditing();
    // Marked before the replacement, while M still gives the right position. When M reaches the
    // end of the root there is no character to mark, and the caret goes to the end of the preview.
    if (M.maxRange() < text.length())
        text.addAttribute(LOCATOR, LOCATOR, Range(M.maxRange(), 1));
    text.replaceCharactersInRange(M, forRoot(*content));
    text.endEditing();
    if (QBDesignDocument* doc = document())
        doc->updateChangeCount(kit::Document::ChangeDone, kInvalCurrentElementThumb);
    closeUndoGroupIfNeeded();
    rePreviewFromTextItem(root, false);
    const Range run = findAndRemoveLocator();
    // The marked character follows the pasted text: the caret goes before it.
    const Range caret = run.location != Range::NotFound ? Range(run.location, 0)
                                                        : Range(preview() ? preview()->length() : 0, 0);
    // Taken once the mark is gone, so that Redo does not bring it back.
    const AttributedString after(text);
    const QString name = s.item() ? QBLocalizedString(s.title()) : QString();
    registerGuarded([after, before, caret, sel, name](QBEditTextView& v) {
        v.undoRedoBaseTextChange(after, before, caret, sel, name);
    });
    if (kit::UndoManager* um = appUndoManager(); um && !name.isEmpty())
        um->setActionName(name);
    setSelectedRangeIfCan(caret);
}

// Sets titles and check marks as well as answering whether an item is enabled. For delete and cut
// only the refusal is decided here; otherwise they go on to the base class like the items not
// named here.
bool QBEditTextView::validateMenuItem(kit::ValidatedItem& item)
{
    const QString a = item.action();
    // Undo and Redo name the step they would take, as outside the editor.
    if (a == QLatin1String("undo:")) {
        kit::UndoManager* um = appUndoManager();
        if (um)
            item.setTitle(um->undoMenuItemTitle());
        // The title is set even when there is nothing to undo; only the enabling depends on it.
        return um && um->canUndo();
    }
    if (a == QLatin1String("redo:")) {
        kit::UndoManager* um = appUndoManager();
        if (um)
            item.setTitle(um->redoMenuItemTitle());
        return um && um->canRedo();
    }
    if (a == QLatin1String("underline:")) {
        item.setState(isSelectionUnderlined() ? kit::OnState : kit::OffState);
        return true;
    }
    if (a == QLatin1String("outline:")) {
        item.setState(isSelectionOutlined() ? kit::OnState : kit::OffState);
        return true;
    }
    // The index in this list is compared with the number selectionAlignment returns, so the order
    // has to follow the values of the alignment constants.
    static const QStringList aligns = {QStringLiteral("alignLeft:"), QStringLiteral("alignRight:"),
                                       QStringLiteral("alignCenter:"), QStringLiteral("alignJustified:")};
    if (const qsizetype which = aligns.indexOf(a); which >= 0) {
        const int current = selectionAlignment();
        // A natural alignment matches none of the four, and each of them then shows the mixed
        // state.
        item.setState(current == which ? kit::OnState
                      : current == kit::NaturalTextAlignment ? kit::MixedState
                                                             : kit::OffState);
        return true;
    }
    if (a == QLatin1String("paste:")) {
        if (!okToEdit())
            return false;
        // Paste is offered only for rich or plain text on the pasteboard.
        const QStringList types = kit::Pasteboard::generalPasteboard()->types();
        return types.contains(kit::NSRTFPboardType) || types.contains(kit::NSStringPboardType);
    }
    if (a == QLatin1String("delete:") || a == QLatin1String("cut:")) {
        if (!okToEdit())
            return false;
    }
    return QBTextView::validateMenuItem(item);
}
