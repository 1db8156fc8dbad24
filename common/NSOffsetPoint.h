// A point moved by an offset.
#pragma once

#include "kit/graphics/Geometry.h"

// The point (x + dx, y + dy).
kit::Point NSOffsetPoint(float x, float y, float dx, float dy);
