// The bundle's class table.
#include "plugins/panes/UpdatePane/WFUpdatePreferences.h"

QUILLMARK_BUNDLE_CLASSES(kit::bundleClassEntry<WFUpdatePreferences>("WFUpdatePreferences"))
