// The image information (crop and resolution) sheet, as an image item uses
// it.
#pragma once

#include "kit/graphics/Geometry.h"

#include <cstdint>
#include <functional>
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

    // The import layer installs the maker at start-up; until then no
    // container has a sheet and a double-click on a picture does nothing.
    using Maker = std::function<std::unique_ptr<QBImageInfoPanelInterface>()>;
    static std::unique_ptr<QBImageInfoPanelInterface> make() { return maker() ? maker()() : nullptr; }
    static void setMaker(Maker m) { maker() = std::move(m); }

private:
    static Maker& maker()
    {
        static Maker m;
        return m;
    }
};
