// The canvas's commands that change how the selected items look: colour,
// fill and width, text-box options, masks, text attributes, tag formats,
// tagged text to plain text, and the design's centre hole.
#include "canvas/QBDesignFocusView.h"

#include "model/services/QBEditFunctionViewInterface.h"
#include "kit/foundation/UndoManager.h"
#include "kit/graphics/ImageRep.h"
#include "kit/textsystem/FontManager.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/ui/TextView.h"
#include "kit/ui/Window.h"
#include "model/QBImageItem.h"
#include "model/QBLineItem.h"
#include "model/QBRectItem.h"
#include "model/QBTagThing.h"
#include "text/FontExtensions.h"
#include "text/QBTextItem.h"
#include "text/QBTextRectItem.h"

#include <cmath>

namespace {

// Key for the name the undo menu shows. Recolouring the selection and recolouring the design
// background share this one.
constexpr char kMenuSetColor[] = "MenuSetColor";
constexpr char kMenuSetFill[] = "MenuSetFill";
constexpr char kMenuSetLineWidth[] = "MenuSetLineWidth";
constexpr char kMenuSetTextOptions[] = "MenuSetTextOptions";
constexpr char kMenuSetMask[] = "MenuSetMask";
constexpr char kMenuAlignmentChange[] = "MenuAlignmentChange";
constexpr char kMenuFontChange[] = "MenuFontChange";
// Attributes of the preview that name tags and tracks.
constexpr char kTagSpecAttribute[] = "QBTagSpec";
constexpr char kTrackAttribute[] = "TRACK";
// Filled items get this width for when they are unfilled again.
constexpr float kFilledStrokeWidth = 0.2f;

// Gives a borrowed pointer, or null when the item is of another kind. Text boxes pass this test
// too, so code that wants circular text alone must use circularTextItem.
QBTextItem* textItem(const QBGraphicsItemPtr& item)
{
    return dynamic_cast<QBTextItem*>(item.get());
}

// Exactly a circular text item, not a text box.
QBTextItem* circularTextItem(const QBGraphicsItemPtr& item)
{
    QBTextItem* text = textItem(item);
    return text && !dynamic_cast<QBTextRectItem*>(item.get()) ? text : nullptr;
}

} // namespace

// Decides which items take part in an attribute. Reading and writing both filter with this test,
// so the nth value read belongs to the nth item written. It also guards the unchecked casts in
// both switches: an item let through here with the wrong type would lead to a null pointer there.
bool QBDesignFocusView::itemAnswers(const QBGraphicsItem& item, Attribute attribute)
{
    switch (attribute) {
    case Attribute::Color:
        // Code that handles colour and width tries the rectangle first and otherwise uses the line
        // without a null check, so admitting a third type here means adding a branch in both
        // switches.
        return dynamic_cast<const QBRectItem*>(&item) || dynamic_cast<const QBLineItem*>(&item);
    case Attribute::StrokeWidth:
        return dynamic_cast<const QBRectItem*>(&item) || dynamic_cast<const QBLineItem*>(&item);
    case Attribute::Fill:
        return dynamic_cast<const QBRectItem*>(&item);
    case Attribute::Mask:
        return dynamic_cast<const QBImageItem*>(&item);
    case Attribute::ConstrainText:
    case Attribute::ShrinkToFit:
    case Attribute::OpposeTextAlignment:
    case Attribute::OverrideTextColor:
        return dynamic_cast<const QBTextRectItem*>(&item);
    case Attribute::TrackingInside:
        return dynamic_cast<const QBTextItem*>(&item) && !dynamic_cast<const QBTextRectItem*>(&item);
    }
    // Reached when the attribute matches none of the cases above. The switch has no default, so
    // compilers that check enum coverage can point out a newly added attribute.
    return false;
}

