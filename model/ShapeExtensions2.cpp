#include "model/ShapeExtensions2.h"

#include "kit/graphics/AffineTransform.h"

#include <algorithm>
#include <cmath>

using kit::BezierPath;
using kit::Point;

namespace {
constexpr int kOvalTrackPoints = 128;
constexpr double kTwoPi = 6.283185307179586;
} // namespace

BezierPath bezierPathWithChoppedCircleInRect(const kit::Rect& rect)
{
    BezierPath path;
    const float w = rect.width();
    const float h = rect.height();
    const float r = std::max(w, h) / 2;
    const float hs = std::min(w, h) / 2;
    // Without extent there is no circle to chop (and the angle has no value).
    if (!(r > 0) || hs < 0)
        return path;
    const float c = std::sqrt(std::max(0.0f, r * r - hs * hs));
    const float cx = rect.minX() + w / 2;
    const float cy = rect.minY() + h / 2;
    const float a = float(std::acos(std::clamp(double(c) / r, -1.0, 1.0)) * 360.0 / kTwoPi);

    // Built for a wide rectangle: top flat, right arc, bottom flat, left arc.
    path.moveToPoint(Point(cx - c, cy + hs));
    path.relativeLineToPoint(Point(2 * c, 0));
    path.appendBezierPathWithArcWithCenter(Point(cx, cy), r, a, 360 - a, true);
    path.lineToPoint(Point(cx + c, cy - hs));
    path.relativeLineToPoint(Point(-2 * c, 0));
    path.appendBezierPathWithArcWithCenter(Point(cx, cy), r, 180 + a, 180 - a, true);
    path.closePath();

    if (h > w) {
        kit::AffineTransform t;
        t.translate(cx, cy);
        t.rotateByDegrees(90);
        t.translate(-cx, -cy);
        path.transformUsingAffineTransform(t);
    }
    return path;
}

BezierPath bezierPathByFlatteningOvalPathTrack(const BezierPath& path, bool track)
{
    const kit::Rect b = path.bounds();
    const float rx = b.width() / 2;
    const float ry = b.height() / 2;
    const float cx = b.minX() + rx;
    const float cy = b.minY() + ry;
    // The angles are stepped in single precision, as the text laid along the
    // track has always been placed.
    const float delta = float(kTwoPi / kOvalTrackPoints);
    float theta = track ? float(kTwoPi) : 0.0f;

    BezierPath oval;
    for (int i = 0; i < kOvalTrackPoints; ++i) {
        const Point p(cx + rx * std::sin(theta), cy - ry * std::cos(theta));
        if (i == 0)
            oval.moveToPoint(p);
        else
            oval.lineToPoint(p);
        theta = track ? theta - delta : theta + delta;
    }
    oval.closePath();
    return oval;
}
