/*
 * Keeps the pictures and page numbers of one booklet element, draws a small preview of it with a
 * caption, and builds the matching design element from the same state. Rendering is split so that
 * it can run on another thread: previewJob takes a snapshot, renderPreview turns it into an image
 * without touching the cell, and storePreview puts the image back. Drawing shows the stored image,
 * or an empty element at first, notes the size it needs and raises the work condition when the
 * image is missing or of another size.
 */
#include "import/QBBookletPreviewCell.h"

#include "browsers/QBElementCell.h"
#include "common/QBLocalizedString.h"
#include "import/QBImageRepCell.h"
#include "kit/graphics/Color.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/Image.h"
#include "kit/graphics/ImageRep.h"
#include "kit/ui/View.h"
#include "model/QBDesignElement.h"
#include "model/QBHoleSize.h"
#include "model/QBImageItem.h"
#include "model/QBLabelSpec.h"
#include "model/QBElementThumbImage.h"
#include "printing/QBPDFImageRenderer.h"

#include <QFont>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace {

// Sample text of two lines, measured once in the constructor to reserve the caption's height.
constexpr char kDescripPlaceholder[] = "Humpty Dumpty\nIn Pieces";

kit::Size pictureSize(const kit::ImageRep& rep)
{
    return rep.isPDF() ? rep.bounds().size : rep.size();
}

QFont descripFont()
{
    QFont font;
    font.setPointSizeF(10);
    return font;
}

// The scale that lays the kinds out at one common zoom, small ones larger.
float previewZoom(kit::Size s, kit::Size label)
{
    const kit::Size m = QBLabelSpec::maxElementDimensions();
    if (!(m.width > 0) || !(m.height > 0))
        return 1;
    // Only the longer side decides. A label under half the largest one on that side is measured
    // against 0.7 of the maximum, which draws it about 1.43 times larger.
    const bool small = label.width > label.height ? label.width < m.width / 2 : label.height < m.height / 2;
    const float f = small ? 0.7f : 1.0f;
    // The tighter direction wins, so both fit. A size of 1 or less gives a zoom of zero or below,
    // which renderPreview turns away.
    return std::min((s.width - 1) / (f * m.width), (s.height - 1) / (f * m.height));
}

// The picture is laid over place but shows only within area. The saved state keeps this clip from
// also cutting the half drawn next.
void drawClipped(const kit::ImageRep& rep, const kit::Rect& area, const kit::Rect& place)
{
    kit::GraphicsContext::saveGraphicsState();
    kit::BezierPath::bezierPathWithRect(area).addClip();
    rep.drawInRect(place);
    kit::GraphicsContext::restoreGraphicsState();
}

// The picture cut to part of its width, as a PDF of that part.
std::shared_ptr<kit::ImageRep> cutPicture(const std::shared_ptr<kit::ImageRep>& rep, float x, float width)
{
    const kit::Size size = pictureSize(*rep);
    QBPDFImageRenderer renderer(kit::Rect(kit::ZeroPoint, size));
    renderer.setDoScale(false);
    renderer.setImageRep(rep, kit::ZeroPoint);
    const QByteArray pdf = renderer.dataWithPDFInsideRect(kit::Rect(x, 0, width, size.height));
    std::shared_ptr<kit::ImageRep> cut = pdf.isEmpty() ? nullptr : kit::ImageRep::imageRepWithData(pdf);
    if (cut)
        cut->setSize(kit::Size(width, size.height));
    // Null when no PDF came out; the caller then leaves that half without a picture.
    return cut;
}

} // namespace

QBBookletPreviewCell::QBBookletPreviewCell() : elementType_(QBLabelSpec::cdBooklet())
{
    const QFontMetricsF metrics(descripFont());
    const QRectF box = metrics.boundingRect(QRectF(0, 0, 170, 100), Qt::AlignHCenter | Qt::TextWordWrap,
                                            QString::fromLatin1(kDescripPlaceholder));
    float height = float(box.height());
    // Falls back to the height of two text lines when the measured box has none.
    if (!(height > 0))
        height = float(2 * (metrics.ascent() + metrics.descent() + metrics.leading()));
    descripSize_ = kit::Size(float(box.width()), height);
    setFont(descripFont());
    setAlignment(Qt::AlignHCenter);
    setStringValue(computeDescripString());
}

QBBookletPreviewCell::~QBBookletPreviewCell() = default;