// Returns one value per answering item, in selection order, not one per selected item. With a
// rectangle, a circular text and a line selected, Color gives two values: the rectangle's and then
// the line's.
std::vector<QBDesignFocusView::AttributeValue> QBDesignFocusView::attributesOfSelection(Attribute attribute) const
{
    std::vector<AttributeValue> values;
    for (const QBGraphicsItemPtr& item : selection_) {
        if (!itemAnswers(*item, attribute))
            continue;
        // Just the field that belongs to the attribute is filled in: color, number, flag or
        // filter. The writer must read the same field for the same attribute.
        AttributeValue v;
        auto* rect = dynamic_cast<QBRectItem*>(item.get());
        auto* line = dynamic_cast<QBLineItem*>(item.get());
        auto* box = dynamic_cast<QBTextRectItem*>(item.get());
        switch (attribute) {
        case Attribute::Color:
            v.color = rect ? rect->color() : line->color();
            break;
        case Attribute::StrokeWidth:
            v.number = rect ? rect->strokeWidth() : line->strokeWidth();
            break;
        case Attribute::Fill:
            v.flag = rect->fill();
            break;
        case Attribute::Mask:
            v.filter = static_cast<QBImageItem*>(item.get())->imageFilter();
            break;
        case Attribute::ConstrainText:
            v.flag = box->constrainToEdge();
            break;
        case Attribute::ShrinkToFit:
            v.flag = box->shrinkToFit();
            break;
        case Attribute::OpposeTextAlignment:
            v.flag = box->opposeTextAlignment();
            break;
        case Attribute::OverrideTextColor:
            v.flag = box->overrideTextColor();
            break;
        case Attribute::TrackingInside:
            v.flag = static_cast<QBTextItem*>(item.get())->trackingInside();
            break;
        }
        values.push_back(v);
    }
    return values;
}

// Shared by the commands and by undo. It reads the present values, registers a call to itself with
// them, and then writes the new ones. When undo runs that call, the same steps register the
// opposite change, which gives redo without separate code.
void QBDesignFocusView::setAttributesOfSelection(Attribute attribute, const ValueRecord& record)
{
    markChanged(kInvalCurrentElementThumb);
    // Undo may run after the user has selected something else. Values are matched to items by
    // position, so the recorded items have to be selected again before anything is read or
    // written.
    if (record.items != selection_)
        select(record.items);
    // Must be read before the loop below overwrites the items. Each item's own value is kept, so
    // undoing one colour applied to a red and a blue line brings back red and blue.
    const ValueRecord present{selection_, attributesOfSelection(attribute)};
    registerUndo([this, attribute, present] { setAttributesOfSelection(attribute, present); });
    size_t next = 0;
    for (const QBGraphicsItemPtr& item : selection_) {
        // The index moves on only for items that answer. For a rectangle, a text and a line with
        // the values red and blue, the rectangle takes red, the text is passed over and the line
        // takes blue. Items left over when the values run out stay as they are.
        if (!itemAnswers(*item, attribute) || next >= record.values.size())
            continue;
        const AttributeValue& v = record.values[next++];
        auto* rect = dynamic_cast<QBRectItem*>(item.get());
        auto* line = dynamic_cast<QBLineItem*>(item.get());
        auto* box = dynamic_cast<QBTextRectItem*>(item.get());
        switch (attribute) {
        case Attribute::Color:
            if (rect)
                rect->setColor(v.color);
            else
                line->setColor(v.color);
            break;
        case Attribute::StrokeWidth:
            if (rect)
                rect->setStrokeWidth(v.number);
            else
                line->setStrokeWidth(v.number);
            break;
        case Attribute::Fill:
            rect->setFill(v.flag);
            break;
        case Attribute::Mask:
            static_cast<QBImageItem*>(item.get())->setImageFilter(v.filter);
            break;
        case Attribute::ConstrainText:
            box->setConstrainToEdge(v.flag);
            break;
        case Attribute::ShrinkToFit:
            box->setShrinkToFit(v.flag);
            box->needsRedisplayComputation();
            break;
        case Attribute::OpposeTextAlignment:
            box->setOpposeTextAlignment(v.flag);
            break;
        case Attribute::OverrideTextColor:
            box->setOverrideTextColor(v.flag);
            break;
        case Attribute::TrackingInside:
            static_cast<QBTextItem*>(item.get())->setTrackingInside(v.flag);
            break;
        }
    }
    setNeedsDisplay(true);
    // The panel is brought up to date here and not in the commands, so that its controls also
    // follow undo and redo. Without a panel the items have already been changed and nothing is
    // left to do.
    QBEditFunctionViewInterface* panel = editFunctionView();
    if (!panel)
        return;
    // The panel's controls show one state for the whole selection, taken from the box that
    // firstTextBox returns. When that gives no text box, the options below are shown as off.
    auto* first = dynamic_cast<QBTextRectItem*>(firstTextBox().get());
    switch (attribute) {
    case Attribute::Mask:
        panel->setMaskButtonEnabled(firstImageFilter());
        break;
    case Attribute::ConstrainText:
        panel->setConstrainText(first && first->constrainToEdge());
        break;
    case Attribute::ShrinkToFit:
        panel->setShrinkToFit(first && first->shrinkToFit());
        break;
    case Attribute::OpposeTextAlignment:
        panel->setOpposeTextAlignment(first && first->opposeTextAlignment());
        break;
    case Attribute::OverrideTextColor:
        panel->setOverrideTextColor(first && first->overrideTextColor());
        break;
    // Colour, stroke width, fill and tracking have no panel control to update from here.
    default:
        break;
    }
}

