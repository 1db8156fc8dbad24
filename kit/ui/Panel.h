// A floating utility panel: stays above the document windows, never becomes
// the main window, and with becomesKeyOnlyIfNeeded takes the keyboard only
// when asked to, so that typing stays in the window the user works in.
#pragma once

#include "kit/ui/Window.h"

namespace kit {

class Panel : public Window {
    Q_OBJECT
public:
    explicit Panel(Rect contentRect = Rect{{0, 0}, {300, 60}},
                   unsigned styleMask = TitledWindowMask | ClosableWindowMask | UtilityWindowMask);

    bool isFloatingPanel() const { return floating_; }
    void setFloatingPanel(bool floating);
    bool becomesKeyOnlyIfNeeded() const { return keyOnlyIfNeeded_; }
    void setBecomesKeyOnlyIfNeeded(bool flag);
    bool canBecomeKeyWindow() const override { return !keyOnlyIfNeeded_; }
    bool canBecomeMainWindow() const override { return false; }
    // Shows the panel behind the other windows of its level.
    void orderBack();

private:
    bool floating_ = true;
    bool keyOnlyIfNeeded_ = false;
};

} // namespace kit
