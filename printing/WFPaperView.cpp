/*
 * Shows the print page fitted into the view, and lets the user drag designs onto its slots,
 * between them and off the page, or empty a slot through a remove box. Mouse and drag points are
 * turned into sheet coordinates, and the page answers which slot lies there. Mouse moves choose
 * the slot that shows the box; drawing places the box and stores its rectangle, which press and
 * release then test. Drags remember the last slot under the pointer, so that it can be told when
 * they leave it. Slots are remembered weakly and looked up again at each use.
 */
#include "printing/WFPaperView.h"

#include "common/QBLocalizedString.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Color.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/Image.h"
#include "kit/graphics/Shadow.h"
#include "kit/ui/Application.h"
#include "kit/ui/Event.h"
#include "kit/ui/ObjectRegistry.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "printing/WFPrintController.h"
#include "printing/WFPrintPaperView.h"
#include "controls/HVNSCursor.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>
#include <limits>

namespace {

constexpr float kSurroundWhite = 0.95f;
constexpr kit::Size kShadowOffset(4, -4);
constexpr float kShadowBlur = 5;
constexpr char kPngType[] = "png";

bool isSlotDrag(kit::Pasteboard& pb)
{
    return pb.types().contains(QLatin1String(WFPrintLabelViewPboardType));
}

// The drag carries the slot's registry identifier, as pasteboardForSlot wrote it. A value that is
// no string gives null, so callers must test the result.
std::shared_ptr<WFPrintLabelView> sourceSlot(kit::Pasteboard& pb)
{
    const QVariant v = pb.propertyListForType(QLatin1String(WFPrintLabelViewPboardType));
    return v.typeId() == QMetaType::QString ? kit::ObjectRegistry::lookup<WFPrintLabelView>(v.toString()) : nullptr;
}

bool optionKeyDown()
{
    const kit::Event* e = kit::Application::shared().currentEvent();
    return e && (e->modifierFlags() & kit::AlternateKeyMask);
}

void setShadow()
{
    kit::Shadow shadow;
    shadow.setShadowOffset(kShadowOffset);
    shadow.setShadowBlurRadius(kShadowBlur);
    shadow.setShadowColor(kit::Color::lightGrayColor());
    shadow.set();
}

// Finds the page's own shared pointer for a raw slot pointer, so that the view can remember it
// weakly. A slot that is not on this page gives null.
std::shared_ptr<WFPrintLabelView> shared(WFPrintPaperView* page, WFPrintLabelView* view)
{
    if (!page || !view)
        return nullptr;
    for (const auto& v : page->labelViews()) {
        if (v.get() == view)
            return v;
    }
    return nullptr;
}

} // namespace

WFPaperView::WFPaperView(kit::Rect frame) : kit::View(frame)
{
    registerForDraggedTypes({QString::fromLatin1(QBDesignDocumentPboardType),
                             QString::fromLatin1(WFPrintLabelViewPboardType),
                             QString::fromLatin1(QBDesignElementPboardType)});
    kit::NotificationCenter::defaultCenter().addObserver(
        this, [this](const kit::Notification&) { setNeedsDisplay(true); }, QString::fromLatin1(WFPrintPaperViewDidChange));
}

WFPaperView::~WFPaperView()
{
    // The observer's lambda captures this, so it has to be gone before the view is. A delete
    // cursor still pushed is popped, or it would outlive the view.
    kit::NotificationCenter::defaultCenter().removeObserver(this);
    popDeleteCursor();
}

WFPrintPaperView* WFPaperView::printPaperView() const
{
    return page_ ? page_ : WFPrintPaperView::sharedPage();
}

WFPrintLabelView* WFPaperView::displayForRemove() const
{
    // The strong reference ends with this statement, so the raw pointer is good only while another
    // owner keeps the slot.
    return displayForRemove_.lock().get();
}

WFPrintLabelView* WFPaperView::lastDragLabel() const
{
    return lastDragLabel_.lock().get();
}

