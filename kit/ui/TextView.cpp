/*
 * Edits, selects, styles, draws and drags text held in a storage that is reached through the
 * container and its layout manager. Key commands arrive as named actions and the mouse through its
 * own handlers; both end in setSelectedRange, applyUserChange or changeAttributesForUser. The last
 * two ask the delegate, record the undo step, change the storage and then announce the change.
 * That order matters, because the undo step copies the old text out of the storage. Selection,
 * typing attributes, the open typing step and the caret timer are shared state that
 * setSelectedRange brings into line.
 */
#include "kit/ui/TextView.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/UndoManager.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/Image.h"
#include "kit/textsystem/FontManager.h"
#include "kit/textsystem/LayoutManager.h"
#include "kit/textsystem/ParagraphStyle.h"
#include "kit/textsystem/RTFReader.h"
#include "kit/textsystem/RTFWriter.h"
#include "kit/textsystem/TextAttachment.h"
#include "kit/textsystem/TextContainer.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/ui/Application.h"
#include "kit/ui/Event.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/Timer.h"
#include "kit/ui/Window.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace kit {

namespace {

// Pasteboards of the ruler and font copy commands.
// Private boards of this application for copied rulers and fonts.
const QString kRulerPasteboardName = QStringLiteral("QuillmarkRulerPasteboard");
const QString kFontPasteboardName = QStringLiteral("QuillmarkFontPasteboard");

// Half a blink period, as the platform's caret.
constexpr double kBlinkInterval = 0.5;
// Dropped pictures larger than this are inserted as their path instead.
constexpr qint64 kMaxDroppedPictureBytes = 64 * 1024 * 1024;
// Kerning steps of tighten and loosen, and baseline steps, in points.
constexpr double kKernStep = 1.0;
constexpr double kBaselineStep = 1.0;
// Stroke width of outlined text, in percent of the font size.
constexpr double kOutlineStrokeWidth = 3.0;

// Names of undo steps: keys of the string table.
constexpr char kUndoAlignment[] = "TextUndoAlignment";
constexpr char kUndoColor[] = "TextUndoColor";
constexpr char kUndoCut[] = "TextUndoCut";
constexpr char kUndoDelete[] = "TextUndoDelete";
constexpr char kUndoDrag[] = "TextUndoDrag";
constexpr char kUndoDrop[] = "TextUndoDrop";
constexpr char kUndoFont[] = "TextUndoFont";
constexpr char kUndoKern[] = "TextUndoKern";
constexpr char kUndoLigature[] = "TextUndoLigature";
constexpr char kUndoLowerBaseline[] = "TextUndoLowerBaseline";
constexpr char kUndoPaste[] = "TextUndoPaste";
constexpr char kUndoPasteFont[] = "TextUndoPasteFont";
constexpr char kUndoPasteRuler[] = "TextUndoPasteRuler";
constexpr char kUndoRaiseBaseline[] = "TextUndoRaiseBaseline";
constexpr char kUndoSubscript[] = "TextUndoSubscript";
constexpr char kUndoSuperscript[] = "TextUndoSuperscript";
constexpr char kUndoTyping[] = "TextUndoTyping";
constexpr char kUndoUnderline[] = "TextUndoUnderline";
constexpr char kUndoUnscript[] = "TextUndoUnscript";
constexpr char kUndoOutline[] = "TextUndoOutline";
constexpr char kUndoParagraph[] = "TextUndoParagraph";

// Looks the key up in the main bundle's string table, so the name of an undo step follows the
// localization.
QString undoName(const char* key)
{
    return Bundle::mainBundle()->localizedString(QString::fromLatin1(key));
}

// Covers LF, CR, the line separator U+2028 and the paragraph separator U+2029. Caret code uses it
// to stay in front of a break instead of landing on the next line, and to recognise the empty last
// line after a final break.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029;
}

// One row of the table in registerActions. The row holds no view, so the table can be static; the
// member pointer is bound to a view at registration.
struct MenuAction {
    const char* name;
    void (TextView::*method)(const Sender&);
};

} // namespace

// One coalesced typing step: the characters now at `affected` replaced
// `original`; undoing puts `original` back and restores `selectionBefore`.
struct TextView::TypingRecord {
    // Counts what stands in the storage now, so its length can differ from that of `original`.
    // Typing "ab" over a selected "xyz" at 4 leaves (4, 2) here while `original` still holds three
    // characters.
    Range affected;
    AttributedString original;
    Range selectionBefore;
    // Used to test whether the next keystroke would still go to the same manager. A view that
    // moved to a window with another manager starts a new step instead of extending one in the old
    // manager.
    UndoManager* undoManager = nullptr;
};

// ---------------------------------------------------------------- set-up

TextView::TextView(Rect frame, std::shared_ptr<TextContainer> container) : View(frame)
{
    init(std::move(container));
}

TextView::TextView(Rect frame) : View(frame)
{
    // Builds the text system from the storage outwards: the layout manager is attached to the
    // storage, the container to the layout manager, and init then ties the container to this view.
    // The storage and layout manager are kept in members, since this view is the one that made
    // them. The container follows the view's width and is given a very large height, so text can
    // grow downwards.
    ownStorage_ = std::make_unique<TextStorage>();
    ownLayout_ = std::make_shared<LayoutManager>();
    ownLayout_->setTextStorage(ownStorage_.get());
    auto container = std::make_shared<TextContainer>(Size(frame.width(), TextContainer::LargeDimension));
    container->setWidthTracksTextView(true);
    ownLayout_->addTextContainer(container);
    init(std::move(container));
}

void TextView::init(std::shared_ptr<TextContainer> container)
{
    container_ = std::move(container);
    // The back pointer lets the container find its view. The destructor and replaceTextContainer
    // clear it again.
    if (container_)
        container_->setTextView(this);
    insertionPointColor_ = Color::blackColor();
    backgroundColor_ = Color::textBackgroundColor();
    selectedTextAttributes_.insert(BackgroundColorAttributeName,
                                   QVariant::fromValue(Color::selectedTextBackgroundColor()));
    // Typing attributes carry a font from the start, so text entered into an empty storage has one
    // to take. Going through setTypingAttributes also hands them to the layout manager, which is
    // why the container must be in place first.
    Attributes typing = typingAttributes_;
    typing.insert(FontAttributeName, QVariant::fromValue(LayoutManager::defaultFont()));
    setTypingAttributes(typing);
    registerActions();
    registerForDraggedTypes(readablePasteboardTypes());
}

TextView::~TextView()
{
    // A repeating timer is stopped here so that it does not go on firing for a view that is gone.
    if (blinkTimer_)
        blinkTimer_->invalidate();
    // Undo steps registered with the window's manager capture this view, and that manager can
    // outlive it, so they are removed with the view.
    if (Window* w = window())
        if (UndoManager* um = w->undoManager())
            um->removeAllActionsWithTarget(this);
    // The container is shared and may have been given to another view in the meantime; then its
    // back pointer belongs to that view and is left alone.
    if (container_ && container_->textView() == this)
        container_->setTextView(nullptr);
}

// Null when the container, its layout manager or the storage is absent. Callers test the result
// before they touch text.
TextStorage* TextView::textStorage() const
{
    LayoutManager* lm = layoutManager();
    return lm ? lm->textStorage() : nullptr;
}

LayoutManager* TextView::layoutManager() const
{
    return container_ ? container_->layoutManager() : nullptr;
}

// The old container is let go only if it still points here, then the new one is linked. The text
// behind the view may be a different one afterwards.
void TextView::replaceTextContainer(std::shared_ptr<TextContainer> container)
{
    if (container_ && container_->textView() == this)
        container_->setTextView(nullptr);
    container_ = std::move(container);
    if (container_)
        container_->setTextView(this);
    // Setting the selection to itself is not idle: it clamps the range to the length of the new
    // text and refreshes the typing attributes from it.
    setSelectedRange(selected_);
    redisplay();
}

QString TextView::string() const
{
    TextStorage* ts = textStorage();
    return ts ? ts->string() : QString();
}

// Replaces the whole text from code: the delegate is not asked, no undo step is registered and no
// text change is announced. The new text takes the current typing attributes and the caret goes to
// its end.
void TextView::setString(const QString& string)
{
    TextStorage* ts = textStorage();
    if (!ts)
        return;
    // An open typing step holds positions in the old text, so it has to be closed before that text
    // goes away.
    breakUndoCoalescing();
    ts->replaceCharactersInRange(Range(0, ts->length()), AttributedString(string, typingAttributes_));
    setSelectedRange(Range(ts->length(), 0));
    redisplay();
}

// A change from code, not from the user: it announces the change but neither asks the delegate nor
// registers undo. An out-of-range request is clamped; with ten characters, (8, 5) becomes (8, 2).
void TextView::replaceCharactersInRange(Range range, const QString& string)
{
    TextStorage* ts = textStorage();
    if (!ts)
        return;
    range.location = std::clamp<qsizetype>(range.location, 0, ts->length());
    range.length = std::clamp<qsizetype>(range.length, 0, ts->length() - range.location);
    breakUndoCoalescing();
    ts->replaceCharactersInRange(range, string);
    // Tells setSelectedRange that the caret moves because the text changed. The flag must be
    // dropped again at once, or later caret moves would no longer close a typing step.
    changingText_ = true;
    setSelectedRange(Range(range.location + string.size(), 0));
    changingText_ = false;
    didChangeText();
    redisplay();
}

void TextView::setTextContainerInset(Size inset)
{
    inset_ = inset;
    // A tracking container is as wide as the frame less the inset on both sides, so its size is
    // recomputed although the frame itself did not change.
    frameDidChange(frame());
    redisplay();
}

Point TextView::textContainerOrigin() const
{
    return Point(inset_.width, inset_.height);
}

// Pictures need rich text, so switching them on switches rich text on too. setRichText keeps the
// same rule from the other side by turning pictures off with rich text.
void TextView::setImportsGraphics(bool on)
{
    importsGraphics_ = on;
    if (on)
        richText_ = true;
    // The accepted drag types depend on richText_, so they are registered anew after it may have
    // changed.
    registerForDraggedTypes(readablePasteboardTypes());
}

// Keeps the rule that editable text is also selectable: taking selection away takes editing away,
// and setEditable(true) brings selection back. The caret is re-evaluated since it depends on
// editable_.
void TextView::setSelectable(bool on)
{
    selectable_ = on;
    if (!on)
        editable_ = false;
    updateInsertionPointStateAndRestartTimer(true);
}

void TextView::setEditable(bool on)
{
    editable_ = on;
    if (on)
        selectable_ = true;
    updateInsertionPointStateAndRestartTimer(true);
}

void TextView::setRichText(bool on)
{
    richText_ = on;
    if (!on)
        importsGraphics_ = false;
    registerForDraggedTypes(readablePasteboardTypes());
}

// Resizes the container along the axes on which it tracks the view. A frame 300 wide with an inset
// of 5 gives a container 290 wide; a frame narrower than both insets gives 0, not a negative size.
void TextView::frameDidChange(Rect)
{
    if (container_ && container_->widthTracksTextView()) {
        const Size s = container_->containerSize();
        container_->setContainerSize(Size(std::max(0.0f, frame().width() - 2 * inset_.width), s.height));
    }
    if (container_ && container_->heightTracksTextView()) {
        const Size s = container_->containerSize();
        container_->setContainerSize(Size(s.width, std::max(0.0f, frame().height() - 2 * inset_.height)));
    }
}

void TextView::viewDidMoveToWindow()
{
    updateInsertionPointStateAndRestartTimer(true);
}

// Layout queries work in container coordinates, so view points lose the inset here. Rectangles
// that come back from the layout manager get textContainerOrigin added before they are drawn or
// scrolled to.
Point TextView::toContainer(Point p) const
{
    const Point o = textContainerOrigin();
    return Point(p.x - o.x, p.y - o.y);
}

void TextView::redisplay()
{
    setNeedsDisplayInRect(bounds(), true);
}

// The flag has no effect here; the rectangle goes on to the base class.
void TextView::setNeedsDisplayInRect(Rect rect, bool)
{
    View::setNeedsDisplayInRect(rect);
}

