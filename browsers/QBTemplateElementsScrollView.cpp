/*
 * Refits the element grid when the clip view reports a change, and once on entering a superview.
 */
#include "browsers/QBTemplateElementsScrollView.h"

#include "controls/QBElementGridFitter.h"

QBTemplateElementsScrollView::QBTemplateElementsScrollView(kit::Rect frame) : kit::ScrollView(frame)
{
    setHasHorizontalScroller(false);
    setHasVerticalScroller(true);
    setAutoresizesSubviews(true);
}

void QBTemplateElementsScrollView::reflectScrolledClipView(kit::ClipView* clip)
{
    kit::ScrollView::reflectScrolledClipView(clip);
    // Outside a window nothing is refitted; the flag belongs to this view and is handed to each
    // refit.
    if (window())
        QBElementGridFitter::refit(*this, alreadyReflecting_);
}

void QBTemplateElementsScrollView::viewDidMoveToSuperview()
{
    kit::ScrollView::viewDidMoveToSuperview();
    if (contentView())
        reflectScrolledClipView(contentView());
}
