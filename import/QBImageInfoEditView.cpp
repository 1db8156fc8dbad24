/*
 * Shows a picture, lets the user drag out or move a crop rectangle, and builds the cropped and
 * reduced result. Mouse points pass through the cached inverse of the drawing transform into image
 * units, and mouseDraggedUpdate turns them into the crop rectangle. Changes to the crop or
 * percentage drop the cached result; redisplay then reports the new size to the panel, refreshes
 * the inverse and asks for drawing. getImageRep builds the result on demand, both for the scale to
 * fit display and for the final hand-over, after which the view no longer holds the picture.
 */
#include "import/QBImageInfoEditView.h"

#include "controls/HVNSCursor.h"
#include "import/QBImageInfoPanel.h"
#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Color.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/ImageRep.h"
#include "kit/ui/Event.h"
#include "kit/ui/Window.h"
#include "model/services/QBDesignFocusViewInterface.h"
#include "printing/QBPDFImageRenderer.h"

#include <algorithm>
#include <cmath>

namespace {

bool shiftDown(const kit::Event& e)
{
    return (e.modifierFlags() & kit::ShiftKeyMask) != 0;
}

// A bitmap encoded as TIFF and read back, so that the new picture has bytes
// to be saved with; the alpha channel follows `alpha`.
std::shared_ptr<kit::ImageRep> bitmapThroughTIFF(QImage pixels, kit::Size size, bool alpha,
                                                 std::optional<kit::ImageRep::TIFFCompression> compression)
{
    // RGB32 has no alpha channel, so a picture without alpha does not gain one in the encoded
    // file.
    pixels = pixels.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    kit::ImageRep::Properties properties;
    properties.compressionMethod = compression;
    if (compression)
        properties.compressionFactor = 1.0f;
    const std::optional<QByteArray> bytes =
        kit::ImageRep::encodeBitmap(pixels, size, kit::ImageRep::FileType::TIFF, properties);
    std::shared_ptr<kit::ImageRep> rep = bytes ? kit::ImageRep::imageRepWithData(*bytes) : nullptr;
    // When encoding or reading back fails, the pixels are wrapped directly. The size is then set
    // for either path.
    if (!rep)
        rep = kit::ImageRep::imageRepWithBitmap(pixels, size);
    if (rep)
        rep->setSize(size);
    return rep;
}

// Renders the given part of the renderer's view as PDF and reads it back at the size of that part.
// Empty data gives null, which the callers pass on as failure.
std::shared_ptr<kit::ImageRep> pdfOfRenderer(QBPDFImageRenderer& renderer, kit::Rect rect)
{
    const QByteArray pdf = renderer.dataWithPDFInsideRect(rect);
    std::shared_ptr<kit::ImageRep> rep = pdf.isEmpty() ? nullptr : kit::ImageRep::imageRepWithData(pdf);
    if (rep)
        rep->setSize(rect.size);
    return rep;
}

bool isVector(const kit::ImageRep& rep)
{
    return rep.isPDF() || rep.isEPS();
}

} // namespace

QBImageInfoEditView::QBImageInfoEditView(kit::Rect frame) : kit::View(frame) {}

QBImageInfoEditView::~QBImageInfoEditView() = default;

kit::Size QBImageInfoEditView::imageSize() const
{
    if (!imageRep_)
        return kit::Size();
    // A bitmap is measured by its pixels whatever its nominal size; vector pictures, and bitmaps
    // that report no pixel counts, fall back to size().
    if (!isVector(*imageRep_) && imageRep_->pixelsWide() > 0 && imageRep_->pixelsHigh() > 0)
        return kit::Size(float(imageRep_->pixelsWide()), float(imageRep_->pixelsHigh()));
    return imageRep_->size();
}

void QBImageInfoEditView::setImageRep(const std::shared_ptr<kit::ImageRep>& rep)
{
    // Each edit setting goes back to its default before redisplay, which computes the reported
    // size and the transform from them. The panel stays attached.
    imageRep_ = rep;
    scaleToFit_ = false;
    cropProportionally_ = false;
    wasProportional_ = false;
    isDragging_ = false;
    mouseIsDown_ = false;
    kPercent_ = 100;
    hasSelection_ = false;
    selectionRect_ = kit::Rect();
    invalidateResult();
    redisplay(false);
}

void QBImageInfoEditView::setImageInfoPanel(QBImageInfoPanel* panel)
{
    imageInfoPanel_ = panel;
    redisplay(false);
}

