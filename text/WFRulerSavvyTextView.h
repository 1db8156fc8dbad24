// The text view inside the ruler panel. It lays out the same text storage
// as the text being edited (the root text for the in-place editor), keeps
// its selection in step, and so its ruler shows and changes the paragraph
// style under the user's selection. Always 16 points narrower than its
// scroll view; the font manager is enabled only while it has the focus.
#pragma once

#include "kit/ui/TextView.h"

class WFRulerSavvyTextView : public kit::TextView {
public:
    // How much narrower than the enclosing scroll view the view is.
    static constexpr float kWidthInset = 16.0f;

    explicit WFRulerSavvyTextView(kit::Rect frame);

    void awakeFromNib();
    // The width follows the enclosing scroll view; origin and height are
    // the caller's.
    void setFrame(kit::Rect frame) override;
    bool resignFirstResponder() override;
    bool becomeFirstResponder() override;
    kit::UndoManager* undoManager() override;
    void decreaseFontSize(const kit::Sender& s);
    void increaseFontSize(const kit::Sender& s);
    bool validateMenuItem(kit::ValidatedItem& item) override;
    kit::Range selectionRangeForProposedRange(kit::Range proposed, kit::SelectionGranularity g) override;
    // A ruler change of the in-place editor's root text is one of its
    // recorded root edits; any other goes through the base.
    void changeParagraphStyleForUser(const std::function<void(kit::ParagraphStyle&)>& fn,
                                     const QString& undoName = {}) override;
};
