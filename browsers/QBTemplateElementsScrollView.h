// The scroll view of the template view's element grid: it fits the grid to
// its visible width whenever that changes.
#pragma once

#include "kit/ui/ScrollView.h"

class QBTemplateElementsScrollView : public kit::ScrollView {
public:
    explicit QBTemplateElementsScrollView(kit::Rect frame);
    void reflectScrolledClipView(kit::ClipView* clip) override;
    void viewDidMoveToSuperview() override;

private:
    bool alreadyReflecting_ = false;
};
