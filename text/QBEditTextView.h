// The in-place editor of a text item: the text view that lays out and draws
// the item, taking the user's typing while it is a subview of the canvas.
//
// The view shows the preview text (tags replaced by track values); every
// preview character carries the tag spec of the root run it came from. Edits
// are mapped back to the root text, which stays the one true text: typing
// changes both texts, and the preview is rebuilt from the root when the
// pointer or the focus moves on. Selections stay on whole units: a tag value,
// an inline picture, whole repetitions of a repeat block.
//
// Undo: the text system's own registrations go to a private manager; the
// application's undo manager receives snapshot actions (whole previews, whole
// root texts). Every action belongs to the item, not the view: it holds the
// item and the document weakly, runs on the item's view of the moment (views
// are made again whenever items are added or removed), and does nothing once
// the item or the document is gone.
#pragma once

#include "kit/foundation/UndoManager.h"
#include "model/QBTagSpec.h"
#include "model/WFTracks.h"
#include "text/QBTextView.h"

#include <functional>
#include <memory>

class QBDesignDocument;
class QBGraphicsItem;
class QBTextItem;
namespace kit {
class Menu;
}

class QBEditTextView : public QBTextView {
public:
    // Marks the characters of a tag value edited in place ("EDIT").
    static const QString EDITATTRIBUTE;
    // A temporary mark on root characters, found again in the rebuilt preview.
    static const QString LOCATOR;
    // How long a press must be held still on a selection for the tag menu.
    static constexpr double kHoldSeconds = 0.5;
    // How far a held press may move (on both axes) and still be held.
    static constexpr float kHoldSlop = 2.0f;

    QBEditTextView(kit::Rect frame, std::shared_ptr<kit::TextContainer> container);
    ~QBEditTextView() override;

    // ---- binding
    // The document and item the view edits; the view holds neither.
    void setDocument(QBDesignDocument* document, const std::weak_ptr<QBGraphicsItem>& item);
    QBDesignDocument* document() const;
    std::shared_ptr<QBGraphicsItem> item() const { return item_.lock(); }
    // Sent by the item just before it lets the view go: drops the private
    // undo and every application undo action that targets the view.
    virtual void aboutToDispose();
    // The item whose text is the root text: the chain's first box for a
    // text box.
    std::shared_ptr<QBTextItem> rootText() const;
    std::shared_ptr<kit::TextStorage> rootTextTextStorage() const;

    // ---- mapping
    kit::Range computeSelectedRangeOffPreview(kit::Range preview) const;
    kit::Range correspondingSelectedRange() const { return computeSelectedRangeOffPreview(selectedRange()); }
    bool macroRangeValid(kit::Range root) const;
    // Whether the selection may be changed: not across two repetitions.
    bool okToEdit() const;
    void rePreviewFromTextItem(const std::shared_ptr<QBGraphicsItem>& item, bool removeFocus);
    void rePreviewPreservingFocus();
    bool needsRePreview() const { return needsRePreview_; }

    // ---- undo
    kit::UndoManager* undoManager() override { return &selfUndo_; }
    // The application window's undo manager (the view's window's without one).
    kit::UndoManager* appUndoManager() const;
    void closeUndoGroupIfNeeded();
    int undoGroupIsOpen() const { return undoGroupIsOpen_; }
    void undo(const kit::Sender& s) override;
    void redo(const kit::Sender& s) override;
    // The recorded root edit of the editor's commands: `change` edits the
    // root text; the document is marked changed, the step registered (with
    // `undoName` when given), the preview rebuilt and `selectionAfter` set.
    // False when there is no root text.
    bool recordedRootEdit(const std::function<void(kit::TextStorage&)>& change, kit::Range selectionAfter,
                          const QString& undoName = {});

    // ---- typing
    void insertText(const QString& text) override;
    void deleteForward(const kit::Sender& sender) override;
    void deleteBackward(const kit::Sender& sender) override;
    void delete_(const kit::Sender& sender) override;
    kit::Range rangeForUserTextChange() override;
    bool shouldChangeTextInRange(kit::Range range, const std::optional<QString>& replacement) override;
    bool isEditingText() const { return isEditingText_; }
    const QBTagSpecPtr& editingTagSpec() const { return editingTagSpec_; }
    bool isEditingTag() const { return isEditingTag_; }

