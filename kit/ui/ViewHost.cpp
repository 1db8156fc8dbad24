/*
 * Feeds Qt's events to a tree of views and paints that tree into one widget. Mouse, wheel and key
 * events become kit events and are handed to Window::hostEvent, which dispatches or queues them;
 * tool tips, leave events and drags go straight from here to the views. Repaint requests gather in
 * pending_ until a paint event clears them. The drag steps share dragTarget_, which the window
 * also clears when a view leaves, so the window must hear of a departing root before it is
 * unhooked or deleted.
 */
#include "kit/ui/ViewHost.h"

#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/Application.h"
#include "kit/ui/Event.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/ToolTipOwner.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>

namespace kit {

namespace {

QPointer<ViewHost>& hoveredHost()
{
    // A guarded pointer, so a host deleted while the mouse is over it reads as null here.
    static QPointer<ViewHost> host;
    return host;
}

} // namespace

ViewHost::ViewHost(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAcceptDrops(true);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    // Focus is given by the window when a view becomes first responder.
    setFocusPolicy(Qt::NoFocus);
}

ViewHost::ViewHost(View* root, QWidget* parent) : ViewHost(parent)
{
    setRootView(root);
}

ViewHost::~ViewHost()
{
    // The window is told while the tree is still whole, because viewWillLeaveWindow finds its
    // stale pointers by asking whether they descend from this root. Both links are cut before the
    // delete, so the dying view no longer points at this host.
    if (root_) {
        View* root = root_;
        if (Window* w = Window::forWidget(this))
            w->viewWillLeaveWindow(root);
        root_ = nullptr;
        root->host_ = nullptr;
        delete root;
    }
}

// The old root goes out, the new one comes in, then one repaint covers both. Setting the present
// root again returns early, since it would otherwise be deleted and then used.
void ViewHost::setRootView(View* root)
{
    if (root == root_)
        return;
    Window* w = Window::forWidget(this);
    if (root_) {
        View* old = root_;
        old->notifyWindowChange(w, nullptr, true);
        if (w)
            w->viewWillLeaveWindow(old);
        root_ = nullptr;
        old->host_ = nullptr;
        delete old;
    }
    if (root) {
        // A root that still sits in another tree or host is taken out first, after its old window
        // has dropped its references. release() gives up the pointer that detach returns, as this
        // host is about to own the view.
        if (root->superview() || root->host()) {
            Window* oldWindow = root->window();
            if (oldWindow)
                oldWindow->viewWillLeaveWindow(root);
            (void)root->detach(true).release();
        }
        // The flag is true before the links change and false after, so the views hear of the move
        // on both sides of it. The layout lies in between, so the second notice finds a root that
        // follows the host at its new size.
        root->notifyWindowChange(nullptr, w, true);
        root_ = root;
        root->host_ = this;
        layoutRoot();
        root->notifyWindowChange(nullptr, w, false);
        root->setNeedsDisplay(true);
        if (w)
            w->invalidateCursorRectsForView(root);
    }
    update();
}

// Ownership passes to the caller and the host is left empty. Unlike the removal in setRootView
// there is a second notification, since the view lives on.
std::unique_ptr<View> ViewHost::takeRootView()
{
    if (!root_)
        return nullptr;
    View* root = root_;
    Window* w = Window::forWidget(this);
    root->notifyWindowChange(w, nullptr, true);
    if (w)
        w->viewWillLeaveWindow(root);
    root_ = nullptr;
    root->host_ = nullptr;
    root->notifyWindowChange(w, nullptr, false);
    update();
    return std::unique_ptr<View>(root);
}

Window* ViewHost::kitWindow() const
{
    return Window::ensureForWidget(const_cast<ViewHost*>(this));
}

ViewHost* ViewHost::hovered()
{
    return hoveredHost();
}

QSize ViewHost::sizeHint() const
{
    // Rounded up so that a fractional frame is not cut off: 100.2 by 50 asks for 101 by 50. A root
    // that follows the host has no size of its own to ask for, so Qt's default is used.
    if (root_ && !followSize_)
        return QSize(int(std::ceil(root_->frame().size.width)), int(std::ceil(root_->frame().size.height)));
    return QWidget::sizeHint();
}

// ---- coordinates

QTransform ViewHost::hostToWidget() const
{
    // Flips y and shifts by the height: with a height of 100, host point (10, 30) lands at widget
    // point (10, 70). The result depends on the current height, so it must not be kept across a
    // resize.
    return QTransform(1, 0, 0, -1, 0, height());
}

Point ViewHost::hostPointFromWidget(const QPointF& p) const
{
    return Point(float(p.x()), float(height() - p.y()));
}

QPointF ViewHost::widgetPointFromHost(Point p) const
{
    return QPointF(p.x, height() - p.y);
}

// Maps the bottom-left corner into the top-level widget and flips it there. A host 100 high placed
// 50 below the top of a window 400 high has its corner at widget y 150, which gives a base y of
// 250.
Point ViewHost::originInBase() const
{
    const QWidget* top = window();
    if (top == this)
        return ZeroPoint;
    const QPoint bottomLeft = mapTo(top, QPoint(0, height()));
    return Point(float(bottomLeft.x()), float(top->height() - bottomLeft.y()));
}

Point ViewHost::basePointFromWidget(const QPointF& p) const
{
    const Point h = hostPointFromWidget(p);
    const Point o = originInBase();
    return Point(h.x + o.x, h.y + o.y);
}

QPointF ViewHost::widgetPointFromBase(Point p) const
{
    const Point o = originInBase();
    return widgetPointFromHost(Point(p.x - o.x, p.y - o.y));
}

View* ViewHost::viewAtBasePoint(Point p) const
{
    if (!root_)
        return nullptr;
    const Point o = originInBase();
    return root_->hitTest(Point(p.x - o.x, p.y - o.y));
}

// ---- painting

void ViewHost::invalidateWidgetRect(const QRectF& r)
{
    // Grown to whole pixels plus one on each side, then cut to the widget, so drawing that spills
    // slightly over its edge is covered too. A rectangle at (10.2, 10.2) sized 5 by 5 becomes (9,
    // 9) sized 8 by 8.
    const QRect ir = r.toAlignedRect().adjusted(-1, -1, 1, 1) & rect();
    if (ir.isEmpty())
        return;
    // Recorded beside Qt's own update list so that repaintPending can paint just these areas at
    // once.
    pending_ += ir;
    update(ir);
}

void ViewHost::repaintPending()
{
    if (pending_.isEmpty())
        return;
    repaint(pending_);
}

void ViewHost::paintEvent(QPaintEvent* e)
{
    const QRegion region = e->region();
    // Taken off first, so the area counts as painted even when there is no root to draw.
    pending_ -= region;
    if (!root_)
        return;
    QPainter painter(this);
    painter.setClipRegion(region);
    auto outer = GraphicsContext::forPainter(&painter, hostToWidget(), true);
    if (!outer)
        return;
    GraphicsContext::Scope scope(outer.get());
    // Qt applies the left transform first: root coordinates go to host space, then to the widget.
    root_->drawTree(*outer, root_->transformToSuperview() * hostToWidget(), region, true);
}

void ViewHost::layoutRoot()
{
    if (root_ && followSize_)
        root_->setFrame(Rect(0, 0, float(width()), float(height())));
}

void ViewHost::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    layoutRoot();
    // The full update below covers whatever was marked, including marks made by the relayout just
    // above.
    pending_ = QRegion();
    update();
}

