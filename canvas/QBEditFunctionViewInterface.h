// What the rest of the application asks of the Edit panel (view tag 109 of
// the main window). Callers find it by tag and do nothing when it is absent.
#pragma once

#include "kit/ui/Responder.h"
#include "model/QBDesignDocument.h"
#include "model/QBHoleSize.h"
#include "model/QBShellServices.h"

#include <memory>

class QBEditFunctionViewInterface {
public:
    virtual ~QBEditFunctionViewInterface() = default;

    // Shows the hole in the hole-size pop-up: no hole shows the no-hole
    // image and disables the pop-up; the other types check their item and
    // enable the pop-up as `enabled` says.
    virtual void setHoleSize(QBHoleSize holeSize, bool enabled) = 0;
    // Zoom slider steps of a tenth of its range, kept within it.
    virtual void zoomIn(const kit::Sender& sender) = 0;
    virtual void zoomOut(const kit::Sender& sender) = 0;
    // The canvas zooms so that the whole label fits.
    virtual void zoomToFit(const kit::Sender& sender) = 0;
    // As a panel of the function holder.
    virtual void setFunction(int function) = 0;
    // 0 design canvas, 1 element grid.
    virtual void setViewType(int viewType) = 0;
    virtual void setDocument(const std::shared_ptr<QBDesignDocument>& document) = 0;

    // The Edit panel of the main window, or none.
    static QBEditFunctionViewInterface* editFunctionView()
    {
        return QBShellServices::mainWindowObjectWithTag<QBEditFunctionViewInterface>(kQBEditPanelTag);
    }
};