// ---- colour

void QBDesignFocusView::setColor(const kit::Color& color)
{
    _setColor(color);
    kit::Window* w = window();
    // The colour has been handed to _setColor by now, whoever has the focus. Selected items or the
    // design background are recoloured only while this view is the first responder, so picking a
    // colour while another control has the focus leaves the design alone.
    if (!w || w->firstResponder() != this)
        return;
    setColorViaDrop(color);
}

// Unlike setColor, this does not look at the first responder. Selected items take the colour; with
// nothing selected the design background takes it, unless the palette item is a tool.
void QBDesignFocusView::setColorViaDrop(const kit::Color& color)
{
    _setColor(color);
    if (hasSelection())
        setColorOfSelection(color);
    else if (!paletteItemIsTool())
        setColorOfDesignElement(color);
}

void QBDesignFocusView::setColorOfSelection(const kit::Color& color)
{
    AttributeValue v;
    v.color = color;
    // Counts the items that have a colour, not all that are selected. With two lines and an image
    // selected n is 2, and both lines receive the same value.
    const size_t n = attributesOfSelection(Attribute::Color).size();
    setAttributesOfSelection(Attribute::Color, ValueRecord{selection_, std::vector<AttributeValue>(n, v)});
    setActionName(QString::fromLatin1(kMenuSetColor));
}

// Takes an optional so that undo can also restore the state of having no background colour. Undo
// calls this same method, which then registers the way back.
void QBDesignFocusView::setColorOfDesignElement(const std::optional<kit::Color>& color)
{
    if (!document_)
        return;
    markChanged(kInvalCurrentElementThumb);
    const QBDesignElementPtr element = document_->currentDesignElement();
    // Read before setBackgroundColor replaces it. It is also empty when the document has no
    // current design element.
    const std::optional<kit::Color> previous = element ? element->backgroundColor() : std::nullopt;
    registerUndo([this, previous] { setColorOfDesignElement(previous); });
    document_->setBackgroundColor(color);
    setActionName(QString::fromLatin1(kMenuSetColor));
    setNeedsDisplay(true);
}

// ---- fill and width

void QBDesignFocusView::setFilled()
{
    _setFilled();
    // Set whether or not anything is selected, so it belongs to the canvas's own state. The
    // selected items are passed just the fill flag below.
    strokeWidthItem_ = kFilledStrokeWidth;
    if (!hasSelection())
        return;
    AttributeValue v;
    v.flag = true;
    const size_t n = attributesOfSelection(Attribute::Fill).size();
    setAttributesOfSelection(Attribute::Fill, ValueRecord{selection_, std::vector<AttributeValue>(n, v)});
    setActionName(QString::fromLatin1(kMenuSetFill));
}

// The width goes to _setNoFillStrokeWidth even with an empty selection. If there is one, its
// rectangles and lines take the width as a single undoable change, and other items are passed
// over.
void QBDesignFocusView::setNoFillStrokeWidth(float width)
{
    _setNoFillStrokeWidth(width);
    if (!hasSelection())
        return;
    AttributeValue v;
    v.number = width;
    const size_t n = attributesOfSelection(Attribute::StrokeWidth).size();
    setAttributesOfSelection(Attribute::StrokeWidth, ValueRecord{selection_, std::vector<AttributeValue>(n, v)});
    setActionName(QString::fromLatin1(kMenuSetLineWidth));
}

// ---- text-box options and masks

namespace {
// Builds the record for a command that gives one value to the whole selection. The value is
// repeated once per answering item, because setAttributesOfSelection consumes one entry for each
// of them and would leave the rest unchanged if the list were shorter.
QBDesignFocusView::ValueRecord replaced(const QBDesignFocusView& canvas, QBDesignFocusView::Attribute attribute,
                                        const QBDesignFocusView::AttributeValue& value)
{
    const size_t n = canvas.attributesOfSelection(attribute).size();
    return {canvas.selection(), std::vector<QBDesignFocusView::AttributeValue>(n, value)};
}
} // namespace

