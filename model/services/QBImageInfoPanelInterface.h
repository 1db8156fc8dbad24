// The image information (crop and resolution) sheet, as an image item uses
// it.
#pragma once

#include "kit/graphics/Geometry.h"

#include <cstdint>
#include <memory>

namespace kit {
class ImageRep;
} // namespace kit

class QBImageInfoPanelInterface {
public:
    virtual ~QBImageInfoPanelInterface() = default;

    // The item's current size in points (made positive): the start of the
    // size estimate.
    virtual void setSizeInPicas(kit::Size size) = 0;
    // Loads the picture with the controls at their initial state.
    virtual void setImageRep(const std::shared_ptr<kit::ImageRep>& rep) = 0;
    // The byte count of the picture's encoded data: the base of the file
    // size estimate.
    virtual void setNoOfBytes(int32_t bytes) = 0;
    // The resulting picture (cropped, resampled, or the one given); the
    // sheet gives up its own reference, once, when it ends.
    virtual std::shared_ptr<kit::ImageRep> getAndReleaseImageRep() = 0;
    virtual bool scaleToFit() const = 0;
};
