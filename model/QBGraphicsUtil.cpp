#include "model/QBGraphicsUtil.h"

#include "kit/foundation/Log.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kParallelLimit = 0.001;
constexpr double kBoxWidening = 0.001;
constexpr double kCoincidenceLimit = 0.0001;
constexpr char kCoincidentLogFormat[] = "potentially coincident (%.1f %.1f) (%.1f %.1f) (%.1f %.1f) (%.1f %.1f)";

// Cuts a coordinate to thousandths (toward zero after a tiny nudge up), so
// that crossings found on neighbouring segments through one vertex compare
// equal.
float toThousandths(double c)
{
    return float(std::trunc((c + 0.00005) * 1000.0) / 1000.0);
}

bool withinWidened(double v, double a, double b)
{
    return v >= std::min(a, b) - kBoxWidening && v <= std::max(a, b) + kBoxWidening;
}

// Whether [a, b] and [c, d] (either order) share a point, bounds included.
bool rangesOverlap(double a, double b, double c, double d)
{
    return std::max(std::min(a, b), std::min(c, d)) <= std::min(std::max(a, b), std::max(c, d));
}

} // namespace

float QBGraphicsUtil::squaredDistanceFrom(kit::Point a, kit::Point b)
{
    const double dx = double(b.x) - a.x;
    const double dy = double(b.y) - a.y;
    return float(dx * dx + dy * dy);
}

float QBGraphicsUtil::distanceFrom(kit::Point a, kit::Point b)
{
    const double dx = double(b.x) - a.x;
    const double dy = double(b.y) - a.y;
    return float(std::sqrt(dx * dx + dy * dy));
}

float QBGraphicsUtil::distanceToLineFrom(kit::Point a, kit::Point b, kit::Point p)
{
    const double dx = double(b.x) - a.x;
    const double dy = double(b.y) - a.y;
    const double len2 = dx * dx + dy * dy;
    // A line through one point has no direction: the distance is to that point.
    if (len2 == 0)
        return distanceFrom(a, p);
    const double t = ((double(p.x) - a.x) * dx + (double(p.y) - a.y) * dy) / len2;
    const double fx = a.x + t * dx;
    const double fy = a.y + t * dy;
    return float(std::hypot(double(p.x) - fx, double(p.y) - fy));
}

float QBGraphicsUtil::angleDegreesOfLineSegmentFrom(kit::Point a, kit::Point b)
{
    const double d = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
    double a0 = 0;
    if (d != 0) {
        // Rounding can push the cosine a hair past 1, where acos has no value.
        const double cosine = std::clamp((double(b.x) - a.x) / d, -1.0, 1.0);
        a0 = std::acos(cosine) * 360.0 / kTwoPi;
    }
    if (b.y > a.y || (b.y == a.y && a.x > b.x))
        a0 = 360.0 - a0;
    while (a0 < 0)
        a0 += 360.0;
    while (a0 > 360)
        a0 -= 360.0;
    // A segment a hair above the +x axis can round to 0; the range excludes 0.
    const float angle = float(360.0 - a0);
    return angle > 0 ? angle : 360.0f;
}

bool QBGraphicsUtil::intersectionOfLineFrom(kit::Point p1, kit::Point p2, kit::Point p3, kit::Point p4,
                                            kit::Point* intersection)
{
    const double x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y;
    const double x3 = p3.x, y3 = p3.y, x4 = p4.x, y4 = p4.y;
    const double den = (y4 - y3) * (x2 - x1) - (x4 - x3) * (y2 - y1);
    if (std::fabs(den) < kParallelLimit)
        return false;
    const double ua = ((y1 - y3) * (x4 - x3) - (x1 - x3) * (y4 - y3)) / den;
    const double px = x1 + ua * (x2 - x1);
    const double py = y1 + ua * (y2 - y1);
    if (intersection)
        *intersection = kit::Point(toThousandths(px), toThousandths(py));
    return withinWidened(px, x1, x2) && withinWidened(py, y1, y2) && withinWidened(px, x3, x4)
           && withinWidened(py, y3, y4);
}

bool QBGraphicsUtil::coincidentSegmentsFrom(kit::Point p1, kit::Point p2, kit::Point p3, kit::Point p4)
{
    const double x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y;
    const double x3 = p3.x, y3 = p3.y, x4 = p4.x, y4 = p4.y;
    const double den = (y4 - y3) * (x2 - x1) - (x4 - x3) * (y2 - y1);
    const double numA = (x4 - x3) * (y1 - y3) - (y4 - y3) * (x1 - x3);
    const double numB = (x2 - x1) * (y1 - y3) - (y2 - y1) * (x1 - x3);
    if (std::fabs(den) >= kCoincidenceLimit || std::fabs(numA) >= kCoincidenceLimit
        || std::fabs(numB) >= kCoincidenceLimit)
        return false;
    kit::log(QString::asprintf(kCoincidentLogFormat, x1, y1, x2, y2, x3, y3, x4, y4));
    // On one line the segments overlap when their x ranges and their y ranges
    // do; testing only the first segment's ends would miss a segment lying
    // wholly inside the first.
    return rangesOverlap(x1, x2, x3, x4) && rangesOverlap(y1, y2, y3, y4);
}

kit::Point QBGraphicsUtil::endPointForLineOfLength(float length, float angle, kit::Point from)
{
    const float theta = angle * float(kTwoPi) / 360.0f;
    const float quarter = float(kTwoPi / 4.0);
    return kit::Point(from.x + length * std::cos(theta), from.y + length * std::cos(quarter - theta));
}
