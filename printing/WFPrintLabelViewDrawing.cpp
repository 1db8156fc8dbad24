// How a slot looks: on screen, printed, as outlines, and its cut and fold marks.
#include "printing/WFPrintLabelView.h"

#include "common/QBLocalizedString.h"
#include "kit/graphics/AffineTransform.h"
#include "kit/graphics/Color.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/graphics/Shadow.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignDrawing.h"
#include "model/QBLabelSpec.h"
#include "model/services/QBShellServices.h"
#include "printing/WFPrintShellHooks.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>
#include <cmath>

namespace {

// A mark runs along the line of an edge and is 15.2 points long (17.7 - 2.5). The gap keeps its
// ink off the label's corner.
constexpr float kMarkOuter = 17.7f; // from the corner to where a mark starts
constexpr float kMarkInner = 2.5f;  // from the corner to where it ends
constexpr float kMarkWidth = 0.05f;
constexpr float kCrossWidth = 4.0f;
constexpr float kHiliteRingPixels = 5.0f;
constexpr char kNameFontFamily[] = "Lucide Grande";
constexpr float kNameFontSize = 13.0f;

// Without a current context this answers false, the same as for printing, so callers must test the
// context themselves before they draw.
bool drawingToScreen()
{
    kit::GraphicsContext* context = kit::GraphicsContext::currentContext();
    return context && context->isDrawingToScreen();
}

// Looked up at each call and may be none, for instance when printing without a window. Callers
// then work in plain points.
kit::View* sheetView()
{
    return QBShellServices::mainWindowObjectWithTag<kit::View>(kQBSheetViewTag);
}

// Width and dash are set on a path made for this one call, so nothing carries over. The colour is
// whatever stroke colour the caller set last.
void strokeLine(kit::Point a, kit::Point b, float width, bool dashed)
{
    kit::BezierPath line;
    line.moveToPoint(a);
    line.lineToPoint(b);
    line.setLineWidth(width);
    if (dashed) {
        const float dash[] = {2, 2};
        line.setLineDash(dash, 2, 0);
    }
    line.stroke();
}

QFont nameFont()
{
    QFont font(QString::fromLatin1(kNameFontFamily));
    font.setPointSizeF(kNameFontSize);
    return font;
}

} // namespace

void WFPrintLabelView::drawRect(kit::Rect rect)
{
    drawRect(rect, false, this);
}

