// The thumbnail of a design element: the last image rendered for it and
// whether that image is still up to date. The thumbnail thread fills it
// while the main thread marks it out of date, so both sides lock.
#pragma once

#include "kit/graphics/Image.h"

#include <memory>
#include <mutex>

class QBElementThumbImage {
public:
    // A new empty holder, out of date.
    static std::shared_ptr<QBElementThumbImage> elementThumbImage() { return std::make_shared<QBElementThumbImage>(); }

    // Keeps the image and marks the holder up to date.
    void updateThumbImage(const kit::Image& image)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        image_ = image;
        upToDate_ = true;
    }
    // Marks it out of date so that it is rendered again.
    void markNotUpToDate()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        upToDate_ = false;
    }
    bool isUpToDate() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return upToDate_;
    }
    // The last image rendered (invalid before the first).
    kit::Image image() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return image_;
    }

private:
    mutable std::mutex mutex_;
    kit::Image image_;
    bool upToDate_ = false;
};
