// The text view: shows and edits a text storage laid out by a layout manager
// into one text container. Selection with granularity, typing attributes,
// key bindings, a blinking caret, undo of its own edits, the mouse tracking
// loop, drops of text and files, the standard style and clipboard commands,
// and the text notifications.
//
// The view is flipped: y grows downward from the top of its bounds, as the
// layout manager's container space does. The container lies at
// textContainerOrigin().
//
// Subclasses change the layout and drawing wholesale (text along paths):
// every point-to-character question goes through the layout manager's
// glyphIndexForPoint hooks, every click is tested against the selection with
// rangeContainsPoint, the caret is drawn through drawInsertionPointInRect and
// its inner hook, the drop position through updateDragInsertionIndicatorWith,
// and every redisplay through the two-argument setNeedsDisplayInRect.
#pragma once

#include "kit/foundation/NotificationCenter.h"
#include "kit/graphics/Color.h"
#include "kit/graphics/Geometry.h"
#include "kit/textsystem/AttributedString.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/ParagraphStyle.h"
#include "kit/ui/FontConversionSender.h"
#include "kit/ui/View.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace kit {

class Event;
class LayoutManager;
class TextContainer;
class TextStorage;
class Timer;
class UndoManager;
class TextView;

// Notification names, posted with the text view as the object.
inline constexpr char TextDidBeginEditingNotification[] = "NSTextDidBeginEditingNotification";
inline constexpr char TextDidChangeNotification[] = "NSTextDidChangeNotification";
inline constexpr char TextDidEndEditingNotification[] = "NSTextDidEndEditingNotification";
inline constexpr char TextViewDidChangeSelectionNotification[] = "NSTextViewDidChangeSelectionNotification";
// userInfo key of the selection notification: the old selection, a QVariant
// holding a kit::Range.
inline constexpr char OldSelectedCharacterRangeKey[] = "NSOldSelectedCharacterRange";

enum class SelectionAffinity { Upstream = 0, Downstream = 1 };
enum class SelectionGranularity { Character = 0, Word = 1, Paragraph = 2 };

// The delegate's optional hooks. The notification hooks are called right
// after the notification of the same name is posted.
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual void textDidBeginEditing(const Notification& n) {}
    virtual void textDidChange(const Notification& n) {}
    virtual void textDidEndEditing(const Notification& n) {}
    virtual void textViewDidChangeSelection(const Notification& n) {}
    // replacement is none for a change of attributes only. Answering false
    // refuses the change.
    virtual bool shouldChangeTextInRange(TextView* view, Range range,
                                         const std::optional<QString>& replacement)
    {
        return true;
    }
    // Answering true means the delegate handled the command.
    virtual bool doCommandBySelector(TextView* view, const QString& action) { return false; }
};

class TextView : public View {
public:
    // A view on an existing container: builds nothing else, and becomes the
    // container's text view. The container's layout manager and its text
    // storage belong to the caller.
    TextView(Rect frame, std::shared_ptr<TextContainer> container);
    // A view with its own text storage, layout manager and container (the
    // container as wide as the frame and practically unbounded in height).
    explicit TextView(Rect frame);
    ~TextView() override;

    // ---- the text system
    TextStorage* textStorage() const;
    LayoutManager* layoutManager() const;
    TextContainer* textContainer() const { return container_.get(); }
    std::shared_ptr<TextContainer> textContainerPtr() const { return container_; }
    // Moves to another container (which becomes this view's).
    void replaceTextContainer(std::shared_ptr<TextContainer> container);
    QString string() const;
    // Replaces the whole text (no undo, no delegate); the selection becomes
    // the caret at the end.
    void setString(const QString& string);
    // Programmatic replacement: no delegate, no undo; didChangeText is sent.
    void replaceCharactersInRange(Range range, const QString& string);

