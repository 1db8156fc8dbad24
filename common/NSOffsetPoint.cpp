/*
 * Adds an offset to a coordinate pair, each axis separately.
 */
#include "common/NSOffsetPoint.h"

kit::Point NSOffsetPoint(float x, float y, float dx, float dy)
{
    return kit::Point(x + dx, y + dy);
}
