#include "text/QBEditTextView.h"

#include "kit/textsystem/LayoutManager.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/ui/Application.h"
#include "kit/ui/DragDrop.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/Event.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "model/QBShellServices.h"
#include "model/QBTagProcessor.h"
#include "shell/HVNSCursor.h"
#include "text/QBTextItem.h"
#include "text/QBTextRectItem.h"

#include <algorithm>

using kit::AttributedString;
using kit::Range;

const QString QBEditTextView::EDITATTRIBUTE = QStringLiteral("EDIT");
const QString QBEditTextView::LOCATOR = QStringLiteral("QBLocator");

namespace {

constexpr QChar kPictureMark = QChar(0);

Range intersect(Range a, qsizetype length)
{
    const qsizetype start = std::clamp<qsizetype>(a.location, 0, length);
    const qsizetype end = std::clamp<qsizetype>(a.maxRange(), start, length);
    return Range(start, end - start);
}

} // namespace

QBEditTextView::QBEditTextView(kit::Rect frame, std::shared_ptr<kit::TextContainer> container)
    : QBTextView(frame, std::move(container))
    , self_(std::make_shared<QBEditTextView*>(this))
{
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
        documentTracked_ = !weak.expired();
        documentAlive_ = weak;
    }
    item_ = item;
}

QBDesignDocument* QBEditTextView::document() const
{
    // A document nobody shares cannot be watched; it is taken as it is.
    if (documentTracked_ && documentAlive_.expired())
        return nullptr;
    return document_;
}

void QBEditTextView::aboutToDispose()
{
    selfUndo_.removeAllActions();
    if (kit::UndoManager* app = appUndoManager())
        app->removeAllActionsWithTarget(this);
}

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

bool QBEditTextView::editsRootDirectly() const
{
    const std::shared_ptr<kit::TextStorage> root = rootTextTextStorage();
    return !root || root.get() == preview();
}

QBTagSpecPtr QBEditTextView::specAt(const AttributedString& text, qsizetype index)
{
    if (index < 0 || index >= text.length())
        return nullptr;
    return QBTagSpec::fromValue(text.attributeAtIndex(QBTagSpec::om(), index));
}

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
    if (P.location == 0 && P.length == 0)
        return P;
    kit::TextStorage* text = preview();
    const std::shared_ptr<kit::TextStorage> root = rootTextTextStorage();
    if (!text)
        return P;
    qsizetype L = text->length();
    if (inInsertText_ && foreignChange_)
        L = replacementPriorStringLength_;
    const qsizetype rootLength = root ? root->length() : L;
    if (P.location == L && P.length == 0)
        return Range(rootLength, 0);
    if (P.location == 0 && P.length == L)
        return Range(0, rootLength);

    const qsizetype current = text->length();
    const qsizetype end = P.maxRange();
    bool any = false;
    qsizetype unionStart = 0;
    qsizetype unionEnd = 0;
    for (qsizetype i = P.location; i <= end && i < current;) {
        const QBTagSpecPtr S = specAt(*text, i);
        if (!S) {
            Range r;
            text->attributeAtIndex(QBTagSpec::om(), i, &r);
            i = std::max(r.maxRange(), i + 1);
            continue;
        }
        const Range E = QBTagSpec::trueEffectiveRange(S, *text, i);
        const Range s = S->range();
        const qsizetype eEnd = E.maxRange();
        if (P == E)
            return s;
        if (P.length == 0 && E.location <= P.location && P.location <= eEnd)
            return Range(s.location + P.location - E.location, 0);
        const bool literal = S->isText() || S == editingTagSpec_;
        if (literal && E.location <= P.location && P.location <= eEnd && end <= eEnd)
            return Range(s.location + P.location - E.location, P.length);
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
    return any ? Range(unionStart, unionEnd - unionStart) : P;
}

bool QBEditTextView::macroRangeValid(Range root) const
{
    const std::shared_ptr<kit::TextStorage> text = rootTextTextStorage();
    return text && root.location >= 0 && root.maxRange() <= text->length();
}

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
    needsRePreview_ = false;
}

