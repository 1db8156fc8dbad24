// A window controller: owns no window here, but takes part in the responder
// chain after its window and leads to the window's document.
#pragma once

#include "kit/ui/Responder.h"

namespace kit {

class Window;

class WindowController : public Responder {
public:
    WindowController() = default;
    explicit WindowController(Window* window);
    ~WindowController() override;

    Window* window() const { return window_; }
    // Also sets the window's controller.
    void setWindow(Window* window);

    // The document step of the responder chain; nullptr when none.
    Responder* document() const { return document_; }
    void setDocument(Responder* document) { document_ = document; }

    virtual void windowDidLoad() {}
    // Brings the window forward as the key window; nothing without one.
    virtual void showWindow();

private:
    Window* window_ = nullptr;
    Responder* document_ = nullptr;
};

} // namespace kit
