#include "model/QBOvalItem.h"

kit::BezierPath QBOvalItem::getDrawingPath() const
{
    float r = 0;
    const kit::Rect frame = boundsWithRotation(&r);
    kit::BezierPath path;
    // A mirrored item has a negative height; the oval is the same shape.
    path.appendBezierPathWithOvalInRect(frame.standardized());
    const kit::Point o = frame.origin;
    kit::AffineTransform t(1, 0, 0, 1, -o.x, -o.y);
    t.append(rotationTransform(r));
    t.append(kit::AffineTransform(1, 0, 0, 1, o.x, o.y));
    path.transformUsingAffineTransform(t);
    return path;
}
