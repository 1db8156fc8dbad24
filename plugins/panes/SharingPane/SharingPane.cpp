// The bundle's class table.
#include "plugins/panes/SharingPane/WFSharingPreferences.h"

QUILLMARK_BUNDLE_CLASSES(kit::bundleClassEntry<WFSharingPreferences>("WFSharingPreferences"))
