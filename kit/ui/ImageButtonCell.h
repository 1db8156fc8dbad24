// A button cell that shows an image (and optionally a bezel), for control
// views that draw their cells themselves. The image is drawn upright in
// flipped and unflipped views alike; while highlighted it is darkened.
#pragma once

#include "kit/graphics/Image.h"
#include "kit/ui/ActionCell.h"

namespace kit {

enum class ButtonType { MomentaryLight, PushOnPushOff, Toggle, Switch, Radio, MomentaryChange, OnOff, MomentaryPushIn };
enum class BezelStyle { Rounded = 1, RegularSquare = 2, ShadowlessSquare = 6, SmallSquare = 10 };

class ImageButtonCell : public ActionCell {
public:
    ImageButtonCell();
    explicit ImageButtonCell(const Image& image);

    Image image() const { return image_; }
    void setImage(const Image& image) { image_ = image; }
    bool isBordered() const { return bordered_; }
    void setBordered(bool bordered) { bordered_ = bordered; }
    BezelStyle bezelStyle() const { return bezel_; }
    void setBezelStyle(BezelStyle style) { bezel_ = style; }
    ButtonType buttonType() const { return type_; }
    void setButtonType(ButtonType type) { type_ = type; }

    // The image's size (plus the border), at most the bounds.
    Size cellSizeForBounds(const Rect& bounds) const override;
    void drawWithFrame(const Rect& frame, View* view) override;
    void drawInteriorWithFrame(const Rect& frame, View* view) override;

    // Draws an image upright into the frame of the current context, whether
    // the context's space is flipped or not.
    static void drawImageUpright(const Image& image, const Rect& frame, float fraction);

private:
    Image image_;
    bool bordered_ = true;
    BezelStyle bezel_ = BezelStyle::Rounded;
    ButtonType type_ = ButtonType::MomentaryPushIn;
};

} // namespace kit