// Neither pointer is owned, so both must stay valid while the cell uses them. Without a lock,
// drawing goes unlocked; without a size, previewJob takes 162 by 137.
void QBBookletPreviewCell::useLock(kit::ConditionLock* lock, kit::Size* lastImageSize)
{
    lock_ = lock;
    lastImageSize_ = lastImageSize;
}

// Takes no lock and wakes nobody, and neither do the setters that call it. While a worker runs,
// the caller has to hold the lock and raise the condition. A cell with no thumbnail needs no mark,
// as isUpToDate is already false for it.
void QBBookletPreviewCell::markNotUpToDate()
{
    if (previewThumb_)
        previewThumb_->markNotUpToDate();
}

void QBBookletPreviewCell::setElementType(const QString& type)
{
    elementType_ = type;
    setStringValue(computeDescripString());
    if (previewThumb_) {
        const kit::Image old = previewThumb_->image();
        // Keeping the old image's size stops the next draw from taking the replacement for one of
        // the wrong size.
        const kit::Size size = old.isValid() ? old.size() : (lastImageSize_ ? *lastImageSize_ : kit::Size());
        previewThumb_->updateThumbImage(kit::Image(makeEmptyElementImageInSize(type, size)));
        // The empty element only stands in for the real preview, so the mark has to come after the
        // update.
        previewThumb_->markNotUpToDate();
    }
}

void QBBookletPreviewCell::setFillElementWithImage(bool fill)
{
    fill_ = fill;
    markNotUpToDate();
}

// One page and a pair of halves exclude each other: setting either kind clears the other, so a
// picture from an earlier arrangement cannot linger.
void QBBookletPreviewCell::setPageImageRep(const std::shared_ptr<kit::ImageRep>& rep)
{
    pageImageRep_ = rep;
    leftHalfImageRep_.reset();
    rightHalfImageRep_.reset();
    markNotUpToDate();
}

void QBBookletPreviewCell::setLeftHalfImageRep(const std::shared_ptr<kit::ImageRep>& left,
                                               const std::shared_ptr<kit::ImageRep>& right, bool halve)
{
    pageImageRep_.reset();
    leftHalfImageRep_ = left;
    rightHalfImageRep_ = right;
    halveHalfImages_ = halve;
    markNotUpToDate();
}

// The numbers appear in the caption and not in the rendered image, so the preview stays up to
// date.
void QBBookletPreviewCell::setLeftHalfPageNum(int left, int right)
{
    leftHalfPageNum_ = left;
    rightHalfPageNum_ = right;
    setStringValue(computeDescripString());
}

void QBBookletPreviewCell::releasePictures()
{
    pageImageRep_.reset();
    leftHalfImageRep_.reset();
    rightHalfImageRep_.reset();
    previewThumb_.reset();
}

// The same picture on both sides, halved, is simply the whole picture, so it is laid over the
// element once instead of being cut and joined again at the fold. renderPreview makes the same
// test on its job; the two must agree or the preview will differ from the element.
bool QBBookletPreviewCell::showsOnePicture() const
{
    return pageImageRep_ || (leftHalfImageRep_ && leftHalfImageRep_ == rightHalfImageRep_ && halveHalfImages_);
}

bool QBBookletPreviewCell::isUpToDate() const
{
    return previewThumb_ && previewThumb_->isUpToDate();
}

// Call it under the lock when a worker is in use. The job shares ownership of the pictures, so
// they outlive a releasePictures that happens during rendering. The size is the one last drawn by
// the cells sharing lastImageSize_.
QBBookletPreviewCell::PreviewJob QBBookletPreviewCell::previewJob() const
{
    PreviewJob job;
    job.elementType = elementType_;
    job.fill = fill_;
    job.page = pageImageRep_;
    job.left = leftHalfImageRep_;
    job.right = rightHalfImageRep_;
    job.halve = halveHalfImages_;
    job.size = lastImageSize_ ? *lastImageSize_ : kit::Size(162, 137);
    return job;
}

// The thumbnail may be absent if the cell was never drawn. An image that arrives after the cell
// was resized is still stored; the next draw sees the mismatch and asks again.
void QBBookletPreviewCell::storePreview(const QImage& image)
{
    if (!previewThumb_)
        previewThumb_ = QBElementThumbImage::elementThumbImage();
    previewThumb_->updateThumbImage(kit::Image(image));
}

kit::Size QBBookletPreviewCell::imageSizeForCellSize(kit::Size cell, float descripHeight)
{
    // Leaves 4 on each side and a gap of 3 before the text, and goes no lower than 40 either way.
    // A 170 by 160 cell with text 28 high gives 162 by 121.
    return kit::Size(std::max(cell.width - 8, 40.0f), std::max(cell.height - 8 - descripHeight - 3, 40.0f));
}

