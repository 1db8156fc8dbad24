// Two classes and no principal class named: the first is the principal one.
#include "kit/foundation/Bundle.h"

namespace {

struct First : kit::BundleObject {};
struct Second : kit::BundleObject {};

} // namespace

QUILLMARK_BUNDLE_CLASSES(kit::bundleClassEntry<First>("QMFirst"), kit::bundleClassEntry<Second>("QMSecond"))
