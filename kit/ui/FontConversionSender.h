// The sender of "changeFont:", "changeAttributes:" and "changeColor:": the
// font manager or the colour panel, converting what each run of the
// selection has.
#pragma once

#include "kit/graphics/Color.h"
#include "kit/textsystem/AttributedString.h"
#include "kit/textsystem/Font.h"
#include "kit/ui/Responder.h"

#include <optional>

namespace kit {

class FontConversionSender : public Responder {
public:
    virtual Font convertFont(const Font& font) const { return font; }
    virtual Attributes convertAttributes(const Attributes& attributes) const { return attributes; }
    // The colour for "changeColor:"; none leaves the colours alone.
    virtual std::optional<Color> color() const { return std::nullopt; }
};

} // namespace kit
