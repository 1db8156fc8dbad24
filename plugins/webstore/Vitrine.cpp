// The class table of the web-store bundle: the application makes its views
// by these names.
#include "kit/foundation/Bundle.h"
#include "plugins/webstore/QBGenericWebView.h"
#include "plugins/webstore/QBWebFunctionView.h"
#include "plugins/webstore/QBWebView.h"

QUILLMARK_BUNDLE_CLASSES(kit::bundleClassEntry<QBWebView>("QBWebView"),
                         kit::bundleClassEntry<QBWebFunctionView>("QBWebFunctionView"),
                         kit::bundleClassEntry<QBGenericWebView>("QBGenericWebView"))
