// The bundle's class table.
#include "plugins/panes/PaperPane/WFPaperPreferences.h"

QUILLMARK_BUNDLE_CLASSES(kit::bundleClassEntry<WFPaperPreferences>("WFPaperPreferences"))
