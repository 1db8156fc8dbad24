// The in-place editor of a text item: the text view that lays out and draws
// the item, taking the user's typing while it is a subview of the canvas.
// Only what the circular and in-shape views build on is here so far.
#pragma once

#include "text/QBTextView.h"

class QBEditTextView : public QBTextView {
public:
    QBEditTextView(kit::Rect frame, std::shared_ptr<kit::TextContainer> container);
    ~QBEditTextView() override;

    // Whether a press at the point (superview space) belongs to the editor
    // whatever lies under it; when it does not, the path-aware hit test decides.
    virtual bool geometrySpecializedHitTest(kit::Point point);
    kit::View* hitTest(kit::Point point) override;
};
