// One straight stretch of a flattened text line.
#pragma once

#include "kit/graphics/Geometry.h"

// Marks an angle that has not been computed yet; the direction of a segment is
// worked out on first use and cached, since drawing asks for it at every glyph.
inline constexpr float QBLineSegmentAngleUnknown = -9999.0f;

struct QBLineSegment {
    kit::Point start;     // first point
    kit::Point end;       // last point
    float length = 0;     // distance from start to end, never 0 in a table
    float distance = 0;   // distance along the line at which the segment starts
    float angle = QBLineSegmentAngleUnknown; // direction in degrees, (0, 360]
};
