/*
 * Runs drags through QDrag and translates between the kit's operation masks and Qt's copy, move
 * and link actions. Both entry points end in execDrag, which publishes a LocalDrag while exec
 * blocks, so drop targets in this process can reach the source and pasteboard through
 * currentLocalDrag. Several kit operations share one Qt action, so the result is compared with the
 * source's masks to pick the operation to report. A drag from a view also tells that view when it
 * begins and ends.
 */
#include "kit/ui/DragDrop.h"

#include "kit/ui/Event.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/View.h"
#include "kit/ui/ViewHost.h"
#include "kit/ui/Window.h"

#include <QDrag>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace kit {

namespace {

const LocalDrag* gLocalDrag = nullptr;
int gDragSequence = 0;

// Publishes a drag for as long as the scope lives and then puts back the earlier pointer, so a
// nested drag does not wipe out the outer one. The global points at the member, not at the
// constructor's argument, so it is valid exactly until the scope ends.
struct LocalDragScope {
    LocalDrag drag;
    const LocalDrag* saved;
    explicit LocalDragScope(LocalDrag d) : drag(std::move(d)), saved(gLocalDrag) { gLocalDrag = &drag; }
    ~LocalDragScope() { gLocalDrag = saved; }
};

} // namespace

Qt::DropActions dropActionsFromOperations(DragOperation mask)
{
    Qt::DropActions a;
    if (mask & (DragOperationCopy | DragOperationGeneric))
        a |= Qt::CopyAction;
    if (mask & (DragOperationMove | DragOperationDelete | DragOperationPrivate))
        a |= Qt::MoveAction;
    if (mask & DragOperationLink)
        a |= Qt::LinkAction;
    return a;
}

// Wider than the opposite mapping: a copy action gives both Copy and Generic. Callers narrow the
// result with the mask they allow.
DragOperation operationsFromDropActions(Qt::DropActions actions)
{
    DragOperation m = DragOperationNone;
    if (actions & Qt::CopyAction)
        m |= DragOperationCopy | DragOperationGeneric;
    if (actions & Qt::MoveAction)
        m |= DragOperationMove | DragOperationGeneric | DragOperationPrivate;
    if (actions & Qt::LinkAction)
        m |= DragOperationLink;
    return m;
}

// Picks one action from a mask that may hold several, in the order copy, link, move. Move with
// Link gives a link, and Generic counts only when nothing more specific is set.
Qt::DropAction dropActionFromOperation(DragOperation op)
{
    if (op & DragOperationCopy)
        return Qt::CopyAction;
    if (op & DragOperationLink)
        return Qt::LinkAction;
    if (op & (DragOperationMove | DragOperationDelete | DragOperationPrivate))
        return Qt::MoveAction;
    if (op & DragOperationGeneric)
        return Qt::CopyAction;
    return Qt::IgnoreAction;
}

const LocalDrag* currentLocalDrag()
{
    return gLocalDrag;
}

// Keeps the caller's pointer without copying, so the drag must outlive its time as the current
// one.
void setCurrentLocalDrag(const LocalDrag* drag)
{
    gLocalDrag = drag;
}

namespace {

DragOperation execDrag(QWidget* sourceWidget, View* sourceView, const QImage& image, QPoint hotSpot,
                       const std::shared_ptr<Pasteboard>& pasteboard, DragOperation localMask,
                       DragOperation externalMask)
{
    if (!sourceWidget || !pasteboard)
        return DragOperationNone;
    LocalDrag local;
    local.sourceView = sourceView;
    local.sourceWidget = sourceWidget;
    local.pasteboard = pasteboard;
    local.localMask = localMask;
    local.image = image;
    local.sequence = ++gDragSequence;
    LocalDragScope scope(local);

    auto* drag = new QDrag(sourceWidget);
    // The QDrag takes ownership of the mime data, and Qt disposes of the QDrag itself after exec.
    drag->setMimeData(pasteboard->createMimeData());
    if (!image.isNull()) {
        drag->setPixmap(QPixmap::fromImage(image));
        drag->setHotSpot(hotSpot);
    }
    // Qt wants one set of actions before the target is known, so the local and external masks are
    // joined here.
    const Qt::DropActions offered = dropActionsFromOperations(localMask | externalMask);
    if (!offered)
        return DragOperationNone;
    // The preferred action has to be among those offered: copy if possible, then move, then link.
    Qt::DropAction preferred = Qt::CopyAction;
    if (!(offered & preferred))
        preferred = (offered & Qt::MoveAction) ? Qt::MoveAction : Qt::LinkAction;
    const Qt::DropAction result = drag->exec(offered, preferred);
    if (result == Qt::IgnoreAction)
        return DragOperationNone;
    // If the source allows Copy and Move and Qt reports a copy, Copy and Generic are cut down to
    // Copy. If it allows Generic alone, Generic remains.
    const DragOperation op = operationsFromDropActions(result) & (localMask | externalMask);
    // Report the single operation Qt named, in the platform's terms.
    if (result == Qt::CopyAction)
        return (op & DragOperationCopy) ? DragOperationCopy : DragOperationGeneric;
    if (result == Qt::MoveAction)
        return (op & DragOperationMove) ? DragOperationMove : (op & DragOperationPrivate ? DragOperationPrivate : DragOperationGeneric);
    if (result == Qt::LinkAction)
        return DragOperationLink;
    return DragOperationNone;
}

} // namespace

DragOperation runDragFromView(View* source, const QImage& image, Point imageLocation, const Event& e,
                              const std::shared_ptr<Pasteboard>& pasteboard)
{
    if (!source)
        return DragOperationNone;
    ViewHost* host = source->host();
    if (!host)
        return DragOperationNone;
    // The hot spot is where the mouse lies on the image (the image's
    // bottom-left corner is at imageLocation in the source's space).
    const Point corner = source->convertPointToView(imageLocation, nullptr);
    const Point mouse = e.locationInWindow();
    // Window y grows upwards and the hot spot's y downwards, hence the flip. With the corner at
    // (100, 50), the mouse at (110, 60) and an image 32 high, the hot spot is (10, 22).
    QPoint hot(int(mouse.x - corner.x), int(image.height() - (mouse.y - corner.y)));
    const QImage shown = image;
    source->draggedImageBeganAt(shown, source->window() ? source->window()->convertBaseToScreen(corner) : corner);
    // Asked after draggedImageBeganAt, so the source can settle its masks in that call.
    const DragOperation local = source->draggingSourceOperationMaskForLocal(true);
    const DragOperation external = source->draggingSourceOperationMaskForLocal(false);
    QPointer<ViewHost> guard(host);
    const DragOperation op = execDrag(host, source, shown, hot, pasteboard, local, external);
    // exec handles events while it blocks, so the host or the view may be gone by now. Both are
    // checked before the source is called again; the location passed is a plain Point(), not the
    // drop position.
    if (guard && View::isLive(source))
        source->draggedImageEndedAt(shown, Point(), op);
    return op;
}

DragOperation runDragFromWidget(QWidget* source, const QImage& image, QPoint hotSpot,
                                const std::shared_ptr<Pasteboard>& pasteboard, DragOperation localMask,
                                DragOperation externalMask)
{
    // There is no source view here, so drop targets see a null sourceView and the widget gets no
    // begin or end call.
    return execDrag(source, nullptr, image, hotSpot, pasteboard, localMask, externalMask);
}

} // namespace kit
