// A push button that lives only for one click: a control view puts it over
// one of its drawn cell buttons, hands it the mouse-down event, and takes it
// away again. It follows the mouse until the button goes up, shows itself
// pressed while the mouse is inside, and sends its action only when the
// mouse goes up inside.
#pragma once

#include "kit/ui/ImageButtonCell.h"
#include "kit/ui/View.h"

namespace kit {

class TemporaryPushButton : public View {
public:
    explicit TemporaryPushButton(Rect frame = Rect{});

    ImageButtonCell& cell() { return cell_; }
    void setImage(const Image& image) { cell_.setImage(image); }
    void setBordered(bool bordered) { cell_.setBordered(bordered); }
    void setBezelStyle(BezelStyle style) { cell_.setBezelStyle(style); }
    void setTarget(Responder* target) { cell_.setTarget(target); }
    void setAction(const QString& action) { cell_.setAction(action); }

    bool isFlipped() const override { return true; }
    void drawRect(Rect dirtyRect) override;

    // Follows the mouse from this press (through the window's event queue)
    // until it goes up; answers whether the action was sent.
    bool trackMouseFrom(const Event& mouseDown);
    // The same steps driven from outside (tests, hosts without a queue).
    void beginTracking(Point windowPoint);
    void continueTracking(Point windowPoint);
    bool endTracking(Point windowPoint);

    void mouseDown(const Event& e) override { trackMouseFrom(e); }

private:
    bool insideAt(Point windowPoint) const;

    ImageButtonCell cell_;
};

} // namespace kit
