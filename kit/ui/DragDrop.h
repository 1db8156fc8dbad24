// Drag and drop between views, over Qt's drag and drop: the operation masks
// and what a destination learns about a drag (DraggingInfo). The payload is a
// kit::Pasteboard, carried through Qt as the board's MIME object.
#pragma once

#include "kit/graphics/Geometry.h"

#include <QByteArray>
#include <QImage>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QPoint>
#include <cstdint>
#include <memory>

class QWidget;

namespace kit {

class Pasteboard;
class View;
class Window;
class Event;

using DragOperation = std::uint32_t;
constexpr DragOperation DragOperationNone = 0;
constexpr DragOperation DragOperationCopy = 1;
constexpr DragOperation DragOperationLink = 2;
constexpr DragOperation DragOperationGeneric = 4;
constexpr DragOperation DragOperationPrivate = 8;
constexpr DragOperation DragOperationMove = 16;
constexpr DragOperation DragOperationDelete = 32;
constexpr DragOperation DragOperationEvery = 0xffffffffu;

// Qt's drop actions and our masks, both ways.
Qt::DropActions dropActionsFromOperations(DragOperation mask);
DragOperation operationsFromDropActions(Qt::DropActions actions);
Qt::DropAction dropActionFromOperation(DragOperation op);

// What a drag destination is told while a drag passes over it.
class DraggingInfo {
public:
    // Location in the destination window's base coordinates.
    Point draggingLocation() const { return location_; }
    DragOperation draggingSourceOperationMask() const { return sourceMask_; }
    // The source view when the drag started in this process, else none.
    View* draggingSource() const { return source_; }
    bool isLocal() const { return local_; }
    Window* draggingDestinationWindow() const { return window_; }
    // The drag pasteboard: the source's own board for a drag from this
    // process, else a board holding the standard types of the drop.
    std::shared_ptr<Pasteboard> draggingPasteboard() const { return pasteboard_; }
    // The image dragged and where its bottom-left corner lies, in base coordinates.
    QImage draggedImage() const { return image_; }
    Point draggedImageLocation() const { return imageLocation_; }
    int draggingSequenceNumber() const { return sequence_; }

    void setDraggingLocation(Point p) { location_ = p; }
    void setSourceOperationMask(DragOperation m) { sourceMask_ = m; }
    void setDraggingSource(View* v, bool local) { source_ = v; local_ = local; }
    void setDestinationWindow(Window* w) { window_ = w; }
    void setDraggingPasteboard(std::shared_ptr<Pasteboard> pb) { pasteboard_ = std::move(pb); }
    void setDraggedImage(const QImage& image, Point location) { image_ = image; imageLocation_ = location; }
    void setSequenceNumber(int n) { sequence_ = n; }

private:
    Point location_{};
    DragOperation sourceMask_ = DragOperationNone;
    View* source_ = nullptr;
    bool local_ = false;
    Window* window_ = nullptr;
    std::shared_ptr<Pasteboard> pasteboard_;
    QImage image_;
    Point imageLocation_{};
    int sequence_ = 0;
};

// Runs a drag from a source view through Qt's drag and drop: the pasteboard
// travels as its MIME object, the source's draggingSourceOperationMaskForLocal
// gives the operations (Qt cannot tell local from other destinations before
// the drop, so both masks are offered and a destination in this process sees
// the local one). Answers the operation performed, none when refused.
DragOperation runDragFromView(View* source, const QImage& image, Point imageLocation, const Event& e,
                              const std::shared_ptr<Pasteboard>& pasteboard);

// The same for a Qt widget as source (lists and outlines): masks given.
DragOperation runDragFromWidget(QWidget* source, const QImage& image, QPoint hotSpot,
                                const std::shared_ptr<Pasteboard>& pasteboard, DragOperation localMask,
                                DragOperation externalMask);

// The drag in progress that started in this process, for destinations.
struct LocalDrag {
    View* sourceView = nullptr;
    QWidget* sourceWidget = nullptr;
    std::shared_ptr<Pasteboard> pasteboard;
    DragOperation localMask = DragOperationNone;
    QImage image;
    int sequence = 0;
};
const LocalDrag* currentLocalDrag();
// For tests and synthesized drags: sets (or with nullptr clears) the local drag.
void setCurrentLocalDrag(const LocalDrag* drag);

} // namespace kit