// Routes the one-argument form through the two-argument one, so both kinds of request take the
// same path.
void TextView::setNeedsDisplayInRect(Rect rect)
{
    setNeedsDisplayInRect(rect, false);
}

// ---------------------------------------------------------------- actions

void TextView::registerActions()
{
    // Maps action names to the members that carry them out. Several names may share one member, as
    // the left and right word moves do. Commands without a member of their own are registered as
    // lambdas after the loop.
    static const MenuAction actions[] = {
        {"deleteForward:", &TextView::deleteForward},
        {"deleteBackward:", &TextView::deleteBackward},
        {"delete:", &TextView::delete_},
        {"moveForward:", &TextView::moveForward},
        {"moveForwardAndModifySelection:", &TextView::moveForwardAndModifySelection},
        {"moveBackward:", &TextView::moveBackward},
        {"moveBackwardAndModifySelection:", &TextView::moveBackwardAndModifySelection},
        {"moveLeft:", &TextView::moveLeft},
        {"moveLeftAndModifySelection:", &TextView::moveLeftAndModifySelection},
        {"moveRight:", &TextView::moveRight},
        {"moveRightAndModifySelection:", &TextView::moveRightAndModifySelection},
        {"moveUp:", &TextView::moveUp},
        {"moveUpAndModifySelection:", &TextView::moveUpAndModifySelection},
        {"moveDown:", &TextView::moveDown},
        {"moveDownAndModifySelection:", &TextView::moveDownAndModifySelection},
        {"moveToBeginningOfLine:", &TextView::moveToBeginningOfLine},
        {"moveToBeginningOfLineAndModifySelection:", &TextView::moveToBeginningOfLineAndModifySelection},
        {"moveToEndOfLine:", &TextView::moveToEndOfLine},
        {"moveToEndOfLineAndModifySelection:", &TextView::moveToEndOfLineAndModifySelection},
        {"moveToBeginningOfDocument:", &TextView::moveToBeginningOfDocument},
        {"moveToBeginningOfDocumentAndModifySelection:", &TextView::moveToBeginningOfDocumentAndModifySelection},
        {"moveToEndOfDocument:", &TextView::moveToEndOfDocument},
        {"moveToEndOfDocumentAndModifySelection:", &TextView::moveToEndOfDocumentAndModifySelection},
        {"moveWordForward:", &TextView::moveWordForward},
        {"moveWordForwardAndModifySelection:", &TextView::moveWordForwardAndModifySelection},
        {"moveWordBackward:", &TextView::moveWordBackward},
        {"moveWordBackwardAndModifySelection:", &TextView::moveWordBackwardAndModifySelection},
        // Left-to-right text: the keyboard's word moves are the logical ones.
        {"moveWordRight:", &TextView::moveWordForward},
        {"moveWordRightAndModifySelection:", &TextView::moveWordForwardAndModifySelection},
        {"moveWordLeft:", &TextView::moveWordBackward},
        {"moveWordLeftAndModifySelection:", &TextView::moveWordBackwardAndModifySelection},
        {"selectAll:", &TextView::selectAll},
        {"useStandardKerning:", &TextView::useStandardKerning},
        {"turnOffKerning:", &TextView::turnOffKerning},
        {"tightenKerning:", &TextView::tightenKerning},
        {"loosenKerning:", &TextView::loosenKerning},
        {"superscript:", &TextView::superscript},
        {"subscript:", &TextView::subscript},
        {"unscript:", &TextView::unscript},
        {"raiseBaseline:", &TextView::raiseBaseline},
        {"lowerBaseline:", &TextView::lowerBaseline},
        {"useStandardLigatures:", &TextView::useStandardLigatures},
        {"turnOffLigatures:", &TextView::turnOffLigatures},
        {"useAllLigatures:", &TextView::useAllLigatures},
        {"underline:", &TextView::underline},
        {"outline:", &TextView::outline},
        {"alignLeft:", &TextView::alignLeft},
        {"alignRight:", &TextView::alignRight},
        {"alignCenter:", &TextView::alignCenter},
        {"alignJustified:", &TextView::alignJustified},
        {"changeFont:", &TextView::changeFont},
        {"changeAttributes:", &TextView::changeAttributes},
        {"changeColor:", &TextView::changeColor},
        {"copy:", &TextView::copy},
        {"cut:", &TextView::cut},
        {"paste:", &TextView::paste},
        {"pasteAsPlainText:", &TextView::pasteAsPlainText},
        {"pasteAsRichText:", &TextView::pasteAsRichText},
        {"copyRuler:", &TextView::copyRuler},
        {"pasteRuler:", &TextView::pasteRuler},
        {"copyFont:", &TextView::copyFont},
        {"pasteFont:", &TextView::pasteFont},
        {"undo:", &TextView::undo},
        {"redo:", &TextView::redo},
    };
    // Virtual dispatch through the member pointer, so subclass overrides run.
    for (const MenuAction& a : actions) {
        // Copied into a local so that the lambda captures the member pointer by value instead of a
        // reference to the loop variable.
        auto method = a.method;
        registerAction(QString::fromLatin1(a.name), [this, method](const Sender& s) { (this->*method)(s); });
    }
    registerAction(QStringLiteral("insertNewline:"), [this](const Sender&) {
        // In a field editor Return ends editing: the window is told to drop its first responder,
        // which leads to resignFirstResponder here. No line break is inserted, even when there is
        // no window.
        if (fieldEditor_) {
            if (Window* w = window())
                w->makeFirstResponder(nullptr);
            return;
        }
        insertText(QStringLiteral("\n"));
    });
    registerAction(QStringLiteral("insertNewlineIgnoringFieldEditor:"),
                   [this](const Sender&) { insertText(QStringLiteral("\n")); });
    registerAction(QStringLiteral("insertTab:"), [this](const Sender&) {
        // A field editor inserts no tab. The IgnoringFieldEditor variants of newline and tab skip
        // this test and insert the character in either mode.
        if (!fieldEditor_)
            insertText(QStringLiteral("\t"));
    });
    registerAction(QStringLiteral("insertTabIgnoringFieldEditor:"),
                   [this](const Sender&) { insertText(QStringLiteral("\t")); });
    // The action is handled by doing nothing, so no text is inserted for it.
    registerAction(QStringLiteral("insertBacktab:"), [](const Sender&) {});
    // With a caret, removes from the start of the previous word up to the caret; with a selection,
    // removes just the selection. The change is not marked as typing, so it forms an undo step of
    // its own and closes an open typing step.
    registerAction(QStringLiteral("deleteWordBackward:"), [this](const Sender&) {
        if (selected_.length == 0) {
            const qsizetype from = wordBoundary(selected_.location, false);
            applyUserChange(Range(from, selected_.location - from), AttributedString(), false, {});
        } else {
            delete_(Sender(this));
        }
    });
    registerAction(QStringLiteral("deleteWordForward:"), [this](const Sender&) {
        if (selected_.length == 0) {
            const qsizetype to = wordBoundary(selected_.location, true);
            applyUserChange(Range(selected_.location, to - selected_.location), AttributedString(), false, {});
        } else {
            delete_(Sender(this));
        }
    });
    registerAction(QStringLiteral("deleteToBeginningOfLine:"), [this](const Sender&) {
        if (selected_.length == 0) {
            // The line is the laid-out one, so in wrapped text the deletion stops at the start of
            // the visual line rather than of the paragraph.
            const qsizetype from = lineRangeForCharacterIndex(selected_.location).location;
            applyUserChange(Range(from, selected_.location - from), AttributedString(), false, {});
        } else {
            delete_(Sender(this));
        }
    });
    registerAction(QStringLiteral("scrollToBeginningOfDocument:"),
                   [this](const Sender&) { scrollRangeToVisible(Range(0, 0)); });
    registerAction(QStringLiteral("scrollToEndOfDocument:"),
                   [this](const Sender&) { scrollRangeToVisible(Range(string().size(), 0)); });
}

// The delegate sees the command first and can consume it by answering true; otherwise the base
// class handles the action.
void TextView::doCommandBySelector(const QString& action)
{
    if (delegate_ && delegate_->doCommandBySelector(this, action))
        return;
    Responder::doCommandBySelector(action);
}

void TextView::keyDown(const Event& e)
{
    // A view that is neither selectable nor editable has no use for keys and passes them to the
    // base class. A selectable one still interprets them, so that moving and copying work in
    // read-only text.
    if (!selectable_ && !editable_) {
        View::keyDown(e);
        return;
    }
    interpretKeyEvents({e});
}

// ---------------------------------------------------------------- selection

void TextView::setSelectedRange(Range range)
{
    setSelectedRange(range, SelectionAffinity::Downstream, false);
}

// The one place where selected_ changes. It clamps the range, closes an open typing step unless
// the text itself is changing, forgets the column of vertical moves, and updates typing attributes
// and caret. While a gesture is running, the typing attributes and the notification wait until its
// last call.
void TextView::setSelectedRange(Range range, SelectionAffinity affinity, bool stillSelecting)
{
    const qsizetype len = string().size();
    // NotFound or a negative location falls back to a caret at the start. Otherwise the location
    // is cut to the text length first, because the limit for the length depends on it: (8, 5) in
    // ten characters becomes (8, 2).
    if (range.location == Range::NotFound || range.location < 0)
        range = Range(0, 0);
    range.location = std::min(range.location, len);
    range.length = std::clamp<qsizetype>(range.length, 0, len - range.location);

    const Range old = selected_;
    selected_ = range;
    affinity_ = affinity;
    // A caret moved by the user ends the current undo step, so text typed before and after a click
    // is undone separately. Caret moves caused by an edit run with changingText_ set and leave the
    // step open.
    if (!changingText_)
        breakUndoCoalescing();
    // A negative goalX_ means that no column is remembered. The up and down commands set
    // keepGoalX_ around their move so that the column survives it; other moves drop it here.
    if (!keepGoalX_)
        goalX_ = -1;

    // During a gesture the selection from before its first step is kept. A drag that goes from (3,
    // 0) over (3, 2) to (3, 5) then posts one change at the end, with (3, 0) as the old range, and
    // none when it finishes where it began.
    if (stillSelecting) {
        if (!selectingStill_) {
            selectionBeforeStill_ = old;
            selectingStill_ = true;
        }
    } else {
        const Range before = selectingStill_ ? selectionBeforeStill_ : old;
        selectingStill_ = false;
        // Done before the notification, so that observers already see the typing attributes of the
        // new position.
        followTypingAttributes();
        if (before != range)
            postSelectionChange(before);
    }
    // Restarting the timer makes the caret visible right after a move instead of leaving it in the
    // dark half of a blink.
    updateInsertionPointStateAndRestartTimer(true);
    redisplay();
}

// Informs observers first, then the delegate, both with the old range in the user info. The new
// range is already in place by then and can be read from the view.
void TextView::postSelectionChange(Range oldRange)
{
    Notification n;
    n.name = QString::fromLatin1(TextViewDidChangeSelectionNotification);
    n.object = this;
    n.userInfo.insert(QString::fromLatin1(OldSelectedCharacterRangeKey), QVariant::fromValue(oldRange));
    NotificationCenter::defaultCenter().postNotification(n);
    if (delegate_)
        delegate_->textViewDidChangeSelection(n);
    // The font panel is shared, so a view without focus must not overwrite what it shows.
    if (firstResponder_)
        updateFontPanel();
}

// With a caret the panel shows the font that would be typed. With a selection it shows the font of
// the first run and whether a different one occurs in the rest.
void TextView::updateFontPanel()
{
    TextStorage* ts = textStorage();
    FontManager& fm = FontManager::sharedFontManager();
    if (!ts)
        return;
    const Range r = selected_;
    if (r.length == 0 || r.location >= ts->length()) {
        const QVariant f = typingAttributes_.value(FontAttributeName);
        fm.setSelectedFont(f.isValid() ? f.value<Font>() : LayoutManager::defaultFont(), false);
        return;
    }
    // The selection is cut to the storage, since enumerating past its end would be out of range.
    const Range within(r.location, std::min(r.length, ts->length() - r.location));
    Font first;
    bool multiple = false;
    bool any = false;
    // Runs without a font count as the default font, as they do in changeFont. The first run that
    // differs settles the answer, so the enumeration is stopped there.
    ts->enumerateAttribute(FontAttributeName, within, [&](const QVariant& v, Range, bool* stop) {
        const Font f = v.isValid() ? v.value<Font>() : LayoutManager::defaultFont();
        if (!any) {
            first = f;
            any = true;
        } else if (f != first) {
            multiple = true;
            *stop = true;
        }
    });
    fm.setSelectedFont(first, multiple);
}

