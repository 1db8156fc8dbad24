// Point and segment arithmetic under the items and label outlines. All
// coordinates are points with y growing upwards.
#pragma once

#include "kit/graphics/Geometry.h"

class QBGraphicsUtil {
public:
    QBGraphicsUtil() = delete;

    static float squaredDistanceFrom(kit::Point a, kit::Point b);
    static float distanceFrom(kit::Point a, kit::Point b);

    // Distance from p to its perpendicular foot on the infinite line through
    // a and b; the distance to a when a and b coincide.
    static float distanceToLineFrom(kit::Point a, kit::Point b, kit::Point p);

    // Counter-clockwise angle of the segment a -> b in degrees, in (0, 360]:
    // straight right (and a zero-length segment) is 360, never 0; up is 90,
    // left 180, down 270. Item rotations inherit this range.
    static float angleDegreesOfLineSegmentFrom(kit::Point a, kit::Point b);

    // Whether the segments p1-p2 and p3-p4 cross. Near-parallel segments
    // (|denominator| < 0.001) never cross and leave *intersection untouched.
    // Otherwise *intersection (when given) receives the crossing point of the
    // two lines, each coordinate cut to thousandths, even when the answer is
    // false; the answer is true when the exact point lies within both
    // segments' bounding boxes widened by 0.001, so segments meeting end to
    // end cross at their shared point.
    static bool intersectionOfLineFrom(kit::Point p1, kit::Point p2, kit::Point p3, kit::Point p4,
                                       kit::Point* intersection);

    // Whether the two segments lie on one line and overlap (touching ends
    // included). Segments on one line are logged as potentially coincident.
    static bool coincidentSegmentsFrom(kit::Point p1, kit::Point p2, kit::Point p3, kit::Point p4);

    // The point `length` away from `from` in the direction `angle` (degrees,
    // counter-clockwise from +x).
    static kit::Point endPointForLineOfLength(float length, float angle, kit::Point from);
};