bool QBImageInfoEditView::clearSelection()
{
    const bool had = hasSelection_;
    hasSelection_ = false;
    selectionRect_ = kit::Rect();
    invalidateResult();
    redisplay(true);
    return had;
}

void QBImageInfoEditView::setKPercent(int percent)
{
    // Zero is kept as the percentage; scalingK replaces it with a tiny factor.
    kPercent_ = std::clamp(percent, 0, 100);
    invalidateResult();
    redisplay(false);
}

void QBImageInfoEditView::setScaleToFit(bool flag)
{
    // The cached result stays valid because it depends on the crop and the percentage, not on this
    // flag.
    scaleToFit_ = flag;
    redisplay(false);
}

void QBImageInfoEditView::cropProportionally(bool flag)
{
    cropProportionally_ = flag;
    // Rebuilds the crop from the last drag point. That point is stored before any proportional
    // adjustment, so switching the setting off brings back the freely dragged shape.
    if (hasSelection_)
        mouseDraggedUpdate(flag, lastMouseDrag_);
}

float QBImageInfoEditView::scalingK() const
{
    if (kPercent_ > 0)
        return float(kPercent_) / 100.0f;
    // A factor above zero keeps the drawing transform invertible, which the mouse conversion
    // relies on.
    return 0.0001f;
}

kit::Rect QBImageInfoEditView::selectedRectIntersect() const
{
    const kit::Rect whole(kit::ZeroPoint, imageSize());
    if (!hasSelection_)
        return whole;
    return selectionRect_.standardized().intersection(whole);
}

bool QBImageInfoEditView::hasUsableSelection() const
{
    if (!hasSelection_)
        return false;
    // The test uses the part inside the picture, so a large rectangle lying wholly outside it does
    // not count as a crop.
    const kit::Rect s = selectedRectIntersect();
    return s.size.width >= 1 && s.size.height >= 1;
}

kit::Size QBImageInfoEditView::getTrueSelectedSize() const
{
    // A crop below one unit is no crop: the whole picture counts.
    if (!hasUsableSelection())
        return imageSize();
    return selectedRectIntersect().size;
}

kit::Size QBImageInfoEditView::getScaledSelectedSize() const
{
    // At 0 percent a width of 200 gives 0.02 and is raised to 1. A vector picture only 0.5 wide
    // stays at 0.5, since the inner minimum stops the floor from enlarging it.
    const kit::Size s = getTrueSelectedSize();
    const float k = scalingK();
    // A reduction keeps at least one pixel each way, as the result does.
    return kit::Size(std::max(std::min(s.width, 1.0f), s.width * k), std::max(std::min(s.height, 1.0f), s.height * k));
}

void QBImageInfoEditView::invalidateResult()
{
    resultCache_.reset();
}

void QBImageInfoEditView::redisplay(bool reportProportional)
{
    if (imageInfoPanel_) {
        imageInfoPanel_->setImageSize(getScaledSelectedSize());
        if (reportProportional)
            imageInfoPanel_->setWasProportional(wasProportional_);
    }
    // If the transform cannot be inverted, the previous inverse stays in use.
    kit::AffineTransform t = drawingTransform();
    if (t.invert())
        iTransform_ = t;
    setNeedsDisplay(true);
}

// Fits the picture into the bounds less a 5 unit margin, centred, then applies the percentage. A
// 400 x 100 picture in a 210 x 110 view has 200 x 100 to fill: the height allows factor 1, the
// width cuts it to 0.5. At 50 percent it becomes 0.25, so the picture is drawn 100 x 25 at (55,
// 42.5). An empty picture or a view without room gives the identity.
kit::AffineTransform QBImageInfoEditView::drawingTransform() const
{
    const kit::Size size = imageSize();
    kit::AffineTransform t;
    if (!(size.width > 0) || !(size.height > 0))
        return t;
    const kit::Rect r = bounds().insetBy(5, 5);
    float z = r.size.height / size.height;
    if (z * size.width > r.size.width)
        z = r.size.width / size.width;
    // Scale to fit ignores the percentage, except while the mouse is down, when the plain cropping
    // display returns.
    if (!(scaleToFit_ && !mouseIsDown_))
        z *= scalingK();
    if (!(z > 0))
        return t;
    t.translate((r.size.width - z * size.width) / 2 + r.origin.x, (r.size.height - z * size.height) / 2 + r.origin.y);
    t.scaleBy(z);
    return t;
}

void QBImageInfoEditView::frameDidChange(kit::Rect)
{
    // A new frame moves the picture within the view but leaves its image units alone, so only the
    // inverse needs refreshing.
    kit::AffineTransform t = drawingTransform();
    if (t.invert())
        iTransform_ = t;
}