// Paints back to front: screen background, outlines, drop ring, element with its cut marks, and
// the name of an empty slot. With `outline` the element and its marks are left out. `view` is
// handed on to the design for drawing, while `rect` does not limit what is painted.
void WFPrintLabelView::drawRect(kit::Rect rect, bool outline, kit::View* view)
{
    const bool screen = drawingToScreen();
    kit::GraphicsContext* context = kit::GraphicsContext::currentContext();
    if (!context)
        return;

    if (screen) {
        const std::shared_ptr<QBDesignDocument> selected = WFPrintShellHooks::selectedDocument();
        // Tinted when the selected design fits the slot, or in outline mode whenever a design is
        // selected. Any other slot is grey and crossed out, also when nothing is selected.
        const bool highlighted = selected && (outline || labelCompatibleWithDesign(*selected));
        (highlighted ? kit::Color::selectedControlColor().colorWithAlphaComponent(0.3f) : kit::Color::calibratedWhite(0.9f))
            .set();
        clipPath_.fill();
        kit::Color::darkGrayColor().setStroke();
        clipPath_.stroke();
        if (!highlighted) {
            // The cross runs between the corners of the path's bounds, so on a round label it
            // would stick out without this clip. The restore keeps the clip from the later steps.
            context->save();
            clipPath_.addClip();
            const kit::Rect b = clipPath_.bounds();
            kit::Color::darkGrayColor().setStroke();
            strokeLine(kit::Point(b.minX(), b.minY()), kit::Point(b.maxX(), b.maxY()), kCrossWidth, false);
            strokeLine(kit::Point(b.minX(), b.maxY()), kit::Point(b.maxX(), b.minY()), kCrossWidth, false);
            context->restore();
        }
    }

    if (outline) {
        kit::Color::blackColor().setStroke();
        clipPath_.stroke();
        const float dash[] = {3, 3};
        bleedClip_.setLineDash(dash, 2, 0);
        bleedClip_.stroke();
    }

    if (hilite_) {
        kit::BezierPath& ring = screen ? clipPath_ : bleedClip_;
        const float lineWidth = ring.lineWidth();
        kit::Color::selectedControlColor().setStroke();
        // Five window pixels at any zoom of the sheet; five points without one.
        float unit = 1;
        // A one-unit window size converted into the sheet gives the page points per pixel. On a
        // sheet magnified twice that is 0.5, so the ring is stroked 2.5 points wide and shows as
        // five pixels.
        if (kit::View* sheet = sheetView())
            unit = sheet->convertSize(kit::Size(1, 1), nullptr).width;
        // A zero, negative or non-finite scale falls back to 1, so that the ring keeps a usable
        // width.
        ring.setLineWidth(kHiliteRingPixels * (std::isfinite(unit) && unit > 0 ? unit : 1));
        ring.stroke();
        // The ring is one of the view's own stored paths, which later draws stroke again, so its
        // width has to be put back.
        ring.setLineWidth(lineWidth);
    }

    if (!outline) {
        context->save();
        if (screen) {
            clipPath_.addClip();
            // The cached image is made for the unturned label rectangle, so only an unturned slot
            // can use it. A turned slot draws its element afresh, and drawElement applies the
            // turn.
            if (!rotate_) {
                if (const std::optional<QImage> image = labelImage()) {
                    context->drawBitmap(*image, QRectF(0, 0, image->width(), image->height()), labelRect(),
                                        kit::CompositingOperation::Copy, 1);
                }
            } else {
                drawElement(view);
            }
        } else {
            bleedClip_.setClip();
            if (!overlaps_.empty()) {
                // The bleed never prints over a neighbouring label.
                kit::BezierPath spare;
                // Under the even-odd rule the big rectangle counts once and a neighbour inside it
                // twice, which makes the neighbour a hole in the clip. The rectangle is a point
                // larger than the bleed on each side, so its own edge never trims the bleed.
                spare.setWindingRule(kit::WindingRule::EvenOdd);
                const kit::Rect b = bleedClip_.bounds();
                spare.appendBezierPathWithRect(kit::Rect(b.minX() - 1, b.minY() - 1, b.width() + 2, b.height() + 2));
                for (const auto& other : overlaps_) {
                    const kit::Rect r = other->frame();
                    const QBLabelSpecPtr kind = QBLabelSpec::getSpecType(other->labelType());
                    // The round hole is used only when the neighbour's frame is square. A circular
                    // type in a frame of 100 x 90 is spared as a rectangle.
                    if (kind && kind->isCircular() && r.width() == r.height())
                        spare.appendBezierPathWithOvalInRect(r);
                    else
                        spare.appendBezierPathWithRect(r);
                }
                spare.addClip();
            }
            drawElement(view);
            // The marks lie outside the label, where the bleed clip would cut them away, so that
            // clip is dropped first. The second save pairs with the restore below. An empty slot
            // prints no marks.
            if (hasCutMarks() && element_) {
                context->restore();
                context->save();
                drawCutMarks();
            }
        }
        context->restore();
    }

    if (screen && !element_)
        drawNamePlaceholder();
    (void)rect;
}

// Draws the live design into the slot, through the design's own drawing code. The current element
// and the track preview belong to the document and are shared with its other users, so both are
// noted first and put back afterwards.
void WFPrintLabelView::drawElement(kit::View* view)
{
    if (!element_)
        return;
    QBDesignDocument* document = element_->document();
    kit::GraphicsContext* context = kit::GraphicsContext::currentContext();
    if (!document || !context)
        return;
    const QBDesignElementPtr previous = document->currentDesignElement();
    const QBLabelSpecPtr slotKind = QBLabelSpec::getSpecType(printLabel_->labelType());
    const kit::Size s = slotKind ? slotKind->size() : kit::Size();
    context->save();
    if (element_->name() != printLabel_->labelType()) {
        // An element of the alternative kind shows its middle in the slot.
        const QBLabelSpecPtr kind = element_->labelSpec();
        const kit::Size e = kind ? kind->size() : kit::Size();
        kit::AffineTransform t;
        // Half the size difference moves the element's middle onto the slot's. A 340 point wide
        // element in a 108 point wide slot shifts by (108 - 340) / 2 = -116 points.
        t.translate((s.width - e.width) / 2, (s.height - e.height) / 2);
        context->concat(t);
    }
    document->setCurrentDesignElement(element_);
    const kit::Rect f = frame();
    kit::AffineTransform place;
    if (rotate_) {
        place.translate(f.minX(), f.minY() + f.height());
        // The turn takes (x, y) to (y, -x), which leaves the element below the origin, and the
        // frame's height lifts it back up. This line then centres it, with width and height
        // swapped because the element lies on its side.
        place.translate(-(s.height - f.width()) / 2, (s.width - f.height()) / 2);
        place.rotateByDegrees(270);
    } else {
        place.translate(f.minX(), f.minY());
        // Centres the element kind's nominal size on the frame: a 344 point wide kind in a 340
        // point wide frame starts 2 points left of it.
        place.translate(-(s.width - f.width()) / 2, -(s.height - f.height()) / 2);
    }
    context->concat(place);

    document->prepareForDrawing(view);
    std::optional<QString> trackList;
    // Answers the flag and fills in the list that goes with it. Drawing runs with the preview on
    // and no list, then the saved pair is set again.
    const bool preview = document->trackPreviewWith(&trackList);
    document->setTrackPreview(true, std::nullopt);
    document->drawIn(view, kQBDrawBothLayers);
    document->noMoreDrawingIn(view);
    document->setTrackPreview(preview, trackList);
    context->restore();
    document->setCurrentDesignElement(previous);
}