// ---- mouse

void ViewHost::sendMouse(QMouseEvent* e, int type, int clickCount)
{
    Window* w = kitWindow();
    if (!w)
        return;
    const Event ev = Event::fromQtMouse(*e, EventType(type), basePointFromWidget(e->position()), clickCount, w);
    w->hostEvent(this, ev);
}

namespace {

EventType downType(Qt::MouseButton b)
{
    return b == Qt::LeftButton ? LeftMouseDown : b == Qt::RightButton ? RightMouseDown : OtherMouseDown;
}
EventType upType(Qt::MouseButton b)
{
    return b == Qt::LeftButton ? LeftMouseUp : b == Qt::RightButton ? RightMouseUp : OtherMouseUp;
}

} // namespace

void ViewHost::mousePressEvent(QMouseEvent* e)
{
    // Click counting by time and distance, as Qt reports only double clicks.
    const double now = Event::now();
    const double interval = QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
    const int distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
    // Each press is measured against the one before it, not against the first. With an interval of
    // 0.4 s, presses at 0, 0.3 and 0.6 s in one spot count 1, 2 and 3, and one at 1.2 s starts
    // again at 1. The initial time of -1 makes the very first press fail the test.
    if (lastPressTime_ >= 0 && now - lastPressTime_ <= interval
        && (e->position() - lastPressPos_).manhattanLength() <= distance)
        ++clickCount_;
    else
        clickCount_ = 1;
    lastPressTime_ = now;
    lastPressPos_ = e->position();
    pressedButtons_ = int(e->buttons());
    sendMouse(e, downType(e->button()), clickCount_);
    e->accept();
}

