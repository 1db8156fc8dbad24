/*
 * Draws one design element in the middle of a white page for an export. Drawing needs the design's
 * current element and track preview changed, so a guard object saves them, and its destructor puts
 * them back before the graphics state is restored. Without a design, an element or a label kind
 * the page stays plain white.
 */
#include "printing/WFExportView.h"

#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Color.h"
#include "kit/graphics/GraphicsContext.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignDrawing.h"
#include "model/QBDesignElement.h"
#include "model/QBLabelSpec.h"

#include <optional>

namespace {

// Puts the design's current element and track preview back however the
// drawing ends.
class DesignStateRestorer {
public:
    explicit DesignStateRestorer(QBDesignDocument& document)
        : document_(document), element_(document.currentDesignElement())
    {
    }
    void rememberPreview()
    {
        preview_ = document_.trackPreviewWith(&list_);
        previewSaved_ = true;
    }
    ~DesignStateRestorer()
    {
        // Undone in reverse order: the preview goes back while the exported element is still
        // current, as it was when the preview was read.
        if (previewSaved_)
            document_.setTrackPreview(preview_, list_);
        if (element_ && document_.currentDesignElement() != element_)
            document_.setCurrentDesignElement(element_);
    }

private:
    QBDesignDocument& document_;
    QBDesignElementPtr element_;
    std::optional<QString> list_;
    bool preview_ = false;
    bool previewSaved_ = false;
};

} // namespace

WFExportView::WFExportView(kit::Rect frame) : kit::View(frame) {}

void WFExportView::drawRect(kit::Rect)
{
    doDraw();
}

void WFExportView::doDraw()
{
    const kit::Rect all(kit::ZeroPoint, frame().size);
    kit::Color::whiteColor().setFill();
    kit::BezierPath::fillRect(all);
    if (!designDocument_ || !element_)
        return;
    const QBLabelSpecPtr kind = element_->labelSpec();
    if (!kind)
        return;

    kit::GraphicsContext* ctx = kit::GraphicsContext::currentContext();
    if (!ctx)
        return;
    ctx->save();
    const kit::Size labelSize = kind->size();
    kit::AffineTransform centre;
    // A label larger than the output gives a negative offset, so it stays centred and is cut on
    // both sides: 300 wide in 200 starts at -50.
    centre.translate((all.width() - labelSize.width) / 2, (all.height() - labelSize.height) / 2);
    centre.concat();
    {
        DesignStateRestorer restore(*designDocument_);
        designDocument_->setCurrentDesignElement(element_);
        // Everything outside the label stays white.
        kind->addClip(std::nullopt, false);
        // Has to come before setTrackPreview() below, or the export's own setting would be saved
        // as the earlier one.
        restore.rememberPreview();
        designDocument_->prepareForDrawing(this);
        designDocument_->refreshTrackPreviewState();
        designDocument_->setTrackPreview(true, std::nullopt);
        designDocument_->drawIn(this, kQBDrawBothLayers);
        designDocument_->noMoreDrawingIn(this);
    }
    ctx->restore();
}
