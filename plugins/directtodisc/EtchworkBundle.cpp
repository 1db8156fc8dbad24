// The bundle's class table. Its principal class is made only when the
// direct-to-disc library loaded with every call, so an unusable library
// leaves the application without a bridge.
#include "kit/foundation/Bundle.h"
#include "plugins/directtodisc/LSLibrary.h"
#include "plugins/directtodisc/QBLightScribe.h"

QUILLMARK_BUNDLE_CLASSES(kit::BundleClassEntry{"QBLightScribe", []() -> kit::BundleObject* {
    return LSLibrary::shared() ? new QBLightScribe : nullptr;
}})
