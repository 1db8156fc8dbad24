/*
 * Keeps one unowned pointer to the shell and falls back to a do-nothing instance, so callers can
 * use the result unchecked.
 */
#include "model/services/QBShellServices.h"

#include "kit/ui/Window.h"

namespace {

QBShellServices& defaultServices()
{
    static QBShellServices none;
    return none;
}

QBShellServices*& installed()
{
    static QBShellServices* services = nullptr;
    return services;
}

} // namespace

QBShellServices& QBShellServices::shared()
{
    QBShellServices* services = installed();
    return services ? *services : defaultServices();
}

void QBShellServices::setShared(QBShellServices* services)
{
    installed() = services;
}

bool QBShellServices::currentFunctionIs(int function)
{
    const std::optional<int> current = shared().currentFunctionAsInt();
    // Function 0 is a real function, so a missing value has to fail on its own and not count as 0.
    return current && *current == function;
}

bool QBShellServices::findInWindow(kit::Window* window, int tag, kit::View** view, QWidget** widget)
{
    // The default services have no main window, so lookups by tag end here.
    if (!window)
        return false;
    return window->findTag(tag, view, widget);
}