// Takes the attributes that new text should continue. For a caret that is the character before it,
// so typing after a bold word stays bold; at the start of the text it is the first character. A
// selection uses its own first character. Empty text has nothing to copy and keeps the present
// typing attributes.
void TextView::followTypingAttributes()
{
    TextStorage* ts = textStorage();
    if (!ts || ts->length() == 0)
        return;
    qsizetype i = selected_.location;
    if (selected_.length == 0)
        i = i > 0 ? i - 1 : 0;
    // Guards against a selection that starts at the end of the text, where there is no character
    // to read.
    i = std::min(i, ts->length() - 1);
    Attributes a = ts->attributesAtIndex(i);
    // The picture of an inline attachment is not typed on.
    a.remove(AttachmentAttributeName);
    setTypingAttributes(a);
}

// The layout manager gets a copy of the setting as well, because an empty text has no characters
// from which a line height could be taken.
void TextView::setTypingAttributes(const Attributes& attributes)
{
    typingAttributes_ = attributes;
    if (LayoutManager* lm = layoutManager())
        lm->setEmptyTextAttributes(typingAttributes_);
}

// Widens a proposed range to whole words or paragraphs; character granularity returns it as it is
// after clamping. In "foo bar" a double click at 5 proposes (5, 0), which is treated as (5, 1) and
// grows to (4, 3), the word "bar".
Range TextView::selectionRangeForProposedRange(Range proposed, SelectionGranularity granularity)
{
    const QString s = string();
    const qsizetype len = s.size();
    proposed.location = std::clamp<qsizetype>(proposed.location, 0, len);
    proposed.length = std::clamp<qsizetype>(proposed.length, 0, len - proposed.location);
    if (granularity == SelectionGranularity::Character || len == 0)
        return proposed;
    if (granularity == SelectionGranularity::Paragraph) {
        TextStorage* ts = textStorage();
        Range p = proposed;
        // A click behind the last character has no paragraph of its own to look up, so the last
        // character stands in for it.
        if (p.length == 0 && p.location == len)
            p.location = len - 1;
        return ts ? ts->paragraphRangeForRange(p) : proposed;
    }
    qsizetype a = proposed.location;
    qsizetype b = proposed.maxRange();
    // An empty range is stretched over one character so that both ends have a word to grow to. At
    // the end of the text it takes the character before.
    if (a == b) {
        if (a == len)
            a = len - 1;
        b = a + 1;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, s);
    finder.setPosition(a);
    qsizetype start = a;
    // An end that already lies on a boundary stays put; moving it would pull in the neighbouring
    // word. A negative result means that no boundary was left in that direction, and the end of
    // the text on that side is used.
    if (!finder.isAtBoundary()) {
        const qsizetype p = finder.toPreviousBoundary();
        start = p < 0 ? 0 : p;
    }
    finder.setPosition(b);
    qsizetype end = b;
    if (!finder.isAtBoundary()) {
        const qsizetype p = finder.toNextBoundary();
        end = p < 0 ? len : p;
    }
    return Range(start, end - start);
}

// Walks from boundary to boundary until one has the wanted kind. From 3 in "foo bar" going
// forward, 4 is the start of a word and is passed over, and 7 is the end of one and is returned.
qsizetype TextView::wordBoundary(qsizetype from, bool forward) const
{
    const QString s = string();
    const qsizetype len = s.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, s);
    finder.setPosition(std::clamp<qsizetype>(from, 0, len));
    // Forward: to the end of the next word; backward: to the start of the
    // previous one (spaces and punctuation between are passed over).
    while (true) {
        const qsizetype p = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
        // The finder answers -1 when it has run out of text.
        if (p < 0)
            return forward ? len : 0;
        const auto reasons = finder.boundaryReasons();
        if (forward && (reasons & QTextBoundaryFinder::EndOfItem))
            return p;
        if (!forward && (reasons & QTextBoundaryFinder::StartOfItem))
            return p;
        // Ends the walk when there is no word on the way, for example in trailing spaces.
        if (p == 0 || p == len)
            return p;
    }
}

// ---------------------------------------------------------------- editing

Range TextView::rangeForUserTextChange()
{
    // NotFound is the signal for "no change allowed"; applyUserChange and changeAttributesForUser
    // test for it.
    if (!editable_ || !textStorage())
        return Range(Range::NotFound, 0);
    return selected_;
}

// Plain text has a single style, so a character style change covers the whole text whatever is
// selected. Rich text changes the selection, and with a caret the empty range leads to the typing
// attributes.
Range TextView::rangeForUserCharacterAttributeChange()
{
    if (!editable_ || !textStorage())
        return Range(Range::NotFound, 0);
    if (!richText_)
        return Range(0, string().size());
    return selected_;
}

// Paragraph styles belong to whole paragraphs, so a rich text selection is widened to the
// paragraphs it touches. Plain text again changes as a whole.
Range TextView::rangeForUserParagraphAttributeChange()
{
    TextStorage* ts = textStorage();
    if (!editable_ || !ts)
        return Range(Range::NotFound, 0);
    if (!richText_)
        return Range(0, ts->length());
    return ts->paragraphRangeForRange(selected_);
}

// Asks permission for a user change; a replacement of nullopt means that just attributes change. A
// refusal must leave text and undo untouched, so callers ask before they record or modify
// anything.
bool TextView::shouldChangeTextInRange(Range range, const std::optional<QString>& replacement)
{
    if (!editable_)
        return false;
    if (delegate_ && !delegate_->shouldChangeTextInRange(this, range, replacement))
        return false;
    // Editing begins with the first permitted change, not with focus. resignFirstResponder reads
    // the flag so that an end is announced only for a beginning, and becomeFirstResponder clears
    // it for the next session.
    if (!editingBegan_) {
        editingBegan_ = true;
        Notification n{QString::fromLatin1(TextDidBeginEditingNotification), this, {}};
        NotificationCenter::defaultCenter().postNotification(n);
        if (delegate_)
            delegate_->textDidBeginEditing(n);
    }
    return true;
}

// To be called after the storage has changed, since observers and the delegate read the new text
// from it.
void TextView::didChangeText()
{
    Notification n{QString::fromLatin1(TextDidChangeNotification), this, {}};
    NotificationCenter::defaultCenter().postNotification(n);
    if (delegate_)
        delegate_->textDidChange(n);
}

// Entry point of typed text: it replaces the selection with the typing attributes and joins the
// open typing step.
void TextView::insertText(const QString& text)
{
    if (!editable_) {
        beep();
        return;
    }
    const Range r = rangeForUserTextChange();
    if (r.location == Range::NotFound) {
        beep();
        return;
    }
    // Nothing to insert and nothing selected would still announce a change, so it stops here. An
    // empty text with a selection does go on and deletes that selection.
    if (text.isEmpty() && r.length == 0)
        return;
    applyUserChange(r, AttributedString(text, typingAttributes_), true, {});
}

bool TextView::replaceRangeForUser(Range range, const AttributedString& replacement, const QString& undoName)
{
    return applyUserChange(range, replacement, false, undoName);
}

// The common path of text edits by the user. `typing` chooses between extending the open typing
// step and registering a step of its own under `undoName`. Answers false, with text and undo
// unchanged, when there is no storage, the range is NotFound or the change is refused.
bool TextView::applyUserChange(Range range, const AttributedString& replacement, bool typing,
                               const QString& undoName)
{
    TextStorage* ts = textStorage();
    if (!ts || range.location == Range::NotFound)
        return false;
    range.location = std::clamp<qsizetype>(range.location, 0, ts->length());
    range.length = std::clamp<qsizetype>(range.length, 0, ts->length() - range.location);
    if (!shouldChangeTextInRange(range, replacement.string()))
        return false;

    const Range selectionBefore = selected_;
    const qsizetype n = replacement.length();
    // Both branches read the old text from the storage and so must run before the replacement
    // below. The undo range describes the text afterwards: replacing (2, 3) with five characters
    // registers (2, 5) together with the three old ones.
    if (typing) {
        recordTypingUndo(range, n, selectionBefore);
    } else {
        breakUndoCoalescing();
        registerReplacementUndo(Range(range.location, n), ts->attributedSubstringFromRange(range),
                                selectionBefore, undoName);
    }
    ts->replaceCharactersInRange(range, replacement);

    // The caret goes behind the new text. With the flag set this does not close the typing step
    // that was just recorded, which is what lets consecutive keystrokes be undone together.
    changingText_ = true;
    setSelectedRange(Range(range.location + n, 0));
    changingText_ = false;
    didChangeText();
    scrollRangeToVisible(selected_);
    redisplay();
    return true;
}

// Deletes the selection, or the character before the caret. It counts as typing, so a correction
// made while typing belongs to the same undo step as the text around it. At the start of the text
// it does nothing.
void TextView::deleteBackward(const Sender&)
{
    if (!editable_) {
        beep();
        return;
    }
    Range r = selected_;
    if (r.length == 0) {
        if (r.location == 0)
            return;
        const QString s = string();
        qsizetype from = r.location - 1;
        // A surrogate pair goes as one.
        if (from > 0 && s.at(from).isLowSurrogate() && s.at(from - 1).isHighSurrogate())
            --from;
        // With a surrogate pair before a caret at 6, the range is (4, 2); for an ordinary
        // character it is (5, 1).
        r = Range(from, r.location - from);
    }
    applyUserChange(r, AttributedString(), true, {});
}

// Mirror image of deleteBackward: it takes the character after the caret, or both halves of a
// surrogate pair, and does nothing at the end of the text.
void TextView::deleteForward(const Sender&)
{
    if (!editable_) {
        beep();
        return;
    }
    Range r = selected_;
    if (r.length == 0) {
        const QString s = string();
        if (r.location >= s.size())
            return;
        qsizetype to = r.location + 1;
        if (to < s.size() && s.at(to).isLowSurrogate() && s.at(to - 1).isHighSurrogate())
            ++to;
        r = Range(r.location, to - r.location);
    }
    applyUserChange(r, AttributedString(), true, {});
}

// Needs a selection and beeps without one. Unlike the two deletions above it is a named undo step
// of its own.
void TextView::delete_(const Sender&)
{
    if (!editable_ || selected_.length == 0) {
        beep();
        return;
    }
    applyUserChange(rangeForUserTextChange(), AttributedString(), false, undoName(kUndoDelete));
}

// ---------------------------------------------------------------- undo

UndoManager* TextView::undoManager()
{
    // The window's manager is preferred, so edits share one history with the rest of the window. A
    // view without one creates its own on first use and keeps it.
    if (Window* w = window())
        if (UndoManager* um = w->undoManager())
            return um;
    if (!ownUndo_)
        ownUndo_ = std::make_unique<UndoManager>();
    return ownUndo_.get();
}

// Lets go of the record but not of the undo step: the closure registered with the manager shares
// the record and still uses it. The next keystroke simply starts a new one.
void TextView::breakUndoCoalescing()
{
    typing_.reset();
}

// `rangeNow` is where the new text will stand once the change is made, `restore` is what stood
// there before. Undoing swaps the two and puts `selectionAfter` back.
void TextView::registerReplacementUndo(Range rangeNow, const AttributedString& restore, Range selectionAfter,
                                       const QString& name)
{
    if (!allowsUndo_)
        return;
    UndoManager* um = undoManager();
    if (!um)
        return;
    std::weak_ptr<int> alive = alive_;
    // The closure can be held by a manager that lives longer than the view, so it tests the weak
    // token before it uses `this`.
    um->registerUndo(this, [this, alive, rangeNow, restore, selectionAfter, name] {
        if (alive.expired())
            return;
        performReplacementUndo(rangeNow, restore, selectionAfter, name);
    });
    if (!name.isEmpty())
        um->setActionName(name);
}

