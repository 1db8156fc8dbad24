// A view that shows different tool tips in different places answers them
// per point; the view host asks it when Qt wants a tool tip.
#pragma once

#include "kit/graphics/Geometry.h"

#include <QString>

namespace kit {

class ToolTipOwner {
public:
    virtual ~ToolTipOwner() = default;
    // The tool tip at a point of the view's bounds space; empty for none.
    virtual QString toolTipAtPoint(Point p) const = 0;
};

} // namespace kit