QString QBBookletPreviewCell::computeDescripString() const
{
    const QString name = QBLocalizedString(elementType_);
    if (leftHalfPageNum_ == 0 && rightHalfPageNum_ == 0)
        return name;
    const QString caption = QBElementCell::bookletCaption(elementType_, leftHalfPageNum_, rightHalfPageNum_);
    return caption.isEmpty() ? name : caption;
}

// ---- rendering (any thread: QImage contexts only)

QImage QBBookletPreviewCell::makeEmptyElementImageInSize(const QString& elementType, kit::Size size)
{
    // A job without pictures passes through the same renderer, so the empty element has the same
    // outline and zoom as the finished preview.
    PreviewJob job;
    job.elementType = elementType;
    job.size = size;
    return renderPreview(job);
}

QImage QBBookletPreviewCell::renderPreview(const PreviewJob& job)
{
    const int pw = int(std::lround(job.size.width)), ph = int(std::lround(job.size.height));
    // Only an unusable size gives a null image. The later early returns give a transparent one of
    // the requested size.
    if (pw <= 0 || ph <= 0)
        return QImage();
    QImage image(pw, ph, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QBLabelSpecPtr spec = QBLabelSpec::getSpecType(job.elementType);
    if (!spec)
        return image;
    const float w = spec->size().width, h = spec->size().height;
    const float z = previewZoom(job.size, spec->size());
    if (!(z > 0) || !(w > 0) || !(h > 0))
        return image;
    auto context = kit::GraphicsContext::forImage(&image);
    if (!context)
        return image;
    kit::GraphicsContext::Scope scope(context.get());
    context->setShouldAntialias(true);
    context->setImageInterpolation(kit::ImageInterpolation::High);
    kit::AffineTransform t;
    t.scaleBy(z);
    // The shift is in label units because the scale is already applied. With 162 pixels, a zoom of
    // 0.5 and a label 300 wide, it is (324 - 300) / 2 = 12 units, or 6 pixels on each side.
    t.translate((job.size.width / z - w) / 2, (job.size.height / z - h) / 2);
    t.concat();

    kit::GraphicsContext::saveGraphicsState();
    spec->addClip(std::nullopt, false, kit::Color::whiteColor());
    // Filling takes the larger ratio and lets the excess be clipped; fitting takes the smaller and
    // leaves margins. Ratios of 0.5 and 0.8 give 0.8 and 0.5.
    const auto scaleFor = [&job](float sx, float sy) { return job.fill ? std::max(sx, sy) : std::min(sx, sy); };
    const bool one = job.page || (job.left && job.left == job.right && job.halve);
    if (one) {
        const kit::ImageRep& rep = job.page ? *job.page : *job.left;
        const kit::Size p = pictureSize(rep);
        if (p.width > 0 && p.height > 0) {
            const float s = scaleFor(w / p.width, h / p.height);
            rep.drawInRect(kit::Rect((w - p.width * s) / 2, (h - p.height * s) / 2, p.width * s, p.height * s));
        }
    } else {
        for (int side = 0; side < 2; ++side) {
            const std::shared_ptr<kit::ImageRep>& rep = side == 0 ? job.left : job.right;
            if (!rep)
                continue;
            const kit::Size p = pictureSize(*rep);
            if (!(p.width > 0) || !(p.height > 0))
                continue;
            const float used = job.halve ? std::ceil(p.width / 2) : p.width;
            const float s = scaleFor((w / 2) / used, h / p.height);
            // The left half ends at the fold and the right one starts there, so any margin falls
            // on the outer edges.
            const float ax = side == 0 ? w / 2 - used * s : w / 2;
            const kit::Rect area(ax, (h - p.height * s) / 2, used * s, p.height * s);
            kit::Rect place = area;
            // The whole picture is placed and the clip picks the half. For a 200 by 100 picture
            // fitted on a 300 by 100 label, the scale is 1, the areas span 50 to 150 and 150 to
            // 250, and the picture lies from 50 to 250 both times.
            if (job.halve) {
                place.size.width = p.width * s;
                if (side == 1)
                    place.origin.x = area.maxX() - place.size.width;
            }
            drawClipped(*rep, area, place);
        }
    }
    kit::GraphicsContext::restoreGraphicsState();
    kit::Color::blackColor().setStroke();
    spec->draw(SMALLHOLE, 0.75f / z);
    return image;
}

// ---- drawing (main thread)

void QBBookletPreviewCell::drawInteriorWithFrame(const kit::Rect& frame, kit::View* view)
{
    // In whole pixels, as the preview is rendered: a fractional height would
    // never match the rendered picture, which would be rendered again at
    // every redraw and hold the worker on this one cell.
    const kit::Size exact = imageSizeForCellSize(frame.size);
    const kit::Size size(float(std::lround(exact.width)), float(std::lround(exact.height)));
    kit::Image image;
    if (lock_)
        lock_->lock();
    // previewJob reads this size, so it must be stored before the worker is woken.
    if (lastImageSize_)
        *lastImageSize_ = size;
    bool stale = false;
    if (!previewThumb_) {
        previewThumb_ = QBElementThumbImage::elementThumbImage();
        previewThumb_->updateThumbImage(kit::Image(makeEmptyElementImageInSize(elementType_, size)));
        previewThumb_->markNotUpToDate();
        stale = true;
    } else if (previewThumb_->image().size() != size) {
        // Rendered for another size: rendered again at this one.
        previewThumb_->markNotUpToDate();
        stale = true;
    }
    // Taken while the lock is held, so the painting below can run without it and not hold up the
    // worker.
    image = previewThumb_->image();
    if (lock_) {
        // Work for the worker when this preview is to be rendered again.
        if (stale)
            lock_->unlockWithCondition(kPreviewWorkPending);
        else
            lock_->unlock();
    }

    const kit::Rect place(frame.origin.x + 4, frame.origin.y + 4, size.width, size.height);
    if (image.isValid()) {
        const kit::Rect source(0, 0, float(image.bitmap().width()), float(image.bitmap().height()));
        QBImageRepCell::drawUpright(place, view, [&image, &place, &source] {
            image.drawInRect(place, source, kit::CompositingOperation::SourceOver, 1);
        });
    }
    const float textY = view && view->isFlipped() ? frame.origin.y + 4 + size.height + 3 : frame.origin.y;
    drawTextInFrame(stringValue(), font(), Qt::AlignHCenter,
                    kit::Rect(frame.origin.x + 4, textY, frame.size.width - 8, descripSize_.height));
}

// ---- the element

std::shared_ptr<QBDesignElement> QBBookletPreviewCell::createRepresentedElementForDocument(QBDesignDocument* document) const
{
    const QBLabelSpecPtr spec = QBLabelSpec::getSpecType(elementType_);
    std::shared_ptr<QBDesignElement> element = QBDesignElement::designElementWithName(elementType_, document);
    // A kind without a spec still yields its element, but with no pictures or page numbers; the
    // result may also be null.
    if (!spec || !element)
        return element;
    const float W = spec->size().width, H = spec->size().height;
    const float b = QBLabelSpec::bleed();
    if (showsOnePicture()) {
        const std::shared_ptr<kit::ImageRep>& rep = pageImageRep_ ? pageImageRep_ : leftHalfImageRep_;
        if (auto item = QBImageItem::imageItemWithImage(rep)) {
            item->scaleToFit(kit::Size(W, H), true, fill_, true, b);
            element->objectList().push_back(item);
        }
    } else {
        for (int side = 0; side < 2; ++side) {
            std::shared_ptr<kit::ImageRep> rep = side == 0 ? leftHalfImageRep_ : rightHalfImageRep_;
            if (!rep)
                continue;
            if (halveHalfImages_) {
                const float width = pictureSize(*rep).width;
                const float half = std::ceil(width / 2);
                // With an odd width the halves share the middle: 601 gives a half of 301, cut from
                // 0 to 301 and from 300 to 601, so nothing is lost between them.
                rep = side == 0 ? cutPicture(rep, 0, half) : cutPicture(rep, std::floor(width / 2), half);
                if (!rep)
                    continue;
            }
            auto item = QBImageItem::imageItemWithImage(rep);
            if (!item)
                continue;
            item->scaleToFit(kit::Size(W / 2 - b, H), true, fill_, true, b);
            // Each half meets the fold.
            const kit::Rect drawn = item->drawnBounds();
            // Rounding outward avoids a gap at the fold: for a width of 301 the left picture ends
            // at 151 and the right one starts at 150.
            const float dx = side == 0 ? std::ceil(W / 2) - drawn.maxX() : std::floor(W / 2) - drawn.minX();
            if (dx != 0) {
                kit::AffineTransform move;
                move.translate(dx, 0);
                item->transform(move);
            }
            element->objectList().push_back(item);
        }
    }
    element->setLeftHalfPageNum(leftHalfPageNum_, rightHalfPageNum_);
    return element;
}
