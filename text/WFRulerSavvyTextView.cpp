/*
 * Sends changes made in the ruler panel to the text on display and ties the panel's life to
 * keyboard focus. Gaining or losing focus switches the shared font manager, whose state in turn
 * decides whether the font size actions are enabled. Paragraph changes ask the controller which
 * view is being edited, and take the recorded path only when that editor's root text is the very
 * storage shown here. The controller is looked up without creating one, so each use copes with
 * there being none.
 */
#include "text/WFRulerSavvyTextView.h"

#include "kit/textsystem/FontManager.h"
#include "kit/textsystem/TextContainer.h"
#include "kit/textsystem/TextStorage.h"
#include "model/QBTagThing.h"
#include "text/QBEditTextView.h"
#include "text/QBTextView.h"
#include "text/WFRulerController.h"

#include <algorithm>

WFRulerSavvyTextView::WFRulerSavvyTextView(kit::Rect frame)
    : kit::TextView(frame)
{
    registerAction(QStringLiteral("increaseFontSize:"), &WFRulerSavvyTextView::increaseFontSize);
    registerAction(QStringLiteral("decreaseFontSize:"), &WFRulerSavvyTextView::decreaseFontSize);
    setAllowsUndo(true);
}

void WFRulerSavvyTextView::awakeFromNib()
{
    // The container keeps the size setFrame gives it.
    setFrame(frame());
}

void WFRulerSavvyTextView::setFrame(kit::Rect frame)
{
    // The direct superview is the clip view, so the scroll view is two levels up. Outside a scroll
    // view the caller's width stands. A scroll view 300 wide gives 284, and one 10 wide gives 0
    // rather than -6.
    kit::View* scroll = superview() ? superview()->superview() : nullptr;
    if (scroll)
        frame.size.width = std::max(0.0f, scroll->frame().size.width - kWidthInset);
    kit::TextView::setFrame(frame);
    if (kit::TextContainer* c = textContainer())
        c->setContainerSize(kit::Size(frame.size.width, frame.size.height));
}

bool WFRulerSavvyTextView::resignFirstResponder()
{
    const bool resigned = kit::TextView::resignFirstResponder();
    if (resigned) {
        // Passing this view rather than the controller as the sender is what makes the panel
        // close.
        if (WFRulerController* controller = WFRulerController::rulerController(false))
            controller->stopControllingTextView(this);
    }
    kit::FontManager::sharedFontManager().setEnabled(false);
    return resigned;
}

bool WFRulerSavvyTextView::becomeFirstResponder()
{
    const bool became = kit::TextView::becomeFirstResponder();
    kit::FontManager::sharedFontManager().setEnabled(true);
    return became;
}

kit::UndoManager* WFRulerSavvyTextView::undoManager()
{
    if (superview())
        return superview()->undoManager();
    return kit::TextView::undoManager();
}

void WFRulerSavvyTextView::decreaseFontSize(const kit::Sender&)
{
    // The font manager reads the action from the sender's tag, so a tagged object takes the place
    // of a menu item. The local pointer keeps it alive during the call.
    const std::shared_ptr<QBTagThing> down = QBTagThing::tagThingWithTag(kit::SizeDownFontAction);
    kit::FontManager::sharedFontManager().modifyFont(kit::Sender(down.get()));
}

void WFRulerSavvyTextView::increaseFontSize(const kit::Sender&)
{
    const std::shared_ptr<QBTagThing> up = QBTagThing::tagThingWithTag(kit::SizeUpFontAction);
    kit::FontManager::sharedFontManager().modifyFont(kit::Sender(up.get()));
}

bool WFRulerSavvyTextView::validateMenuItem(kit::ValidatedItem& item)
{
    if (item.action() == QLatin1String("increaseFontSize:") || item.action() == QLatin1String("decreaseFontSize:"))
        return kit::FontManager::sharedFontManager().isEnabled();
    return kit::TextView::validateMenuItem(item);
}

kit::Range WFRulerSavvyTextView::selectionRangeForProposedRange(kit::Range proposed, kit::SelectionGranularity g)
{
    const kit::Range platform = kit::TextView::selectionRangeForProposedRange(proposed, g);
    if (g != kit::SelectionGranularity::Word || !textStorage())
        return platform;
    return QBTextView::tagAwareWordRange(textStorage()->string(), proposed, platform);
}

void WFRulerSavvyTextView::changeParagraphStyleForUser(const std::function<void(kit::ParagraphStyle&)>& fn,
                                                       const QString& undoName)
{
    WFRulerController* controller = WFRulerController::rulerController(false);
    auto* editor = controller ? dynamic_cast<QBEditTextView*>(controller->controlledView()) : nullptr;
    kit::TextStorage* shown = textStorage();
    if (!editor || !shown || editor->rootTextTextStorage().get() != shown) {
        kit::TextView::changeParagraphStyleForUser(fn, undoName);
        return;
    }
    // The root text is the item's: the change marks the document and is
    // undone on the application's undo manager, like the editor's own.
    kit::Range range = rangeForUserParagraphAttributeChange();
    // This test must come before the clamping, which would turn NotFound into a valid position.
    if (range.location == kit::Range::NotFound)
        return;
    range.location = std::clamp<qsizetype>(range.location, 0, shown->length());
    // Uses the location already clamped: in a text of 10, location 8 with length 5 becomes length
    // 2.
    range.length = std::clamp<qsizetype>(range.length, 0, shown->length() - range.location);
    editor->recordedRootEdit([&](kit::TextStorage& root) {
        if (range.length == 0)
            return;
        // Runs are collected first because setting attributes during the enumeration would alter
        // what is being walked. Each run keeps its own style apart from what fn changes.
        std::vector<std::pair<kit::ParagraphStyle, kit::Range>> runs;
        root.enumerateAttribute(kit::ParagraphStyleAttributeName, range, [&](const QVariant& v, kit::Range r, bool*) {
            kit::ParagraphStyle p =
                v.isValid() ? v.value<kit::ParagraphStyle>() : kit::ParagraphStyle::defaultParagraphStyle();
            fn(p);
            runs.emplace_back(p, r);
        });
        for (const auto& [p, r] : runs)
            root.addAttribute(kit::ParagraphStyleAttributeName, QVariant::fromValue(p), r);
    }, editor->selectedRange());
    // This path bypasses the base implementation, so the change is announced here.
    didChangeText();
}
