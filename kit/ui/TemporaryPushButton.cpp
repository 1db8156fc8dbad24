/*
 * Lights the cell while the mouse is inside and sends its action on a release inside.
 * trackMouseFrom wraps the begin, continue and end steps in a loop over the window's events;
 * without a window it ends at the press point straight away.
 */
#include "kit/ui/TemporaryPushButton.h"

#include "kit/ui/Event.h"
#include "kit/ui/Window.h"

namespace kit {

TemporaryPushButton::TemporaryPushButton(Rect frame) : View(frame) {}

void TemporaryPushButton::drawRect(Rect) { cell_.drawWithFrame(bounds(), this); }

bool TemporaryPushButton::insideAt(Point windowPoint) const
{
    return bounds().mouseInRect(convertPoint(windowPoint, nullptr), isFlipped());
}

void TemporaryPushButton::beginTracking(Point windowPoint)
{
    cell_.setHighlighted(insideAt(windowPoint));
    setNeedsDisplay(true);
}

void TemporaryPushButton::continueTracking(Point windowPoint)
{
    const bool inside = insideAt(windowPoint);
    if (inside != cell_.isHighlighted()) {
        cell_.setHighlighted(inside);
        setNeedsDisplay(true);
    }
}

bool TemporaryPushButton::endTracking(Point windowPoint)
{
    const bool inside = insideAt(windowPoint);
    cell_.setHighlighted(false);
    setNeedsDisplay(true);
    return inside && cell_.sendAction();
}

bool TemporaryPushButton::trackMouseFrom(const Event& mouseDown)
{
    beginTracking(mouseDown.locationInWindow());
    Window* w = window();
    if (!w)
        return endTracking(mouseDown.locationInWindow());
    for (;;) {
        std::optional<Event> next = w->nextEventMatchingMask(LeftMouseDraggedMask | LeftMouseUpMask);
        // Handling events may run code that destroys this view, so liveness is tested before a
        // member is touched again. A missing event also ends tracking without sending the action.
        if (!next || !View::isLive(this))
            return false;
        if (next->type() == LeftMouseUp)
            return endTracking(next->locationInWindow());
        continueTracking(next->locationInWindow());
    }
}

} // namespace kit