void QBEditTextView::rePreviewPreservingFocus()
{
    rePreviewFromTextItem(rootText(), false);
}

// ---- undo

kit::UndoManager* QBEditTextView::appUndoManager() const
{
    if (kit::Window* window = QBShellServices::shared().applicationWindow())
        return window->undoManager();
    if (kit::Window* own = window())
        return own->undoManager();
    return nullptr;
}

void QBEditTextView::closeUndoGroupIfNeeded()
{
    kit::UndoManager* um = appUndoManager();
    const bool wasOpen = undoGroupIsOpen_ > 0;
    while (undoGroupIsOpen_ > 0) {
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

void QBEditTextView::registerGuarded(const std::function<void(QBEditTextView&)>& fn)
{
    kit::UndoManager* um = appUndoManager();
    if (!um)
        return;
    std::weak_ptr<QBEditTextView*> view = self_;
    std::weak_ptr<QBGraphicsItem> item = item_;
    std::weak_ptr<void> alive = documentAlive_;
    const bool tracked = documentTracked_;
    um->registerUndo(this, [view, item, alive, tracked, fn] {
        std::shared_ptr<QBEditTextView*> v = view.lock();
        if (!v || !*v || item.expired() || (tracked && alive.expired()))
            return;
        fn(**v);
    });
}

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
    registerFlipText(other, otherSelection, text, selection);
    if (kit::TextStorage* p = preview()) {
        ignoreSelectionChange_ = true;
        replaceWhole(*p, text);
        setSelectedRange(intersect(selection, p->length()));
        ignoreSelectionChange_ = false;
    }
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

void QBEditTextView::flipRootTextJog(const AttributedString& root, qsizetype location, qsizetype delta)
{
    const std::shared_ptr<kit::TextStorage> text = rootTextTextStorage();
    if (!text)
        return;
    const AttributedString current(*text);
    registerFlipRootTextJog(current, location, -delta);
    if (kit::TextStorage* p = preview(); p && p != text.get())
        QBTagSpec::jogAttributesIn(*p, delta, location);
    replaceWhole(*text, root);
    if (kit::TextStorage* p = preview(); p && p != text.get())
        QBTagSpec::fixTagSpecsIn(*p, text->length());
}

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
    replaceWhole(*root->textStorage(), restore);
    rePreviewFromTextItem(root, false);
    setSelectedRangeIfCan(restoreSelection);
}

bool QBEditTextView::recordedRootEdit(const std::function<void(kit::TextStorage&)>& change, Range selectionAfter,
                                      const QString& undoName)
{
    std::shared_ptr<QBTextItem> root = rootText();
    if (!root)
        return false;
    kit::TextStorage& text = *root->textStorage();
    const AttributedString before(text);
    const Range selectionBefore = selectedRange();
    text.beginEditing();
    change(text);
    text.endEditing();
    const AttributedString after(text);
    if (QBDesignDocument* doc = document())
        doc->updateChangeCount(kit::Document::ChangeDone, kInvalCurrentElementThumb);
    closeUndoGroupIfNeeded();
    registerGuarded([after, before, selectionAfter, selectionBefore, undoName](QBEditTextView& v) {
        v.undoRedoBaseTextChange(after, before, selectionAfter, selectionBefore, undoName);
    });
    if (kit::UndoManager* um = appUndoManager(); um && !undoName.isEmpty())
        um->setActionName(undoName);
    rePreviewFromTextItem(root, false);
    setSelectedRangeIfCan(selectionAfter);
    return true;
}

void QBEditTextView::openTypingGroup()
{
    if (kit::UndoManager* um = appUndoManager()) {
        um->beginUndoGrouping();
        ++undoGroupIsOpen_;
    }
}

void QBEditTextView::applyToPreviewWithUndo(const QString& text)
{
    kit::TextStorage* p = preview();
    if (!p)
        return;
    ignoreSelectionChange_ = true;
    const AttributedString before(*p);
    const Range rangeBefore = rangeForUserTextChange();
    kit::TextView::insertText(text);
    const AttributedString after(*p);
    registerFlipText(before, rangeBefore, after, selectedRange());
    ignoreSelectionChange_ = false;
}

// ---- typing

Range QBEditTextView::rangeForUserTextChange()
{
    const bool deleting = inDeleteBackward_ || inDeleteForward_;
    if (foreignChange_ && !deleting)
        return replacementUserTextChange_;
    const Range R = kit::TextView::rangeForUserTextChange();
    kit::TextStorage* text = preview();
    if (!deleting || !text || R.location == Range::NotFound)
        return R;
    qsizetype probe = R.location;
    if (inDeleteBackward_ && R.length == 0)
        probe = std::max<qsizetype>(0, probe - 1);
    if (inDeleteBackward_ && probe == 0)
        return R;
    if (inDeleteForward_ && R.location >= text->length())
        return R;
    const QBTagSpecPtr S = specAt(*text, probe);
    if (S && !S->isText() && !(isEditingTag_ && S == editingTagSpec_))
        return QBTagSpec::trueEffectiveRange(S, *text, probe);
    return R;
}

bool QBEditTextView::shouldChangeTextInRange(Range range, const std::optional<QString>& replacement)
{
    if (!inInsertText_ && !foreignChange_ && replacement) {
        foreignChange_ = true;
        replacementUserTextChange_ = range;
        replacementPriorStringLength_ = preview() ? preview()->length() : 0;
        // The announced change arrives through insertText, which maps it.
        const bool ok = kit::TextView::shouldChangeTextInRange(selectedRange(), replacement);
        if (!ok)
            foreignChange_ = false;
        return ok;
    }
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

void QBEditTextView::insertText(const QString& T)
{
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
        const AttributedString before(*text);
        const Range rangeBefore = rangeForUserTextChange();
        openTypingGroup();
        kit::TextView::insertText(T);
        registerFlipText(before, rangeBefore, AttributedString(*text), selectedRange());
        inInsertText_ = false;
        foreignChange_ = false;
        selectionDidChange();
        return;
    }
    const std::shared_ptr<kit::TextStorage> root = rootTextTextStorage();
    inInsertText_ = true;
    const AttributedString oldRoot(*root);
    const qsizetype n = T.size();
    Range R = rangeForUserTextChange();
    if (R.location == Range::NotFound) {
        inInsertText_ = false;
        foreignChange_ = false;
        kit::beep();
        return;
    }
    if (foreignChange_ && !isEditingTag_ && text->length() > 0 && R.location < text->length()) {
        if (const QBTagSpecPtr s = specAt(*text, R.location); s && !s->isText())
            text->removeAttribute(QBTagSpec::om(), intersect(Range(R.location, n), text->length()));
    }
    R = intersect(R, text->length());
    Range M = computeSelectedRangeOffPreview(R);
    if (!macroRangeValid(M)) {
        inInsertText_ = false;
        foreignChange_ = false;
        kit::beep();
        return;
    }
    qsizetype probe = R.length > 0 ? R.location : (R.location > 0 ? R.location - 1 : 0);
    QBTagSpecPtr S = text->length() > 0 ? specAt(*text, probe) : nullptr;
    Range E = S ? QBTagSpec::trueEffectiveRange(S, *text, probe) : Range(Range::NotFound, 0);
    if (S && !S->isText() && R.location == text->length() - 1)
        S = nullptr;

    // The run after a deletion that reaches past its own run's end keeps
    // the root characters that are left of it.
    auto trimFollowing = [&](qsizetype newEnd, qsizetype J) {
        if (R.maxRange() > E.maxRange() && R.maxRange() < text->length()) {
            if (const QBTagSpecPtr next = specAt(*text, R.maxRange())) {
                const Range nr = next->range();
                next->setRange(Range(newEnd, nr.length - (J - nr.location)));
            }
        }
    };

    if (isEditingTag_ && editingTagSpec_) {
        // A) A tag value edited in place: the preview alone changes.
        if (kit::UndoManager* um = appUndoManager())
            um->beginUndoGrouping();
        registerFlipRootTextJog(oldRoot, 0, 0);
        applyToPreviewWithUndo(T);
        if (kit::UndoManager* um = appUndoManager())
            um->endUndoGrouping();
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
            const qsizetype delta = n - M.length;
            qsizetype J = M.location;
            qsizetype newLength = sr.length + delta;
            if (delta < 0 && M.location - delta >= sr.maxRange()) {
                newLength = M.location - sr.location + n;
                J = M.location + M.length;
                trimFollowing(sr.location + newLength, J);
            }
            S->setRange(Range(sr.location, newLength));
            root->beginEditing();
            root->replaceCharactersInRange(M, T);
            root->endEditing();
            QBTagSpec::jogAttributesIn(*text, delta, J);
            openTypingGroup();
            registerFlipRootTextJog(oldRoot, J, -delta);
            applyToPreviewWithUndo(T);
            if (n > 0) {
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
        const qsizetype delta = n - M.length;
        qsizetype J = M.location;
        QBTagSpecPtr spec;
        if (S && S->isText()) {
            const Range sr = S->range();
            qsizetype newLength = sr.length + delta;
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
            spec = QBTagSpec::text(Range(M.location, n));
            if (M.location >= 1)
                J = M.location - 1;
        }
        root->beginEditing();
        root->replaceCharactersInRange(M, T);
        root->endEditing();
        QBTagSpec::jogAttributesIn(*text, delta, J);
        openTypingGroup();
        registerFlipRootTextJog(oldRoot, J, -delta);
        applyToPreviewWithUndo(T);
        if (n > 0 && R.location + n <= text->length())
            text->addAttribute(QBTagSpec::om(), QBTagSpec::valueFor(spec), Range(R.location, n));
    }
    selectionDidChange();
    if (!isEditingTag_)
        needsRePreview_ = true;
    inInsertText_ = false;
    foreignChange_ = false;
}

// ---- selection

Range QBEditTextView::incorporateAttachmentsInRange(Range range) const
{
    kit::TextStorage* text = preview();
    if (!text)
        return range;
    const QString& s = text->string();
    const qsizetype n = s.size();
    qsizetype start = range.location;
    qsizetype end = range.maxRange();
    if (start >= 0 && start < n) {
        if (s.at(start) == kit::AttachmentCharacter && start > 0 && s.at(start - 1) == kPictureMark)
            start -= 1;
        else if (s.at(start) == kPictureMark && start > 1 && s.at(start - 1) == kit::AttachmentCharacter &&
                 s.at(start - 2) == kPictureMark)
            start -= 2;
    }
    if (end >= 0 && end <= n - 2 && s.at(end) == kit::AttachmentCharacter && s.at(end + 1) == kPictureMark)
        end += 2;
    else if (end >= 0 && end <= n - 1 && s.at(end) == kPictureMark && end > 1 &&
             s.at(end - 1) == kit::AttachmentCharacter && s.at(end - 2) == kPictureMark)
        end += 1;
    return Range(start, std::max(start, end) - start);
}

Range QBEditTextView::selectionRangeForProposedRange(Range P, kit::SelectionGranularity g)
{
    kit::TextStorage* text = preview();
    if (!text)
        return QBTextView::selectionRangeForProposedRange(P, g);
    const qsizetype n = text->length();
    if (P.location > n)
        P = Range(n, 0);
    Range R = incorporateAttachmentsInRange(QBTextView::selectionRangeForProposedRange(P, g));
    if (P.location == n)
        return Range(P.location, 0);

    auto tagRun = [&](qsizetype i, Range* run) {
        const QBTagSpecPtr s = specAt(*text, i);
        if (!s || s->isText() || (isEditingTag_ && s == editingTagSpec_))
            return false;
        *run = QBTagSpec::trueEffectiveRange(s, *text, i);
        return true;
    };
    Range run;
    if (tagRun(P.location, &run) && run.location < P.location)
        R = Range(run.location, std::max(P.maxRange(), run.maxRange()) - run.location);
    if (R.length > 0) {
        if (tagRun(R.maxRange() - 1, &run) && run.maxRange() > R.maxRange())
            R.length = run.maxRange() - R.location;
        if (tagRun(R.location, &run) && run.location < R.location)
            R = Range(run.location, R.maxRange() - run.location);
    } else if (R.location > 0 && R.location < n) {
        const QBTagSpecPtr before = specAt(*text, R.location - 1);
        if (before && before == specAt(*text, R.location) && !before->isText())
            return QBTagSpec::trueEffectiveRange(before, *text, R.location);
    }

    const int t1 = trackAt(*text, R.location);
    const int t2 = trackAt(*text, std::max<qsizetype>(0, P.maxRange() - 1));
    if (t1 != t2) {
        if (t1 >= 0) {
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
            for (qsizetype i = n - 1; i >= 0;) {
                Range r;
                const QVariant v = text->attributeAtIndex(QBTagProcessor::trackNumberKey(), i, &r);
                if (!v.isValid()) {
                    --i;
                } else if (v.toInt() == t2) {
                    R.length = i + 1 - R.location;
                    break;
                } else {
                    i = std::min(r.location, i) - 1;
                }
            }
        }
    }
    return R;
}

void QBEditTextView::fixSelectionAfterCursorChange()
{
    const Range sel = selectedRange();
    const Range fixed = selectionRangeForProposedRange(sel, kit::SelectionGranularity::Character);
    if (!(fixed == sel))
        setSelectedRange(fixed);
}

void QBEditTextView::setSelectedRangeIfCan(Range range)
{
    kit::TextStorage* text = preview();
    const qsizetype n = text ? text->length() : 0;
    if (range.location >= 0 && range.location < n)
        setSelectedRange(Range(range.location, std::min(range.maxRange(), n) - range.location));
    else
        setSelectedRange(Range(n, 0));
}

void QBEditTextView::selectionDidChange()
{
    if (ignoreSelectionChange_)
        return;
    kit::TextStorage* text = preview();
    const Range sel = selectedRange();
    const Range rs = computeSelectedRangeOffPreview(sel);
    const qsizetype n = text ? text->length() : 0;
    const qsizetype probe = (sel.location == n) ? sel.location - 1 : sel.location;
    QBTagSpecPtr S = (text && n > 0) ? specAt(*text, std::max<qsizetype>(0, probe)) : nullptr;
    if (isEditingTag_) {
        if (sel.length == 0)
            S = n > 0 ? QBTagSpec::fromValue(text->attributeAtIndex(EDITATTRIBUTE, std::max<qsizetype>(0, sel.location - 1)))
                      : nullptr;
    } else if (rs.length == 0 && S && !S->isText()) {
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
    if (!isEditingText_)
        return false;
    tagHitLocation_ = characterLocationAtPoint(localPointOfEvent(e));
    if (tagHitLocation_ < 0)
        return false;
    kit::TextStorage* text = preview();
    const qsizetype n = text ? text->length() : 0;
    if (tagHitLocation_ < n) {
        if (isEditingTag_) {
            if (text->attributeAtIndex(EDITATTRIBUTE, tagHitLocation_).isValid())
                return false;
        } else if (editingTagSpec_ && specAt(*text, tagHitLocation_) == editingTagSpec_) {
            return false;
        }
    }
    ignoreSelectionChange_ = true;
    setSelectedRange(Range(std::min(tagHitLocation_, n), 0));
    ignoreSelectionChange_ = false;
    return true;
}

void QBEditTextView::mouseDown(const kit::Event& e)
{
    priorRange_ = Range(0, 0);
    const kit::Point p = superview() ? superview()->convertPoint(e.locationInWindow(), nullptr) : e.locationInWindow();
    if (hitTest(p) != this) {
        if (superview())
            superview()->mouseDown(e);
        return;
    }
    kit::TextStorage* text = preview();
    const QString before = text ? text->string() : QString();
    if (needsToCommitEdit(e)) {
        // The press ends the burst of typing: the next keys are a step of
        // their own.
        closeUndoGroupIfNeeded();
        selectionDidChange();
        if (text && text->string() != before)
            needsRePreview_ = true;
    }
    bool basePressDone = false;
    if (needsRePreview_) {
        QBTextView::mouseDown(e);
        rePreviewFromTextItem(rootText(), false);
        text = preview();
        if (!text || text->string() != before)
            return;
        isEditingText_ = false;
        editingTagSpec_.reset();
        basePressDone = true;
    }
    priorRange_ = selectedRange();
    bool timedOut = false;
    kit::Window* w = window();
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
            w->nextEventMatchingMask(kit::LeftMouseDraggedMask, deadline, true);
        }
    }
    if (!basePressDone && !timedOut)
        QBTextView::mouseDown(e);
    menuAllowed_ = timedOut;
    pseudoMouseDown(e);
    menuAllowed_ = false;
    if (w)
        w->setAcceptsMouseMovedEvents(true);
}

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
        ++menuRequests_;
        contextualMenuWithTagSpec(spec);
        popupMenu(localPointOfEvent(e));
    };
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
    if (tagHitLocation_ != old)
        setNeedsDisplay(true);
}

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

