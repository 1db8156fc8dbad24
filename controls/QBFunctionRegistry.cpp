/*
 * Keeps two maps from function number to maker, one for panels and one for editors, and calls the
 * maker anew for each view asked for. Registering a number again replaces its maker.
 */
#include "controls/QBFunctionRegistry.h"

#include "model/services/QBShellServices.h"
#include "controls/QBEditPreviewView.h"

#include <map>

namespace {

struct Makers {
    std::map<int, QBFunctionRegistry::Maker> panels;
    std::map<int, QBFunctionRegistry::Maker> editors;
};

Makers& makers()
{
    // Made on the first call, so a maker can be registered even while other static objects are
    // still being set up.
    static Makers m;
    return m;
}

// A plain, empty view with a sensible panel height.
QWidget* emptyView()
{
    auto* w = new QWidget;
    w->resize(400, 120);
    return w;
}

} // namespace

void QBFunctionRegistry::registerPanel(int function, Maker maker)
{
    makers().panels[function] = std::move(maker);
}

void QBFunctionRegistry::registerEditor(int function, Maker maker)
{
    makers().editors[function] = std::move(maker);
}

void QBFunctionRegistry::reset()
{
    makers().panels.clear();
    makers().editors.clear();
}

bool QBFunctionRegistry::hasPanel(int function)
{
    return makers().panels.count(function) > 0;
}

bool QBFunctionRegistry::hasEditor(int function)
{
    return makers().editors.count(function) > 0;
}

QWidget* QBFunctionRegistry::makePanel(int function)
{
    auto it = makers().panels.find(function);
    // An empty maker is passed over, since calling an empty std::function throws. A maker that
    // returns null also ends in the empty view.
    QWidget* w = it != makers().panels.end() && it->second ? it->second() : nullptr;
    return w ? w : emptyView();
}

QWidget* QBFunctionRegistry::makeEditor(int function)
{
    auto it = makers().editors.find(function);
    QWidget* w = it != makers().editors.end() && it->second ? it->second() : nullptr;
    if (w)
        return w;
    if (function == kQBEditFunction)
        return new QBEditPreviewView;
    return emptyView();
}