// The action name is set after the change, because the undo step is registered inside
// setAttributesOfSelection. Undo calls that method directly and does not come back through this
// command.
void QBDesignFocusView::setConstrainText(bool on)
{
    AttributeValue v;
    v.flag = on;
    setAttributesOfSelection(Attribute::ConstrainText, replaced(*this, Attribute::ConstrainText, v));
    setActionName(QString::fromLatin1(kMenuSetTextOptions));
}

// Has one extra effect in setAttributesOfSelection: each box is told to recompute its display
// after the flag is set, on undo as well.
void QBDesignFocusView::setShrinkToFit(bool on)
{
    AttributeValue v;
    v.flag = on;
    setAttributesOfSelection(Attribute::ShrinkToFit, replaced(*this, Attribute::ShrinkToFit, v));
    setActionName(QString::fromLatin1(kMenuSetTextOptions));
}

void QBDesignFocusView::setOpposeTextAlignment(bool on)
{
    AttributeValue v;
    v.flag = on;
    setAttributesOfSelection(Attribute::OpposeTextAlignment, replaced(*this, Attribute::OpposeTextAlignment, v));
    setActionName(QString::fromLatin1(kMenuSetTextOptions));
}

void QBDesignFocusView::setOverrideTextColor(bool on)
{
    AttributeValue v;
    v.flag = on;
    setAttributesOfSelection(Attribute::OverrideTextColor, replaced(*this, Attribute::OverrideTextColor, v));
    setActionName(QString::fromLatin1(kMenuSetTextOptions));
}

// A null filter is ignored, so this command cannot take a mask away. Undo does not pass through
// this check and writes back whatever filter each image had before.
void QBDesignFocusView::setMask(const std::shared_ptr<QBImageFilterInterface>& filter)
{
    if (!filter)
        return;
    AttributeValue v;
    v.filter = filter;
    setAttributesOfSelection(Attribute::Mask, replaced(*this, Attribute::Mask, v));
    setActionName(QString::fromLatin1(kMenuSetMask));
}

// The first image in selection order decides, even if its own filter is null; images after it are
// not looked at.
std::shared_ptr<QBImageFilterInterface> QBDesignFocusView::firstImageFilter() const
{
    for (const QBGraphicsItemPtr& item : selection_) {
        if (auto* image = dynamic_cast<QBImageItem*>(item.get()))
            return image->imageFilter();
    }
    return nullptr;
}

// ---- the hole

void QBDesignFocusView::setHoleSize(QBHoleSize holeSize)
{
    // An equal size stops here, so choosing the present hole again neither counts as a change to
    // the document nor refreshes the track preview.
    if (!document_ || QBEqualHoleSize(holeSize, document_->holeSize()))
        return;
    document_->setHoleSize(holeSize);
    document_->updateChangeCount(kit::Document::ChangeDone, kInvalCurrentElementThumb);
    document_->refreshTrackPreviewState();
    refreshDocHasChanged();
}

void QBDesignFocusView::doCrop()
{
    if (selection_.empty())
        return;
    // Works on the last item of the selection; the check above is needed because back() on an
    // empty list is undefined.
    selection_.back()->assignViews(this, nullptr);
}

// ---- text read-outs

int QBDesignFocusView::selectionAlignment() const
{
    // Stays empty until the first text item is met, which keeps "no text yet" apart from every
    // real alignment value.
    std::optional<int> common;
    for (const QBGraphicsItemPtr& item : selection_) {
        QBTextItem* text = textItem(item);
        if (!text)
            continue;
        // Natural alignment is replaced by the default before comparing. If the default is left, a
        // natural and a left-aligned text agree and the result is left, while left and right
        // together give natural.
        int a = text->alignment();
        if (a == kit::NaturalTextAlignment)
            a = defaultAlignment();
        if (!common)
            common = a;
        else if (*common != a)
            return kit::NaturalTextAlignment;
    }
    // NaturalTextAlignment stands both for a mixed selection and for one without text, so callers
    // cannot tell these two apart.
    return common.value_or(kit::NaturalTextAlignment);
}

// True when the selection holds at least one text and all its texts are underlined. Other items
// are ignored, and an empty selection gives false because any stays false.
bool QBDesignFocusView::isSelectionUnderlined() const
{
    bool any = false;
    for (const QBGraphicsItemPtr& item : selection_) {
        if (QBTextItem* text = textItem(item)) {
            any = true;
            if (!text->underline())
                return false;
        }
    }
    return any;
}