// Runs for undo and redo alike. Before it restores the text it registers the opposite change, so
// the two steps keep producing each other.
void TextView::performReplacementUndo(Range rangeNow, const AttributedString& restore, Range selectionAfter,
                                      const QString& name)
{
    TextStorage* ts = textStorage();
    if (!ts)
        return;
    breakUndoCoalescing();
    // The text may have been changed by code in the meantime without an undo step, so the stored
    // range is fitted to the present length.
    rangeNow.location = std::clamp<qsizetype>(rangeNow.location, 0, ts->length());
    rangeNow.length = std::clamp<qsizetype>(rangeNow.length, 0, ts->length() - rangeNow.location);
    // The inverse goes to the other stack (redo while undoing).
    registerReplacementUndo(Range(rangeNow.location, restore.length()), ts->attributedSubstringFromRange(rangeNow),
                            selected_, name);
    ts->replaceCharactersInRange(rangeNow, restore);
    changingText_ = true;
    setSelectedRange(selectionAfter);
    changingText_ = false;
    didChangeText();
    redisplay();
}

// Called before the storage changes, with the range about to be replaced and the length that will
// take its place. A change that touches or overlaps the open step widens that step; one elsewhere
// starts a new record.
void TextView::recordTypingUndo(Range range, qsizetype newLength, Range selectionBefore)
{
    TextStorage* ts = textStorage();
    UndoManager* um = allowsUndo_ ? undoManager() : nullptr;
    // Without undo the record is dropped too, so that it cannot be extended later with positions
    // that have become stale.
    if (!ts || !um) {
        typing_.reset();
        return;
    }
    // The tests hold when the two ranges overlap or just meet. After typing at 5 the step is (5,
    // 1), and the next character at (6, 0) meets its end; a change at 9 does not and opens a new
    // step.
    if (typing_ && typing_->undoManager == um && range.location <= typing_->affected.maxRange()
        && range.maxRange() >= typing_->affected.location) {
        // Extends the open step: what the union held before typing began is
        // the untouched text around the step plus the step's original.
        const Range aff = typing_->affected;
        // Backspacing past the start of the step shows why both ends are needed. With the step at
        // (5, 0) and a deletion of (4, 1), start is 4 and end is 5, and the character at 4 is put
        // in front of the step's original.
        const qsizetype start = std::min(range.location, aff.location);
        const qsizetype end = std::max(range.maxRange(), aff.maxRange());
        MutableAttributedString original(ts->attributedSubstringFromRange(Range(start, aff.location - start)));
        original.appendAttributedString(typing_->original);
        original.appendAttributedString(ts->attributedSubstringFromRange(Range(aff.maxRange(), end - aff.maxRange())));
        typing_->original = original;
        // The union shrinks by what is replaced and grows by what comes in. For the deletion above
        // that is 1 - 1 + 0, giving (4, 0); for a letter typed at (6, 0) after (5, 1) it is 1 - 0
        // + 1, giving (5, 2).
        typing_->affected = Range(start, (end - start) - range.length + newLength);
        return;
    }
    auto rec = std::make_shared<TypingRecord>();
    rec->affected = Range(range.location, newLength);
    rec->original = ts->attributedSubstringFromRange(range);
    rec->selectionBefore = selectionBefore;
    rec->undoManager = um;
    std::weak_ptr<int> alive = alive_;
    // The closure shares the record rather than copying it. Later keystrokes change the record, so
    // this single registration undoes the whole run.
    um->registerUndo(this, [this, alive, rec] {
        if (alive.expired())
            return;
        performReplacementUndo(rec->affected, rec->original, rec->selectionBefore, undoName(kUndoTyping));
    });
    um->setActionName(undoName(kUndoTyping));
    typing_ = rec;
}

void TextView::undo(const Sender&)
{
    // What is typed after an undo must form a new step, not extend one that has just been taken
    // back.
    breakUndoCoalescing();
    UndoManager* um = undoManager();
    if (um && um->canUndo())
        um->undo();
    else
        beep();
}

void TextView::redo(const Sender&)
{
    breakUndoCoalescing();
    UndoManager* um = undoManager();
    if (um && um->canRedo())
        um->redo();
    else
        beep();
}

// ---------------------------------------------------------------- moves

qsizetype TextView::focusIndex(bool forward)
{
    // The focus is the end that moves while a selection is extended; the anchor is the end that
    // stays. For (4, 3) the focus is 7 with the anchor at 4, and 4 with the anchor at 7. When the
    // anchor matches neither end, the direction of the move picks one.
    if (selected_.length == 0)
        return selected_.location;
    if (anchor_ == selected_.location)
        return selected_.maxRange();
    if (anchor_ == selected_.maxRange())
        return selected_.location;
    return forward ? selected_.maxRange() : selected_.location;
}

// Moves the caret, or with `extend` moves the focus and leaves the anchor. Extending (4, 3) with
// the anchor at 4 to index 2 gives (2, 2): the selection flips over to the other side of the
// anchor.
void TextView::moveFocus(qsizetype index, bool extend, bool forward)
{
    const qsizetype len = string().size();
    index = std::clamp<qsizetype>(index, 0, len);
    if (!extend) {
        anchor_ = -1;
        setSelectedRange(Range(index, 0));
        return;
    }
    // A caret becomes the anchor itself. A selection without a usable anchor keeps the end that
    // lies against the direction of the move, so a forward move keeps the left end.
    qsizetype a;
    if (selected_.length == 0)
        a = selected_.location;
    else if (anchor_ == selected_.location || anchor_ == selected_.maxRange())
        a = anchor_;
    else
        a = forward ? selected_.location : selected_.maxRange();
    setSelectedRange(Range(std::min(a, index), std::abs(index - a)));
    anchor_ = a;
}

// Treats a target at or behind the focus as a forward move, which matters where moveFocus has to
// choose the anchor.
void TextView::moveTo(qsizetype index, bool extend)
{
    moveFocus(index, extend, index >= focusIndex(true));
}

// Steps over one character and over both halves of a surrogate pair, so the caret does not land
// inside one. From 0 in front of a pair the result is 2; at the end of the text it stays there.
static qsizetype nextIndex(const QString& s, qsizetype i)
{
    if (i >= s.size())
        return s.size();
    ++i;
    if (i < s.size() && s.at(i).isLowSurrogate() && s.at(i - 1).isHighSurrogate())
        ++i;
    return i;
}

// The same step backwards: from 2 behind a surrogate pair the result is 0, and 0 stays 0.
static qsizetype previousIndex(const QString& s, qsizetype i)
{
    if (i <= 0)
        return 0;
    --i;
    if (i > 0 && s.at(i).isLowSurrogate() && s.at(i - 1).isHighSurrogate())
        --i;
    return i;
}

// With a selection the caret collapses to its right end without advancing further; moveBackward
// does the same at the left end.
void TextView::moveForward(const Sender&)
{
    if (selected_.length > 0)
        moveFocus(selected_.maxRange(), false, true);
    else
        moveFocus(nextIndex(string(), selected_.location), false, true);
}
void TextView::moveForwardAndModifySelection(const Sender&)
{
    moveFocus(nextIndex(string(), focusIndex(true)), true, true);
}
void TextView::moveBackward(const Sender&)
{
    if (selected_.length > 0)
        moveFocus(selected_.location, false, false);
    else
        moveFocus(previousIndex(string(), selected_.location), false, false);
}
void TextView::moveBackwardAndModifySelection(const Sender&)
{
    // The focus may be the right end even here. With (2, 2) anchored at 2 it is 4, so moving back
    // shrinks the selection to (2, 1).
    moveFocus(previousIndex(string(), focusIndex(false)), true, false);
}
void TextView::moveLeft(const Sender& s) { moveBackward(s); }
void TextView::moveLeftAndModifySelection(const Sender& s) { moveBackwardAndModifySelection(s); }
void TextView::moveRight(const Sender& s) { moveForward(s); }
void TextView::moveRightAndModifySelection(const Sender& s) { moveForwardAndModifySelection(s); }

// Finds the laid-out line around a character, which in wrapped text is shorter than the paragraph.
// An index at the end of the text belongs to the last line, or to an empty line behind a final
// break.
Range TextView::lineRangeForCharacterIndex(qsizetype index)
{
    LayoutManager* lm = layoutManager();
    const QString s = string();
    const qsizetype len = s.size();
    if (!lm || len == 0)
        return Range(0, 0);
    if (index >= len) {
        // After a final line break the caret sits on the empty last line.
        if (isLineBreak(s.at(len - 1)))
            return Range(len, 0);
        index = len - 1;
    }
    Range line;
    // The layout manager answers in glyphs. The range must be converted back, as glyph and
    // character counts can differ.
    lm->lineFragmentRectForGlyphAtIndex(lm->glyphIndexForCharacterAtIndex(std::max<qsizetype>(0, index)), &line);
    return lm->characterRangeForGlyphRange(line);
}

// Finds the index one line above or below by probing the layout just outside the caret's line at
// the remembered column. The column is stored on the first of several vertical moves, so crossing
// a short line does not lose it.
qsizetype TextView::verticalMove(qsizetype from, bool down)
{
    LayoutManager* lm = layoutManager();
    TextContainer* tc = textContainer();
    const QString s = string();
    const qsizetype len = s.size();
    if (!lm || !tc || len == 0)
        return down ? len : 0;
    const Range line = lineRangeForCharacterIndex(from);
    Rect lineRect;
    float x = 0;
    const std::vector<Rect> caret = lm->rectArrayForCharacterRange(Range(from, 0), Range(from, 0), tc);
    if (!caret.empty()) {
        lineRect = caret.front();
        x = lineRect.minX();
    }
    // Behind a final line break the caret sits on a line that has no characters. The extra
    // fragment gives its position, which the rectangle of the preceding text would not.
    if (line.length == 0 && from == len && lm->extraLineFragmentRect().height() > 0)
        lineRect = lm->extraLineFragmentRect();
    if (goalX_ >= 0)
        x = goalX_;
    else
        goalX_ = x;
    // Within half a point of the top there is no line above, so moving up goes to the start of the
    // text.
    if (!down && lineRect.minY() <= 0.5f)
        return 0;
    // One point past the edge lands in the neighbouring line. For lines of height 14, moving down
    // from the first probes y = 15 in the second; from the second it probes 29, which is past the
    // used height of 28 and yields the end of the text.
    const float y = down ? lineRect.maxY() + 1.0f : lineRect.minY() - 1.0f;
    // Past the last line: the end of the text.
    if (down) {
        const Rect used = lm->usedRectForTextContainer(tc);
        if (y >= used.maxY())
            return len;
    }
    float fraction = 0;
    const qsizetype g = lm->glyphIndexForPoint(Point(x, y), tc, &fraction);
    qsizetype c = lm->characterIndexForGlyphAtIndex(std::clamp<qsizetype>(g, 0, lm->numberOfGlyphs()));
    // In the right half of a character the nearer caret position is behind it. A line break is
    // excepted, because behind it the caret would be on the following line.
    if (c < len && fraction > 0.5f && !isLineBreak(s.at(c)))
        c = nextIndex(s, c);
    return std::clamp<qsizetype>(c, 0, len);
}

void TextView::moveUp(const Sender&)
{
    // Set before verticalMove stores the column, and cleared after the selection has been set, so
    // that setSelectedRange does not forget the column in between.
    keepGoalX_ = true;
    moveFocus(verticalMove(selected_.location, false), false, false);
    keepGoalX_ = false;
}
void TextView::moveUpAndModifySelection(const Sender&)
{
    keepGoalX_ = true;
    moveFocus(verticalMove(focusIndex(false), false), true, false);
    keepGoalX_ = false;
}
void TextView::moveDown(const Sender&)
{
    // Moving down starts from the bottom end of a selection and moving up from its top end, so a
    // selection collapses in the direction of the move.
    const qsizetype from = selected_.maxRange();
    keepGoalX_ = true;
    moveFocus(verticalMove(from, true), false, true);
    keepGoalX_ = false;
}
void TextView::moveDownAndModifySelection(const Sender&)
{
    keepGoalX_ = true;
    moveFocus(verticalMove(focusIndex(true), true), true, true);
    keepGoalX_ = false;
}

