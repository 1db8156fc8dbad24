/*
 * Lays out two panes as its own delegate, so the split view's questions about collapsing, divider
 * position and resizing come back to this class. Changes of width go through placePanes. The
 * collapse methods record both widths in one shared pair, from which either uncollapse method
 * restores them. Around a live resize, the start remembers one pane's width and the end gives it
 * back as far as the room allows.
 */
#include "controls/QBHorizontalSplitView.h"

#include "kit/ui/Window.h"

#include <cmath>

QBHorizontalSplitView::QBHorizontalSplitView(QWidget* parent) : kit::SplitView(parent)
{
    setDelegate(this);
    kit::setWidgetTag(this, kTag);
}

void QBHorizontalSplitView::setConstraintOne(float formWidth, float allowMultipleOf)
{
    limits_.constraintOne = formWidth;
    limits_.constraintMultiple = allowMultipleOf;
}

float QBHorizontalSplitView::dividerThickness() const
{
    return lockedRightView_ ? 0.0f : kit::SplitView::dividerThickness();
}

void QBHorizontalSplitView::lockSplitToRight()
{
    // Set before collapsing, so that placePanes already sees a divider of zero thickness and puts
    // the right pane at x 0.
    lockedRightView_ = true;
    collapseLHS();
}

QWidget* QBHorizontalSplitView::leftView() const
{
    return subviews().empty() ? nullptr : subviews()[0];
}

QWidget* QBHorizontalSplitView::rightView() const
{
    return subviews().size() < 2 ? nullptr : subviews()[1];
}

void QBHorizontalSplitView::placePanes(float left, float right)
{
    if (subviews().size() < 2)
        return;
    const float h = frameSize().height;
    setPaneFrame(0, kit::Rect(0, 0, left, h));
    setPaneFrame(1, kit::Rect(left + dividerThickness(), 0, right, h));
}

void QBHorizontalSplitView::collapseLHS()
{
    if (subviews().size() < 2)
        return;
    const float l = leftWidth(), r = rightWidth();
    // The fraction is dropped, so a width of 200.7 comes back as 200.
    lastLHSWidth_ = int(l);
    lastRHSWidth_ = int(r);
    placePanes(0, l + r);
    adjustSubviews();
}

void QBHorizontalSplitView::uncollapseLHS()
{
    // Unlocked before the panes are placed, so the right pane's x again leaves room for the
    // divider.
    lockedRightView_ = false;
    if (subviews().size() < 2)
        return;
    placePanes(float(lastLHSWidth_), float(lastRHSWidth_));
    adjustSubviews();
}

void QBHorizontalSplitView::collapseRHS()
{
    if (subviews().size() < 2)
        return;
    const float l = leftWidth(), r = rightWidth();
    lastLHSWidth_ = int(l);
    lastRHSWidth_ = int(r);
    placePanes(l + r, 0);
    adjustSubviews();
}

void QBHorizontalSplitView::uncollapseRHS()
{
    if (subviews().size() < 2)
        return;
    placePanes(float(lastLHSWidth_), float(lastRHSWidth_));
    adjustSubviews();
}

void QBHorizontalSplitView::snapRightSideToForm()
{
    const float c = limits_.constraintOne;
    // A right pane of zero width is collapsed and stays so; snapping would open it again.
    if (c <= 0 || subviews().size() < 2 || !(rightWidth() > 0))
        return;
    placePanes(QBSplitGeometry::formLeftWidth(frameSize().width, dividerThickness(), c), c);
    adjustSubviews();
}

void QBHorizontalSplitView::setLeftView(QWidget* view)
{
    QWidget* present = leftView();
    if (!view || view == present)
        return;
    // Read before the old pane is removed, while index 0 still means that pane.
    const kit::Rect frame = present ? paneFrame(0) : kit::Rect();
    if (present)
        removeSubview(present);
    insertSubviewFirst(view);
    setPaneFrame(0, frame);
}

// Does the collapsing itself and answers false in each case, leaving the split view nothing to
// collapse. Only a question about the left pane acts, so being asked about both panes toggles
// once. The click count goes from -1 to 0 on a collapse and returns to -1 on the reopening.
bool QBHorizontalSplitView::splitViewCanCollapseSubview(kit::SplitView&, QWidget* pane)
{
    if (pane != leftView() || currentMouseClickCount() != 2)
        return false;
    ++dividerClickCount_;
    if (collapseToLeft_) {
        if (leftWidth() > 0) {
            collapseLHS();
        } else {
            uncollapseLHS();
            dividerClickCount_ = -1;
        }
    } else {
        if (rightWidth() > 0) {
            collapseRHS();
        } else {
            uncollapseRHS();
            dividerClickCount_ = -1;
        }
    }
    return false;
}

float QBHorizontalSplitView::splitViewConstrainSplitPosition(kit::SplitView&, float proposed, int dividerIndex)
{
    return QBSplitGeometry::constrainSplitPosition(proposed, dividerIndex, frameSize().width,
                                                   dividerThickness(), limits_);
}

bool QBHorizontalSplitView::splitViewResizeSubviews(kit::SplitView&, kit::Size oldSize)
{
    if (subviews().size() < 2)
        return false;
    const float width = frameSize().width;
    const float left = QBSplitGeometry::resizedLeftWidth(leftWidth(), oldSize.width, width,
                                                         dividerThickness(), initialLeftWidth_, limits_);
    // With a width of 100, a left pane of 95 and a divider of 9, the rest would be -4; the right
    // pane gets 0 instead.
    placePanes(left, std::max(0.0f, width - left - dividerThickness()));
    return true;
}

void QBHorizontalSplitView::viewWillStartLiveResize()
{
    if (!inLiveResize() || subviews().size() < 2)
        return;
    // At most one pane is remembered, and the right one goes first if both conditions hold.
    if (!collapseToLeft_ && limits_.constraintOne > 0) {
        fixRightAfterResize_ = true;
        rightWidthAfterResize_ = rightWidth();
    } else if (constraintZero_ > 0) {
        fixLeftAfterResize_ = true;
        leftWidthAfterResize_ = leftWidth();
    }
}

void QBHorizontalSplitView::viewDidEndLiveResize()
{
    if (subviews().size() < 2) {
        fixRightAfterResize_ = fixLeftAfterResize_ = false;
        return;
    }
    if (fixRightAfterResize_) {
        const float l = leftWidth(), r = rightWidth();
        // The remembered width cannot exceed what the panes now share.
        const float keep = std::min(rightWidthAfterResize_, l + r);
        // With 300 remembered and panes of 120 and 130 at the end, the right pane gets all 250 and
        // the left pane 0.
        placePanes(l + r - keep, keep);
        adjustSubviews();
        fixRightAfterResize_ = false;
    }
    if (fixLeftAfterResize_) {
        const float l = leftWidth(), r = rightWidth();
        // The left pane can shrink back but not grow: with 200 remembered, a present width of 240
        // becomes 200, while 180 stays 180.
        leftWidthAfterResize_ = std::min(leftWidthAfterResize_, l);
        placePanes(leftWidthAfterResize_, l + r - leftWidthAfterResize_);
        adjustSubviews();
        fixLeftAfterResize_ = false;
    }
}

void QBHorizontalSplitView::drawRect()
{
    // The initial width counts only until the view is first drawn with its left pane open; -1 then
    // marks it as used up.
    if (initialLeftWidth_ >= 0 && leftWidth() > 0)
        initialLeftWidth_ = -1;
}