    // ---- selection
    kit::Range selectionRangeForProposedRange(kit::Range proposed, kit::SelectionGranularity g) override;
    kit::Range incorporateAttachmentsInRange(kit::Range range) const;
    void fixSelectionAfterCursorChange();
    void setSelectedRangeIfCan(kit::Range range);
    // Opens a text edit (the run at the caret) when none is open.
    void selectionDidChange();
    void moveForward(const kit::Sender& s) override;
    void moveForwardAndModifySelection(const kit::Sender& s) override;
    void moveBackward(const kit::Sender& s) override;
    void moveBackwardAndModifySelection(const kit::Sender& s) override;
    void moveUp(const kit::Sender& s) override;
    void moveUpAndModifySelection(const kit::Sender& s) override;
    void moveDown(const kit::Sender& s) override;
    void moveDownAndModifySelection(const kit::Sender& s) override;
    void moveToBeginningOfLine(const kit::Sender& s) override;
    void moveToBeginningOfLineAndModifySelection(const kit::Sender& s) override;
    void moveToEndOfLine(const kit::Sender& s) override;
    void moveToEndOfLineAndModifySelection(const kit::Sender& s) override;
    void moveLeft(const kit::Sender& s) override;
    void moveRight(const kit::Sender& s) override;

    // ---- pointer and focus
    bool needsToCommitEdit(const kit::Event& e);
    void mouseDown(const kit::Event& e) override;
    void pseudoMouseDown(const kit::Event& e) override;
    void mouseMoved(const kit::Event& e) override;
    // While editing every press inside the frame belongs to the editor.
    virtual bool geometrySpecializedHitTest(kit::Point point);
    kit::View* hitTest(kit::Point point) override;
    bool resignFirstResponder() override;
    // A dropped string or RTF lands in the root text as a recorded root
    // edit (a drop into the preview alone would be lost at the next
    // re-preview); the caret follows the dropped text.
    bool performDragOperation(const kit::DraggingInfo& info) override;
    // Hovered tag (strong on the hovered repetition, light on the others),
    // the value edited in place, then the selection.
    void drawSelection(qsizetype glyphEnd) override;
    qsizetype tagHitLocation() const { return tagHitLocation_; }
    // How often the tag menu was asked for (tests).
    int menuRequests() const { return menuRequests_; }

    // ---- the tag menu
    // The menu for the tag under a run; that tag becomes lastContextualTagSpec.
    std::shared_ptr<kit::Menu> contextualMenuWithTagSpec(const QBTagSpecPtr& spec);
    // One item per track, the prior tag's track number on.
    std::shared_ptr<kit::Menu> trackNoMenu(const QBTagSpecPtr& prior);
    // Pulls the menu down at a point of the view and runs the chosen item.
    virtual void popupMenu(const std::shared_ptr<kit::Menu>& menu, kit::Point location);
    const QBTagSpecPtr& lastContextualTagSpec() const { return lastContextualTagSpec_; }
    // The control tag right before the given tag in the root text.
    QBTagSpecPtr tagSpecPriorTo(const QBTagSpecPtr& spec) const;
    // The number inside a delimited tag; 0 when it is not all digits or
    // does not fit.
    static int numericFromTag(const QString& tag);
    // The track (0-based) of the preview character at the selection, -1.
    int selectedTrackNumber() const;
    void menuTag(const kit::Sender& sender);
    void menuRepeatStarts(const kit::Sender& sender);
    void menuRepeatEnds(const kit::Sender& sender);
    void menuNextTrack(const kit::Sender& sender);
    void menuUseTrack(const kit::Sender& sender);
    void menuToggle(const kit::Sender& sender, const QString& tag);
    void menuInsertTrack(const kit::Sender& sender);
    void menuDeleteTrack(const kit::Sender& sender);
    // Inserts the track at the index, or removes the track there; the
    // inverse is its undo.
    void addRemoveTrackAtIndex(bool insert, int index, const WFTrack& track);
    void menuShowEmptyTags(const kit::Sender& sender);
    void menuEdit(const kit::Sender& sender);

    // ---- tag values edited in place
    void trulyCommitEdit();
    // The commit after a press outside the value, run once the press is done.
    void commitViaThread();
    // Writes a value into the track (or the album-level meta information);
    // also its own undo. An absent value removes the key.
    void setTrackNoTextKey(int track, const QVariant& value, const QString& key);
    const QString& editingTagID3() const { return editingTagID3_; }
    int editingTrackNo() const { return editingTrackNo_; }

    // ---- the Edit panel
    void insertTag(const QString& tag);
    void setTags(const kit::AttributedString& tags);

