// The bundle's class table.
#include "plugins/panes/EditPane/WFEditPreferences.h"

QUILLMARK_BUNDLE_CLASSES(kit::bundleClassEntry<WFEditPreferences>("WFEditPreferences"))
