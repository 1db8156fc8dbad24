/*
 * Keeps an element grid as wide as the clip view around it and switches the vertical scroller by
 * whether the grid fits. The width is settled first, because the grid's frame is compared with the
 * visible area only afterwards. The caller owns the reflecting flag and must pass the same one
 * each time, or a nested call would not be stopped.
 */
#include "controls/QBElementGridFitter.h"

#include "controls/QBElementsViewHooks.h"
#include "kit/ui/ScrollView.h"

void QBElementGridFitter::refit(kit::ScrollView& scrollView, bool& reflecting)
{
    if (reflecting)
        return;
    kit::ClipView* clip = scrollView.contentView();
    kit::View* document = scrollView.documentView();
    auto* grid = dynamic_cast<QBVisibleWidthReceiver*>(document);
    if (!clip || !grid)
        return;
    const kit::Size visible = clip->frame().size;
    if (visible.width != document->frame().width()) {
        reflecting = true;
        grid->handleNewVisibleWidth(visible.width);
        reflecting = false;
    }
    const kit::Rect shown(kit::ZeroPoint, visible);
    const kit::Rect gridFrame = document->frame();
    const bool fits = gridFrame.width() <= shown.width() && gridFrame.height() <= shown.height();
    // The scroller takes its room from the clip view, or gives it back: the
    // columns are fitted again to the new width, or the right one is cut.
    const auto fitToClip = [clip, document, grid] {
        if (clip->frame().size.width != document->frame().width())
            grid->handleNewVisibleWidth(clip->frame().size.width);
    };
    if (fits) {
        if (scrollView.hasVerticalScroller()) {
            // The layout is estimated at the width gained before the scroller goes: a grid that
            // fits now might grow too tall when wider, and the scroller would then flip on and
            // off. With 200 visible and a scroller of 15, the estimate is for 215.
            const kit::Rect wider = grid->estimatedBoundsForWidth(visible.width + kit::Scroller::scrollerWidth());
            if (wider.width() <= visible.width + kit::Scroller::scrollerWidth() && wider.height() <= visible.height) {
                reflecting = true;
                scrollView.setHasVerticalScroller(false);
                fitToClip();
                reflecting = false;
            }
        }
    } else if (!scrollView.hasVerticalScroller()) {
        reflecting = true;
        scrollView.setHasVerticalScroller(true);
        fitToClip();
        grid->scrollSelectedCellToVisible();
        reflecting = false;
    }
}