// Writes the localized label type on a pale, shadowed plate in the lower part of the slot. It
// draws in page coordinates, turned like the element when the slot is rotated.
void WFPrintLabelView::drawNamePlaceholder()
{
    kit::GraphicsContext* context = kit::GraphicsContext::currentContext();
    if (!context)
        return;
    const kit::Rect f = frame();
    const QBLabelSpecPtr kind = QBLabelSpec::getSpecType(printLabel_->labelType());
    const kit::Size s = kind ? kind->size() : kit::Size();
    context->save();
    kit::AffineTransform place;
    kit::Size box = labelRect().size;
    if (rotate_) {
        // In element space, like the element itself.
        place.translate(f.minX(), f.minY() + f.height());
        place.translate(-(s.height - f.width()) / 2, (s.width - f.height()) / 2);
        place.rotateByDegrees(270);
        box = s;
    } else {
        place.translate(f.minX(), f.minY());
    }
    context->concat(place);

    const QString text = QBLocalizedString(printLabel_->labelType());
    const QFont font = nameFont();
    const QFontMetricsF metrics(font);
    // The name wraps at the slot's longer side, but at 100 points at most: an 80 x 30 box wraps at
    // 80, a 340 x 340 box at 100.
    const float boxWidth = std::min(100.0f, std::max(box.width, box.height));
    const QRectF measured = metrics.boundingRect(QRectF(0, 0, boxWidth, 40), Qt::AlignCenter | Qt::TextWordWrap, text);
    const float tw = float(measured.width()), th = float(measured.height());
    // Centred across, but only a sixth of the free height up, to stay clear of the middle. In a
    // box 340 high, a 16 point text sits (340 - 16) / 6 = 54 points above the lower edge.
    const kit::Rect t((box.width - tw) / 2, (box.height - th) / 6, tw, th);
    const kit::Rect back(t.minX() - 2, t.minY() - 2, t.width() + 4, t.height() + 4);
    kit::Color::calibratedWhite(0.95f, 0.6f).set();
    kit::BezierPath::fillRect(back);
    // The shadow is part of the graphics state, so this save and restore limit it to the plate and
    // the text is drawn without one.
    context->save();
    kit::Shadow shadow;
    shadow.setShadowOffset(kit::Size(3, -3));
    shadow.setShadowBlurRadius(3);
    shadow.setShadowColor(kit::Color::calibratedWhite(0.5f, 0.6f));
    shadow.set();
    kit::BezierPath::fillRect(back);
    context->restore();
    context->withUprightText(kit::Point(t.minX(), t.maxY()), [&](QPainter& painter) {
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, 0, tw, th), Qt::AlignCenter | Qt::TextWordWrap, text);
    });
    context->restore();
}