// Qt sends this in place of the second press, so it has to count and dispatch as a press or the
// views would miss that mouse down.
void ViewHost::mouseDoubleClickEvent(QMouseEvent* e)
{
    mousePressEvent(e);
}

void ViewHost::mouseReleaseEvent(QMouseEvent* e)
{
    pressedButtons_ = int(e->buttons());
    // The count from the press is reused, so the up event of a double click also reports 2.
    sendMouse(e, upType(e->button()), clickCount_);
    e->accept();
}

void ViewHost::mouseMoveEvent(QMouseEvent* e)
{
    const Qt::MouseButtons b = e->buttons();
    EventType type = MouseMoved;
    // With several buttons held, left wins over right and right over the rest.
    if (b & Qt::LeftButton)
        type = LeftMouseDragged;
    else if (b & Qt::RightButton)
        type = RightMouseDragged;
    else if (b)
        type = OtherMouseDragged;
    sendMouse(e, type, type == MouseMoved ? 0 : clickCount_);
    e->accept();
}

void ViewHost::wheelEvent(QWheelEvent* e)
{
    Window* w = kitWindow();
    if (!w)
        return;
    w->hostEvent(this, Event::fromQtWheel(*e, basePointFromWidget(e->position()), w));
    e->accept();
}

// ---- keys and text input

void ViewHost::keyPressEvent(QKeyEvent* e)
{
    Window* w = kitWindow();
    // Without a window the base class gets the key and ignores it, so that Qt can offer it to the
    // parent widget.
    if (!w)
        return QWidget::keyPressEvent(e);
    w->hostEvent(this, Event::fromQtKey(*e, w));
    e->accept();
}

void ViewHost::keyReleaseEvent(QKeyEvent* e)
{
    Window* w = kitWindow();
    if (!w)
        return QWidget::keyReleaseEvent(e);
    w->hostEvent(this, Event::fromQtKey(*e, w));
    e->accept();
}

void ViewHost::inputMethodEvent(QInputMethodEvent* e)
{
    // Composed text arrives committed; the first responder inserts it as typing.
    if (!e->commitString().isEmpty()) {
        // firstResponder() falls back to the window itself, so the call has a receiver even when
        // no view is chosen.
        if (Window* w = kitWindow())
            w->firstResponder()->insertText(e->commitString());
    }
    e->accept();
}

QVariant ViewHost::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImEnabled)
        return true;
    return QWidget::inputMethodQuery(query);
}

bool ViewHost::event(QEvent* e)
{
    if (e->type() == QEvent::ShortcutOverride) {
        // While a view is first responder, plain keys are typing and go to
        // it; Command (Ctrl) chords stay menu shortcuts.
        auto* ke = static_cast<QKeyEvent*>(e);
        Window* w = Window::forWidget(this);
        auto* view = w ? dynamic_cast<View*>(w->firstResponder()) : nullptr;
        if (view && view->host() == this && !(ke->modifiers() & Qt::ControlModifier)) {
            // Accepting makes Qt send the key as an ordinary press instead of trying shortcuts
            // with it.
            e->accept();
            return true;
        }
    }
    if (e->type() == QEvent::ToolTip) {
        // Views that answer tool tips per point show them; others fall back
        // to the widget's own.
        auto* help = static_cast<QHelpEvent*>(e);
        const Point base = basePointFromWidget(help->pos());
        // Walks from the deepest view outwards, and the first ToolTipOwner settles the matter: an
        // empty tip from it hides the tip instead of asking its ancestors.
        for (View* view = viewAtBasePoint(base); view; view = view->superview()) {
            if (auto* owner = dynamic_cast<ToolTipOwner*>(view)) {
                const QString tip = owner->toolTipAtPoint(view->convertPoint(base, nullptr));
                if (tip.isEmpty())
                    QToolTip::hideText();
                else
                    QToolTip::showText(help->globalPos(), tip, this);
                return true;
            }
        }
    }
    if (e->type() == QEvent::ParentChange) {
        // The host may now be in another top-level widget; forWidget finds the new one, whose
        // cursor areas must be built again.
        if (Window* w = Window::forWidget(this))
            w->invalidateCursorRectsForView(root_);
    }
    return QWidget::event(e);
}