    // ---- configuration
    Size textContainerInset() const { return inset_; }
    void setTextContainerInset(Size inset);
    // The container's origin in the view's bounds (the inset by default).
    virtual Point textContainerOrigin() const;
    Color insertionPointColor() const { return insertionPointColor_; }
    void setInsertionPointColor(const Color& color) { insertionPointColor_ = color; }
    bool allowsUndo() const { return allowsUndo_; }
    void setAllowsUndo(bool on) { allowsUndo_ = on; }
    bool importsGraphics() const { return importsGraphics_; }
    void setImportsGraphics(bool on);
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool on);
    bool isEditable() const { return editable_; }
    void setEditable(bool on);
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool on) { drawsBackground_ = on; }
    Color backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const Color& color) { backgroundColor_ = color; }
    bool isRichText() const { return richText_; }
    void setRichText(bool on);
    // Whether the view offers a ruler (the ruler panel follows it).
    bool usesRuler() const { return usesRuler_; }
    void setUsesRuler(bool on) { usesRuler_ = on; }
    bool isFieldEditor() const { return fieldEditor_; }
    void setFieldEditor(bool on) { fieldEditor_ = on; }
    TextViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TextViewDelegate* delegate) { delegate_ = delegate; }
    // Attributes of selected text while drawing; the background colour is
    // the one used.
    Attributes selectedTextAttributes() const { return selectedTextAttributes_; }
    void setSelectedTextAttributes(const Attributes& attributes) { selectedTextAttributes_ = attributes; }
    // Whether a press inside the selection may start dragging it.
    bool isDragSelectionEnabled() const { return dragSelectionEnabled_; }
    void setDragSelectionEnabled(bool on) { dragSelectionEnabled_ = on; }

    // ---- selection
    Range selectedRange() const { return selected_; }
    void setSelectedRange(Range range);
    // Sets the selection (cut to the text). While stillSelecting, the
    // selection notification waits for the final call.
    virtual void setSelectedRange(Range range, SelectionAffinity affinity, bool stillSelecting);
    SelectionAffinity selectionAffinity() const { return affinity_; }
    SelectionGranularity selectionGranularity() const { return granularity_; }
    void setSelectionGranularity(SelectionGranularity g) { granularity_ = g; }
    // The range a selection gesture makes of a proposed range: by
    // character unchanged, by word widened to whole words, by paragraph to
    // whole paragraphs. Asked at every click and every drag step.
    virtual Range selectionRangeForProposedRange(Range proposed, SelectionGranularity granularity);

    // ---- typing attributes
    Attributes typingAttributes() const { return typingAttributes_; }
    void setTypingAttributes(const Attributes& attributes);

    // ---- editing
    // Typed or committed text replaces rangeForUserTextChange; an empty
    // string deletes it.
    void insertText(const QString& text) override;
    void doCommandBySelector(const QString& action) override;
    void keyDown(const Event& e) override;
    virtual void deleteForward(const Sender& sender);
    virtual void deleteBackward(const Sender& sender);
    // The "delete:" action: removes the selection.
    virtual void delete_(const Sender& sender);
    // Where a user change of text / character attributes / paragraph
    // attributes applies; Range::NotFound as location when none may.
    virtual Range rangeForUserTextChange();
    virtual Range rangeForUserCharacterAttributeChange();
    virtual Range rangeForUserParagraphAttributeChange();
    // Asks the delegate (and the editable flag) before a user change;
    // replacement none for attributes only. Opens editing (the begin
    // notification) on the first accepted change.
    virtual bool shouldChangeTextInRange(Range range, const std::optional<QString>& replacement);
    // After a user change: posts the change notification.
    virtual void didChangeText();
    // Replaces the selection for the user: shouldChangeTextInRange, the change
    // with typing attributes and undo, didChangeText. Answers whether it happened.
    bool replaceRangeForUser(Range range, const AttributedString& replacement, const QString& undoName = {});

    // ---- moves (each also by action name, "moveLeft:" ...)
    virtual void moveForward(const Sender& s);
    virtual void moveForwardAndModifySelection(const Sender& s);
    virtual void moveBackward(const Sender& s);
    virtual void moveBackwardAndModifySelection(const Sender& s);
    virtual void moveLeft(const Sender& s);
    virtual void moveLeftAndModifySelection(const Sender& s);
    virtual void moveRight(const Sender& s);
    virtual void moveRightAndModifySelection(const Sender& s);
    virtual void moveUp(const Sender& s);
    virtual void moveUpAndModifySelection(const Sender& s);
    virtual void moveDown(const Sender& s);
    virtual void moveDownAndModifySelection(const Sender& s);
    virtual void moveToBeginningOfLine(const Sender& s);
    virtual void moveToBeginningOfLineAndModifySelection(const Sender& s);
    virtual void moveToEndOfLine(const Sender& s);
    virtual void moveToEndOfLineAndModifySelection(const Sender& s);
    virtual void moveToBeginningOfDocument(const Sender& s);
    virtual void moveToBeginningOfDocumentAndModifySelection(const Sender& s);
    virtual void moveToEndOfDocument(const Sender& s);
    virtual void moveToEndOfDocumentAndModifySelection(const Sender& s);
    virtual void moveWordForward(const Sender& s);
    virtual void moveWordForwardAndModifySelection(const Sender& s);
    virtual void moveWordBackward(const Sender& s);
    virtual void moveWordBackwardAndModifySelection(const Sender& s);
    virtual void selectAll(const Sender& s);

    // ---- style commands (also by action name, "underline:" ...)
    virtual void useStandardKerning(const Sender& s);
    virtual void turnOffKerning(const Sender& s);
    virtual void tightenKerning(const Sender& s);
    virtual void loosenKerning(const Sender& s);
    virtual void superscript(const Sender& s);
    virtual void subscript(const Sender& s);
    virtual void unscript(const Sender& s);
    virtual void raiseBaseline(const Sender& s);
    virtual void lowerBaseline(const Sender& s);
    virtual void useStandardLigatures(const Sender& s);
    virtual void turnOffLigatures(const Sender& s);
    virtual void useAllLigatures(const Sender& s);
    // Underlines the selection, or removes the underline when its first
    // character has one.
    virtual void underline(const Sender& s);
    // Outlines the selection (stroke width 3.0), or removes the outline when
    // its first character has one.
    virtual void outline(const Sender& s);
    virtual void alignLeft(const Sender& s);
    virtual void alignRight(const Sender& s);
    virtual void alignCenter(const Sender& s);
    virtual void alignJustified(const Sender& s);
    // The sender is a FontConversionSender (the font or colour panel).
    virtual void changeFont(const Sender& s);
    virtual void changeAttributes(const Sender& s);
    virtual void changeColor(const Sender& s);
    // The paragraph style at the selection (the default style when the text
    // has none there).
    ParagraphStyle paragraphStyleAtSelection() const;
    // A user change of the paragraph style over the paragraphs of the
    // selection, with undo: the ruler's edits come through here.
    virtual void changeParagraphStyleForUser(const std::function<void(ParagraphStyle&)>& fn,
                                             const QString& undoName = {});
    // Shows the selection's font in the shared font manager (blank when the
    // selection holds several); run on every selection change while the
    // view is first responder.
    virtual void updateFontPanel();

    // ---- clipboard (general pasteboard: RTF and plain text)
    virtual void copy(const Sender& s);
    virtual void cut(const Sender& s);
    virtual void paste(const Sender& s);
    virtual void pasteAsPlainText(const Sender& s);
    virtual void pasteAsRichText(const Sender& s);
    virtual void copyRuler(const Sender& s);
    virtual void pasteRuler(const Sender& s);
    virtual void copyFont(const Sender& s);
    virtual void pasteFont(const Sender& s);
    // The undo manager's undo / redo ("undo:", "redo:").
    virtual void undo(const Sender& s);
    virtual void redo(const Sender& s);
    bool validateMenuItem(ValidatedItem& item) override;

    // ---- undo
    // The window's undo manager, else the view's own.
    UndoManager* undoManager() override;
    // Ends the coalescing of typing into one undo step.
    void breakUndoCoalescing();

    // ---- caret and display
    // Draws the caret, or erases it (background colour) when not turnedOn.
    // The base calls drawInsertionPointInRectInner when on.
    virtual void drawInsertionPointInRect(Rect rect, const Color& color, bool turnedOn);
    // The inner caret hook: fills rect in color.
    virtual void drawInsertionPointInRectInner(Rect rect, const Color& color);
    // Shows the caret (when the view is first responder in a key window and
    // the selection is empty) and, with restartFlag, starts blinking anew.
    void updateInsertionPointStateAndRestartTimer(bool restartFlag);
    bool shouldDrawInsertionPoint() const;
    // Whether the blinking caret is in its visible phase.
    bool insertionPointIsOn() const { return caretOn_; }
    // The caret's rectangle for the selection (empty rect when none).
    virtual Rect insertionPointRect();
    virtual void scrollRangeToVisible(Range range);
    // Every redisplay of the view goes through here.
    virtual void setNeedsDisplayInRect(Rect rect, bool avoidAdditionalLayout);
    // Goes through the two-argument form, which subclasses override.
    void setNeedsDisplayInRect(Rect rect) override;
    // Background, selection, glyphs, caret.
    void drawRect(Rect dirtyRect) override;
    bool isFlipped() const override { return true; }
    bool isOpaque() const override { return drawsBackground_; }

    // ---- mouse
    // Tracks the press to its release (the window's event loop), selecting by
    // the granularity of the click count; a press inside the selection may
    // start a drag of it instead.
    void mouseDown(const Event& e) override;
    // Whether a point (bounds space) lies on the characters of range.
    virtual bool rangeContainsPoint(Range range, Point point);
    // The insertion index for a point in bounds space, through the layout
    // manager's glyphIndexForPoint hooks.
    qsizetype characterIndexForPoint(Point point);
    // Starts dragging the selected text; answers whether a drag ran.
    virtual bool dragSelectionWithEvent(const Event& e, Size offset, bool slideBack);
    // The image of a drag of the selection; origin receives its location.
    virtual QImage dragImageForSelectionWithEvent(const Event& e, Point* origin);

    // ---- drops (strings, RTF, files)
    DragOperation draggingEntered(const DraggingInfo& info) override;
    DragOperation draggingUpdated(const DraggingInfo& info) override;
    void draggingExited(const DraggingInfo* info) override;
    bool performDragOperation(const DraggingInfo& info) override;
    void concludeDragOperation(const DraggingInfo& info) override;
    // While something is dragged over the view: shows where it would land.
    // characterIndex is the base's drop index for the drag's location.
    virtual void updateDragInsertionIndicatorWith(const DraggingInfo& info, qsizetype characterIndex);
    // After a drag over or from the view ended.
    virtual void cleanUpAfterDragOperation();
    // The drop index the base indicator shows, -1 when none.
    qsizetype dragInsertionIndex() const { return dragIndex_; }
    QStringList readablePasteboardTypes() const;

    // Expires when the view goes: lets others hold the view weakly.
    std::weak_ptr<void> lifetimeToken() const { return alive_; }

    // ---- first responder
    bool acceptsFirstResponder() override { return selectable_; }
    // A click into an inactive window's text acts at once.
    bool acceptsFirstMouse(const Event*) override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

