// The thumbnail of a design element: the last picture rendered for it,
// whether it still matches the element, and whether a view now needs it at
// another size. Views show a stale picture under a shared "out of date"
// overlay. The fields have their own lock, so a reader never sees a picture
// and its flags from two different updates.
#pragma once

#include "kit/graphics/Image.h"

#include <memory>
#include <mutex>

class QBElementThumbImage {
public:
    // A new empty holder, out of date.
    static std::shared_ptr<QBElementThumbImage> elementThumbImage() { return std::make_shared<QBElementThumbImage>(); }

    // Keeps the picture; the holder is up to date and of the right size.
    void updateThumbImage(const kit::Image& image);
    void markNotUpToDate();
    bool isUpToDate() const;
    void markWrongSize();
    bool isWrongSize() const;
    // The picture as stored (invalid before the first).
    kit::Image image() const;

    // The picture to show: the stored one when up to date; else the overlay
    // alone without a picture, or a new picture with the overlay centred on
    // it at half strength (the stored picture is left as it is). A holder
    // without a picture counts as out of date.
    kit::Image getThumbImage();

    // The shared overlay: 128 by 128 points, transparent, a white box with
    // three black dots.
    static const kit::Image& outOfDateImage();

private:
    mutable std::mutex mutex_;
    kit::Image image_;
    bool upToDate_ = false;
    bool wrongSize_ = false;
};