// ---- enter, leave, focus

void ViewHost::enterEvent(QEnterEvent* e)
{
    hoveredHost() = this;
    QWidget::enterEvent(e);
}

void ViewHost::leaveEvent(QEvent* e)
{
    // Another host's enter event may have come first and stored itself, which must not be undone
    // here.
    if (hoveredHost() == this)
        hoveredHost() = nullptr;
    // Leaving the host leaves every tracking rectangle in it.
    if (Window* w = Window::forWidget(this)) {
        // The flags are cleared and the exits listed before any handler runs, since a handler may
        // change the tree or its areas during the walk. While the window runs a tracking loop
        // nothing is cleared, so the views keep their inside state.
        struct Exit {
            View* view;
            int tag;
            QVariant userData;
        };
        std::vector<Exit> exits;
        std::function<void(View*)> walk = [&](View* v) {
            for (TrackingArea& a : v->trackingAreas())
                if (a.inside) {
                    a.inside = false;
                    exits.push_back({v, a.tag, a.userData});
                }
            for (View* c : v->subviews())
                walk(c);
        };
        if (root_ && !w->isTracking())
            walk(root_);
        for (const Exit& x : exits)
            x.view->mouseExited(Event::enterExitEvent(MouseExited, w->mouseLocationOutsideOfEventStream(), x.tag,
                                                      x.userData, w));
    }
    QWidget::leaveEvent(e);
}

void ViewHost::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
}

void ViewHost::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
}

// ---- drag and drop (destination)

View* ViewHost::dropTargetAt(Point base, const QStringList& types) const
{
    // The deepest view that registered one of the offered types wins; a view without a match
    // passes the drag to its superview.
    for (View* v = viewAtBasePoint(base); v; v = v->superview()) {
        for (const QString& t : v->registeredDraggedTypes())
            if (types.contains(t))
                return v;
    }
    return nullptr;
}

// One step of the destination protocol: a change of target sends exited to the old view and then
// entered to the new one, while an unchanged target gets updated. The info is kept because a later
// dragLeave has none of its own.
DragOperation ViewHost::dragMove(const DraggingInfo& info)
{
    lastInfo_ = info;
    const QStringList types = info.draggingPasteboard() ? info.draggingPasteboard()->types() : QStringList();
    View* target = dropTargetAt(info.draggingLocation(), types);
    DragOperation op = DragOperationNone;
    if (target != dragTarget_) {
        if (dragTarget_) {
            dragTarget_->lastDragOperation_ = DragOperationNone;
            dragTarget_->draggingExited(&info);
        }
        dragTarget_ = target;
        if (target) {
            op = target->draggingEntered(info);
            target->lastDragOperation_ = op;
        }
    } else if (target) {
        op = target->draggingUpdated(info);
        target->lastDragOperation_ = op;
    }
    // An operation the source does not allow is no operation.
    if (!(op & info.draggingSourceOperationMask()))
        op = DragOperationNone;
    dragLastOperation_ = op;
    return op;
}

void ViewHost::dragLeave()
{
    if (dragTarget_) {
        View* t = dragTarget_;
        // Cleared before the view is called, so a handler that re-enters the drag methods finds no
        // target.
        dragTarget_ = nullptr;
        t->lastDragOperation_ = DragOperationNone;
        t->draggingExited(&lastInfo_);
    }
    dragLastOperation_ = DragOperationNone;
}

