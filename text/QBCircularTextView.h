// The view of circular text: each line runs along an oval inscribed in the
// bounds, the first nearest the rim and each further one on a smaller
// concentric oval. Text runs on the outside of its circles (tops toward the
// rim) or, when tracking inside, on the inside.
#pragma once

#include "text/QBEditTextView.h"

class QBCircularTextView : public QBEditTextView {
public:
    QBCircularTextView(kit::Rect frame, std::shared_ptr<kit::TextContainer> container);
    ~QBCircularTextView() override;

    // The baseline oval of the line at y with height h: inset from the bounds
    // by y plus where the baseline lies within the line's band.
    std::unique_ptr<QBBezierPathFlattener> computePath(float y, float h) override;
    // The oval a line at y with height h runs along, in the view's space.
    kit::Rect baselineOvalRect(float y, float h) const;
    // Half the smaller side: lines may go from the rim to the centre.
    float formatHeight() override;
    bool isCircularTextView() const override { return true; }
    // A press off the text goes through the path-aware hit test.
    bool geometrySpecializedHitTest(kit::Point point) override;
};
