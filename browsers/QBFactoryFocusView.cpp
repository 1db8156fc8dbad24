/*
 * Binds the canvas to the panel's design and turns view events into cache refreshes or calls on
 * the enclosing container. setDocument takes the design from the panel, registers the view with it
 * and ends in refreshDocHasChanged, which empties the picture that drawRect asks for again.
 * performDragOperation and paste both end in insertFromPasteboard, which climbs the superviews to
 * the container. prepareForDrawing has to be matched by noMoreDrawingIn, on a change of design and
 * in the destructor.
 */
#include "browsers/QBFactoryFocusView.h"

#include "browsers/QBFactoryFunctionView.h"
#include "browsers/QBFactoryScrollFocusView.h"
#include "common/QBLocalizedString.h"
#include "kit/foundation/UndoManager.h"
#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Color.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/Window.h"
#include "model/QBGraphicsItem.h"

#include <algorithm>

QBFactoryFocusView::QBFactoryFocusView(kit::Rect frame) : kit::View(frame)
{
    registerForDraggedTypes(dragPasteboardTypes());
    setAutoresizesSubviews(true);
}

QBFactoryFocusView::~QBFactoryFocusView()
{
    if (document_)
        document_->noMoreDrawingIn(this);
}

kit::Color QBFactoryFocusView::backgroundColor()
{
    return kit::Color::calibratedWhite(0.95f, 1.0f);
}

QStringList QBFactoryFocusView::dragPasteboardTypes()
{
    QStringList types{kit::NSColorPboardType, kit::NSFilenamesPboardType};
    types += kit::imagePasteboardTypes();
    return types;
}

bool QBFactoryFocusView::becomeFirstResponder()
{
    isResponder_ = true;
    return kit::View::becomeFirstResponder();
}

bool QBFactoryFocusView::resignFirstResponder()
{
    isResponder_ = false;
    return kit::View::resignFirstResponder();
}

kit::UndoManager* QBFactoryFocusView::undoManager()
{
    kit::Window* w = window();
    return w ? w->undoManager() : nullptr;
}

QBFactoryScrollFocusView* QBFactoryFocusView::scrollFocusView() const
{
    // Climbs from the direct parent to the nearest container. The result is null while the canvas
    // is outside one, so each caller has to check it.
    for (kit::View* v = superview(); v; v = v->superview()) {
        if (auto* container = dynamic_cast<QBFactoryScrollFocusView*>(v))
            return container;
    }
    return nullptr;
}

QBFactoryFunctionView* QBFactoryFocusView::factoryFunctionView() const
{
    // The panel in the canvas's own window comes first; the last panel made answers when that
    // lookup finds nothing.
    if (QBFactoryFunctionView* panel = QBShellServices::objectWithTag<QBFactoryFunctionView>(window(), kQBFactoryPanelTag))
        return panel;
    return QBFactoryFunctionView::instance();
}

kit::ScrollView* QBFactoryFocusView::enclosingScrollView() const
{
    return kit::View::enclosingScrollView();
}

// ---- binding

void QBFactoryFocusView::setDocument(std::shared_ptr<QBDesignDocument> d)
{
    // While a panel exists the argument is replaced by the panel's factory design, which this call
    // may create and decorate. The argument counts only without a panel.
    if (QBFactoryFunctionView* panel = factoryFunctionView())
        d = panel->getOrCreateFactoryDocument();
    if (!d)
        return;
    if (d != document_) {
        if (document_)
            document_->noMoreDrawingIn(this);
        document_ = d;
        // A preferred kind selects its first element, index 0, but only if the design has that
        // kind; otherwise the design's current element stays.
        if (const std::optional<QString> kind = QBShellServices::shared().preferredElementType()) {
            if (document_->hasViewType(*kind))
                document_->setCurrentNthDesignElementNamed(*kind, 0);
        }
        document_->prepareForDrawing(this);
        // Steps recorded before the switch belong to another design, so they are dropped. Not
        // during an undo or redo, though, because the manager is then working through those very
        // steps.
        if (kit::UndoManager* manager = undoManager()) {
            if (!manager->isUndoing() && !manager->isRedoing())
                manager->removeAllActions();
        }
    }
    // This also runs when the design is already bound, so setting the same design again works as a
    // refresh.
    refreshDocHasChanged();
}

void QBFactoryFocusView::refreshDocHasChanged()
{
    picture_.clear();
    setNeedsDisplay(true);
}

void QBFactoryFocusView::setFirstResponderHere()
{
    kit::Window* w = window();
    if (!w || w->firstResponder() == this)
        return;
    // Making the window itself first responder asks the active field to finish its edit. If it
    // refuses, endEditingFor forces the end, so that the canvas can take the focus.
    if (!w->makeFirstResponder(w))
        w->endEditingFor(nullptr);
    w->makeFirstResponder(this);
}

