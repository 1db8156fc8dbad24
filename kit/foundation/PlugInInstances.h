// Which plug-in factories have live instances: a factory's instances are
// registered while they live, so that the library that made them is not
// unloaded under them, and so that a host (or a test) can see them freed.
// Safe from any thread; one registry per process, kept by the shared kit.
#pragma once

#include "kit/foundation/PlugInUUID.h"

namespace kit {

class PlugInInstances {
public:
    static void addInstanceForFactory(const PlugInUUID& factory);
    // Does nothing for a factory without registered instances.
    static void removeInstanceForFactory(const PlugInUUID& factory);
    static int instanceCountForFactory(const PlugInUUID& factory);
};

} // namespace kit
