/*
 * Builds the lines of a text box whose item may be rotated. The item's shape is turned back and
 * stored; computePath cuts each line out of it and feeds the line's length into the baseline
 * search, which in turn moves the cut. postInitNewPath hands the same shape and frame on to new
 * lines.
 */
#include "text/QBPathTextView.h"

#include "kit/graphics/AffineTransform.h"
#include "text/QBPathBezierPathFlattener.h"

#include <algorithm>

QBPathTextView::QBPathTextView(kit::Rect frame, std::shared_ptr<kit::TextContainer> container)
    : QBEditTextView(frame, std::move(container))
    , standardFrame_(frame)
{
}

QBPathTextView::~QBPathTextView() = default;

// Does not turn a shape stored earlier: setIntersectingPath reads these values once, when it is
// called.
void QBPathTextView::setStandardFrame(kit::Rect frame, float rotation)
{
    standardFrame_ = frame;
    standardRotation_ = rotation;
}

void QBPathTextView::setIntersectingPath(const std::optional<kit::BezierPath>& shape)
{
    // The prepared edges belong to the old shape; if kept, they would go on cutting new lines.
    preparedShape_.reset();
    if (!shape) {
        intersectingPath_.reset();
        return;
    }
    kit::AffineTransform t;
    t.translate(standardFrame_.origin.x, standardFrame_.origin.y);
    t.rotateByDegrees(-standardRotation_);
    t.translate(-standardFrame_.origin.x, -standardFrame_.origin.y);
    kit::BezierPath turned = *shape;
    turned.transformUsingAffineTransform(t);
    intersectingPath_ = std::move(turned);
}

void QBPathTextView::postInitNewPath(QBBezierPathFlattener* newPath)
{
    if (auto* p = dynamic_cast<QBPathBezierPathFlattener*>(newPath)) {
        p->setIntersectingPath(intersectingPath_);
        p->setFrameBounds(standardFrame_);
    }
}

std::unique_ptr<QBBezierPathFlattener> QBPathTextView::computePath(float y, float h)
{
    lastPasses_ = 0;
    std::unique_ptr<QBPathBezierPathFlattener> p;
    if (!intersectingPath_) {
        // Without a shape no line has room.
        kit::BezierPath none;
        p = QBPathBezierPathFlattener::init(none, h);
    } else {
        float b = h / 6;
        const float hh = std::max(1.0f, h);
        if (!preparedShape_)
            preparedShape_ = std::make_unique<QBPathBezierPathFlattener::PreparedShape>(*intersectingPath_);
        // The passes measure the same earlier lines again and again.
        beginBaselineSearches();
        // With y 30 and h 12 the first b is 2, so the crossing is taken at 40 with room 10. The
        // loop ends when the search returns exactly the same b; after ten passes without that, the
        // last line built stands.
        for (int pass = 0; pass < kMaxBaselinePasses; ++pass) {
            ++lastPasses_;
            kit::BezierPath line = QBPathBezierPathFlattener::computeLinePathCrossing(
                *preparedShape_, hh + y - b, hh - b, standardFrame_);
            p = QBPathBezierPathFlattener::init(line, h);
            const float refined = baselineStartingLineAtY(y, p->length(), h);
            if (refined == b)
                break;
            b = refined;
        }
        endBaselineSearches();
    }
    p->setYLocation(y);
    p->setYOffset(h);
    return p;
}

float QBPathTextView::formatHeight()
{
    return intersectingPath_ ? intersectingPath_->bounds().size.height : 0.0f;
}