kit::Rect WFPaperView::fittedBounds() const
{
    WFPrintPaperView* page = printPaperView();
    const kit::Rect p = page ? page->frame() : kit::Rect();
    const kit::Size v = frame().size;
    // Nothing to fit: a zero-size page or sheet keeps its bounds.
    if (p.isEmpty() || !(v.width > 0) || !(v.height > 0))
        return bounds();
    const float w = p.width() + kShadowMargin, h = p.height() + kShadowMargin;
    // The bounds take the view's proportions, so the page is never stretched, and the spare room
    // is split between two sides. With w 400 and h 500 in a 1000 by 500 view, 2 > 0.8, so wide is
    // 1000 and x starts at -300. In a 400 by 1000 view tall is 1000 and y starts at -250 less the
    // margin.
    if (v.width / v.height > w / h) {
        const float wide = h * v.width / v.height;
        return kit::Rect(-(wide - w) / 2, p.minY() - kShadowMargin, wide, h);
    }
    const float tall = w * v.height / v.width;
    return kit::Rect(p.minX(), -(tall - h) / 2 - kShadowMargin, w, tall);
}

void WFPaperView::drawRect(kit::Rect rect)
{
    kit::GraphicsContext* context = kit::GraphicsContext::currentContext();
    WFPrintPaperView* page = printPaperView();
    if (!context)
        return;
    const bool screen = context->isDrawingToScreen();
    // The surround, the fitting, the page's shadow and the remove box belong to the screen; any
    // other context gets the page alone.
    if (screen) {
        kit::Color::calibratedWhite(kSurroundWhite).set();
        kit::BezierPath::fillRect(rect);
    }
    if (!page || page->frame().isEmpty() || frame().isEmpty())
        return;
    if (screen) {
        const kit::Rect fitted = fittedBounds();
        // New bounds change the coordinates this pass is drawing in, so it stops here. The
        // comparison lets a later pass go on once the bounds fit; setting them each time would
        // never reach the page.
        if (fitted != bounds()) {
            setBounds(fitted);
            return; // drawn again in the new bounds
        }
        context->save();
        setShadow();
        kit::Color::calibratedWhite(kSurroundWhite).set();
        kit::BezierPath::fillRect(page->frame());
        // The tracking rectangle is remade only when the page's frame has changed, and the old one
        // is removed first so that they do not pile up. A zero tag means there is none yet.
        if (!trackingTag_ || lastTrackRect_ != page->frame()) {
            if (trackingTag_)
                removeTrackingRect(trackingTag_);
            trackingTag_ = addTrackingRect(page->frame());
            lastTrackRect_ = page->frame();
        }
        // Ends the shadow before the page draws; otherwise everything on the page would cast one
        // too.
        context->restore();
    }
    page->drawRect(page->frame());
    if (screen && displayForRemove())
        displayRemoveImage();
}

void WFPaperView::viewDidEndLiveResize()
{
    kit::View::viewDidEndLiveResize();
    setNeedsDisplay(true);
}

bool WFPaperView::resignFirstResponder()
{
    if (kit::Window* w = window())
        w->setAcceptsMouseMovedEvents(false);
    displayRemoveforLabelView(nullptr);
    return true;
}

// Gives the point in the view's bounds, which fittedBounds matches to the page. Slot hit tests and
// the remove box's rectangle use this same space, so window points must pass through here first.
kit::Point WFPaperView::pointInSheet(kit::Point windowPoint) const
{
    return convertPoint(windowPoint, nullptr);
}

kit::Point WFPaperView::currentMouse() const
{
    if (kit::Window* w = window())
        return pointInSheet(w->mouseLocationOutsideOfEventStream());
    // Without a window there is no mouse position; a point this far out keeps the remove box from
    // counting as hovered.
    const float far = std::numeric_limits<float>::max();
    return kit::Point(far, far);
}

void WFPaperView::mouseEntered(const kit::Event&)
{
    if (kit::Window* w = window()) {
        // Focus is taken before moved events are turned on, because another sheet view that
        // resigns turns them off for its window and would undo the line below.
        if (w->firstResponder() != this)
            w->makeFirstResponder(this);
        w->setAcceptsMouseMovedEvents(true);
    }
}

void WFPaperView::mouseExited(const kit::Event&)
{
    if (kit::Window* w = window())
        w->setAcceptsMouseMovedEvents(false);
    displayRemoveforLabelView(nullptr);
}

