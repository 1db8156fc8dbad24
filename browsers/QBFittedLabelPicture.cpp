/*
 * Renders a design element once into a QImage and redraws from that image until the view's size
 * changes or clear() is called. draw() decides whether the kept image still serves. render()
 * places the label through labelRectInBounds(), which takes its factor from scale(), then has the
 * document produce encoded picture data to decode.
 */
#include "browsers/QBFittedLabelPicture.h"

#include "kit/graphics/Image.h"
#include "model/QBDesignElement.h"
#include "model/QBLabelSpec.h"

#include <algorithm>
#include <cmath>

// The margin is in label points, so it scales with the label. Height is tried first and width
// takes over when the result is too wide: a 100 x 50 label in 110 x 120 gives 120 / 60 = 2, but 2
// * 110 exceeds 110, so the answer is 110 / 110 = 1.
float QBFittedLabelPicture::scale(kit::Size label, kit::Size bounds)
{
    if (label.width + 2 * kLabelMargin <= 0 || label.height + 2 * kLabelMargin <= 0)
        return 0;
    float s = bounds.height / (label.height + 2 * kLabelMargin);
    if (s * (label.width + 2 * kLabelMargin) > bounds.width)
        s = bounds.width / (label.width + 2 * kLabelMargin);
    return std::max(s, 0.0f);
}

kit::Rect QBFittedLabelPicture::labelRectInBounds(kit::Size label, kit::Size bounds)
{
    if (label.width <= 0 || label.height <= 0 || bounds.width <= 0 || bounds.height <= 0)
        return kit::Rect{};
    const float s = scale(label, bounds);
    const kit::Size drawn(label.width * s, label.height * s);
    // For a 100 x 50 label in 110 x 120 the scale is 1 and the origin (5, 35).
    return kit::Rect((bounds.width - drawn.width) / 2, (bounds.height - drawn.height) / 2, drawn.width, drawn.height);
}

void QBFittedLabelPicture::render(QBDesignDocument& document, const QBDesignElementPtr& element, kit::Size bounds)
{
    const QBLabelSpecPtr spec = element ? element->labelSpec() : nullptr;
    if (!spec || bounds.width < 1 || bounds.height < 1)
        return;
    const kit::Rect label = labelRectInBounds(spec->size(), bounds);
    if (label.size.width <= 0)
        return;
    const std::optional<QByteArray> data =
        document.bestImageRepresentationForSize(label.size, bounds, 0, element, nullptr, nullptr);
    if (!data)
        return;
    QImage image = QImage::fromData(*data);
    if (image.isNull())
        return;
    image_ = std::move(image);
    ++renderCount_;
}

bool QBFittedLabelPicture::draw(QBDesignDocument& document, const QBDesignElementPtr& element, kit::Rect bounds,
                                bool liveResize, const std::function<void()>& prepare)
{
    // The half-point tolerance lets a fractional view size, such as 200.4 against an image 200
    // wide, keep its picture.
    if (!image_.isNull() && !liveResize
        && (std::abs(image_.width() - bounds.size.width) > 0.5f || std::abs(image_.height() - bounds.size.height) > 0.5f))
        clear();
    if (image_.isNull()) {
        if (!element)
            return false;
        if (prepare)
            prepare();
        render(document, element, bounds.size);
        if (image_.isNull())
            return false;
    }
    const kit::Image picture(image_, kit::Size(float(image_.width()), float(image_.height())));
    const kit::Rect whole(kit::ZeroPoint, picture.size());
    if (liveResize) {
        // The smaller ratio keeps the proportions: a 200 x 100 image in a 100 x 100 view is drawn
        // 100 x 50, 25 in from the edge.
        const float s = std::min(bounds.size.width / picture.size().width, bounds.size.height / picture.size().height);
        const kit::Size drawn(picture.size().width * s, picture.size().height * s);
        picture.drawInRect(kit::Rect(bounds.origin.x + (bounds.size.width - drawn.width) / 2,
                                     bounds.origin.y + (bounds.size.height - drawn.height) / 2, drawn.width,
                                     drawn.height),
                           whole, kit::CompositingOperation::SourceOver, 1.0f);
    } else {
        picture.drawInRect(bounds, whole, kit::CompositingOperation::SourceOver, 1.0f);
    }
    return true;
}