// Follows the same rule as isSelectionUnderlined: one text without an outline makes it false, and
// so does having no text at all.
bool QBDesignFocusView::isSelectionOutlined() const
{
    bool any = false;
    for (const QBGraphicsItemPtr& item : selection_) {
        if (QBTextItem* text = textItem(item)) {
            any = true;
            if (!text->outline())
                return false;
        }
    }
    return any;
}

// Returns 1 or 0 when the circular texts agree, -1 when they differ and -999 when there are none.
// Text boxes are skipped, so a box beside one circular text that tracks inside still gives 1.
int QBDesignFocusView::trackingInsideCurveOfSelection() const
{
    // Doubles as the marker for "none seen yet", which works because an item's own state is just 0
    // or 1.
    int state = -999;
    for (const QBGraphicsItemPtr& item : selection_) {
        QBTextItem* text = circularTextItem(item);
        if (!text)
            continue;
        const int mine = text->trackingInside() ? 1 : 0;
        if (state == -999)
            state = mine;
        else if (state != mine)
            return -1;
    }
    return state;
}

// ---- text commands

namespace {
// Holds one copy per text item, in selection order with other items left out. setTextTextStorage
// walks the selection in the same way, so the positions match when the copies are put back.
std::vector<kit::AttributedString> copiesOfTexts(const QBObjectList& items)
{
    std::vector<kit::AttributedString> copies;
    for (const QBGraphicsItemPtr& item : items) {
        if (QBTextItem* text = textItem(item))
            copies.push_back(kit::AttributedString(*text->textStorage()));
    }
    return copies;
}
} // namespace

// Runs one change over the selected texts as a single undo step. Undo does not reverse the change
// itself; it puts back whole copies of the text, so any change confined to the text storage can be
// passed in. The result is false just when nothing is selected, and callers then skip naming the
// action.
bool QBDesignFocusView::changeSelectedTexts(const std::function<void(QBTextItem&)>& change)
{
    if (!hasSelection())
        return false;
    // Has to come before the loop, since the change edits the items' storages in place and the old
    // text would be lost.
    const std::vector<kit::AttributedString> copies = copiesOfTexts(selection_);
    for (const QBGraphicsItemPtr& item : selection_) {
        if (QBTextItem* text = textItem(item))
            change(*text);
    }
    markChanged(kInvalCurrentElementThumb);
    const TextStorageRecord record{selection_, copies};
    registerUndo([this, record] { setTextTextStorage(record); });
    return true;
}

void QBDesignFocusView::alignText(int alignment)
{
    if (!changeSelectedTexts([alignment](QBTextItem& text) { text.align(kit::TextAlignment(alignment)); }))
        return;
    setActionName(QString::fromLatin1(kMenuAlignmentChange));
    setNeedsDisplay(true);
}

void QBDesignFocusView::underline(int senderState, const QString& actionName)
{
    // The sender's state is read as the one before the command. Off turns underlining on; any
    // other state, including mixed, turns it off for all selected texts.
    const bool on = senderState == kit::OffState;
    if (!changeSelectedTexts([on](QBTextItem& text) { text.underline(on); }))
        return;
    // Without an undo manager the change still stands and merely goes unnamed.
    if (kit::UndoManager* manager = undoManager())
        manager->setActionName(actionName);
    setNeedsDisplay(true);
}

void QBDesignFocusView::outline(int senderState, const QString& actionName)
{
    // Uses the same rule as underline: a mixed state clears the outline from all selected texts.
    const bool on = senderState == kit::OffState;
    if (!changeSelectedTexts([on](QBTextItem& text) { text.outline(on); }))
        return;
    if (kit::UndoManager* manager = undoManager())
        manager->setActionName(actionName);
    setNeedsDisplay(true);
}

// ---- fonts

std::vector<kit::Font> QBDesignFocusView::fontsOfSelection() const
{
    std::vector<kit::Font> fonts;
    for (const QBGraphicsItemPtr& item : selection_) {
        if (QBTextItem* text = textItem(item))
            text->fontAttributesInto(fonts);
    }
    return fonts;
}