void WFPaperView::mouseMoved(const kit::Event& e)
{
    WFPrintPaperView* page = printPaperView();
    WFPrintLabelView* slot = page ? page->hitLabel(pointInSheet(e.locationInWindow())) : nullptr;
    // An empty slot counts as no slot, since there is nothing to remove from it.
    displayRemoveforLabelView(slot && slot->actualDesignElement() ? slot : nullptr);
}

void WFPaperView::mouseDragged(const kit::Event& e)
{
    mouseMoved(e);
}

void WFPaperView::displayRemoveforLabelView(WFPrintLabelView* view)
{
    // A change of slot is stored and redrawn. For the same slot a redraw is asked for only when
    // the pointer has crossed the box's edge since the last drawing, which left its finding in
    // mouseInRemoveRect_; moves that stay inside or outside cost nothing.
    if (view != displayForRemove()) {
        displayForRemove_ = shared(printPaperView(), view);
        setNeedsDisplay(true);
        return;
    }
    if (view && removeImageRect_.containsPoint(currentMouse()) != mouseInRemoveRect_)
        setNeedsDisplay(true);
}

// State 0 is grey, 1 plain and 2 highlighted; other values are clamped to these. A missing image
// becomes a 16 by 16 square, so the box still has a size to draw and to hit.
QImage WFPaperView::removeImage(int state)
{
    const char* names[] = {kWFRemoveImageGray, kWFRemoveImage, kWFRemoveImageHighlighted};
    const QString path = kit::Bundle::mainBundle()->pathForResource(QLatin1String(names[std::clamp(state, 0, 2)]),
                                                                     QLatin1String(kPngType));
    QImage image(path);
    if (image.isNull()) {
        image = QImage(16, 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::darkGray);
    }
    return image;
}

void WFPaperView::displayRemoveImage()
{
    WFPrintLabelView* slot = displayForRemove();
    if (!slot)
        return;
    const kit::Point p = slot->closeBoxTopLeft();
    const QImage grey = removeImage(0);
    // The box keeps its pixel size at any scale of the sheet.
    kit::Size s = convertSize(kit::Size(grey.width(), grey.height()), nullptr);
    // The conversion may turn a sign where the axes run opposite ways, and the rectangle needs
    // positive sides.
    s = kit::Size(std::abs(s.width), std::abs(s.height));
    // The slot gives the top left corner and y grows upwards, so the origin lies one height lower.
    // A 16 pixel box at two window units per sheet unit measures 8, and a corner at (100, 300)
    // gives the rectangle (100, 292, 8, 8).
    removeImageRect_ = kit::Rect(p.x, p.y - s.height, s.width, s.height);
    mouseInRemoveRect_ = removeImageRect_.containsPoint(currentMouse());
    // The highlight needs both the press and the pointer inside; dragging out of the box with the
    // button down shows it grey again.
    removeImageState_ = mouseInRemoveRect_ ? (mouseDownInRemoveRect_ ? 2 : 1) : 0;
    const QImage image = removeImageState_ == 0 ? grey : removeImage(removeImageState_);
    kit::GraphicsContext* context = kit::GraphicsContext::currentContext();
    context->save();
    setShadow();
    context->drawBitmap(image, QRectF(0, 0, image.width(), image.height()), removeImageRect_,
                        kit::CompositingOperation::SourceAtop, 1);
    context->restore();
}

std::shared_ptr<kit::Pasteboard> WFPaperView::pasteboardForSlot(WFPrintLabelView& slot) const
{
    auto pb = kit::Pasteboard::dragPasteboard();
    pb->declareTypes({QString::fromLatin1(WFPrintLabelViewPboardType)}, nullptr);
    // Only an identifier travels, not the design, so the drop works on the living slot.
    // shared_from_this requires that the slot is already held by a shared pointer.
    pb->setPropertyList(kit::ObjectRegistry::identifierFor(slot.shared_from_this()),
                        QString::fromLatin1(WFPrintLabelViewPboardType));
    return pb;
}