// ---- the result

std::shared_ptr<kit::ImageRep> QBImageInfoEditView::croppedImageRep(const std::shared_ptr<kit::ImageRep>& rep,
                                                                    kit::Rect s)
{
    if (!rep)
        return nullptr;
    // The renderer keeps the page at its own size here, and the crop is made by asking for just
    // that rectangle.
    if (rep->isPDF()) {
        const kit::Size size = rep->size();
        QBPDFImageRenderer renderer(kit::Rect(kit::ZeroPoint, size));
        renderer.setDoScale(false);
        renderer.setImageRep(rep, kit::ZeroPoint);
        return pdfOfRenderer(renderer, s);
    }
    const QImage pixels = rep->bitmapRepresentation();
    if (pixels.isNull())
        return nullptr;
    const int pw = pixels.width(), ph = pixels.height();
    // Image units are pixels, y up from the bottom row.
    const int x0 = std::clamp(int(std::lround(s.minX())), 0, pw - 1);
    // The upper edge lies at least one pixel past the lower one, so even a sliver yields a
    // picture. Because x0 is at most pw - 1, the clamp bounds stay in order.
    const int x1 = std::clamp(int(std::lround(s.maxX())), x0 + 1, pw);
    const int y0 = std::clamp(int(std::lround(s.minY())), 0, ph - 1);
    const int y1 = std::clamp(int(std::lround(s.maxY())), y0 + 1, ph);
    // QImage counts rows from the top, so the y range is flipped: in a picture 100 high, a crop
    // from 10 to 30 starts at row 70 and takes 20 rows.
    const QImage part = pixels.copy(x0, ph - y1, x1 - x0, y1 - y0);
    // The nominal size shrinks by the same share as the pixels, which keeps the resolution: 100 of
    // 300 pixels in a picture 150 wide become 50 wide.
    const kit::Size size(rep->size().width * float(x1 - x0) / float(pw),
                         rep->size().height * float(y1 - y0) / float(ph));
    return bitmapThroughTIFF(part, size, rep->hasAlpha(), std::nullopt);
}