void QBFactoryFocusView::parentDidMoveToSuperView(kit::View* superview)
{
    // The panel hears of both attaching and detaching; the focus is taken only on attaching.
    if (QBFactoryFunctionView* panel = factoryFunctionView())
        panel->postFocusViewDidMoveToSuperview(superview);
    if (superview)
        setFirstResponderHere();
}

void QBFactoryFocusView::setTracksNotification(const kit::Notification& notification)
{
    if (QBFactoryScrollFocusView* container = scrollFocusView())
        container->setTracksNotification(notification);
}

void QBFactoryFocusView::refreshIfDisplaysItem(const QBGraphicsItem* item)
{
    if (!document_ || !item)
        return;
    const QBObjectList& list = document_->currentObjectList();
    // Items are compared by address, so an equal copy does not count as shown.
    const bool shown =
        std::any_of(list.begin(), list.end(), [item](const QBGraphicsItemPtr& i) { return i.get() == item; });
    if (shown) {
        document_->updateChangeCount(kit::Document::ChangeDone, 0);
        refreshDocHasChanged();
    } else {
        QBDesignDocument::updateDocumentContaining(item);
    }
}

// ---- drawing

void QBFactoryFocusView::drawRect(kit::Rect)
{
    const kit::Rect b = bounds();
    backgroundColor().set();
    // The view declares itself opaque, so it has to cover its whole bounds even when no design is
    // bound.
    kit::BezierPath::fillRect(b);
    if (!document_)
        return;
    kit::ScrollView* scroll = enclosingScrollView();
    picture_.draw(*document_, document_->currentDesignElement(), b, scroll && scroll->inLiveResize());
}

void QBFactoryFocusView::viewWillStartLiveResize()
{
    // Expects the usual nesting of canvas, clip view and scroll view. With either parent absent
    // the resize does not count as a live one.
    kit::View* clip = superview();
    kit::View* scroll = clip ? clip->superview() : nullptr;
    doingLiveResize_ = scroll && scroll->inLiveResize();
}

void QBFactoryFocusView::viewDidEndLiveResize()
{
    if (doingLiveResize_)
        refreshDocHasChanged();
    doingLiveResize_ = false;
    kit::View::viewDidEndLiveResize();
}

// ---- drops and paste

kit::DragOperation QBFactoryFocusView::draggingEntered(const kit::DraggingInfo& info)
{
    if (!document_)
        return kit::DragOperationNone;
    const std::shared_ptr<kit::Pasteboard> pb = info.draggingPasteboard();
    if (!pb)
        return kit::DragOperationNone;
    const QStringList types = pb->types();
    const kit::DragOperation m = info.draggingSourceOperationMask();
    // The colour test comes first: a drag that carries both a colour and text, and allows copying,
    // is answered as Generic rather than Copy.
    if (types.contains(kit::NSColorPboardType) && (m & (kit::DragOperationCopy | kit::DragOperationGeneric)))
        return kit::DragOperationGeneric;
    if (m & kit::DragOperationCopy) {
        for (const QString& t : {kit::NSStringPboardType, kit::NSRTFPboardType, kit::NSPDFPboardType,
                                 kit::NSPICTPboardType, kit::NSPostScriptPboardType, kit::NSTIFFPboardType}) {
            if (types.contains(t))
                return kit::DragOperationCopy;
        }
    }
    if (types.contains(kit::NSFilenamesPboardType) && (m & (kit::DragOperationCopy | kit::DragOperationLink)))
        return kit::DragOperationCopy;
    return kit::DragOperationNone;
}

bool QBFactoryFocusView::performDragOperation(const kit::DraggingInfo& info)
{
    return insertFromPasteboard(info.draggingPasteboard());
}

bool QBFactoryFocusView::insertFromPasteboard(const std::shared_ptr<kit::Pasteboard>& pb)
{
    QBFactoryScrollFocusView* container = scrollFocusView();
    return container && container->insertFromPasteboard(pb);
}

bool QBFactoryFocusView::paste()
{
    if (!insertFromPasteboard(kit::Pasteboard::generalPasteboard()))
        return false;
    // The undo step is named only after something was inserted; a failed paste leaves the current
    // action name alone.
    if (kit::UndoManager* manager = undoManager())
        manager->setActionName(QBLocalizedString(QString::fromLatin1(QBFactoryScrollFocusView::kMenuPaste)));
    return true;
}

bool QBFactoryFocusView::validateMenuItem(kit::ValidatedItem& item)
{
    QBFactoryScrollFocusView* container = scrollFocusView();
    // Without a container nobody can judge the item, so it stays enabled.
    return container ? container->validateMenuItem(item) : true;
}