QImage WFPaperView::dragImageForSlot(WFPrintLabelView& slot) const
{
    QImage icon(kit::Bundle::mainBundle()->pathForResource(QLatin1String(kWFDesignDragImage), QLatin1String(kPngType)));
    if (icon.isNull()) {
        icon = QImage(32, 32, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::gray);
    }
    QString name;
    if (const auto document = slot.designDocument())
        name = QFileInfo(document->displayName()).fileName();
    QFont font;
    font.setPointSizeF(11);
    const QFontMetricsF metrics(font);
    const QSizeF text = metrics.size(Qt::TextSingleLine, name);
    const int iw = icon.width(), ih = icon.height();
    // Leaves 6 pixels between icon and name and 3 rows of extra height. A 32 by 32 icon with a
    // name 49.3 wide gives 88 by 35.
    QImage image(int(iw + 6 + std::ceil(text.width())), ih + 3, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.drawImage(QPointF(0, 2), icon); // one point above the bottom edge
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(iw + 6, (ih + 3 - text.height()) / 2, text.width() + 1, text.height()), name);
    return image;
}

void WFPaperView::mouseDown(const kit::Event& e)
{
    WFPrintPaperView* page = printPaperView();
    const kit::Point q = pointInSheet(e.locationInWindow());
    WFPrintLabelView* slot = page ? page->hitLabel(q) : nullptr;
    if (!slot || !slot->actualDesignElement()) {
        kit::View::mouseDown(e);
        return;
    }
    // The rectangle stays as last drawn even after the box is hidden, so the slot under the mouse
    // must also be the one showing it.
    if (removeImageRect_.containsPoint(q) && slot == displayForRemove()) {
        mouseDownInRemoveRect_ = true;
        pressedSlot_ = shared(page, slot);
        setNeedsDisplay(true);
        return;
    }
    // The strong reference keeps the slot alive while its image and pasteboard are made and the
    // drag is started.
    const std::shared_ptr<WFPrintLabelView> held = shared(page, slot);
    if (!held)
        return;
    const QImage image = dragImageForSlot(*held);
    if (kit::Window* w = window())
        w->invalidateCursorRectsForView(this);
    dragImage(image, q, kit::Size(), e, pasteboardForSlot(*held), true);
}

void WFPaperView::mouseUp(const kit::Event& e)
{
    if (!mouseDownInRemoveRect_)
        return;
    // The press ends wherever the button is released, so its state is cleared before the tests
    // below can reject the release.
    mouseDownInRemoveRect_ = false;
    const std::shared_ptr<WFPrintLabelView> pressed = pressedSlot_.lock();
    pressedSlot_.reset();
    // Only the slot that was pressed, and only while it still shows the box
    // and holds a design, is emptied.
    if (removeImageRect_.containsPoint(pointInSheet(e.locationInWindow())) && pressed
        && pressed.get() == displayForRemove() && pressed->actualDesignElement()) {
        pressed->setDesignDocument(nullptr);
        // The emptied slot must stop showing its box at once, without waiting for the next mouse
        // move.
        displayForRemove_.reset();
    }
    setNeedsDisplay(true);
}

// Cursors form a stack, so each push needs exactly one pop. The flag makes repeated calls
// harmless: ten drag updates outside the page push once, and one popDeleteCursor restores the
// cursor.
void WFPaperView::pushDeleteCursor()
{
    if (deleteCursorInUse_)
        return;
    HVNSCursor::dragDeleteCursor().push();
    deleteCursorInUse_ = true;
}

void WFPaperView::popDeleteCursor()
{
    if (!deleteCursorInUse_)
        return;
    kit::Cursor::pop();
    deleteCursorInUse_ = false;
}

kit::DragOperation WFPaperView::draggingEntered(const kit::DraggingInfo& info)
{
    WFPrintPaperView* page = printPaperView();
    const auto pb = info.draggingPasteboard();
    if (pb && isSlotDrag(*pb) && !(page && page->hitLabel(pointInSheet(info.draggingLocation()))))
        pushDeleteCursor();
    // Entering accepts nothing yet; draggingUpdated gives the real answer as the drag moves.
    return kit::DragOperationNone;
}