    // ---- styles: the base command on the preview, then a copy to the root
    void loosenKerning(const kit::Sender& s) override;
    void tightenKerning(const kit::Sender& s) override;
    void turnOffKerning(const kit::Sender& s) override;
    void unscript(const kit::Sender& s) override;
    void superscript(const kit::Sender& s) override;
    void subscript(const kit::Sender& s) override;
    void raiseBaseline(const kit::Sender& s) override;
    void lowerBaseline(const kit::Sender& s) override;
    void useStandardLigatures(const kit::Sender& s) override;
    void turnOffLigatures(const kit::Sender& s) override;
    void useAllLigatures(const kit::Sender& s) override;
    void storeKerning();
    void storeSuperscript();
    void storeBaselineShift();
    void storeLigatures();
    void alignLeft(const kit::Sender& s) override;
    void alignRight(const kit::Sender& s) override;
    void alignCenter(const kit::Sender& s) override;
    void alignJustified(const kit::Sender& s) override;
    void setAlignment(int alignment, kit::Range range);
    void setAlignment(int alignment);
    int alignment() const;
    int selectionAlignment() const { return alignment(); }
    void underline(const kit::Sender& s) override;
    void outline(const kit::Sender& s) override;
    bool isSelectionUnderlined() const;
    bool isSelectionOutlined() const;
    void changeFont(const kit::Sender& s) override;
    void changeAttributes(const kit::Sender& s) override;
    void changeColor(const kit::Sender& s) override;
    void updateFontPanel() override;
    void cut(const kit::Sender& s) override;
    void paste(const kit::Sender& s) override;
    bool validateMenuItem(kit::ValidatedItem& item) override;

protected:
    // The preview text the view shows.
    kit::TextStorage* preview() const { return textStorage(); }
    // Whether the view edits the root text itself (no preview shown).
    bool editsRootDirectly() const;
    static QBTagSpecPtr specAt(const kit::AttributedString& text, qsizetype index);
    static int trackAt(const kit::AttributedString& text, qsizetype index);

private:
    struct Lifetime;
    void registerCommands();
    // The recorded root edit with both selections given; the selection is
    // set afterwards only when `select`.
    bool recordRootEdit(const std::function<void(kit::TextStorage&)>& change, kit::Range selectionAfter,
                        kit::Range selectionBefore, const QString& undoName, bool select);
    // Copies one attribute of the selection's first character over the
    // selection's whole root range.
    void storeAttribute(const QString& key);
    // One recorded edit of the selection's root range, the selection kept;
    // false, with nothing done, when the selection has no root range.
    bool editSelectedRootRange(const std::function<void(kit::TextStorage&, kit::Range)>& change);
    // Sets or clears a toggled attribute over the selection's root range.
    void toggleRootAttribute(const QString& key, const QVariant& on);
    bool selectionHasNonZero(const QString& key) const;
    // Walks the preview from 0 for the first run with the root mark; answers
    // its range (location NotFound when none) and takes the mark off the
    // whole root text when found.
    kit::Range findAndRemoveLocator();
    void registerSetTrack(int track, const QVariant& value, const QString& key);
    void registerAddRemoveTrack(bool insert, int index, const WFTrack& track);
    std::shared_ptr<WFTracks> tracks() const;
    // Applies T to the preview through the base view, recording a snapshot
    // step on the application's undo manager.
    void applyToPreviewWithUndo(const QString& text);
    void registerFlipText(const kit::AttributedString& text, kit::Range selection, const kit::AttributedString& other,
                          kit::Range otherSelection);
    void flipTextForUndo(const kit::AttributedString& text, kit::Range selection, const kit::AttributedString& other,
                         kit::Range otherSelection);
    void registerFlipRootTextJog(const kit::AttributedString& root, qsizetype location, qsizetype delta);
    void flipRootTextJog(const kit::AttributedString& root, qsizetype location, qsizetype delta);
    void undoRedoBaseTextChange(const kit::AttributedString& leave, const kit::AttributedString& restore,
                                kit::Range leaveSelection, kit::Range restoreSelection, const QString& undoName);
    void openTypingGroup();
    // Names the step that typing is building ("Undo Typing").
    void nameTypingStep();
    void markDocumentChanged();
    void replaceWhole(kit::TextStorage& storage, const kit::AttributedString& text);
    // Registers `fn` on the application's undo manager, run only while the
    // view, its item and its document are alive.
    void registerGuarded(const std::function<void(QBEditTextView&)>& fn);

    QBDesignDocument* document_ = nullptr;
    std::weak_ptr<void> documentAlive_;
    bool documentTracked_ = false;
    std::weak_ptr<QBGraphicsItem> item_;
    std::shared_ptr<QBEditTextView*> self_;

    qsizetype tagHitLocation_ = -1;
    kit::Range tagHitRange_{};
    kit::Range priorRange_{};
    // One character forward or backward, or the selection.
    void deleteCharacter(bool forward);
    bool inDeleteBackward_ = false;
    bool inDeleteForward_ = false;
    bool needsRePreview_ = false;
    bool ignoreSelectionChange_ = false;
    bool isEditingText_ = false;
    QBTagSpecPtr editingTagSpec_;
    bool isEditingTag_ = false;
    kit::UndoManager selfUndo_;
    int undoGroupIsOpen_ = 0;
    // The undo manager running one of this view's steps, while it runs.
    kit::UndoManager* runningUndo_ = nullptr;
    bool menuAllowed_ = false;
    bool inInsertText_ = false;
    bool foreignChange_ = false;
    kit::Range replacementUserTextChange_{};
    qsizetype replacementPriorStringLength_ = 0;
    int menuRequests_ = 0;
    QBTagSpecPtr lastContextualTagSpec_;
    QString editingTagID3_;
    int editingTrackNo_ = 0;
};
