/*
 * Lays out two stacked panes when the view's size or a pane's size differs from what the last
 * layout stored. The lower pane's height is taken as it stands, the upper one gets the remainder,
 * and the base class then does its own adjusting.
 */
#include "controls/QBThumblessSplitView.h"

#include "controls/QBSplitGeometry.h"

QBThumblessSplitView::QBThumblessSplitView(QWidget* parent) : kit::SplitView(parent)
{
    setDelegate(this);
    lastFrameSize_ = frameSize();
}

QWidget* QBThumblessSplitView::upperView() const
{
    return subviews().empty() ? nullptr : subviews()[0];
}

QWidget* QBThumblessSplitView::lowerView() const
{
    return subviews().size() < 2 ? nullptr : subviews()[1];
}

void QBThumblessSplitView::adjustSubviews()
{
    if (subviews().size() >= 2) {
        const kit::Size size = frameSize();
        kit::Rect top = paneFrame(0);
        kit::Rect bottom = paneFrame(1);
        if (!(size == lastFrameSize_ && bottom.size == lastBottomFrameSize_ && top.size == lastTopFrameSize_)) {
            // Both panes grow or shrink by the change in the view's width since the stored size.
            const float dw = size.width - lastFrameSize_.width;
            // With a height of 500 and a lower pane of 120 the upper one gets 380, the divider
            // being 0 thick.
            top.size.height = QBSplitGeometry::thumblessUpperHeight(size.height, dividerThickness(),
                                                                    bottom.height());
            top.size.width += dw;
            bottom.size.width += dw;
            setPaneFrame(0, top);
            setPaneFrame(1, bottom);
            lastFrameSize_ = size;
            lastBottomFrameSize_ = bottom.size;
            lastTopFrameSize_ = top.size;
            update();
        }
    }
    kit::SplitView::adjustSubviews();
}
