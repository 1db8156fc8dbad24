/*
 * Guards a picture and its two flags with one mutex, and composes what a view shows while the
 * picture is stale. An update replaces the picture and resets both flags in one step; the mark
 * methods change a single flag and keep the picture. getThumbImage() copies under the lock and
 * draws after releasing it.
 */
#include "model/QBElementThumbImage.h"

#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Color.h"
#include "kit/graphics/GraphicsContext.h"

namespace {
constexpr float kOverlaySide = 128;
}

void QBElementThumbImage::updateThumbImage(const kit::Image& image)
{
    std::lock_guard<std::mutex> lock(mutex_);
    image_ = image;
    upToDate_ = true;
    wrongSize_ = false;
}

void QBElementThumbImage::markNotUpToDate()
{
    std::lock_guard<std::mutex> lock(mutex_);
    upToDate_ = false;
}

bool QBElementThumbImage::isUpToDate() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return upToDate_;
}

void QBElementThumbImage::markWrongSize()
{
    std::lock_guard<std::mutex> lock(mutex_);
    wrongSize_ = true;
}

bool QBElementThumbImage::isWrongSize() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return wrongSize_;
}

kit::Image QBElementThumbImage::image() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return image_;
}

kit::Image QBElementThumbImage::getThumbImage()
{
    kit::Image stored;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An update with an invalid picture has set the flag; clearing it here makes isUpToDate()
        // answer false from now on.
        if (!image_.isValid())
            upToDate_ = false;
        if (upToDate_)
            return image_;
        // Drawing works on this copy, so an update arriving meanwhile does not wait and shows at
        // the next call.
        stored = image_;
    }
    const kit::Image& overlay = outOfDateImage();
    if (!stored.isValid())
        return overlay;
    const kit::Size size = stored.size();
    kit::Image composed(size);
    composed.lockFocus();
    stored.drawInRect(kit::Rect(kit::ZeroPoint, size), kit::Rect(), kit::CompositingOperation::Copy, 1.0f);
    // A 200 by 100 picture puts the overlay at (36, -14): on a side under 128 the offset turns
    // negative.
    overlay.drawAtPoint(kit::Point((size.width - kOverlaySide) / 2, (size.height - kOverlaySide) / 2), kit::Rect(),
                        kit::CompositingOperation::SourceOver, 0.5f);
    composed.unlockFocus();
    return composed;
}

const kit::Image& QBElementThumbImage::outOfDateImage()
{
    // Built once, on first use, and kept for the life of the process.
    static const kit::Image overlay = [] {
        kit::Image image(kit::Size(kOverlaySide, kOverlaySide));
        image.lockFocus();
        kit::Color::whiteColor().setFill();
        kit::BezierPath::fillRect(kit::Rect(40, 50, 48, 28));
        kit::Color::blackColor().setFill();
        // Dots at 49, 61 and 73 leave gaps of 6 and margins of 9 within the box's 40 to 88.
        for (float x : {49.0f, 61.0f, 73.0f})
            kit::BezierPath::fillRect(kit::Rect(x, 61, 6, 6));
        image.unlockFocus();
        return image;
    }();
    return overlay;
}
