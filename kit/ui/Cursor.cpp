/*
 * Turns cursor values into QCursor objects and shows them, keeping one process-wide record of the
 * current cursor and of those that pushes replaced. set changes the current cursor in place, while
 * push saves it and pop brings it back. The record's stack and Qt's override stack move together,
 * one entry per push, as long as an application object exists. Without one, the record alone
 * changes.
 */
#include "kit/ui/Cursor.h"

#include "kit/ui/ViewHost.h"

#include <QGuiApplication>
#include <QPixmap>
#include <vector>

namespace kit {

namespace {

struct CursorState {
    Cursor current;
    std::vector<Cursor> stack; // pushed cursors, with the one each replaced below it
};

CursorState& state()
{
    // Built on the first call, so it does not depend on the order in which static objects are set
    // up.
    static CursorState s;
    return s;
}

// Applies a cursor where the user sees it: the override stack while a push
// is in force, else the host under the mouse.
void apply(const Cursor& c)
{
    if (!qGuiApp)
        return;
    // An override cursor hides the widgets' own, so setting the host's would not show.
    // changeOverrideCursor swaps the top entry without adding one, which keeps Qt's depth equal to
    // the stack's.
    if (!state().stack.empty()) {
        QGuiApplication::changeOverrideCursor(c.qcursor());
        return;
    }
    if (ViewHost* h = ViewHost::hovered())
        h->setCursor(c.qcursor());
}

} // namespace

Cursor::Cursor(Shape shape) : shape_(shape) {}

Cursor::Cursor(const QImage& image, Point hotSpot) : shape_(Shape::Image), image_(image), hotSpot_(hotSpot)
{
    // Copies of one QImage share this key, while the same picture loaded twice gets two keys, and
    // cursors made from those compare unequal.
    imageKey_ = image.cacheKey();
}

Cursor Cursor::arrowCursor() { return Cursor(Shape::Arrow); }
Cursor Cursor::IBeamCursor() { return Cursor(Shape::IBeam); }
Cursor Cursor::pointingHandCursor() { return Cursor(Shape::PointingHand); }
Cursor Cursor::crosshairCursor() { return Cursor(Shape::Crosshair); }
Cursor Cursor::closedHandCursor() { return Cursor(Shape::ClosedHand); }
Cursor Cursor::openHandCursor() { return Cursor(Shape::OpenHand); }
Cursor Cursor::resizeLeftCursor() { return Cursor(Shape::ResizeLeft); }
Cursor Cursor::resizeRightCursor() { return Cursor(Shape::ResizeRight); }
Cursor Cursor::resizeLeftRightCursor() { return Cursor(Shape::ResizeLeftRight); }
Cursor Cursor::resizeUpCursor() { return Cursor(Shape::ResizeUp); }
Cursor Cursor::resizeDownCursor() { return Cursor(Shape::ResizeDown); }
Cursor Cursor::resizeUpDownCursor() { return Cursor(Shape::ResizeUpDown); }
Cursor Cursor::disappearingItemCursor() { return Cursor(Shape::DisappearingItem); }
Cursor Cursor::operationNotAllowedCursor() { return Cursor(Shape::OperationNotAllowed); }

QCursor Cursor::qcursor() const
{
    switch (shape_) {
    case Shape::Arrow: return QCursor(Qt::ArrowCursor);
    case Shape::IBeam: return QCursor(Qt::IBeamCursor);
    case Shape::PointingHand: return QCursor(Qt::PointingHandCursor);
    case Shape::Crosshair: return QCursor(Qt::CrossCursor);
    case Shape::ClosedHand: return QCursor(Qt::ClosedHandCursor);
    case Shape::OpenHand: return QCursor(Qt::OpenHandCursor);
    // Qt has no one-way resize shapes; the two-way ones say the same.
    case Shape::ResizeLeft:
    case Shape::ResizeRight:
    case Shape::ResizeLeftRight: return QCursor(Qt::SizeHorCursor);
    case Shape::ResizeUp:
    case Shape::ResizeDown:
    case Shape::ResizeUpDown: return QCursor(Qt::SizeVerCursor);
    // Looks the same on screen as OperationNotAllowed, yet the two cursors still compare unequal
    // by shape.
    case Shape::DisappearingItem: return QCursor(Qt::ForbiddenCursor);
    case Shape::OperationNotAllowed: return QCursor(Qt::ForbiddenCursor);
    case Shape::Image:
        // QPixmap needs a GUI application, so without one an image cursor becomes an arrow. The
        // hot spot's fractions are cut off below: 7.9 becomes 7.
        if (image_.isNull() || !qGuiApp)
            return QCursor(Qt::ArrowCursor);
        return QCursor(QPixmap::fromImage(image_), int(hotSpot_.x), int(hotSpot_.y));
    }
    return QCursor(Qt::ArrowCursor);
}

bool Cursor::operator==(const Cursor& other) const
{
    if (shape_ != other.shape_)
        return false;
    if (shape_ != Shape::Image)
        return true;
    return imageKey_ == other.imageKey_ && hotSpot_ == other.hotSpot_;
}

void Cursor::set() const
{
    state().current = *this;
    apply(*this);
}

void Cursor::push() const
{
    CursorState& s = state();
    // Saves the cursor being replaced, not the new one. With an arrow current, pushing a hand and
    // then a crosshair leaves arrow and hand on the stack, and the first pop returns to the hand.
    s.stack.push_back(s.current);
    s.current = *this;
    if (qGuiApp)
        QGuiApplication::setOverrideCursor(qcursor());
}

void Cursor::pop()
{
    CursorState& s = state();
    // Returning here also keeps restoreOverrideCursor from removing an override that was not
    // pushed by this class.
    if (s.stack.empty())
        return; // unbalanced pops are ignored
    s.current = s.stack.back();
    s.stack.pop_back();
    if (qGuiApp)
        QGuiApplication::restoreOverrideCursor();
}

Cursor Cursor::currentCursor()
{
    return state().current;
}

int Cursor::stackDepth()
{
    return int(state().stack.size());
}

} // namespace kit