void TextView::moveToBeginningOfLine(const Sender&)
{
    moveFocus(lineRangeForCharacterIndex(selected_.location).location, false, false);
}
void TextView::moveToBeginningOfLineAndModifySelection(const Sender&)
{
    moveFocus(lineRangeForCharacterIndex(focusIndex(false)).location, true, false);
}

// End of a line as a caret position: before its line break if it has one. The line (0, 3) of
// "ab\ncd" gives 2; a line without a break gives its full extent.
static qsizetype lineEnd(const QString& s, Range line)
{
    qsizetype end = line.maxRange();
    if (end > line.location && isLineBreak(s.at(end - 1)))
        --end;
    return end;
}

void TextView::moveToEndOfLine(const Sender&)
{
    // A selection that includes the line break ends at the start of the next line. Looking at its
    // last character keeps the command on the line the selection is in: (0, 3) in "ab\ncd" looks
    // at 2 and stays on the first line.
    const qsizetype from = selected_.length > 0 ? selected_.maxRange() - 1 : selected_.location;
    moveFocus(lineEnd(string(), lineRangeForCharacterIndex(from)), false, true);
}
void TextView::moveToEndOfLineAndModifySelection(const Sender&)
{
    moveFocus(lineEnd(string(), lineRangeForCharacterIndex(focusIndex(true))), true, true);
}
void TextView::moveToBeginningOfDocument(const Sender&) { moveFocus(0, false, false); }
void TextView::moveToBeginningOfDocumentAndModifySelection(const Sender&) { moveFocus(0, true, false); }
void TextView::moveToEndOfDocument(const Sender&) { moveFocus(string().size(), false, true); }
void TextView::moveToEndOfDocumentAndModifySelection(const Sender&) { moveFocus(string().size(), true, true); }
void TextView::moveWordForward(const Sender&)
{
    moveFocus(wordBoundary(selected_.length > 0 ? selected_.maxRange() : selected_.location, true), false, true);
}
void TextView::moveWordForwardAndModifySelection(const Sender&)
{
    moveFocus(wordBoundary(focusIndex(true), true), true, true);
}
void TextView::moveWordBackward(const Sender&)
{
    moveFocus(wordBoundary(selected_.location, false), false, false);
}
void TextView::moveWordBackwardAndModifySelection(const Sender&)
{
    moveFocus(wordBoundary(focusIndex(false), false), true, false);
}

void TextView::selectAll(const Sender&)
{
    if (!selectable_)
        return;
    // With the anchor at the start, a following extending move works on the right end of the
    // selection.
    anchor_ = 0;
    setSelectedRange(Range(0, string().size()));
}

// ---------------------------------------------------------------- styles

void TextView::changeAttributesForUser(Range range, const std::function<void(Attributes&)>& fn,
                                       const QString& undoName)
{
    // The common path of style changes. `fn` receives the attributes of one run and edits them in
    // place; it is called once for each run, so every run keeps the attributes that `fn` leaves
    // alone. An unusable range beeps.
    TextStorage* ts = textStorage();
    if (!ts || range.location == Range::NotFound) {
        beep();
        return;
    }
    range.location = std::clamp<qsizetype>(range.location, 0, ts->length());
    range.length = std::clamp<qsizetype>(range.length, 0, ts->length() - range.location);
    if (range.length == 0) {
        // A caret: only what is typed next changes.
        Attributes a = typingAttributes_;
        fn(a);
        setTypingAttributes(a);
        return;
    }
    // nullopt tells the delegate that the characters stay as they are.
    if (!shouldChangeTextInRange(range, std::nullopt))
        return;
    breakUndoCoalescing();
    // The old text is saved with its attributes. As the length does not change, the same range
    // serves for the present and the restored text.
    registerReplacementUndo(range, ts->attributedSubstringFromRange(range), selected_, undoName);
    // The runs are collected first and changed afterwards, because setting attributes during the
    // enumeration would alter the very runs being walked.
    std::vector<std::pair<Attributes, Range>> runs;
    ts->enumerateAttributes(range, [&](const Attributes& a, Range r, bool*) { runs.emplace_back(a, r); });
    // Brackets the run changes so that the storage can treat them as one edit.
    ts->beginEditing();
    for (auto& [attrs, r] : runs) {
        Attributes a = attrs;
        fn(a);
        ts->setAttributes(a, r);
    }
    ts->endEditing();
    // The selection stays where it is, so the typing attributes are refreshed by hand; otherwise
    // text typed next would still have the old style.
    followTypingAttributes();
    didChangeText();
    redisplay();
}

namespace {
// A missing attribute gives an invalid variant, which converts to 0, so stepping commands start
// from zero.
double numberAttr(const Attributes& a, const QString& key)
{
    return a.value(key).toDouble();
}
} // namespace

// Standard kerning is the absence of the attribute, while turnOffKerning stores an explicit 0. The
// two are different states.
void TextView::useStandardKerning(const Sender&)
{
    changeAttributesForUser(rangeForUserCharacterAttributeChange(), [](Attributes& a) { a.remove(KernAttributeName); },
                            undoName(kUndoKern));
}
void TextView::turnOffKerning(const Sender&)
{
    changeAttributesForUser(rangeForUserCharacterAttributeChange(),
                            [](Attributes& a) { a.insert(KernAttributeName, 0.0); }, undoName(kUndoKern));
}
// Each run moves from its own value: one without kerning goes to -1 and one at 2 goes to 1, so
// differences within the selection are preserved.
void TextView::tightenKerning(const Sender&)
{
    changeAttributesForUser(rangeForUserCharacterAttributeChange(), [](Attributes& a) {
        a.insert(KernAttributeName, numberAttr(a, KernAttributeName) - kKernStep);
    }, undoName(kUndoKern));
}
void TextView::loosenKerning(const Sender&)
{
    changeAttributesForUser(rangeForUserCharacterAttributeChange(), [](Attributes& a) {
        a.insert(KernAttributeName, numberAttr(a, KernAttributeName) + kKernStep);
    }, undoName(kUndoKern));
}
// The attribute is a level that superscript raises and subscript lowers. One of each brings the
// level back to 0, and repeated use goes on to 2, 3 and so forth.
void TextView::superscript(const Sender&)
{
    changeAttributesForUser(rangeForUserCharacterAttributeChange(), [](Attributes& a) {
        a.insert(SuperscriptAttributeName, a.value(SuperscriptAttributeName).toInt() + 1);
    }, undoName(kUndoSuperscript));
}
void TextView::subscript(const Sender&)
{
    changeAttributesForUser(rangeForUserCharacterAttributeChange(), [](Attributes& a) {
        a.insert(SuperscriptAttributeName, a.value(SuperscriptAttributeName).toInt() - 1);
    }, undoName(kUndoSubscript));
}
// Clears both the level and the free baseline offset, so it also undoes raiseBaseline and
// lowerBaseline.
void TextView::unscript(const Sender&)
{
    changeAttributesForUser(rangeForUserCharacterAttributeChange(), [](Attributes& a) {
        a.remove(SuperscriptAttributeName);
        a.remove(BaselineOffsetAttributeName);
    }, undoName(kUndoUnscript));
}
void TextView::raiseBaseline(const Sender&)
{
    changeAttributesForUser(rangeForUserCharacterAttributeChange(), [](Attributes& a) {
        a.insert(BaselineOffsetAttributeName, numberAttr(a, BaselineOffsetAttributeName) + kBaselineStep);
    }, undoName(kUndoRaiseBaseline));
}
void TextView::lowerBaseline(const Sender&)
{
    changeAttributesForUser(rangeForUserCharacterAttributeChange(), [](Attributes& a) {
        a.insert(BaselineOffsetAttributeName, numberAttr(a, BaselineOffsetAttributeName) - kBaselineStep);
    }, undoName(kUndoLowerBaseline));
}
// Removes the attribute, whereas turnOffLigatures and useAllLigatures store a value of their own.
void TextView::useStandardLigatures(const Sender&)
{
    changeAttributesForUser(rangeForUserCharacterAttributeChange(),
                            [](Attributes& a) { a.remove(LigatureAttributeName); }, undoName(kUndoLigature));
}
void TextView::turnOffLigatures(const Sender&)
{
    changeAttributesForUser(rangeForUserCharacterAttributeChange(),
                            [](Attributes& a) { a.insert(LigatureAttributeName, 0); }, undoName(kUndoLigature));
}
void TextView::useAllLigatures(const Sender&)
{
    changeAttributesForUser(rangeForUserCharacterAttributeChange(),
                            [](Attributes& a) { a.insert(LigatureAttributeName, 2); }, undoName(kUndoLigature));
}

// Switches an attribute for the whole range in one direction. NotFound is caught here as well,
// because the range is used to read the text before changeAttributesForUser would test it.
void TextView::toggleCharacterAttributeForUser(const QString& key, const QVariant& on, const QString& name)
{
    const Range r = rangeForUserCharacterAttributeChange();
    TextStorage* ts = textStorage();
    if (!ts || r.location == Range::NotFound) {
        beep();
        return;
    }
    // The first character (or the typing attributes) decides: on turns off.
    const Attributes first = (r.length > 0 && r.location < ts->length()) ? ts->attributesAtIndex(r.location)
                                                                          : typingAttributes_;
    // Decided once, before the runs are visited. If the first of two runs is underlined and the
    // second is not, both end up without the underline instead of swapping.
    const bool remove = first.value(key).toDouble() != 0;
    changeAttributesForUser(r, [remove, key, on](Attributes& a) {
        if (remove)
            a.remove(key);
        else
            a.insert(key, on);
    }, name);
}

void TextView::underline(const Sender&)
{
    toggleCharacterAttributeForUser(UnderlineStyleAttributeName, int(UnderlineStyleSingle), undoName(kUndoUnderline));
}

// Reads the style at the start of the selection. A caret behind the last character reads that
// character; empty text falls back to the typing attributes, and a missing style to the default
// one.
ParagraphStyle TextView::paragraphStyleAtSelection() const
{
    TextStorage* ts = textStorage();
    QVariant v;
    if (ts && ts->length() > 0)
        v = ts->attributeAtIndex(ParagraphStyleAttributeName, std::min(selected_.location, ts->length() - 1));
    else
        v = typingAttributes_.value(ParagraphStyleAttributeName);
    return v.isValid() ? v.value<ParagraphStyle>() : ParagraphStyle::defaultParagraphStyle();
}

// Each run edits its own paragraph style, or the default one if it has none, so settings that `fn`
// does not touch stay different between paragraphs. An empty name is replaced by the general one
// for paragraph changes.
void TextView::changeParagraphStyleForUser(const std::function<void(ParagraphStyle&)>& fn, const QString& name)
{
    changeAttributesForUser(rangeForUserParagraphAttributeChange(), [fn](Attributes& a) {
        ParagraphStyle p = a.contains(ParagraphStyleAttributeName)
                               ? a.value(ParagraphStyleAttributeName).value<ParagraphStyle>()
                               : ParagraphStyle::defaultParagraphStyle();
        fn(p);
        a.insert(ParagraphStyleAttributeName, QVariant::fromValue(p));
    }, name.isEmpty() ? undoName(kUndoParagraph) : name);
}

void TextView::outline(const Sender&)
{
    toggleCharacterAttributeForUser(StrokeWidthAttributeName, kOutlineStrokeWidth, undoName(kUndoOutline));
}