// Renders the element at its size in window pixels and keeps the result until that size changes.
// None comes back for an empty slot, an element without a document, a label under one pixel, or a
// failed rendering.
std::optional<QImage> WFPrintLabelView::labelImage()
{
    if (!element_)
        return std::nullopt;
    QBDesignDocument* document = element_->document();
    if (!document)
        return std::nullopt;
    kit::View* sheet = sheetView();
    const kit::Size labelSize = labelRect().size;
    kit::Size p = sheet ? sheet->convertSizeToView(labelSize, nullptr) : labelSize;
    // Whole pixels keep the size comparison below steady: a zoom change that moves neither side to
    // another pixel count reuses the image.
    p = kit::Size(std::round(std::abs(p.width)), std::round(std::abs(p.height)));
    // Written as negated comparisons so that a NaN size is refused too.
    if (!(p.width >= 1) || !(p.height >= 1))
        return std::nullopt;
    if (labelImage_ && p == cachedLabelImageSize_)
        return labelImage_;
    // The remembered size stays the old one here, so the first call after the resize finds a
    // mismatch and renders anew.
    if (labelImage_ && sheet && sheet->inLiveResize())
        return labelImage_; // stretched until the resize ends
    // The old image goes before the new one is tried. If rendering fails, none is cached and the
    // next call tries again, and the counter includes such failed attempts.
    cachedLabelImageSize_ = p;
    labelImage_.reset();
    ++labelImageRenders_;
    if (element_->name() == printLabel_->labelType()) {
        if (const auto bytes = document->bestImageRepresentationForSize(p, kQBDesignDocumentPaperImage, element_, sheet))
            labelImage_ = QImage::fromData(*bytes);
    } else {
        // An element of the alternative kind is rendered whole at its own size, then the middle is
        // cut out at the label's size.
        const QBLabelSpecPtr kind = element_->labelSpec();
        kit::Size q = kind ? kind->size() : kit::Size();
        if (sheet)
            q = sheet->convertSizeToView(q, nullptr);
        q = kit::Size(std::round(std::abs(q.width)), std::round(std::abs(q.height)));
        if (q.width >= 1 && q.height >= 1) {
            if (const auto bytes
                = document->bestImageRepresentationForSize(q, kQBDesignDocumentPaperImage, element_, sheet)) {
                const QImage whole = QImage::fromData(*bytes);
                QImage centre(int(p.width), int(p.height), QImage::Format_ARGB32_Premultiplied);
                // A new QImage has undefined pixels, so parts the element does not cover must be
                // cleared.
                centre.fill(Qt::transparent);
                QPainter painter(&centre);
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                // With q 680 and p 216 pixels wide, the cut starts at (680 - 216) / 2 = 232, the
                // same centring that drawElement does in points.
                painter.drawImage(QRectF(0, 0, p.width, p.height), whole,
                                  QRectF((q.width - p.width) / 2, (q.height - p.height) / 2, p.width, p.height));
                // Ended before the image is stored, since Qt makes a deep copy of an image that is
                // still being painted on.
                painter.end();
                labelImage_ = centre;
            }
        }
    }
    // Bytes that cannot be decoded give a null QImage, which must not pass for a cached picture.
    if (labelImage_ && labelImage_->isNull())
        labelImage_.reset();
    return labelImage_;
}

void WFPrintLabelView::drawCutMarks()
{
    const kit::Rect f = frame();
    const float x = f.minX(), y = f.minY(), w = f.width(), h = f.height();
    // Replaces the current clip with the frame grown by the marks' reach, so the caller has to
    // save and restore the context around this call.
    kit::BezierPath area = kit::BezierPath::bezierPathWithRect(
        kit::Rect(x - kMarkOuter, y - kMarkOuter, w + 2 * kMarkOuter, h + 2 * kMarkOuter));
    area.setClip();
    kit::Color::blackColor().setStroke();
    // For a frame with y 100 and h 50, the upright marks run from 82.3 to 97.5 below it and from
    // 152.5 to 167.7 above it.
    for (float vx : {x, x + w}) {
        strokeLine(kit::Point(vx, y - kMarkOuter), kit::Point(vx, y - kMarkInner), kMarkWidth, false);
        strokeLine(kit::Point(vx, y + h + kMarkInner), kit::Point(vx, y + h + kMarkOuter), kMarkWidth, false);
    }
    for (float hy : {y, y + h}) {
        strokeLine(kit::Point(x - kMarkOuter, hy), kit::Point(x - kMarkInner, hy), kMarkWidth, false);
        strokeLine(kit::Point(x + w + kMarkInner, hy), kit::Point(x + w + kMarkOuter, hy), kMarkWidth, false);
    }
    const std::optional<QString> folds = printLabel_->propertyForKey(QLatin1String(kWFLabelPropertyFolds));
    if (!folds)
        return;
    // The property is a comma-separated list of distances in millimetres; "50" becomes about 141.7
    // points. Unturned, they count from the left edge with marks below and above. Turned, they
    // count up from the lower edge with marks at both sides.
    for (const QString& part : folds->split(QLatin1Char(','))) {
        const float d = WFPrintReadNumber(part) * kWFPointsPerMillimetre;
        if (!rotate_) {
            strokeLine(kit::Point(x + d, y + h + kMarkOuter), kit::Point(x + d, y + h + kMarkInner), kMarkWidth, true);
            strokeLine(kit::Point(x + d, y - kMarkOuter), kit::Point(x + d, y - kMarkInner), kMarkWidth, true);
        } else {
            strokeLine(kit::Point(x - kMarkOuter, y + d), kit::Point(x - kMarkInner, y + d), kMarkWidth, true);
            strokeLine(kit::Point(x + w + kMarkOuter, y + d), kit::Point(x + w + kMarkInner, y + d), kMarkWidth, true);
        }
    }
}
