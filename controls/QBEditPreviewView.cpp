/*
 * Draws a document's current label as a read-only picture, scaled to fit the view and centred in
 * it. setDocument keeps the shared document and asks for a redraw; the nested canvas reads it
 * through its owner at each draw, so no design state is cached here. The placement reported to
 * callers and the one used for drawing come from the same calculation.
 */
#include "controls/QBEditPreviewView.h"

#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Color.h"
#include "kit/graphics/GraphicsContext.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignDrawing.h"

#include <algorithm>

class QBEditPreviewView::Canvas : public kit::View {
public:
    explicit Canvas(QBEditPreviewView* owner) : View(kit::Rect(0, 0, 100, 100)), owner_(owner) {}

    std::shared_ptr<QBDesignDocument> design() const
    {
        return std::dynamic_pointer_cast<QBDesignDocument>(owner_->document_);
    }

    // The label's size, fitted and centred in the bounds less the margin.
    kit::Rect labelRect(float* scale) const
    {
        auto d = design();
        const QBLabelSpecPtr spec = d ? d->currentLabelSpec() : nullptr;
        // An empty rectangle leaves the caller's scale untouched, so callers must test the
        // rectangle first.
        if (!spec)
            return kit::Rect();
        const kit::Size label = spec->size();
        const kit::Rect b = bounds();
        const float w = b.size.width - 2 * kMargin;
        const float h = b.size.height - 2 * kMargin;
        if (label.width <= 0 || label.height <= 0 || w <= 0 || h <= 0)
            return kit::Rect();
        // The smaller ratio keeps the whole label inside the margins without distortion. A 200 by
        // 100 label in a 400 by 300 view has 376 by 276 of room, so the ratios are 1.88 and 2.76;
        // it is drawn at 1.88, as 376 by 188, with its corner at (12, 56).
        const float s = std::min(w / label.width, h / label.height);
        if (scale)
            *scale = s;
        const float lw = label.width * s;
        const float lh = label.height * s;
        return kit::Rect(b.origin.x + (b.size.width - lw) / 2, b.origin.y + (b.size.height - lh) / 2, lw, lh);
    }

    void drawRect(kit::Rect) override
    {
        kit::Color::calibratedWhite(kSurroundWhite, 1).set();
        kit::BezierPath::fillRect(bounds());
        auto d = design();
        float scale = 1;
        const kit::Rect r = labelRect(&scale);
        kit::GraphicsContext* context = kit::GraphicsContext::currentContext();
        if (!d || r.size.width <= 0 || !context)
            return;
        context->save();
        kit::AffineTransform place;
        place.translate(r.origin.x, r.origin.y);
        place.scaleBy(scale);
        place.concat();
        d->prepareForDrawing(this);
        d->drawIn(this, kQBDrawBothLayers);
        d->noMoreDrawingIn(this);
        context->restore();
    }

private:
    QBEditPreviewView* owner_;
};

QBEditPreviewView::QBEditPreviewView(QWidget* parent) : kit::ViewHost(parent), canvas_(new Canvas(this))
{
    setRootView(canvas_);
    setRootFollowsSize(true);
    resize(400, 300);
}

void QBEditPreviewView::setDocument(const QBiAppDocumentPtr& document)
{
    // Setting the same document again neither loads nor redraws; after a change inside it,
    // refreshDocHasChanged is the call to make.
    if (document == document_)
        return;
    document_ = document;
    if (document_)
        document_->loadIfNecessary();
    refreshDocHasChanged();
}

void QBEditPreviewView::refreshDocHasChanged()
{
    canvas_->setNeedsDisplay(true);
    update();
}

kit::Rect QBEditPreviewView::labelRect() const
{
    return canvas_->labelRect(nullptr);
}
