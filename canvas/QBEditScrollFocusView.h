// The Edit function's scroll container: it makes its canvas itself, mixes a
// text template into the current element only, and keeps the canvas centred
// with scrollers only when the label does not fit.
#pragma once

#include "canvas/QBScrollFocusView.h"

class QBEditScrollFocusView : public QBScrollFocusView {
public:
    explicit QBEditScrollFocusView(kit::Rect frame = kit::Rect{});

    void applyMixinNumber(int index, bool createAllTemplateElements) override;
    void reflectScrolledClipView(kit::ClipView* clip) override;

private:
    bool reenter_ = false;
};
