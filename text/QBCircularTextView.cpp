/*
 * Gives the inherited editing view the geometry for lines on concentric ovals: a line's offset and
 * height become a centred baseline oval, then a flattened path.
 */
#include "text/QBCircularTextView.h"

#include <algorithm>

QBCircularTextView::QBCircularTextView(kit::Rect frame, std::shared_ptr<kit::TextContainer> container)
    : QBEditTextView(frame, std::move(container))
{
}

QBCircularTextView::~QBCircularTextView() = default;

kit::Rect QBCircularTextView::baselineOvalRect(float y, float h) const
{
    // The baseline lies h/6 from one edge of the line's band: the rim side when tracking inside,
    // the centre side otherwise. With bounds 200 by 100, y 0, h 12 and text outside, r is 10 and
    // the oval is (10, 10, 180, 80).
    const float inset = trackingInside() ? h / 6 : h - h / 6;
    const float r = inset + y;
    const float w = bounds().size.width;
    const float ht = bounds().size.height;
    const float ow = std::max(0.0f, w - 2 * r);
    const float oh = std::max(0.0f, ht - 2 * r);
    return kit::Rect(w / 2 - ow / 2, ht / 2 - oh / 2, ow, oh);
}

std::unique_ptr<QBBezierPathFlattener> QBCircularTextView::computePath(float y, float h)
{
    // Only the oval's bounds matter: the flattener lays its own 128-point
    // oval into them, running the way the tracking asks.
    kit::BezierPath oval = kit::BezierPath::bezierPathWithOvalInRect(baselineOvalRect(y, h));
    auto p = QBBezierPathFlattener::initWithOvalPath(oval, trackingInside(), h);
    p->setYLocation(y);
    p->setYOffset(h);
    return p;
}

float QBCircularTextView::formatHeight()
{
    return std::min(bounds().size.width, bounds().size.height) / 2;
}

bool QBCircularTextView::geometrySpecializedHitTest(kit::Point)
{
    return false;
}