void QBDesignFocusView::setFontManagerFont()
{
    kit::FontManager& manager = kit::FontManager::sharedFontManager();
    const std::vector<kit::Font> fonts = fontsOfSelection();
    // The second argument tells the font manager that several fonts are selected: one entry gives
    // false, two or more give true. With no fonts the manager keeps its last font and is just
    // disabled below.
    if (!fonts.empty())
        manager.setSelectedFont(fonts.front(), fonts.size() >= 2);
    manager.setEnabled(!fonts.empty());
}

namespace {
// Whether the window's first responder is a text view: the item edited in
// place then answers the font panel itself.
bool textIsEditedInPlace(kit::Window* window)
{
    return window && dynamic_cast<kit::TextView*>(window->firstResponder());
}
} // namespace

void QBDesignFocusView::changeFont(const kit::FontConversionSender& sender)
{
    // While a text view has the focus it handles the font change itself, so acting here as well
    // would apply the change to the selected items a second time.
    if (textIsEditedInPlace(window()) || !hasSelection())
        return;
    if (!changeSelectedTexts([&sender](QBTextItem& text) {
            text.convertFontWithSender(sender);
            text.needsRedisplayComputation();
        }))
        return;
    setActionName(QString::fromLatin1(kMenuFontChange));
    // The selected texts now have other fonts, so the font manager is given the new ones;
    // otherwise it would go on showing the font from before the change.
    setFontManagerFont();
    setNeedsDisplay(true);
}

void QBDesignFocusView::changeAttributes(const kit::FontConversionSender& sender)
{
    if (textIsEditedInPlace(window()) || !hasSelection())
        return;
    if (!changeSelectedTexts([&sender](QBTextItem& text) { text.convertAttributesWithSender(sender); }))
        return;
    setActionName(QString::fromLatin1(kMenuFontChange));
    setNeedsDisplay(true);
}

// Does not touch the items itself. The tagged object tells the shared font manager which step is
// wanted, and the manager's resulting changeFont: action is what reaches changeFont.
void QBDesignFocusView::increaseFontSize()
{
    // Kept in a local because the sender is built from the raw pointer; the object has to live
    // until modifyFont returns.
    const std::shared_ptr<QBTagThing> up = QBTagThing::tagThingWithTag(kit::SizeUpFontAction);
    kit::FontManager::sharedFontManager().modifyFont(kit::Sender(up.get()));
}

void QBDesignFocusView::decreaseFontSize()
{
    const std::shared_ptr<QBTagThing> down = QBTagThing::tagThingWithTag(kit::SizeDownFontAction);
    kit::FontManager::sharedFontManager().modifyFont(kit::Sender(down.get()));
}

void QBDesignFocusView::registerFontActions()
{
    registerAction(QStringLiteral("changeFont:"), [this](const kit::Sender& s) {
        // A sender of another type gives null here, and the action then does nothing.
        if (auto* sender = s.as<kit::FontConversionSender>())
            changeFont(*sender);
    });
    registerAction(QStringLiteral("changeAttributes:"), [this](const kit::Sender& s) {
        if (auto* sender = s.as<kit::FontConversionSender>())
            changeAttributes(*sender);
    });
    registerAction(QStringLiteral("increaseFontSize:"), [this](const kit::Sender&) { increaseFontSize(); });
    registerAction(QStringLiteral("decreaseFontSize:"), [this](const kit::Sender&) { decreaseFontSize(); });
}

// An empty optional means the item is not one of the font-size actions and is left for others to
// decide, whereas false means it is one and should be disabled. The action strings must match
// those in registerFontActions.
std::optional<bool> QBDesignFocusView::validateFontItem(kit::ValidatedItem& item) const
{
    const QString action = item.action();
    if (action == QLatin1String("increaseFontSize:") || action == QLatin1String("decreaseFontSize:"))
        return !fontsOfSelection().empty();
    return std::nullopt;
}

// Carries out undo and redo for changeSelectedTexts by exchanging the recorded texts with the
// present ones. The track preview is switched off before the storages are replaced and on again
// afterwards, so new steps that touch the storages belong between those two calls.
void QBDesignFocusView::setTextTextStorage(const TextStorageRecord& record)
{
    if (document_)
        document_->setTrackPreview(false, std::nullopt);
    if (record.items != selection_)
        select(record.items);
    std::vector<kit::AttributedString> present;
    size_t next = 0;
    for (const QBGraphicsItemPtr& item : selection_) {
        QBTextItem* text = textItem(item);
        // Non-text items use up no entry. For a text, a line and a text with two recorded
        // storages, the second storage goes to the third item.
        if (!text || next >= record.storages.size())
            continue;
        // Must be copied before replaceTextStorage on the next line, as this is the text the
        // opposite step will put back.
        present.push_back(kit::AttributedString(*text->textStorage()));
        text->replaceTextStorage(record.storages[next++]);
        text->needsRedisplayComputation();
    }
    markChanged(kInvalCurrentElementThumb);
    const TextStorageRecord undo{selection_, present};
    // Registered after the loop because present is complete only then.
    registerUndo([this, undo] { setTextTextStorage(undo); });
    if (document_)
        document_->setTrackPreview(true, std::nullopt);
    setFontManagerFont();
    setNeedsDisplay(true);
}

