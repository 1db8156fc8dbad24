/*
 * Keeps the link between a controller and its window the same on both sides, whether it is set,
 * replaced or destroyed.
 */
#include "kit/ui/WindowController.h"

#include "kit/ui/Window.h"

namespace kit {

WindowController::WindowController(Window* window)
{
    setWindow(window);
}

WindowController::~WindowController()
{
    if (window_ && window_->windowController() == this)
        window_->setWindowController(nullptr);
}

void WindowController::setWindow(Window* window)
{
    if (window_ == window)
        return;
    Window* old = window_;
    // Stored before either window is told, so a nested call with the same window returns at once.
    window_ = window;
    if (old && old->windowController() == this)
        old->setWindowController(nullptr);
    if (window && window->windowController() != this)
        window->setWindowController(this);
}

void WindowController::showWindow()
{
    if (window_)
        window_->makeKeyAndOrderFront();
}

} // namespace kit
