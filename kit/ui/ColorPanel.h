// The colour panel: a floating QColorDialog with alpha and without buttons.
// Each change goes to the active colour well when there is one; otherwise it
// sends "changeColor:" along the key window's responder chain with the panel
// as the sender, and the receiver reads the panel's color().
#pragma once

#include "kit/graphics/Color.h"
#include "kit/ui/FontConversionSender.h"

#include <QObject>

class QColorDialog;

namespace kit {

class ColorPanel : public QObject, public FontConversionSender {
    Q_OBJECT
public:
    // The one panel; made on first use when `create`, else nullptr until then.
    static ColorPanel* sharedColorPanel(bool create = true);
    ~ColorPanel() override;

    QColorDialog* dialog() const { return dialog_; }
    std::optional<Color> color() const override { return color_; }
    // Shows a colour without sending anything.
    void setColor(const Color& color);
    bool isVisible() const;
    void orderFront();
    void orderOut();

private:
    ColorPanel();
    void colorChanged(const QColor& color);
    QColorDialog* dialog_ = nullptr;
    Color color_;
    bool updating_ = false;
};

} // namespace kit
