// A view that shows element thumbnails and asks the thumbnail controller for
// them. Both calls come on the main thread. A subscriber leaves the
// controller's list when it is destroyed.
#pragma once

#include <memory>

class QBDesignElement;

class QBThumbSubscriber {
public:
    virtual ~QBThumbSubscriber();
    // Whether a missing or stale thumbnail of that element should be made.
    virtual bool wantThumbUpdatedFor(const std::shared_ptr<QBDesignElement>& element) = 0;
    // The element's thumbnail has just been rendered.
    virtual void thumbUpdated(const std::shared_ptr<QBDesignElement>& element) = 0;
};