protected:
    void frameDidChange(Rect oldFrame) override;
    void viewDidMoveToWindow() override;

    // Moves the caret to index (or extends the selection to it), keeping the
    // anchor of an extended selection.
    void moveTo(qsizetype index, bool extend);
    // The characters of the line of a character: its line fragment's range.
    Range lineRangeForCharacterIndex(qsizetype index);
    // Turns a character attribute on (to `on`) or off over the user's range,
    // by the first character's state.
    void toggleCharacterAttributeForUser(const QString& key, const QVariant& on, const QString& name);
    // The user change of attributes over range (or of the typing attributes
    // for a caret): fn edits each run's attributes.
    void changeAttributesForUser(Range range, const std::function<void(Attributes&)>& fn,
                                 const QString& undoName = {});
    // Reads pasteboard content as attributed text (RTF when rich, else the
    // string with the typing attributes).
    std::optional<AttributedString> readPasteboard(Pasteboard& pb, bool allowRich);
    // What a drop of this pasteboard inserts: dropped files as pictures (when
    // the view imports graphics and the file is a readable picture) or as
    // their paths, otherwise the pasteboard's text.
    std::optional<AttributedString> droppedContent(Pasteboard& pb);
    // Point in bounds space to container space and back.
    Point toContainer(Point p) const;

