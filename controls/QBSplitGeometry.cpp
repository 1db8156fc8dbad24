/*
 * Computes pane sizes from plain numbers and keeps no state. A resize turns the left width into a
 * share of the old width, applies it to the new one and, where a form width is set, passes the
 * result through the rule for divider drags, so both land on the same snap positions.
 */
#include "controls/QBSplitGeometry.h"

#include <algorithm>
#include <cmath>

float QBSplitGeometry::constrainSplitPosition(float p, int dividerIndex, float splitWidth,
                                              float dividerThickness, const Limits& limits)
{
    const float W = splitWidth - dividerThickness;
    // For the first divider a proportion limit takes precedence: the snap positions below are then
    // not looked at.
    if (limits.maxLeftRightProportion > 0 && dividerIndex == 0) {
        if (W > 0 && p / W > limits.maxLeftRightProportion)
            return std::trunc(W * limits.maxLeftRightProportion);
        return p;
    }
    const float c = limits.constraintOne;
    if (c > 0) {
        // With W 1000, form width 200, step 100 and p 640, hi/lo goes from 1000/800 over 800/700
        // to 700/600; the midpoint 650 lies above p, so the answer is 600.
        const float m = limits.constraintMultiple;
        float hi = W;       // right pane closed
        float lo = W - c;   // right pane at its form width
        // Further snap positions, without the left pane falling below about
        // half the split.
        while (m > 0 && lo > p && lo > c && lo > splitWidth / 2) {
            hi = lo;
            lo -= m;
        }
        return (hi + lo) / 2 > p ? lo : hi;
    }
    return p;
}

float QBSplitGeometry::resizedLeftWidth(float leftWidth, float oldWidth, float newWidth,
                                        float dividerThickness, float initialLeftWidth,
                                        const Limits& limits)
{
    // Kept from going negative because std::clamp at the end needs a lower bound that is not above
    // the upper one.
    const float A = std::max(0.0f, newWidth - dividerThickness);
    const float oldAvailable = oldWidth - dividerThickness;
    float r;
    if (leftWidth <= 0)
        r = 0;
    else if (oldAvailable > 0)
        r = leftWidth / oldAvailable;
    else
        // No old width to take a share of (the first layout): keep the width.
        r = A > 0 ? std::min(1.0f, leftWidth / A) : 1.0f;

    float left;
    // A closed left pane (r is 0) stays closed even when an initial width is given.
    if (initialLeftWidth >= 0 && r > 0)
        left = initialLeftWidth;
    else if (r >= 1)
        left = A;
    else if (limits.constraintOne > 0)
        left = constrainSplitPosition(std::trunc(r * A), 0, newWidth, dividerThickness, limits);
    else
        left = std::trunc(r * A);
    return std::clamp(left, 0.0f, A);
}

float QBSplitGeometry::formLeftWidth(float splitWidth, float dividerThickness, float formWidth)
{
    return splitWidth - formWidth - dividerThickness;
}

float QBSplitGeometry::thumblessUpperHeight(float splitHeight, float dividerThickness, float lowerHeight)
{
    return std::max(0.0f, splitHeight - dividerThickness - lowerHeight);
}
