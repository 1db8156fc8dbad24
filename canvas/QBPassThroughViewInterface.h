// The Edit function's editor in the document host: it hands the document
// and the view type on to its scroll container, and the loss of focus on to
// the canvas.
#pragma once

#include "model/QBDesignDocument.h"

#include <memory>

class QBPassThroughViewInterface {
public:
    virtual ~QBPassThroughViewInterface() = default;

    virtual void setDocument(const std::shared_ptr<QBDesignDocument>& document) = 0;
    // 0 design canvas, any other value the element grid.
    virtual void setViewType(int viewType) = 0;
    // The canvas drops its selection focus before it leaves the host.
    virtual void releaseFocus() = 0;
};
