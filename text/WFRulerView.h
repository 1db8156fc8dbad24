// The ruler of every scroll view of the application: the kit ruler, acting
// on the first click even in an inactive panel.
#pragma once

#include "kit/ui/RulerView.h"

class WFRulerView : public kit::RulerView {
public:
    using kit::RulerView::RulerView;
    bool acceptsFirstMouse(const kit::Event*) override { return true; }
};
