// The process-wide controller of element thumbnails, as the design model
// uses it: the size it renders at, the request to rebuild a design's
// thumbnails, and the notice that a design is gone.
#pragma once

#include "kit/graphics/Geometry.h"
#include "model/services/QBServiceSlot.h"

class QBDesignDocument;

class QBElementThumbControllerInterface {
public:
    virtual ~QBElementThumbControllerInterface() = default;

    // The size in points each thumbnail is drawn at.
    virtual kit::Size thumbSize() const = 0;
    // When the controller works for that design and its thread is idle,
    // wakes the thread to render the out-of-date thumbnails.
    virtual void buildThumbsIfInterestedForDoc(QBDesignDocument* document) = 0;
    // Under the controller's lock, stops working for that design when it is
    // the current one, then signals the thread.
    virtual void docDeleted(QBDesignDocument* document) = 0;

    // The controller, or none until the browsers install it.
    static QBElementThumbControllerInterface* elementThumbController()
    {
        return QBServiceSlot<QBElementThumbControllerInterface>::get();
    }
    static void setElementThumbController(QBElementThumbControllerInterface* controller)
    {
        QBServiceSlot<QBElementThumbControllerInterface>::set(controller);
    }
};
