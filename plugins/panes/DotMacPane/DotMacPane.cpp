// The bundle's class table.
#include "plugins/panes/DotMacPane/WFDotMacPreferences.h"

QUILLMARK_BUNDLE_CLASSES(kit::bundleClassEntry<WFDotMacPreferences>("WFDotMacPreferences"))
