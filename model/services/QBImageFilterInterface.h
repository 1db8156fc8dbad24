// The mask and effects of an image item, as the model uses them: the text
// form written to files, drawing through the filter, and copies. The
// filters themselves come with the import layer, which installs the
// factory; until then there are no filters and images draw unfiltered.
#pragma once

#include "kit/graphics/Geometry.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace kit {
class Image;
class ImageRep;
} // namespace kit

class QBImageFilterInterface {
public:
    virtual ~QBImageFilterInterface() = default;

    // The text form of the "filter" attribute; none when the filter has no
    // mask and no effects.
    virtual std::optional<QString> description() const = 0;
    // Draws that part of the image into the destination of the current
    // context through the effects, clipped to the mask, at the opacity.
    virtual void drawImage(const kit::Image& image, kit::Rect fromRect, kit::Rect inRect, float fraction) const = 0;
    // The same for a picture that is not a bitmap (PDF, EPS).
    virtual void drawRepresentation(const kit::ImageRep& rep, kit::Rect fromRect, kit::Rect inRect,
                                    float fraction) const = 0;
    virtual std::shared_ptr<QBImageFilterInterface> copy() const = 0;

    struct Factory {
        std::function<std::shared_ptr<QBImageFilterInterface>(int maskType)> maskOfType;
        std::function<std::shared_ptr<QBImageFilterInterface>(const std::optional<QString>& text)> maskFromString;
    };
    // A new filter with that mask (0 no mask) and no effects; none while no
    // factory is installed.
    static std::shared_ptr<QBImageFilterInterface> maskOfType(int maskType)
    {
        return factory().maskOfType ? factory().maskOfType(maskType) : nullptr;
    }
    // Parses the "filter" attribute; none while no factory is installed.
    static std::shared_ptr<QBImageFilterInterface> maskFromString(const std::optional<QString>& text)
    {
        return factory().maskFromString ? factory().maskFromString(text) : nullptr;
    }
    static void setFactory(Factory f) { factory() = std::move(f); }

private:
    static Factory& factory()
    {
        static Factory f;
        return f;
    }
};
