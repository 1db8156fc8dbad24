#include "common/WFQuillmarkPrefs.h"

#include "kit/foundation/Bundle.h"

QString WFQuillmarkPreferences()
{
    const auto bundle = kit::Bundle::mainBundle();
    return bundle ? bundle->bundleIdentifier() : QString();
}