kit::DragOperation WFPaperView::draggingUpdated(const kit::DraggingInfo& info)
{
    WFPrintPaperView* page = printPaperView();
    const auto pb = info.draggingPasteboard();
    if (!page || !pb)
        return kit::DragOperationNone;
    const kit::Point q = pointInSheet(info.draggingLocation());
    WFPrintLabelView* slot = page->hitLabel(q);
    const std::shared_ptr<WFPrintLabelView> last = lastDragLabel_.lock();
    if (slot) {
        // On a change of slot the old one is told that the drag has left, by the true argument,
        // and the new one is only remembered. It is first asked whether it takes the drag on the
        // next update, so this one answers none.
        if (slot != last.get()) {
            if (last)
                last->privateDraggingUpdated(*pb, q, true);
            lastDragLabel_ = shared(page, slot);
            return kit::DragOperationNone;
        }
        return slot->privateDraggingUpdated(*pb, q, false) ? kit::DragOperationCopy : kit::DragOperationNone;
    }
    kit::DragOperation answer = kit::DragOperationNone;
    // Away from the slots only a design dragged from a slot matters: over blank page it does
    // nothing, and outside the page it offers deletion.
    if (isSlotDrag(*pb)) {
        if (page->frame().containsPoint(q)) {
            popDeleteCursor();
        } else {
            pushDeleteCursor();
            answer = kit::DragOperationDelete;
        }
    }
    if (last) {
        last->privateDraggingUpdated(*pb, q, true);
        lastDragLabel_.reset();
    }
    return answer;
}

void WFPaperView::draggingExited(const kit::DraggingInfo* info)
{
    popDeleteCursor();
    // The last slot can be told only while there is a pasteboard to pass, but it is forgotten in
    // either case.
    if (const auto last = lastDragLabel_.lock(); last && info && info->draggingPasteboard())
        last->privateDraggingUpdated(*info->draggingPasteboard(), kit::Point(), true);
    lastDragLabel_.reset();
}

bool WFPaperView::prepareForDragOperation(const kit::DraggingInfo& info)
{
    WFPrintPaperView* page = printPaperView();
    const auto pb = info.draggingPasteboard();
    if (page && page->hitLabel(pointInSheet(info.draggingLocation())))
        return true;
    // Away from the slots a slot drag is still accepted, because performDragOperation treats it as
    // a removal.
    return pb && isSlotDrag(*pb);
}

bool WFPaperView::performDragOperation(const kit::DraggingInfo& info)
{
    WFPrintPaperView* page = printPaperView();
    const auto pb = info.draggingPasteboard();
    // The cursor and the remembered slot are cleared before the early return, so a failed drop
    // leaves neither behind.
    popDeleteCursor();
    lastDragLabel_.reset();
    if (!page || !pb)
        return false;
    const kit::Point q = pointInSheet(info.draggingLocation());
    bool answer = false;
    if (WFPrintLabelView* slot = page->hitLabel(q)) {
        answer = slot->performDrop(*pb);
        if (answer && optionKeyDown()) {
            // Read after the drop, so it is the slot's new document. With Option held it goes to
            // each slot on the page with the same design element.
            const auto document = slot->designDocument();
            for (const auto& v : page->labelViews()) {
                if (v->designElement() == slot->designElement())
                    v->setDesignDocument(document);
            }
        }
    } else if (isSlotDrag(*pb)) {
        // A design dragged off the page leaves it; with Option every slot of
        // that kind is emptied.
        if (const auto source = sourceSlot(*pb)) {
            if (optionKeyDown()) {
                for (const auto& v : page->labelViews()) {
                    if (v->designElement() == source->designElement())
                        v->setDesignDocument(nullptr);
                }
            } else {
                source->setDesignDocument(nullptr);
            }
        }
        // The drop counts as handled even when the source slot no longer exists and nothing was
        // emptied.
        answer = true;
    }
    if (kit::Window* w = window(); w && w->firstResponder() != this)
        w->makeFirstResponder(this);
    return answer;
}

void WFPaperView::draggingEnded(const kit::DraggingInfo&)
{
    // Repeats the clean-up for drags that end without a drop here; after a drop both calls find
    // nothing left to do.
    popDeleteCursor();
    lastDragLabel_.reset();
}
