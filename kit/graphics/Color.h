// A colour value in a calibrated (or device) white or RGB colour space.
//
// Components are single precision in [0, 1], as the platform keeps them; they
// are stored as given (out-of-range values are clamped only when the colour
// reaches Qt). White and RGB colours convert both ways: an RGB colour turns
// into white by its luminance (0.299 R + 0.587 G + 0.114 B), a white colour
// into RGB with R = G = B = white. Calibrated and device spaces hold the same
// numbers here; Linux offers no colour management this code should apply.
//
// Equality compares the colour space and every component exactly: black in
// the white space is not equal to black in the RGB space, as on the platform.
#pragma once

#include <QString>
#include <optional>

class QColor;

namespace kit {

class Color {
public:
    enum class Space { CalibratedWhite, CalibratedRGB, DeviceWhite, DeviceRGB };

    // The platform's colour-space names.
    static const QString CalibratedWhiteColorSpace; // "NSCalibratedWhiteColorSpace"
    static const QString CalibratedRGBColorSpace;   // "NSCalibratedRGBColorSpace"
    static const QString DeviceWhiteColorSpace;     // "NSDeviceWhiteColorSpace"
    static const QString DeviceRGBColorSpace;       // "NSDeviceRGBColorSpace"

    // Opaque calibrated black.
    Color();

    static Color calibratedRGB(float r, float g, float b, float a = 1);
    static Color calibratedWhite(float w, float a = 1);
    static Color deviceRGB(float r, float g, float b, float a = 1);
    static Color deviceWhite(float w, float a = 1);

    Space space() const { return space_; }
    QString colorSpaceName() const;
    bool isRGB() const { return space_ == Space::CalibratedRGB || space_ == Space::DeviceRGB; }
    int numberOfComponents() const { return isRGB() ? 4 : 2; }

    // Component getters answer the values of this colour's own space; asking
    // an RGB component of a white colour (or the reverse) converts first.
    float redComponent() const;
    float greenComponent() const;
    float blueComponent() const;
    float whiteComponent() const;
    float alphaComponent() const { return a_; }
    void getRGBA(float* r, float* g, float* b, float* a) const;

    // This colour in the named space, or none for a name this class does not
    // know (pattern, CMYK, named-colour spaces).
    std::optional<Color> colorUsingColorSpaceName(const QString& name) const;
    Color usingSpace(Space s) const;

    Color colorWithAlphaComponent(float alpha) const;

    // Mixes `fraction` of `other` into this colour in calibrated RGB
    // (alpha included): fraction 0 is this colour, 1 the other one.
    Color blendedColor(float fraction, const Color& other) const;

    // Set as the current context's fill and stroke colour, or one of them.
    // Nothing happens without a current context.
    void set() const;
    void setFill() const;
    void setStroke() const;

    QColor toQColor() const;
    // An RGB colour in the calibrated space (a gray QColor also gives RGB).
    static Color fromQColor(const QColor& c);

    friend bool operator==(const Color& a, const Color& b);
    friend bool operator!=(const Color& a, const Color& b) { return !(a == b); }

    // Standard colours with the platform's values. The first group is in the
    // calibrated white space, the second in calibrated RGB.
    static Color blackColor();       // white 0
    static Color darkGrayColor();    // white 1/3
    static Color grayColor();        // white 0.5
    static Color lightGrayColor();   // white 2/3
    static Color whiteColor();       // white 1
    static Color clearColor();       // white 0, alpha 0
    static Color redColor();         // 1 0 0
    static Color greenColor();       // 0 1 0
    static Color blueColor();        // 0 0 1
    static Color cyanColor();        // 0 1 1
    static Color yellowColor();      // 1 1 0
    static Color magentaColor();     // 1 0 1
    static Color orangeColor();      // 1 0.5 0
    static Color purpleColor();      // 0.5 0 0.5
    static Color brownColor();       // 0.6 0.4 0.2

    // System colours for a light theme, fixed so that drawing is the same on
    // every desktop and in tests (calibrated RGB unless noted):
    static Color selectedControlColor();          // 0.71 0.84 1.0, selected cells and rows
    static Color selectedTextBackgroundColor();   // 0.71 0.84 1.0, selected text
    static Color selectedTextColor();             // white 0 (black text on the light highlight)
    static Color controlColor();                  // white 0.93, control faces
    static Color controlBackgroundColor();        // white 1, lists and text fields
    static Color windowBackgroundColor();         // white 0.93
    static Color textColor();                     // white 0
    static Color textBackgroundColor();           // white 1
    static Color keyboardFocusIndicatorColor();   // 0.27 0.55 0.85, alpha 0.5 (focus ring)

private:
    Color(Space s, float c0, float c1, float c2, float a);

    Space space_ = Space::CalibratedWhite;
    // White spaces use c_[0] only.
    float c_[3] = {0, 0, 0};
    float a_ = 1;
};

} // namespace kit
