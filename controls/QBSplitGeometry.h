// The arithmetic of the library split view and the thumbless split, kept apart
// from the widgets so that each rule can be checked on its own. Widths are
// points; W is the split view's width less the divider thickness.
#pragma once

#include "kit/graphics/Geometry.h"

struct QBSplitGeometry {
    // The rules a divider drag follows.
    struct Limits {
        float maxLeftRightProportion = 0;   // largest left share of W; 0 = none
        float constraintOne = 0;            // right pane form width; 0 = none
        float constraintMultiple = 0;       // further snap steps; 0 = none
    };

    // Divider drag: the left width for a proposed one.
    static float constrainSplitPosition(float proposed, int dividerIndex, float splitWidth,
                                        float dividerThickness, const Limits& limits);

    // Left width after the split view changed from oldWidth to newWidth, with
    // the left pane presently leftWidth wide. initialLeftWidth < 0 means none.
    // The answer lies within [0, newWidth - dividerThickness].
    static float resizedLeftWidth(float leftWidth, float oldWidth, float newWidth,
                                  float dividerThickness, float initialLeftWidth,
                                  const Limits& limits);

    // The form snap: the left width that leaves the right pane formWidth wide.
    static float formLeftWidth(float splitWidth, float dividerThickness, float formWidth);

    // Stacked panes (upper first): the upper pane's height when the lower
    // keeps its own; never negative.
    static float thumblessUpperHeight(float splitHeight, float dividerThickness, float lowerHeight);
};