std::shared_ptr<kit::ImageRep> QBImageInfoEditView::reducedImageRep(const std::shared_ptr<kit::ImageRep>& rep, float k)
{
    if (!rep)
        return nullptr;
    if (rep->isPDF()) {
        const kit::Size target(std::max(1.0f, rep->size().width * k), std::max(1.0f, rep->size().height * k));
        // A copy set to the target size: the picture given keeps its own.
        std::shared_ptr<kit::ImageRep> sized = rep->copy();
        sized->setSize(target);
        QBPDFImageRenderer renderer(kit::Rect(kit::ZeroPoint, target));
        renderer.setImageRep(sized, kit::ZeroPoint);
        return pdfOfRenderer(renderer, renderer.frame());
    }
    const QImage pixels = rep->bitmapRepresentation();
    if (pixels.isNull())
        return nullptr;
    // Never below one pixel, even at the slider's zero.
    const int tw = std::max(1, int(std::lround(double(pixels.width()) * k)));
    const int th = std::max(1, int(std::lround(double(pixels.height()) * k)));
    const QImage reduced = pixels.scaled(tw, th, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The nominal size equals the pixel count, so 300 x 200 at 0.5 becomes 150 x 100 in both
    // measures.
    return bitmapThroughTIFF(reduced, kit::Size(float(tw), float(th)), rep->hasAlpha(),
                             kit::ImageRep::TIFFCompression::PackBits);
}

std::shared_ptr<kit::ImageRep> QBImageInfoEditView::getImageRep() const
{
    if (!imageRep_)
        return nullptr;
    if (resultCache_)
        return resultCache_;
    // Cropping comes first, so the percentage applies to the crop: 400 pixels at 50 percent give
    // 200. A step that fails leaves the picture from the step before, and with no change the
    // result is the given object itself.
    std::shared_ptr<kit::ImageRep> result = imageRep_;
    if (hasUsableSelection()) {
        if (auto cropped = croppedImageRep(imageRep_, selectedRectIntersect()))
            result = cropped;
    }
    const float k = scalingK();
    if (k < 1) {
        if (auto reduced = reducedImageRep(result, k))
            result = reduced;
    }
    resultCache_ = result;
    return result;
}

std::shared_ptr<kit::ImageRep> QBImageInfoEditView::getAndReleaseImageRep()
{
    std::shared_ptr<kit::ImageRep> result = getImageRep();
    // Only a newly made result is resized; the given picture may be shared with its owner. This
    // has to happen before imageRep_ is reset, as its size is read here.
    if (result && result != imageRep_ && scaleToFit_)
        result->setSize(imageRep_->size());
    imageRep_.reset();
    invalidateResult();
    hasSelection_ = false;
    return result;
}

// ---- drawing

void QBImageInfoEditView::drawRect(kit::Rect)
{
    const kit::Rect b = bounds();
    QBDesignFocusViewInterface::backgroundColor().setFill();
    kit::rectFill(b);
    kit::Color::grayColor().setStroke();
    kit::frameRect(b);
    const kit::Size size = imageSize();
    if (!imageRep_ || !(size.width > 0) || !(size.height > 0))
        return;

    kit::GraphicsContext::saveGraphicsState();
    const kit::AffineTransform t = drawingTransform();
    kit::AffineTransform inverse = t;
    // The inverse is refreshed to match what is drawn, so that later mouse points land on the
    // visible picture.
    if (inverse.invert())
        iTransform_ = inverse;
    t.concat();
    const kit::Rect whole(kit::ZeroPoint, size);
    if (scaleToFit_ && !mouseIsDown_) {
        // The reduced result is stretched over the whole picture's area, which shows the detail
        // lost. getImageRep caches it, so repeated drawing does not resample.
        if (scalingK() < 1) {
            if (auto result = getImageRep())
                result->drawInRect(whole, kit::CompositingOperation::SourceAtop, 1);
        } else {
            // The crop as it will fill the item's frame.
            const kit::Rect s = hasUsableSelection() ? selectedRectIntersect() : whole;
            // The clip is set before the enlarging transform, while units are still those of the
            // whole picture; otherwise the parts outside the crop would spill over.
            kit::BezierPath::bezierPathWithRect(whole).addClip();
            kit::AffineTransform fit;
            // Maps the crop onto the whole: with a 400 x 200 picture and a 200 x 100 crop at (100,
            // 50), the factor is 2 and (300, 150) lands on (400, 200).
            fit.scaleXY(size.width / s.size.width, size.height / s.size.height);
            fit.translate(-s.origin.x, -s.origin.y);
            fit.concat();
            imageRep_->drawInRect(whole, kit::CompositingOperation::SourceAtop, 1);
        }
    } else {
        imageRep_->drawInRect(whole, kit::CompositingOperation::SourceAtop, 1);
        if (hasSelection_) {
            const kit::Rect crop = selectionRect_.standardized();
            kit::BezierPath veil = kit::BezierPath::bezierPathWithRect(whole);
            veil.appendBezierPathWithRect(crop);
            // With the even-odd rule the crop inside the picture is covered twice and stays clear.
            veil.setWindingRule(kit::WindingRule::EvenOdd);
            kit::Color::calibratedWhite(0.95f, 0.6f).setFill();
            veil.fill();
            kit::BezierPath outline = kit::BezierPath::bezierPathWithRect(crop);
            outline.setLineWidth(0.2f);
            kit::Color::calibratedWhite(0.95f, 0.8f).setStroke();
            outline.stroke();
        }
    }
    kit::GraphicsContext::restoreGraphicsState();
}

void QBImageInfoEditView::resetCursorRects()
{
    // During a move the hand covers the whole view, so it stays when the pointer leaves the crop.
    if (isDragging_) {
        addCursorRect(bounds(), HVNSCursor::handCursor());
        return;
    }
    if (hasSelection_ && !scaleToFit_) {
        // iTransform_ leads from the view to the image, so its inverse is needed to place the crop
        // in the view.
        kit::AffineTransform toView = iTransform_;
        if (!toView.invert())
            return;
        const kit::Rect s = selectionRect_.standardized();
        const kit::Point a = toView.transformPoint(s.origin);
        const kit::Point c = toView.transformPoint(kit::Point(s.maxX(), s.maxY()));
        addCursorRect(kit::Rect(std::min(a.x, c.x), std::min(a.y, c.y), std::fabs(c.x - a.x), std::fabs(c.y - a.y)),
                      HVNSCursor::handCursor());
    }
}

// ---- the mouse

kit::Point QBImageInfoEditView::imagePointForEvent(const kit::Event& e) const
{
    return iTransform_.transformPoint(convertPoint(e.locationInWindow(), nullptr));
}

void QBImageInfoEditView::mouseDown(const kit::Event& e)
{
    if (kit::Window* w = window())
        w->makeFirstResponder(this);
    const kit::Point p = imagePointForEvent(e);
    downMouse_ = p;
    dragOffset_ = kit::Point();
    // A press inside the crop starts a move; one elsewhere, or any press with scale to fit, starts
    // a new crop. The old crop goes at once, and a selection exists again only after a drag, so a
    // plain click removes it.
    if (hasSelection_ && selectionRect_.standardized().containsPoint(p) && !scaleToFit_) {
        isDragging_ = true;
        lastMousePosition_ = p;
    } else {
        origin_ = p;
        lastMouseDrag_ = p;
        selectionRect_ = kit::Rect(p, kit::Size());
        hasSelection_ = false;
        wasProportional_ = shiftDown(e) || cropProportionally_;
        invalidateResult();
    }
    // Must be set before redisplay, because drawingTransform depends on it under scale to fit.
    mouseIsDown_ = true;
    if (kit::Window* w = window())
        w->invalidateCursorRectsForView(this);
    redisplay(true);
}

void QBImageInfoEditView::mouseDragged(const kit::Event& e)
{
    const kit::Point p = imagePointForEvent(e);
    if (!isDragging_) {
        hasSelection_ = true;
        // Keeps the raw pointer position, so the crop can be rebuilt when Shift or the
        // proportional setting changes.
        lastMouseDrag_ = p;
    }
    mouseDraggedUpdate(shiftDown(e), p);
    lastMousePosition_ = p;
}

void QBImageInfoEditView::mouseUp(const kit::Event& e)
{
    // The final point is still converted with the inverse from the drag, since only the redisplay
    // afterwards switches back to the scale to fit transform. isDragging_ is cleared last, or the
    // end of a move would be taken for a new crop.
    mouseIsDown_ = false;
    if (hasSelection_)
        mouseDragged(e);
    else
        redisplay(true);
    isDragging_ = false;
    if (kit::Window* w = window())
        w->invalidateCursorRectsForView(this);
}

void QBImageInfoEditView::flagsChanged(const kit::Event& e)
{
    // Pressing or releasing Shift takes effect without mouse movement, by repeating the last point
    // with the new state.
    if (mouseIsDown_ && hasSelection_)
        mouseDraggedUpdate(shiftDown(e), isDragging_ ? lastMousePosition_ : lastMouseDrag_);
}

void QBImageInfoEditView::mouseDraggedUpdate(bool proportional, kit::Point p)
{
    if (isDragging_) {
        float dx = p.x - downMouse_.x, dy = p.y - downMouse_.y;
        if (proportional) {
            if (std::fabs(dx) > std::fabs(dy))
                dy = 0;
            else
                dx = 0;
        }
        // dragOffset_ holds the movement already applied, so only the difference is added. If (25,
        // 15) was applied and Shift now turns a drag of (30, 20) into (30, 0), the crop moves by
        // (5, -15) and returns to its axis.
        const float mx = dx - dragOffset_.x, my = dy - dragOffset_.y;
        selectionRect_ = selectionRect_.offsetBy(mx, my);
        // The anchor and the last drag point travel along, so a later proportional rebuild happens
        // where the crop now lies.
        lastMouseDrag_ = kit::Point(lastMouseDrag_.x + mx, lastMouseDrag_.y + my);
        origin_ = kit::Point(origin_.x + mx, origin_.y + my);
        dragOffset_ = kit::Point(dx, dy);
    } else {
        const kit::Size size = imageSize();
        if ((proportional || cropProportionally_) && size.width > 0 && size.height > 0) {
            const float ratio = size.width / size.height;
            const float dx = p.x - origin_.x, dy = p.y - origin_.y;
            // The longer side is cut to match the other, keeping the drag direction. With ratio 2,
            // a drag of 100 x 30 becomes 60 x 30, and one of 40 x 30 becomes 40 x 20.
            if (std::fabs(dx) > std::fabs(dy) * ratio)
                p.x = origin_.x + std::copysign(std::fabs(dy) * ratio, dx);
            else
                p.y = origin_.y + std::copysign(std::fabs(dx) / ratio, dy);
            wasProportional_ = true;
        } else {
            wasProportional_ = false;
        }
        // Taking minima and absolute differences gives a rectangle with non-negative sides
        // whichever way the user drags.
        selectionRect_ = kit::Rect(std::min(origin_.x, p.x), std::min(origin_.y, p.y), std::fabs(p.x - origin_.x),
                                   std::fabs(p.y - origin_.y));
    }
    invalidateResult();
    redisplay(true);
}