bool QBEditTextView::resignFirstResponder()
{
    if (!QBTextView::resignFirstResponder())
        return false;
    isEditingText_ = false;
    editingTagSpec_.reset();
    closeUndoGroupIfNeeded();
    if (needsRePreview_)
        rePreviewFromTextItem(rootText(), false);
    if (kit::Window* w = window())
        w->setAcceptsMouseMovedEvents(false);
    return true;
}

void QBEditTextView::drawSelection(qsizetype glyphEnd)
{
    kit::LayoutManager* lm = layoutManager();
    kit::TextStorage* text = preview();
    if (!lm || !text || !textContainer())
        return;
    const Range shown = lm->characterRangeForGlyphRange(lm->glyphRangeForTextContainer(textContainer()));
    const kit::Color yellow = kit::Color::yellowColor();
    if (tagHitLocation_ >= 0) {
        for (qsizetype i = shown.location; i < shown.maxRange() && i < text->length();) {
            const QBTagSpecPtr spec = specAt(*text, i);
            Range run;
            text->attributeAtIndex(QBTagSpec::om(), i, &run);
            run = intersect(run, text->length());
            if (run.maxRange() <= i)
                run = Range(i, 1);
            if (spec && !spec->isText() && spec != editingTagSpec_ && spec->range() == tagHitRange_) {
                const bool hovered = run.location <= tagHitLocation_ && tagHitLocation_ < run.maxRange();
                colorRange(glyphEnd, lm->glyphRangeForCharacterRange(run),
                           yellow.colorWithAlphaComponent(hovered ? 0.9f : 0.3f));
            }
            i = run.maxRange();
        }
    }
    if (isEditingTag_ && editingTagSpec_) {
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
    const qsizetype index = std::clamp<qsizetype>(
        dragInsertionIndex() >= 0 ? dragInsertionIndex() : characterIndexForPoint(convertPoint(info.draggingLocation(), nullptr)),
        0, text->length());
    const Range caret = selectionRangeForProposedRange(Range(index, 0), kit::SelectionGranularity::Character);
    const Range M = computeSelectedRangeOffPreview(Range(caret.location, 0));
    if (!macroRangeValid(M)) {
        kit::beep();
        return false;
    }
    kit::TextStorage& rootText = *root->textStorage();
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
    const AttributedString afterText(rootText);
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
