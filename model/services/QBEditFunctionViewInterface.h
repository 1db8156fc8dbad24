// What the rest of the application asks of the Edit panel (view tag 109 of
// the main window). Callers find it by tag and do nothing when it is absent.
#pragma once

#include "kit/graphics/Color.h"
#include "kit/ui/Responder.h"
#include "model/QBDesignDocument.h"
#include "model/QBHoleSize.h"
#include "model/services/QBShellServices.h"

#include <memory>

namespace kit {
class View;
}

class QBImageFilterInterface;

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

    // What the canvas pushes into the panel. The defaults do nothing, so a
    // panel that shows less need not answer them.
    // Shows the zoom factor on the zoom slider (clamped to its range) and
    // hands the slider's value back to the canvas's setZoom.
    virtual void setZoom(float zoomFactor) {}
    // The drawing colour shown in the colour well.
    virtual void setColor(const kit::Color& color) {}
    // The active layer shown in the layer control.
    virtual void setLayer(int layer) {}
    // Sends the layer control's chosen layer back to the canvas's setLayer.
    virtual void changedLayer() {}
    // The canvas entered (a view) or left (none) the document host: the
    // panel gives the canvas its colour well's colour and enables its
    // controls.
    virtual void postFocusViewDidMoveToSuperview(kit::View* superview) {}
    // The selection's state, pushed after every change of the selection.
    virtual void setCropButtonEnabled(bool enabled) {}
    // Enabled exactly when a filter is given (the first selected picture's),
    // which the mask button then shows.
    virtual void setMaskButtonEnabled(const std::shared_ptr<QBImageFilterInterface>& filter) {}
    virtual void setConstrainTextEnabled(bool enabled) {}
    virtual void setConstrainText(bool on) {}
    virtual void setShrinkToFitEnabled(bool enabled) {}
    virtual void setShrinkToFit(bool on) {}
    virtual void setOpposeTextAlignmentEnabled(bool enabled) {}
    virtual void setOpposeTextAlignment(bool on) {}
    virtual void setOverrideTextColorEnabled(bool enabled) {}
    virtual void setOverrideTextColor(bool on) {}
    virtual void setEnableChangeFormatChoice(bool enabled) {}
    virtual void setNumberOfItemsSelected(int count) {}
    virtual void setFilled() {}
    virtual void setStrokeWidth(float width) {}
    virtual void setUnknownFillAndStrokeWidth() {}
    // The tool shown in the tool matrices (0 after every creation).
    virtual void setPaletteItem(int tool) {}
    // The kind of circular text the circular text tool makes: 0 plain,
    // 1 turned half round, 2 running inside its circle.
    virtual int circularTextType() const { return 0; }

    // The Edit panel of the main window, or none.
    static QBEditFunctionViewInterface* editFunctionView()
    {
        return QBShellServices::mainWindowObjectWithTag<QBEditFunctionViewInterface>(kQBEditPanelTag);
    }
};