bool ViewHost::dragDrop(const DraggingInfo& info, DragOperation* performed)
{
    if (performed)
        *performed = DragOperationNone;
    // A last move brings the target up to date with the drop point, so a drop without earlier
    // moves still gets its entered call.
    DragOperation op = dragMove(info);
    View* target = dragTarget_;
    dragTarget_ = nullptr;
    dragLastOperation_ = DragOperationNone;
    if (!target)
        return false;
    target->lastDragOperation_ = DragOperationNone;
    if (op == DragOperationNone) {
        target->draggingExited(&info);
        return false;
    }
    QPointer<ViewHost> self(this);
    // Performing is tried only after preparing succeeds, and concluding only after performing
    // does; draggingEnded follows either way. A drop whose operation came to none got
    // draggingExited above instead.
    bool ok = target->prepareForDragOperation(info) && target->performDragOperation(info);
    if (ok)
        target->concludeDragOperation(info);
    target->draggingEnded(info);
    if (performed && ok)
        *performed = op;
    return ok;
}

DraggingInfo ViewHost::infoForQtDrag(const QDropEvent* e) const
{
    DraggingInfo info;
    info.setDraggingLocation(basePointFromWidget(e->position()));
    info.setDestinationWindow(Window::forWidget(this));
    const LocalDrag* local = currentLocalDrag();
    // While a drag of this process runs, the pointer is ours and every drag
    // event is that drag's. On X11 it comes back through the drag protocol
    // with a copy of the board's standard types only, not the MIME object we
    // gave it, so the object alone cannot tell.
    if (local && local->pasteboard) {
        info.setDraggingPasteboard(local->pasteboard);
        info.setDraggingSource(local->sourceView, true);
        info.setSourceOperationMask(local->localMask);
        info.setDraggedImage(local->image, info.draggingLocation());
        info.setSequenceNumber(local->sequence);
    } else {
        // A drag from elsewhere has no source view here, and its allowed operations come from the
        // actions Qt reports.
        info.setDraggingPasteboard(Pasteboard::fromMimeData(e->mimeData()));
        info.setDraggingSource(nullptr, false);
        info.setSourceOperationMask(operationsFromDropActions(e->possibleActions()));
    }
    return info;
}

void ViewHost::dragEnterEvent(QDragEnterEvent* e)
{
    const DraggingInfo info = infoForQtDrag(e);
    const DragOperation op = dragMove(info);
    // The enter is accepted even when this spot takes nothing, so that the
    // drag keeps reporting moves over other views of the host.
    e->accept();
    if (op != DragOperationNone)
        e->setDropAction(dropActionFromOperation(op));
    else
        e->setDropAction(Qt::IgnoreAction);
}

void ViewHost::dragMoveEvent(QDragMoveEvent* e)
{
    const DragOperation op = dragMove(infoForQtDrag(e));
    if (op != DragOperationNone) {
        e->setDropAction(dropActionFromOperation(op));
        e->accept();
    } else {
        e->ignore();
    }
}

void ViewHost::dragLeaveEvent(QDragLeaveEvent* e)
{
    dragLeave();
    e->accept();
}

void ViewHost::dropEvent(QDropEvent* e)
{
    DragOperation performed = DragOperationNone;
    if (dragDrop(infoForQtDrag(e), &performed)) {
        // The action set here is what Qt reports back to the drag's source, which may need to know
        // whether its data was copied or moved.
        e->setDropAction(dropActionFromOperation(performed));
        e->accept();
    } else {
        e->ignore();
    }
}

DragOperation ViewHost::simulateDrop(Point location, const std::shared_ptr<Pasteboard>& pasteboard,
                                     DragOperation sourceMask, View* source, bool releaseOver)
{
    DraggingInfo info;
    info.setDraggingLocation(location);
    info.setDraggingPasteboard(pasteboard);
    info.setSourceOperationMask(sourceMask);
    info.setDraggingSource(source, source != nullptr);
    info.setDestinationWindow(Window::forWidget(this));
    // Without a release the drag enters and leaves again, which runs the exit path and performs
    // nothing.
    if (!releaseOver) {
        dragMove(info);
        dragLeave();
        return DragOperationNone;
    }
    DragOperation performed = DragOperationNone;
    dragDrop(info, &performed);
    return performed;
}

} // namespace kit