void TextView::applyParagraphAlignment(int alignment)
{
    // Changes the alignment inside the existing style object, so indents, spacing and the like of
    // the paragraph are kept.
    changeAttributesForUser(rangeForUserParagraphAttributeChange(), [alignment](Attributes& a) {
        ParagraphStyle p = a.contains(ParagraphStyleAttributeName)
                               ? a.value(ParagraphStyleAttributeName).value<ParagraphStyle>()
                               : ParagraphStyle::defaultParagraphStyle();
        p.setAlignment(TextAlignment(alignment));
        a.insert(ParagraphStyleAttributeName, QVariant::fromValue(p));
    }, undoName(kUndoAlignment));
}
void TextView::alignLeft(const Sender&) { applyParagraphAlignment(LeftTextAlignment); }
void TextView::alignRight(const Sender&) { applyParagraphAlignment(RightTextAlignment); }
void TextView::alignCenter(const Sender&) { applyParagraphAlignment(CenterTextAlignment); }
void TextView::alignJustified(const Sender&) { applyParagraphAlignment(JustifiedTextAlignment); }

// The sender supplies the conversion, not a finished font. Applying it to each run's own font lets
// a size change, for instance, keep bold and plain runs apart. Senders that cannot convert fonts
// are ignored.
void TextView::changeFont(const Sender& s)
{
    const FontConversionSender* conv = s.as<FontConversionSender>();
    if (!conv)
        return;
    // The raw pointer is enough, because changeAttributesForUser calls the lambda before it
    // returns and does not keep it.
    changeAttributesForUser(rangeForUserCharacterAttributeChange(), [conv](Attributes& a) {
        const Font f = a.contains(FontAttributeName) ? a.value(FontAttributeName).value<Font>()
                                                     : LayoutManager::defaultFont();
        a.insert(FontAttributeName, QVariant::fromValue(conv->convertFont(f)));
    }, undoName(kUndoFont));
}

// Like changeFont, but the sender may rewrite the complete attribute set of each run.
void TextView::changeAttributes(const Sender& s)
{
    const FontConversionSender* conv = s.as<FontConversionSender>();
    if (!conv)
        return;
    changeAttributesForUser(rangeForUserCharacterAttributeChange(),
                            [conv](Attributes& a) { a = conv->convertAttributes(a); }, undoName(kUndoFont));
}

void TextView::changeColor(const Sender& s)
{
    const FontConversionSender* conv = s.as<FontConversionSender>();
    // A sender without a colour leaves the text alone, with no beep and no undo step.
    const std::optional<Color> c = conv ? conv->color() : std::nullopt;
    if (!c)
        return;
    const Color color = *c;
    changeAttributesForUser(rangeForUserCharacterAttributeChange(), [color](Attributes& a) {
        a.insert(ForegroundColorAttributeName, QVariant::fromValue(color));
    }, undoName(kUndoColor));
}

// ---------------------------------------------------------------- clipboard

QStringList TextView::readablePasteboardTypes() const
{
    // Rich text is listed ahead of plain text. Both pasting and drag registration depend on
    // richText_, which is why its setters register the drag types again.
    QStringList types;
    if (richText_)
        types << NSRTFPboardType;
    types << NSStringPboardType << NSFilenamesPboardType;
    return types;
}

// Prefers RTF when the caller and the view allow it, and falls through to the plain string when
// the data is missing or cannot be read. The plain string takes the typing attributes. nullopt
// means that there was nothing usable.
std::optional<AttributedString> TextView::readPasteboard(Pasteboard& pb, bool allowRich)
{
    const QStringList types = pb.types();
    if (allowRich && richText_ && types.contains(NSRTFPboardType)) {
        if (auto data = pb.dataForType(NSRTFPboardType)) {
            if (auto text = RTFReader::read(*data)) {
                MutableAttributedString m = *text;
                // Deleting from the end towards the start leaves the indexes still to be visited
                // unchanged.
                if (!importsGraphics_) {
                    // Pictures are not taken: their characters go.
                    for (qsizetype i = m.length() - 1; i >= 0; --i)
                        if (m.string().at(i) == AttachmentCharacter)
                            m.deleteCharactersInRange(Range(i, 1));
                }
                return AttributedString(m);
            }
        }
    }
    if (types.contains(NSStringPboardType)) {
        if (auto s = pb.stringForType(NSStringPboardType))
            return AttributedString(*s, typingAttributes_);
    }
    return std::nullopt;
}

// Offers the selection as RTF and plain text, or just plain text when the view is not rich. With
// nothing selected the pasteboard keeps its previous content.
void TextView::copy(const Sender&)
{
    TextStorage* ts = textStorage();
    if (!ts || selected_.length == 0)
        return;
    auto pb = Pasteboard::generalPasteboard();
    QStringList types;
    if (richText_)
        types << NSRTFPboardType;
    types << NSStringPboardType;
    pb->declareTypes(types, nullptr);
    if (richText_)
        pb->setData(RTFWriter::RTFFromRange(*ts, selected_), NSRTFPboardType);
    pb->setString(ts->string().mid(selected_.location, selected_.length), NSStringPboardType);
}

void TextView::cut(const Sender& s)
{
    if (!editable_ || selected_.length == 0) {
        beep();
        return;
    }
    // The copy has to come first, since the change below removes the selected text.
    copy(s);
    applyUserChange(rangeForUserTextChange(), AttributedString(), false, undoName(kUndoCut));
}

void TextView::paste(const Sender&)
{
    auto pb = Pasteboard::generalPasteboard();
    // A read-only view is handled like an unusable pasteboard: both give no content and end in a
    // beep.
    auto content = editable_ ? readPasteboard(*pb, true) : std::nullopt;
    if (!content) {
        beep();
        return;
    }
    applyUserChange(rangeForUserTextChange(), *content, false, undoName(kUndoPaste));
}

// Same as paste, but it passes over RTF, so the text arrives in the style being typed.
void TextView::pasteAsPlainText(const Sender&)
{
    auto pb = Pasteboard::generalPasteboard();
    auto content = editable_ ? readPasteboard(*pb, false) : std::nullopt;
    if (!content) {
        beep();
        return;
    }
    applyUserChange(rangeForUserTextChange(), *content, false, undoName(kUndoPaste));
}

void TextView::pasteAsRichText(const Sender& s)
{
    paste(s);
}

// A paragraph style is carried by a single line break written as RTF. The private pasteboard keeps
// it apart from copied text, so copying a ruler does not disturb the general one.
void TextView::copyRuler(const Sender&)
{
    TextStorage* ts = textStorage();
    if (!ts || !richText_)
        return;
    ParagraphStyle p = ParagraphStyle::defaultParagraphStyle();
    // The caret may stand behind the last character, hence the limit to the last index.
    const QVariant v = ts->length() > 0
        ? ts->attributeAtIndex(ParagraphStyleAttributeName, std::min(selected_.location, ts->length() - 1))
        : typingAttributes_.value(ParagraphStyleAttributeName);
    if (v.isValid())
        p = v.value<ParagraphStyle>();
    Attributes a;
    a.insert(ParagraphStyleAttributeName, QVariant::fromValue(p));
    auto pb = Pasteboard::pasteboardWithName(kRulerPasteboardName);
    pb->declareTypes({NSRTFPboardType}, nullptr);
    pb->setData(RTFWriter::write(AttributedString(QStringLiteral("\n"), a)), NSRTFPboardType);
}

void TextView::pasteRuler(const Sender&)
{
    auto pb = Pasteboard::pasteboardWithName(kRulerPasteboardName);
    auto data = pb->dataForType(NSRTFPboardType);
    auto text = data ? RTFReader::read(*data) : std::nullopt;
    if (!text || text->length() == 0) {
        beep();
        return;
    }
    // The carrier's first character holds the copied style. If it has none, the target paragraphs
    // lose theirs and fall back to the default.
    const QVariant style = text->attributeAtIndex(ParagraphStyleAttributeName, 0);
    changeAttributesForUser(rangeForUserParagraphAttributeChange(), [style](Attributes& a) {
        if (style.isValid())
            a.insert(ParagraphStyleAttributeName, style);
        else
            a.remove(ParagraphStyleAttributeName);
    }, undoName(kUndoPasteRuler));
}

// Copies character attributes on a single space. The paragraph style and an inline picture belong
// to their place in the text, so they are taken out first.
void TextView::copyFont(const Sender&)
{
    TextStorage* ts = textStorage();
    if (!ts)
        return;
    // Chooses the same character as followTypingAttributes for a selection, and for a caret the
    // one before it. At the very start of the text the typing attributes are used.
    Attributes a = (selected_.length > 0 || (selected_.location > 0 && ts->length() > 0))
        ? ts->attributesAtIndex(selected_.length > 0 ? selected_.location
                                                     : std::min(selected_.location - 1, ts->length() - 1))
        : typingAttributes_;
    a.remove(ParagraphStyleAttributeName);
    a.remove(AttachmentAttributeName);
    auto pb = Pasteboard::pasteboardWithName(kFontPasteboardName);
    pb->declareTypes({NSRTFPboardType}, nullptr);
    pb->setData(RTFWriter::write(AttributedString(QStringLiteral(" "), a)), NSRTFPboardType);
}

void TextView::pasteFont(const Sender&)
{
    auto pb = Pasteboard::pasteboardWithName(kFontPasteboardName);
    auto data = pb->dataForType(NSRTFPboardType);
    auto text = data ? RTFReader::read(*data) : std::nullopt;
    if (!text || text->length() == 0) {
        beep();
        return;
    }
    Attributes font = text->attributesAtIndex(0);
    font.remove(ParagraphStyleAttributeName);
    font.remove(AttachmentAttributeName);
    // Replaces each run's attributes outright, so styles that the copied font lacks disappear too.
    // The paragraph style and attachment are saved beforehand and put back, or the paste would
    // lose alignment and inline pictures.
    changeAttributesForUser(rangeForUserCharacterAttributeChange(), [font](Attributes& a) {
        const QVariant paragraph = a.value(ParagraphStyleAttributeName);
        const QVariant attachment = a.value(AttachmentAttributeName);
        a = font;
        if (paragraph.isValid())
            a.insert(ParagraphStyleAttributeName, paragraph);
        if (attachment.isValid())
            a.insert(AttachmentAttributeName, attachment);
    }, undoName(kUndoPasteFont));
}

// Decides whether a menu item is enabled, and for toggles and alignments also sets its check mark.
// The conditions follow those of the commands, so an enabled item has something to act on. Unknown
// actions go to the base class.
bool TextView::validateMenuItem(ValidatedItem& item)
{
    const QString a = item.action();
    TextStorage* ts = textStorage();
    const bool hasText = ts != nullptr;
    auto stateFor = [&](bool on) { item.setState(on ? OnState : OffState); };
    if (a == QLatin1String("copy:"))
        return hasText && selected_.length > 0;
    if (a == QLatin1String("cut:") || a == QLatin1String("delete:"))
        return hasText && editable_ && selected_.length > 0;
    if (a == QLatin1String("paste:") || a == QLatin1String("pasteAsRichText:")
        || a == QLatin1String("pasteAsPlainText:")) {
        if (!hasText || !editable_)
            return false;
        // RTF alone is enough only for a rich text view, matching what readPasteboard would
        // accept.
        const QStringList types = Pasteboard::generalPasteboard()->types();
        return types.contains(NSStringPboardType) || (richText_ && types.contains(NSRTFPboardType));
    }
    if (a == QLatin1String("pasteRuler:"))
        return hasText && editable_ && richText_
               && Pasteboard::pasteboardWithName(kRulerPasteboardName)->types().contains(NSRTFPboardType);
    if (a == QLatin1String("pasteFont:"))
        return hasText && editable_ && richText_
               && Pasteboard::pasteboardWithName(kFontPasteboardName)->types().contains(NSRTFPboardType);
    if (a == QLatin1String("copyRuler:") || a == QLatin1String("copyFont:"))
        return hasText && richText_;
    if (a == QLatin1String("selectAll:"))
        return hasText && selectable_;
    if (a == QLatin1String("undo:")) {
        UndoManager* um = undoManager();
        return um && um->canUndo();
    }
    if (a == QLatin1String("redo:")) {
        UndoManager* um = undoManager();
        return um && um->canRedo();
    }
    if (a == QLatin1String("underline:")) {
        const Range r = selected_;
        // The mark follows the first selected character, which is also the one that decides
        // whether the toggle switches on or off.
        const Attributes attrs = (ts && r.length > 0) ? ts->attributesAtIndex(r.location) : typingAttributes_;
        stateFor(attrs.value(UnderlineStyleAttributeName).toInt() != 0);
        return hasText && editable_;
    }
    if (a == QLatin1String("outline:")) {
        const Range r = selected_;
        const Attributes attrs = (ts && r.length > 0) ? ts->attributesAtIndex(r.location) : typingAttributes_;
        stateFor(attrs.value(StrokeWidthAttributeName).toDouble() != 0);
        return hasText && editable_;
    }
    if (a == QLatin1String("alignLeft:") || a == QLatin1String("alignRight:") || a == QLatin1String("alignCenter:")
        || a == QLatin1String("alignJustified:")) {
        const int wanted = a == QLatin1String("alignLeft:") ? LeftTextAlignment
                         : a == QLatin1String("alignRight:") ? RightTextAlignment
                         : a == QLatin1String("alignCenter:") ? CenterTextAlignment
                                                              : JustifiedTextAlignment;
        QVariant v;
        if (ts && ts->length() > 0)
            v = ts->attributeAtIndex(ParagraphStyleAttributeName, std::min(selected_.location, ts->length() - 1));
        else
            v = typingAttributes_.value(ParagraphStyleAttributeName);
        // A paragraph without a style counts as natural alignment, not as left.
        const int current = v.isValid() ? int(v.value<ParagraphStyle>().alignment()) : int(NaturalTextAlignment);
        stateFor(current == wanted);
        return hasText && editable_;
    }
    static const QStringList styleActions = {
        QStringLiteral("useStandardKerning:"), QStringLiteral("turnOffKerning:"), QStringLiteral("tightenKerning:"),
        QStringLiteral("loosenKerning:"), QStringLiteral("superscript:"), QStringLiteral("subscript:"),
        QStringLiteral("unscript:"), QStringLiteral("raiseBaseline:"), QStringLiteral("lowerBaseline:"),
        QStringLiteral("useStandardLigatures:"), QStringLiteral("turnOffLigatures:"),
        QStringLiteral("useAllLigatures:"), QStringLiteral("changeFont:"), QStringLiteral("changeAttributes:"),
        QStringLiteral("changeColor:")};
    if (styleActions.contains(a))
        return hasText && editable_;
    return View::validateMenuItem(item);
}