private:
    void init(std::shared_ptr<TextContainer> container);
    void registerActions();
    void postSelectionChange(Range oldRange);
    void followTypingAttributes();
    bool applyUserChange(Range range, const AttributedString& replacement, bool typing,
                         const QString& undoName);
    void registerReplacementUndo(Range rangeNow, const AttributedString& restore, Range selectionAfter,
                                 const QString& name);
    void performReplacementUndo(Range rangeNow, const AttributedString& restore, Range selectionAfter,
                                const QString& name);
    void recordTypingUndo(Range range, qsizetype newLength, Range selectionBefore);
    void redisplay();
    qsizetype focusIndex(bool forward);
    void moveFocus(qsizetype index, bool extend, bool forward);
    qsizetype wordBoundary(qsizetype from, bool forward) const;
    void applyParagraphAlignment(int alignment);
    bool dropContent(const DraggingInfo& info, qsizetype index);
    void blink();
    qsizetype verticalMove(qsizetype from, bool down);
    void trackMouse(const Event& e, Range anchor, SelectionGranularity g);
    Range selectionForGesture(qsizetype anchorIndex, qsizetype index, SelectionGranularity g);

    // Owned only by the frame-only constructor.
    std::unique_ptr<TextStorage> ownStorage_;
    std::shared_ptr<LayoutManager> ownLayout_;
    std::shared_ptr<TextContainer> container_;
    std::unique_ptr<UndoManager> ownUndo_;

    Size inset_{};
    Color insertionPointColor_;
    Color backgroundColor_;
    bool allowsUndo_ = false;
    bool importsGraphics_ = false;
    bool selectable_ = true;
    bool editable_ = true;
    bool drawsBackground_ = true;
    bool richText_ = true;
    bool fieldEditor_ = false;
    bool usesRuler_ = true;
    bool dragSelectionEnabled_ = true;
    TextViewDelegate* delegate_ = nullptr;
    Attributes selectedTextAttributes_;
    Attributes typingAttributes_;

    Range selected_{};
    SelectionAffinity affinity_ = SelectionAffinity::Downstream;
    SelectionGranularity granularity_ = SelectionGranularity::Character;
    qsizetype anchor_ = -1;          // fixed end of an extended selection
    float goalX_ = -1;               // x kept over vertical moves
    bool keepGoalX_ = false;
    bool selectingStill_ = false;
    Range selectionBeforeStill_{};

    bool firstResponder_ = false;
    bool editingBegan_ = false;      // begin notification sent since becoming first responder
    bool changingText_ = false;
    struct TypingRecord;
    std::shared_ptr<TypingRecord> typing_;

    // Closures handed to undo managers and timers hold a weak copy.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::shared_ptr<Timer> blinkTimer_;
    bool draggingOwnSelection_ = false;
    bool droppedOnSelf_ = false;
    bool caretOn_ = false;
    qsizetype dragIndex_ = -1;
};

} // namespace kit