void QBDesignFocusView::trackInsideCurve(int senderState, const QString& actionName)
{
    // Each item keeps its own value for undo, so a mixed selection comes
    // back mixed.
    AttributeValue v;
    // On turns tracking off; off and mixed both turn it on. This differs from underline and
    // outline, where a mixed state turns the attribute off.
    v.flag = senderState != kit::OnState;
    setAttributesOfSelection(Attribute::TrackingInside, replaced(*this, Attribute::TrackingInside, v));
    if (kit::UndoManager* manager = undoManager())
        manager->setActionName(actionName);
}

// Replaces each selected text by what its preview shows, as ordinary text. Two parallel lists are
// built, the text as it is now and the text to put in its place, so that the conversion can run in
// either direction.
void QBDesignFocusView::convertToText()
{
    std::vector<kit::AttributedString> restore;
    std::vector<kit::AttributedString> install;
    for (const QBGraphicsItemPtr& item : selection_) {
        QBTextItem* text = textItem(item);
        if (!text)
            continue;
        restore.push_back(kit::AttributedString(*text->textStorage()));
        // An item without a preview keeps its own text.
        const std::shared_ptr<kit::TextStorage> preview = text->previewStorageOrNil();
        kit::MutableAttributedString frozen(preview ? kit::AttributedString(*preview)
                                                    : kit::AttributedString(*text->textStorage()));
        const kit::Range all{0, frozen.length()};
        // Without removing both attributes the frozen characters would still carry the names of
        // their tag and track.
        frozen.removeAttribute(QString::fromLatin1(kTagSpecAttribute), all);
        frozen.removeAttribute(QString::fromLatin1(kTrackAttribute), all);
        install.push_back(frozen);
    }
    // With no text selected, this keeps an empty step off the undo stack.
    if (install.empty())
        return;
    setTextConversionOfSelection(ConversionRecord{selection_, install, restore});
}

void QBDesignFocusView::setTextConversionOfSelection(const ConversionRecord& record)
{
    if (document_)
        document_->setTrackPreview(false, std::nullopt);
    markChanged(kInvalCurrentElementThumb);
    if (record.items != selection_)
        select(record.items);
    // The two lists trade places, so undo installs the original texts and redo the frozen ones.
    // Since the record holds both sides, the step can be registered before the texts are replaced,
    // unlike in setTextTextStorage, which has to collect them first.
    const ConversionRecord undo{selection_, record.restore, record.install};
    registerUndo([this, undo] { setTextConversionOfSelection(undo); });
    size_t next = 0;
    for (const QBGraphicsItemPtr& item : selection_) {
        QBTextItem* text = textItem(item);
        if (!text || next >= record.install.size())
            continue;
        text->replaceTextStorage(record.install[next++]);
        text->needsRedisplayComputation();
    }
    if (document_)
        document_->setTrackPreview(true, std::nullopt);
    setNeedsDisplay(true);
}

void QBDesignFocusView::setTagsOfSelectedText(const kit::AttributedString& text)
{
    if (selection_.empty())
        return;
    // With several items selected, the last one is the target; setTagsOfItem ignores it if it is
    // not a text.
    setTagsOfItem(selection_.back(), text);
}

void QBDesignFocusView::setTagsOfItem(const QBGraphicsItemPtr& item, const kit::AttributedString& text)
{
    QBTextItem* textItemPtr = textItem(item);
    if (!document_ || !textItemPtr)
        return;
    // Undo goes back to this item, whatever is selected by then, and the
    // design counts as changed both ways.
    document_->noMoreDrawingIn(this);
    // A copy taken before the replacement. The undo closure also holds the item's shared pointer,
    // so the item stays alive even if it has left the selection.
    const kit::AttributedString previous(*textItemPtr->textStorage());
    registerUndo([this, item, previous] { setTagsOfItem(item, previous); });
    markChanged(kInvalCurrentElementThumb);
    textItemPtr->replaceTextStorage(text);
    // Comes after the replacement so that the preview is made from the new text, and before
    // prepareForDrawing lets drawing in this view resume.
    document_->rePreviewFromTextItem(item, false);
    document_->prepareForDrawing(this);
    refreshDocHasChanged();
}