// ---------------------------------------------------------------- caret and drawing

bool TextView::shouldDrawInsertionPoint() const
{
    // The caret shows for an empty selection in an editable view that has focus and a window.
    if (!editable_ || selected_.length != 0)
        return false;
    // Set while the window hands this view the first-responder role, before
    // the window records it.
    return firstResponder_ && window() != nullptr;
}

// Starts or stops the blinking to match shouldDrawInsertionPoint. Callers pass true after a caret
// move to begin a fresh, visible phase; with false a timer that is already running goes on
// undisturbed.
void TextView::updateInsertionPointStateAndRestartTimer(bool restartFlag)
{
    if (shouldDrawInsertionPoint()) {
        if (restartFlag || !blinkTimer_ || !blinkTimer_->isValid()) {
            if (blinkTimer_)
                blinkTimer_->invalidate();
            caretOn_ = true;
            // The timer's closure holds a weak token, so a tick that arrives after the view is
            // gone does nothing.
            std::weak_ptr<int> alive = alive_;
            blinkTimer_ = Timer::scheduledTimer(kBlinkInterval, true, [this, alive](Timer&) {
                if (!alive.expired())
                    blink();
            });
        }
    } else {
        if (blinkTimer_) {
            blinkTimer_->invalidate();
            blinkTimer_.reset();
        }
        caretOn_ = false;
    }
    redisplay();
}

void TextView::blink()
{
    caretOn_ = !caretOn_;
    const Rect r = insertionPointRect();
    // A blink repaints just the caret's rectangle. If its place is unknown, the whole view is
    // repainted.
    setNeedsDisplayInRect(r.isEmpty() ? bounds() : r, true);
}

// The caret's rectangle in view coordinates, one point wide, or an empty one when the layout
// offers no position. A layout x of 10.7 with an inset of 5 is 15.7 and is drawn at 15.
Rect TextView::insertionPointRect()
{
    LayoutManager* lm = layoutManager();
    TextContainer* tc = textContainer();
    if (!lm || !tc)
        return Rect();
    const qsizetype len = string().size();
    // During a drag the drop position takes precedence over the selection, so one routine serves
    // both carets.
    const qsizetype i = std::clamp<qsizetype>(dragIndex_ >= 0 ? dragIndex_ : selected_.location, 0, len);
    Rect r;
    const std::vector<Rect> rects = lm->rectArrayForCharacterRange(Range(i, 0), Range(i, 0), tc);
    // The extra line fragment covers an empty text and the line behind a final break, where there
    // is no character to measure.
    if (!rects.empty())
        r = rects.front();
    else if (lm->extraLineFragmentRect().height() > 0)
        r = lm->extraLineFragmentRect();
    else
        return Rect();
    const Point o = textContainerOrigin();
    // Whole points, so that the one-point caret is crisp on screen.
    return Rect(std::floor(r.minX() + o.x), r.minY() + o.y, 1.0f, r.height());
}

// The dark half of a blink paints the background over the caret. A view that draws no background
// paints nothing then and relies on the repaint itself.
void TextView::drawInsertionPointInRect(Rect rect, const Color& color, bool turnedOn)
{
    if (turnedOn) {
        drawInsertionPointInRectInner(rect, color);
    } else if (drawsBackground_) {
        if (GraphicsContext* gc = GraphicsContext::currentContext()) {
            QPainterPath p;
            p.addRect(rect.toQRectF());
            gc->fillPath(p, backgroundColor_);
        }
    }
}

void TextView::drawInsertionPointInRectInner(Rect rect, const Color& color)
{
    if (GraphicsContext* gc = GraphicsContext::currentContext()) {
        QPainterPath p;
        p.addRect(rect.toQRectF());
        gc->fillPath(p, color);
    }
}

void TextView::scrollRangeToVisible(Range range)
{
    LayoutManager* lm = layoutManager();
    TextContainer* tc = textContainer();
    // Without an enclosing scroll view there is nothing to scroll, so the layout is not asked at
    // all.
    if (!lm || !tc || !enclosingScrollView())
        return;
    const std::vector<Rect> rects = lm->rectArrayForCharacterRange(range, range, tc);
    if (rects.empty())
        return;
    Rect u = rects.front();
    for (const Rect& r : rects)
        u = u.unionWith(r);
    const Point o = textContainerOrigin();
    // A caret range can give a rectangle of no width; it is widened to one point so that there is
    // an area to scroll to.
    scrollRectToVisible(Rect(u.minX() + o.x, u.minY() + o.y, std::max(1.0f, u.width()), u.height()));
}

// Paints from back to front: view background, selection, text background, glyphs and finally the
// caret. The selection must come before the glyphs, or it would cover the selected text.
void TextView::drawRect(Rect dirtyRect)
{
    GraphicsContext* gc = GraphicsContext::currentContext();
    if (!gc)
        return;
    if (drawsBackground_) {
        QPainterPath p;
        p.addRect(dirtyRect.toQRectF());
        gc->fillPath(p, backgroundColor_);
    }
    LayoutManager* lm = layoutManager();
    TextContainer* tc = textContainer();
    if (!lm || !tc)
        return;
    const Point o = textContainerOrigin();
    const Range glyphs = lm->glyphRangeForTextContainer(tc);
    if (selected_.length > 0) {
        const QVariant bg = selectedTextAttributes_.value(BackgroundColorAttributeName);
        if (bg.isValid()) {
            const Color c = bg.value<Color>();
            QPainterPath p;
            for (const Rect& r : lm->rectArrayForCharacterRange(selected_, selected_, tc))
                p.addRect(QRectF(r.minX() + o.x, r.minY() + o.y, r.width(), r.height()));
            gc->fillPath(p, c);
        }
    }
    lm->drawBackgroundForGlyphRange(glyphs, o);
    lm->drawGlyphsForGlyphRange(glyphs, o);
    // The drop caret is drawn steadily, without regard to the blink phase, and replaces the normal
    // one while a drag is over the view.
    if (dragIndex_ >= 0) {
        drawInsertionPointInRect(insertionPointRect(), insertionPointColor_, true);
    } else if (shouldDrawInsertionPoint()) {
        const Rect r = insertionPointRect();
        if (!r.isEmpty())
            drawInsertionPointInRect(r, insertionPointColor_, caretOn_);
    }
}

// ---------------------------------------------------------------- mouse

qsizetype TextView::characterIndexForPoint(Point point)
{
    // Turns a view point into a caret position. The fraction tells how far across the glyph the
    // point lies: past the middle, the position behind the character is nearer. A line break is
    // not stepped over, so a click to the right of a line stays on it.
    LayoutManager* lm = layoutManager();
    TextContainer* tc = textContainer();
    const QString s = string();
    if (!lm || !tc || s.isEmpty())
        return 0;
    float fraction = 0;
    const qsizetype g = lm->glyphIndexForPoint(toContainer(point), tc, &fraction);
    qsizetype c = lm->characterIndexForGlyphAtIndex(std::clamp<qsizetype>(g, 0, lm->numberOfGlyphs()));
    c = std::clamp<qsizetype>(c, 0, s.size());
    if (c < s.size() && fraction > 0.5f && !isLineBreak(s.at(c)))
        c = nextIndex(s, c);
    return c;
}

bool TextView::rangeContainsPoint(Range range, Point point)
{
    LayoutManager* lm = layoutManager();
    TextContainer* tc = textContainer();
    if (!lm || !tc || range.length == 0)
        return false;
    const Point cp = toContainer(point);
    // Tests the line rectangles one by one. A union over several lines would also include empty
    // space beside the text.
    for (const Rect& r : lm->rectArrayForCharacterRange(range, range, tc))
        if (r.containsPoint(cp))
            return true;
    return false;
}

// The two indexes may come in either order, so dragging to the left works as well. In "foo bar" a
// word drag from 1 to 5 proposes (1, 4) and selects (0, 7).
Range TextView::selectionForGesture(qsizetype anchorIndex, qsizetype index, SelectionGranularity g)
{
    const qsizetype a = std::min(anchorIndex, index);
    const qsizetype b = std::max(anchorIndex, index);
    return selectionRangeForProposedRange(Range(a, b - a), g);
}

// Handles the press and then follows the mouse in a loop of its own until the button is released.
// A drag of the existing selection is tried first; otherwise the range between the anchor and the
// mouse is selected, widened to words for two clicks and to paragraphs for three or more.
void TextView::mouseDown(const Event& e)
{
    if (!selectable_) {
        View::mouseDown(e);
        return;
    }
    // Focus is taken before the selection changes, so that the caret and font panel updates below
    // already apply to this view.
    Window* w = window();
    if (w && w->firstResponder() != this)
        w->makeFirstResponder(this);

    const Point p = convertPoint(e.locationInWindow(), nullptr);
    const qsizetype index = characterIndexForPoint(p);
    const int clicks = std::max(1, e.clickCount());
    const SelectionGranularity g = clicks >= 3 ? SelectionGranularity::Paragraph
                                 : clicks == 2 ? SelectionGranularity::Word
                                               : SelectionGranularity::Character;
    granularity_ = g;

    // A press in the selection may drag it instead of selecting.
    if (clicks == 1 && selected_.length > 0 && dragSelectionEnabled_ && w && rangeContainsPoint(selected_, p)) {
        // Waits for the first drag or release to tell a drag from a click. The event is left in
        // the queue, as the loop below has to see it when no drag starts.
        auto next = w->nextEventMatchingMask(LeftMouseUpMask | LeftMouseDraggedMask, DistantFuture, false);
        if (next && next->type() == LeftMouseDragged && dragSelectionWithEvent(e, Size(), true))
            return;
    }

    qsizetype anchorIndex = index;
    if ((e.modifierFlags() & ShiftKeyMask) && clicks == 1) {
        // Shift-click extends from the far end of the selection.
        const qsizetype mid = selected_.location + selected_.length / 2;
        // With (4, 6) the middle is 7: a click at 5 is nearer the left end and keeps 10 as the
        // anchor, a click at 12 keeps 4. An anchor remembered from an earlier selection takes
        // precedence.
        anchorIndex = index < mid ? selected_.maxRange() : selected_.location;
        if (anchor_ == selected_.location || anchor_ == selected_.maxRange())
            anchorIndex = anchor_;
    }
    // With a window the selection is provisional until the button goes up. Without one there are
    // no events to follow, so it is final straight away.
    setSelectedRange(selectionForGesture(anchorIndex, index, g), SelectionAffinity::Downstream, w != nullptr);
    if (!w)
        return;
    // Code that runs while waiting for events may destroy the view, so the token is tested after
    // each wait and before members are used.
    std::weak_ptr<int> alive = alive_;
    while (true) {
        auto ev = w->nextEventMatchingMask(LeftMouseUpMask | LeftMouseDraggedMask);
        if (alive.expired())
            return;
        if (!ev) {
            // When events run out there is no release to finish the gesture. Setting the same
            // range as final posts the pending selection change.
            setSelectedRange(selected_, affinity_, false);
            break;
        }
        const Point q = convertPoint(ev->locationInWindow(), nullptr);
        const qsizetype i = characterIndexForPoint(q);
        const bool up = ev->type() == LeftMouseUp;
        if (!up)
            autoscroll(*ev);
        setSelectedRange(selectionForGesture(anchorIndex, i, g), SelectionAffinity::Downstream, !up);
        if (up)
            break;
    }
    // Stored last, so that a later extending move or shift-click continues from the point where
    // this gesture began.
    anchor_ = anchorIndex;
}

