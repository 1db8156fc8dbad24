// A drop shadow that the current context applies to what is drawn after
// set(), until the graphics state is restored or another shadow is set.
//
// The offset is in the context's base space (points, y up in image and PDF
// contexts) and is not affected by the current transform, as on the
// platform; the blur radius is in base units too. The default is no offset,
// no blur and black at alpha 1/3.
//
// How it is drawn: the shape is rendered into an offscreen mask in device
// space, blurred (three box-blur passes, close to a Gaussian of the radius),
// tinted with the shadow colour and composited below the shape. Fills,
// strokes and images drawn through kit get the shadow in every context; in a
// PDF the shadow is a bitmap under the vector shape. Text drawn directly with
// the QPainter (withUprightText) gets no shadow.
#pragma once

#include "kit/graphics/Color.h"
#include "kit/graphics/Geometry.h"

namespace kit {

class Shadow {
public:
    Shadow();

    Size shadowOffset() const { return offset_; }
    void setShadowOffset(Size s) { offset_ = s; }
    // Negative radii are taken as 0.
    float shadowBlurRadius() const { return blur_; }
    void setShadowBlurRadius(float r) { blur_ = r < 0 ? 0 : r; }
    Color shadowColor() const { return color_; }
    void setShadowColor(const Color& c) { color_ = c; }

    // Makes this the current context's shadow; nothing without a context.
    void set() const;
    // Removes the current context's shadow.
    static void clear();

    friend bool operator==(const Shadow& a, const Shadow& b);
    friend bool operator!=(const Shadow& a, const Shadow& b) { return !(a == b); }

private:
    Size offset_;
    float blur_ = 0;
    Color color_;
};

} // namespace kit
