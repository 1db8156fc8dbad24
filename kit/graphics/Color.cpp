/*
 * Holds a colour as a space tag, three component slots and an alpha, and converts between white
 * and RGB on demand. The component getters carry the conversion rules, so usingSpace, getRGBA and
 * toQColor read through them and not through the raw slots. Blending first brings both operands
 * into calibrated RGB and then mixes slot by slot. The set functions hand the colour to the
 * graphics context that is current at the time of the call, and the fixed palettes at the end are
 * built through the same factories as other colours.
 */
#include "kit/graphics/Color.h"

#include "kit/graphics/GraphicsContext.h"

#include <QColor>

namespace kit {

// colorUsingColorSpaceName matches these strings exactly, so the name a colour reports through
// colorSpaceName gives that same colour back unchanged.
const QString Color::CalibratedWhiteColorSpace = QStringLiteral("NSCalibratedWhiteColorSpace");
const QString Color::CalibratedRGBColorSpace = QStringLiteral("NSCalibratedRGBColorSpace");
const QString Color::DeviceWhiteColorSpace = QStringLiteral("NSDeviceWhiteColorSpace");
const QString Color::DeviceRGBColorSpace = QStringLiteral("NSDeviceRGBColorSpace");

namespace {

bool isWhiteSpace(Color::Space s) { return s == Color::Space::CalibratedWhite || s == Color::Space::DeviceWhite; }

// The weights add up to 1, so a gray keeps its value apart from rounding, while pure green gives
// 0.587.
float luminance(float r, float g, float b) { return float(0.299 * r + 0.587 * g + 0.114 * b); }

float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

} // namespace

Color::Color() = default;

// White colours pass 0 for c1 and c2; neither the getters nor the comparison read those slots in a
// white space.
Color::Color(Space s, float c0, float c1, float c2, float a) : space_(s), c_{c0, c1, c2}, a_(a) {}

Color Color::calibratedRGB(float r, float g, float b, float a) { return Color(Space::CalibratedRGB, r, g, b, a); }
Color Color::calibratedWhite(float w, float a) { return Color(Space::CalibratedWhite, w, 0, 0, a); }
Color Color::deviceRGB(float r, float g, float b, float a) { return Color(Space::DeviceRGB, r, g, b, a); }
Color Color::deviceWhite(float w, float a) { return Color(Space::DeviceWhite, w, 0, 0, a); }

QString Color::colorSpaceName() const
{
    switch (space_) {
    case Space::CalibratedWhite: return CalibratedWhiteColorSpace;
    case Space::CalibratedRGB: return CalibratedRGBColorSpace;
    case Space::DeviceWhite: return DeviceWhiteColorSpace;
    case Space::DeviceRGB: return DeviceRGBColorSpace;
    }
    // Reached only if space_ holds a value outside the enumeration; it gives every path a return
    // value.
    return CalibratedRGBColorSpace;
}

// Slot 0 holds red in an RGB space and white in a white space, so both branches read the same
// slot. Green and blue must fall back to slot 0 for a white colour, because slots 1 and 2 hold
// nothing meaningful there.
float Color::redComponent() const { return isRGB() ? c_[0] : c_[0]; }
float Color::greenComponent() const { return isRGB() ? c_[1] : c_[0]; }
float Color::blueComponent() const { return isRGB() ? c_[2] : c_[0]; }
float Color::whiteComponent() const { return isRGB() ? luminance(c_[0], c_[1], c_[2]) : c_[0]; }

void Color::getRGBA(float* r, float* g, float* b, float* a) const
{
    // Each pointer may be null when the caller does not want that component.
    if (r)
        *r = redComponent();
    if (g)
        *g = greenComponent();
    if (b)
        *b = blueComponent();
    if (a)
        *a = a_;
}

Color Color::usingSpace(Space s) const
{
    // Returning early keeps the components exactly as stored. A trip through white loses the hue
    // for good: red (1, 0, 0) becomes white 0.299, and turning that back into RGB gives 0.299 in
    // all three slots.
    if (s == space_)
        return *this;
    if (isWhiteSpace(s))
        return Color(s, whiteComponent(), 0, 0, a_);
    return Color(s, redComponent(), greenComponent(), blueComponent(), a_);
}

std::optional<Color> Color::colorUsingColorSpaceName(const QString& name) const
{
    if (name == CalibratedRGBColorSpace)
        return usingSpace(Space::CalibratedRGB);
    if (name == CalibratedWhiteColorSpace)
        return usingSpace(Space::CalibratedWhite);
    if (name == DeviceRGBColorSpace)
        return usingSpace(Space::DeviceRGB);
    if (name == DeviceWhiteColorSpace)
        return usingSpace(Space::DeviceWhite);
    return std::nullopt;
}

Color Color::colorWithAlphaComponent(float alpha) const
{
    Color c = *this;
    c.a_ = alpha;
    return c;
}

Color Color::blendedColor(float fraction, const Color& other) const
{
    // After both conversions all three slots are meaningful, so the mix can read c_ directly.
    // Mixing 0.25 of white into red gives (1, 0.25, 0.25). The fraction is not limited to [0, 1];
    // a value outside it extrapolates beyond the two colours.
    const Color a = usingSpace(Space::CalibratedRGB);
    const Color b = other.usingSpace(Space::CalibratedRGB);
    const double f = fraction, g = 1.0 - fraction;
    return Color(Space::CalibratedRGB, float(g * a.c_[0] + f * b.c_[0]), float(g * a.c_[1] + f * b.c_[1]),
                 float(g * a.c_[2] + f * b.c_[2]), float(g * a.a_ + f * b.a_));
}

void Color::set() const
{
    // The context copies the colour into its topmost saved state, so the choice lasts until it is
    // replaced or that state is restored away.
    if (GraphicsContext* ctx = GraphicsContext::currentContext()) {
        ctx->setFillColor(*this);
        ctx->setStrokeColor(*this);
    }
}

void Color::setFill() const
{
    if (GraphicsContext* ctx = GraphicsContext::currentContext())
        ctx->setFillColor(*this);
}

void Color::setStroke() const
{
    if (GraphicsContext* ctx = GraphicsContext::currentContext())
        ctx->setStrokeColor(*this);
}

QColor Color::toQColor() const
{
    // The clamp is needed because QColor::fromRgbF answers an invalid colour for an alpha outside
    // [0, 1].
    return QColor::fromRgbF(clamp01(redComponent()), clamp01(greenComponent()), clamp01(blueComponent()),
                            clamp01(a_));
}

Color Color::fromQColor(const QColor& c)
{
    // A QColor may be specified as HSV, HSL or CMYK; toRgb brings it to RGB before the channels
    // are read.
    const QColor rgb = c.toRgb();
    return calibratedRGB(float(rgb.redF()), float(rgb.greenF()), float(rgb.blueF()), float(rgb.alphaF()));
}

bool operator==(const Color& a, const Color& b)
{
    if (a.space_ != b.space_ || a.a_ != b.a_)
        return false;
    // The space tags already match here, so testing a alone settles how many slots count for both.
    if (!a.isRGB())
        return a.c_[0] == b.c_[0];
    return a.c_[0] == b.c_[0] && a.c_[1] == b.c_[1] && a.c_[2] == b.c_[2];
}

Color Color::blackColor() { return calibratedWhite(0, 1); }
Color Color::darkGrayColor() { return calibratedWhite(1.0f / 3.0f, 1); }
Color Color::grayColor() { return calibratedWhite(0.5f, 1); }
Color Color::lightGrayColor() { return calibratedWhite(2.0f / 3.0f, 1); }
Color Color::whiteColor() { return calibratedWhite(1, 1); }
Color Color::clearColor() { return calibratedWhite(0, 0); }
Color Color::redColor() { return calibratedRGB(1, 0, 0, 1); }
Color Color::greenColor() { return calibratedRGB(0, 1, 0, 1); }
Color Color::blueColor() { return calibratedRGB(0, 0, 1, 1); }
Color Color::cyanColor() { return calibratedRGB(0, 1, 1, 1); }
Color Color::yellowColor() { return calibratedRGB(1, 1, 0, 1); }
Color Color::magentaColor() { return calibratedRGB(1, 0, 1, 1); }
Color Color::orangeColor() { return calibratedRGB(1, 0.5f, 0, 1); }
Color Color::purpleColor() { return calibratedRGB(0.5f, 0, 0.5f, 1); }
Color Color::brownColor() { return calibratedRGB(0.6f, 0.4f, 0.2f, 1); }

Color Color::selectedControlColor() { return calibratedRGB(0.71f, 0.84f, 1.0f, 1); }
Color Color::selectedTextBackgroundColor() { return calibratedRGB(0.71f, 0.84f, 1.0f, 1); }
// This equals textColor and blackColor under operator==, since all three are calibrated white 0
// with alpha 1. Moving one of them to the RGB space would break that equality even though it would
// look the same.
Color Color::selectedTextColor() { return calibratedWhite(0, 1); }
Color Color::controlColor() { return calibratedWhite(0.93f, 1); }
Color Color::controlBackgroundColor() { return calibratedWhite(1, 1); }
Color Color::windowBackgroundColor() { return calibratedWhite(0.93f, 1); }
Color Color::textColor() { return calibratedWhite(0, 1); }
Color Color::textBackgroundColor() { return calibratedWhite(1, 1); }
Color Color::keyboardFocusIndicatorColor() { return calibratedRGB(0.27f, 0.55f, 0.85f, 0.5f); }

} // namespace kit