// Puts the selection on the drag pasteboard, runs the drag and removes the source text if it was
// moved elsewhere. Answers false when there is nothing to drag, in which case the caller goes on
// selecting.
bool TextView::dragSelectionWithEvent(const Event& e, Size offset, bool slideBack)
{
    TextStorage* ts = textStorage();
    if (!ts || selected_.length == 0)
        return false;
    auto pb = Pasteboard::pasteboardWithName(NSDragPboard);
    QStringList types;
    if (richText_)
        types << NSRTFPboardType;
    types << NSStringPboardType;
    pb->declareTypes(types, nullptr);
    if (richText_)
        pb->setData(RTFWriter::RTFFromRange(*ts, selected_), NSRTFPboardType);
    pb->setString(ts->string().mid(selected_.location, selected_.length), NSStringPboardType);
    Point origin;
    const QImage image = dragImageForSelectionWithEvent(e, &origin);
    // The selection can change while the drag is under way, so the range to delete is remembered
    // here.
    const Range source = selected_;
    // A drop on this same view is handled inside dragImage. dropContent reads the first flag to
    // recognise such a move and sets the second, which keeps the source from being deleted a
    // second time below.
    draggingOwnSelection_ = true;
    droppedOnSelf_ = false;
    std::weak_ptr<int> alive = alive_;
    const DragOperation op = dragImage(image, origin, offset, e, pb, slideBack);
    // The view is gone, so no member may be touched; true reports that the press was used.
    if (alive.expired())
        return true;
    draggingOwnSelection_ = false;
    // Moved to another place: the text leaves here.
    if ((op & DragOperationMove) && !droppedOnSelf_ && editable_) {
        setSelectedRange(source);
        applyUserChange(source, AttributedString(), false, undoName(kUndoDrag));
    }
    cleanUpAfterDragOperation();
    return true;
}

QImage TextView::dragImageForSelectionWithEvent(const Event& e, Point* origin)
{
    LayoutManager* lm = layoutManager();
    TextContainer* tc = textContainer();
    Rect u;
    if (lm && tc) {
        const std::vector<Rect> rects = lm->rectArrayForCharacterRange(selected_, selected_, tc);
        for (std::size_t i = 0; i < rects.size(); ++i)
            u = i == 0 ? rects[i] : u.unionWith(rects[i]);
    }
    const Point o = textContainerOrigin();
    u = Rect(u.minX() + o.x, u.minY() + o.y, u.width(), u.height());
    // The image starts at the lower left corner of the selection, which is maxY as y grows
    // downwards. Without a rectangle the mouse position is used and the image is null.
    if (origin)
        *origin = u.isEmpty() ? convertPoint(e.locationInWindow(), nullptr) : Point(u.minX(), u.maxY());
    if (u.isEmpty())
        return QImage();
    return imageOfRect(u, 1.0f, true);
}

// ---------------------------------------------------------------- drops

DragOperation TextView::draggingEntered(const DraggingInfo& info)
{
    return draggingUpdated(info);
}

DragOperation TextView::draggingUpdated(const DraggingInfo& info)
{
    auto pb = info.draggingPasteboard();
    // Content that cannot be taken also removes a drop caret left from an earlier position.
    if (!editable_ || !pb || pb->availableTypeFromArray(readablePasteboardTypes()).isEmpty()) {
        cleanUpAfterDragOperation();
        return DragOperationNone;
    }
    const qsizetype index = characterIndexForPoint(convertPoint(info.draggingLocation(), nullptr));
    updateDragInsertionIndicatorWith(info, index);
    const DragOperation mask = info.draggingSourceOperationMask();
    // Text dragged within this view moves when the source permits it; text from elsewhere is
    // copied. The generic operation is the last resort.
    if (info.draggingSource() == this && (mask & DragOperationMove))
        return DragOperationMove;
    if (mask & DragOperationCopy)
        return DragOperationCopy;
    return mask & DragOperationGeneric ? DragOperationGeneric : DragOperationNone;
}

void TextView::draggingExited(const DraggingInfo*)
{
    cleanUpAfterDragOperation();
}

void TextView::updateDragInsertionIndicatorWith(const DraggingInfo&, qsizetype characterIndex)
{
    // Called for each drag movement, so it repaints only when the position really changes.
    if (characterIndex != dragIndex_) {
        dragIndex_ = characterIndex;
        redisplay();
    }
}

void TextView::cleanUpAfterDragOperation()
{
    // -1 stands for no drop position. The test makes repeated calls harmless, as several drag
    // handlers end here.
    if (dragIndex_ != -1) {
        dragIndex_ = -1;
        redisplay();
    }
}

bool TextView::performDragOperation(const DraggingInfo& info)
{
    // Uses the position that the drop caret showed, so the text lands where the user saw it. The
    // mouse position fills in when none was recorded.
    const qsizetype index = dragIndex_ >= 0
        ? dragIndex_
        : characterIndexForPoint(convertPoint(info.draggingLocation(), nullptr));
    return dropContent(info, index);
}

// Turns a drop into text. File names count only when no string comes with them; each file becomes
// an inline picture or its path, with spaces between them. Other drops are read like a paste.
std::optional<AttributedString> TextView::droppedContent(Pasteboard& pb)
{
    std::optional<AttributedString> content;
    const QStringList types = pb.types();
    if (types.contains(NSFilenamesPboardType) && !types.contains(NSStringPboardType)) {
        MutableAttributedString m;
        const QVariantList paths = pb.propertyListForType(NSFilenamesPboardType).toList();
        for (const QVariant& v : paths) {
            const QString path = v.toString();
            const QFileInfo fi(path);
            if (!m.isEmpty())
                m.appendAttributedString(AttributedString(QStringLiteral(" "), typingAttributes_));
            bool asPicture = false;
            // The size is tested before the file is read, so a huge file is not loaded into
            // memory. A file that fails a test, cannot be opened or does not decode keeps
            // asPicture false and is inserted as its path.
            if (importsGraphics_ && fi.isFile() && fi.size() <= kMaxDroppedPictureBytes
                && !QImageReader::imageFormat(path).isEmpty()) {
                QFile f(path);
                if (f.open(QIODevice::ReadOnly)) {
                    const QByteArray bytes = f.readAll();
                    QImage img;
                    if (img.loadFromData(bytes)) {
                        auto att = TextAttachment::attachmentWithImage(std::make_shared<Image>(img));
                        // The attachment keeps the file's own bytes and name beside the decoded
                        // image, so the original data remains available.
                        att->setFileContents(fi.fileName(), bytes);
                        Attributes a = typingAttributes_;
                        a.insert(AttachmentAttributeName, QVariant::fromValue(att));
                        m.appendAttributedString(AttributedString(QString(AttachmentCharacter), a));
                        asPicture = true;
                    }
                }
            }
            if (!asPicture)
                m.appendAttributedString(AttributedString(path, typingAttributes_));
        }
        if (!m.isEmpty())
            content = AttributedString(m);
    } else {
        content = readPasteboard(pb, true);
    }
    return content;
}

// Inserts the dropped content and selects it; for a move within this view it also removes the
// source. Answers false when the drop is refused.
bool TextView::dropContent(const DraggingInfo& info, qsizetype index)
{
    auto pb = info.draggingPasteboard();
    TextStorage* ts = textStorage();
    if (!pb || !ts || !editable_)
        return false;
    index = std::clamp<qsizetype>(index, 0, ts->length());
    const std::optional<AttributedString> content = droppedContent(*pb);
    if (!content)
        return false;

    // All three conditions are needed: this view started the drag, it is still running, and the
    // source allows a move. Otherwise the drop is a plain insertion.
    const bool fromSelf = info.draggingSource() == this && draggingOwnSelection_
                          && (info.draggingSourceOperationMask() & DragOperationMove);
    const Range source = selected_;
    // A drop at either edge of the source is let through; strictly inside, the text would have to
    // be inserted into itself.
    if (fromSelf && index > source.location && index < source.maxRange())
        return false; // into itself
    // The insertion and the removal are two changes. Grouping them lets one undo take back the
    // whole move, and the group has to be closed even when the insertion is refused.
    UndoManager* um = allowsUndo_ ? undoManager() : nullptr;
    if (um)
        um->beginUndoGrouping();
    bool ok;
    if (fromSelf) {
        droppedOnSelf_ = true;
        // Insert first, then take the source out, shifted by the insertion
        // when it lies after the drop point.
        ok = applyUserChange(Range(index, 0), *content, false, undoName(kUndoDrag));
        if (ok) {
            const Range moved = index <= source.location ? Range(source.location + content->length(), source.length)
                                                         : source;
            applyUserChange(moved, AttributedString(), false, undoName(kUndoDrag));
            // Moving "bc" in "abcdef" to 5 first gives "abcdebcf"; removing (1, 2) gives "adebcf"
            // with the text at 5 - 2 = 3. Moving it to 0 gives "bcabcdef", the source is now at 1
            // + 2 = 3, and the text stays at 0.
            const qsizetype at = index <= source.location ? index : index - source.length;
            setSelectedRange(Range(at, content->length()));
        }
    } else {
        ok = applyUserChange(Range(index, 0), *content, false, undoName(kUndoDrop));
        if (ok)
            setSelectedRange(Range(index, content->length()));
    }
    if (um)
        um->endUndoGrouping();
    return ok;
}

void TextView::concludeDragOperation(const DraggingInfo&)
{
    cleanUpAfterDragOperation();
}

// ---------------------------------------------------------------- first responder

bool TextView::becomeFirstResponder()
{
    // A new focus starts a new editing session. firstResponder_ must be set before the caret is
    // updated, because shouldDrawInsertionPoint reads it.
    editingBegan_ = false;
    firstResponder_ = true;
    breakUndoCoalescing();
    updateInsertionPointStateAndRestartTimer(true);
    return true;
}

// Clears the focus flag, closes the typing step and announces the end of editing if a change had
// begun it. Then it stops the caret. It answers true, so the view does not hold on to the focus.
bool TextView::resignFirstResponder()
{
    firstResponder_ = false;
    breakUndoCoalescing();
    if (editingBegan_) {
        // Cleared before the notification goes out, so that an observer that causes another focus
        // change does not get a second end for the same session.
        editingBegan_ = false;
        Notification n{QString::fromLatin1(TextDidEndEditingNotification), this, {}};
        NotificationCenter::defaultCenter().postNotification(n);
        if (delegate_)
            delegate_->textDidEndEditing(n);
    }
    if (blinkTimer_) {
        blinkTimer_->invalidate();
        blinkTimer_.reset();
    }
    caretOn_ = false;
    redisplay();
    return true;
}

} // namespace kit
