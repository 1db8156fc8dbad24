/*
 * Draws one picture, text view or path into the current graphics context. A setter stores the
 * source with its offset; the target size, colours and transform are set separately and survive a
 * change of source. drawRect concatenates the transforms outermost first, so a point of the source
 * is scaled, then moved by the origin, then put through the applied transform. Paths and PDF
 * pictures reach the target size by scaling the context, bitmaps through their destination
 * rectangle; a text view is not scaled to it.
 */
#include "printing/QBPDFImageRenderer.h"

#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/ImageRep.h"
#include "printing/QBPDFImager.h"
#include "text/QBTextView.h"

#include <cmath>

namespace {

// A PICT picture as a bitmap of its pixel size, drawn whole into it.
std::shared_ptr<kit::ImageRep> convertedPICT(const std::shared_ptr<kit::ImageRep>& rep)
{
    const int pw = rep->pixelsWide(), ph = rep->pixelsHigh();
    // Without a usable pixel size or bitmap the original picture is kept, so a failed conversion
    // still leaves a source to draw.
    if (pw <= 0 || ph <= 0)
        return rep;
    const QImage pixels = rep->rasterized(pw, ph);
    if (pixels.isNull())
        return rep;
    auto bitmap = kit::ImageRep::imageRepWithBitmap(pixels, kit::Size(float(pw), float(ph)));
    return bitmap ? bitmap : rep;
}

void scaleBy(float sx, float sy)
{
    // One infinite or NaN factor would spoil all coordinates drawn after it, so such a scale is
    // left out.
    if (!std::isfinite(sx) || !std::isfinite(sy))
        return;
    kit::AffineTransform t;
    t.scaleXY(sx, sy);
    t.concat();
}

// The destination of a bitmap or text view: (0, 0, size), with a negative
// height turned into a flip.
kit::Rect flippedDestination(kit::Size size)
{
    // A height of -50 becomes a rectangle of height 50 under a mirrored y axis, covering y from
    // -50 to 0 outside it. The mirroring stays on the context, so callers save before this and
    // restore after drawing.
    if (size.height < 0) {
        scaleBy(1, -1);
        size.height = -size.height;
    }
    return kit::Rect(kit::ZeroPoint, size);
}

} // namespace

QBPDFImageRenderer::QBPDFImageRenderer(kit::Rect frame) : kit::View(frame) {}

QBPDFImageRenderer::~QBPDFImageRenderer() = default;

void QBPDFImageRenderer::clearSources()
{
    imageRep_.reset();
    textView_ = nullptr;
    bezierPath_.reset();
}

void QBPDFImageRenderer::setImageRep(const std::shared_ptr<kit::ImageRep>& rep, kit::Point origin)
{
    clearSources();
    imageRep_ = rep && rep->isPICT() ? convertedPICT(rep) : rep;
    origin_ = origin;
}

void QBPDFImageRenderer::setTextView(QBTextView* textView, kit::Point origin)
{
    clearSources();
    textView_ = textView;
    origin_ = origin;
}

void QBPDFImageRenderer::setBezierPath(const kit::BezierPath& path, kit::Point origin)
{
    clearSources();
    bezierPath_ = path;
    origin_ = origin;
}

void QBPDFImageRenderer::setImagedSize(kit::Size size)
{
    imagedSize_ = size;
    // A flag, not a test of the size, so that a zero or negative size also counts as set.
    hasImagedSize_ = true;
}

kit::Size QBPDFImageRenderer::imagedSize() const
{
    return hasImagedSize_ ? imagedSize_ : frame().size;
}

void QBPDFImageRenderer::drawRect(kit::Rect)
{
    kit::GraphicsContext* ctx = kit::GraphicsContext::currentContext();
    if (!ctx)
        return;
    ctx->setShouldAntialias(true);
    ctx->setImageInterpolation(kit::ImageInterpolation::High);
    if (appliedTransform_)
        appliedTransform_->concat();
    if (!imageRep_ && !textView_ && !bezierPath_)
        return;

    kit::AffineTransform move;
    move.translate(origin_.x, origin_.y);
    move.concat();

    const kit::Size target = imagedSize();
    const float opacity = color_ ? color_->alphaComponent() : 1.0f;
    kit::Size source;
    if (imageRep_) {
        source = imageRep_->size();
        if (imageRep_->pixelsWide() <= 0) {
            // A vector picture fills its nominal size.
            const kit::Size b = imageRep_->bounds().size;
            // With a nominal width of 200 and bounds 100 wide this scales by 2; for a PDF with a
            // target of 400, the later scale of 400 / 200 brings the 100 to 400.
            if (b.width > 0 && b.height > 0)
                scaleBy(source.width / b.width, source.height / b.height);
        }
    } else if (textView_) {
        const kit::Rect tb = textView_->bounds();
        kit::AffineTransform upright;
        // Turns y over within the bounds: with minY 0 and height 100, y = 0 lands at 100 and y =
        // 100 at 0.
        upright.translate(tb.minX(), tb.minY() + tb.height());
        upright.scaleXY(1, -1);
        upright.concat();
        source = tb.size;
    } else {
        source = bezierPath_->bounds().size;
    }

    if (bezierPath_ && !imageRep_ && !textView_) {
        // A 50 x 20 path with a 100 x 60 target is scaled by 2 and 3, and the stroke's width with
        // it. A negative target height gives a negative factor, which does the flip here.
        if (doScale_ && source.width > 0 && source.height > 0)
            scaleBy(target.width / source.width, target.height / source.height);
        if (fillColor_) {
            fillColor_->setFill();
            bezierPath_->fill();
        }
        if (color_ && strokeWidth_ > 0) {
            // The line width is set on a copy, so the stored path stays as the caller gave it.
            kit::BezierPath stroked = *bezierPath_;
            stroked.setLineWidth(strokeWidth_);
            color_->setStroke();
            stroked.stroke();
        }
        return;
    }

    if (imageRep_ && imageRep_->isPDF()) {
        if (doScale_ && source.width > 0 && source.height > 0)
            scaleBy(target.width / source.width, target.height / source.height);
        if (auto imager = QBPDFImager::initWithData(imageRep_->data()))
            imager->drawPage(0, opacity);
        return;
    }

    if (imageRep_) {
        // Bitmaps (and EPS) always fill the target, scaled or not.
        ctx->save();
        const kit::Rect destination = flippedDestination(target);
        imageRep_->drawInRect(destination, kit::CompositingOperation::SourceAtop, opacity);
        ctx->restore();
        return;
    }

    // The text view.
    ctx->save();
    const kit::Rect destination = flippedDestination(target);
    if (fillColor_) {
        // Saved separately so that the background's fill colour does not carry over into the text
        // drawing.
        ctx->save();
        fillColor_->setFill();
        kit::BezierPath::fillRect(destination);
        ctx->restore();
    }
    textView_->drawRect(textView_->frame(), false);
    ctx->restore();
}