// ---- picture replacement

void QBDesignFocusView::changeImageRepForItem(const QBGraphicsItemPtr& imageItem,
                                              const std::shared_ptr<kit::ImageRep>& rep, bool scaleToFit)
{
    auto* image = dynamic_cast<QBImageItem*>(imageItem.get());
    if (!image || !rep)
        return;
    const std::vector<kit::Point> present = imageItem->points();
    // Sizes as the item lays pictures down: a bitmap at its pixels.
    const auto pictureSize = [](const kit::ImageRep* r) {
        if (!r)
            return kit::Size();
        // Pixel counts are used only when both are positive; other pictures fall back to their own
        // size.
        if (r->pixelsWide() > 0 && r->pixelsHigh() > 0)
            return kit::Size(float(r->pixelsWide()), float(r->pixelsHigh()));
        return r->size();
    };
    const kit::Size oldSize = pictureSize(image->imageRep().get());
    const kit::Size newSize = pictureSize(rep.get());
    const auto usable = [](kit::Size s) {
        // Keeps NaN, infinite, zero and negative sides out, because the scaling below divides by
        // the old width and height.
        return std::isfinite(s.width) && std::isfinite(s.height) && s.width > 0 && s.height > 0;
    };
    // Scaled to fit, or a picture without extent on either side: the new
    // picture fills the present rectangle.
    if (scaleToFit || present.size() != 4 || !usable(oldSize) || !usable(newSize)) {
        // The present points are passed on untouched. This path also covers items without exactly
        // four points, for which the corner reads below would not hold.
        changeImageRepFor(ImageRepSnapshot{imageItem, rep, present});
        return;
    }
    // Each side scales with the picture about the rectangle's centre, in
    // the item's own (unrotated) frame.
    float rotation = 0;
    imageItem->boundsWithRotation(&rotation);
    // An unturned item keeps its points exact.
    const bool turned = std::remainder(rotation, 360.0f) != 0;
    const kit::Point origin(0, 0);
    // Any whole number of turns counts as unturned: for 360 degrees the remainder is 0, and the
    // identity transform avoids the rounding of a sine and cosine.
    const kit::AffineTransform unturn =
        turned ? rotateTransformWithAngleDegrees(-rotation, origin) : kit::AffineTransform();
    const kit::AffineTransform turn = turned ? rotateTransformWithAngleDegrees(rotation, origin) : kit::AffineTransform();
    // Points 0 and 2 are opposite corners, so once the rotation is undone they are enough to
    // describe the rectangle.
    const kit::Point p0 = unturn.transformPoint(present[0]);
    const kit::Point p2 = unturn.transformPoint(present[2]);
    // Half the change in width, as a share of the rectangle. With a picture going from 200 to 100
    // wide in a rectangle from x 50 to 150, dx is 0.5 * 0.5 * 100 = 25, giving 75 to 125. Going to
    // 300 wide, dx is -25 and the result is 25 to 175.
    const float dx = (oldSize.width - newSize.width) / oldSize.width * 0.5f * (p2.x - p0.x);
    const float dy = (oldSize.height - newSize.height) / oldSize.height * 0.5f * (p2.y - p0.y);
    // Adding the offset to one corner and subtracting it from the other keeps the centre in place.
    // It also holds when p2 lies left of or below p0, since dx and dy then change sign with the
    // side.
    const kit::Point from(p0.x + dx, p0.y + dy);
    const kit::Point to(p2.x - dx, p2.y - dy);
    // The corners as a rectangle set with that origin and rotation would
    // have them: origin, (origin.x, corner.y), corner, (corner.x, origin.y).
    const kit::Point frame[4] = {from, kit::Point(from.x, to.y), to, kit::Point(to.x, from.y)};
    std::vector<kit::Point> points;
    for (const kit::Point& p : frame)
        points.push_back(turn.transformPoint(p));
    // The points have been turned back by the item's rotation, about the same origin used to
    // unturn them; a different origin for the two would shift the picture.
    changeImageRepFor(ImageRepSnapshot{imageItem, rep, points});
}
