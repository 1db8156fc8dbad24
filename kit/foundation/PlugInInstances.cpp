/*
 * Keeps a count of live instances for each plug-in factory in one shared map, which each method
 * reaches through registry() and touches only while holding its mutex.
 */
#include "kit/foundation/PlugInInstances.h"

#include <map>
#include <mutex>

namespace kit {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::array<std::uint8_t, 16>, int> counts;
};

Registry& registry()
{
    // Built on the first call, which C++ makes thread-safe, so it is ready even for callers that
    // run during static initialization.
    static Registry r;
    return r;
}

} // namespace

void PlugInInstances::addInstanceForFactory(const PlugInUUID& factory)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    ++r.counts[factory.bytes];
}

void PlugInInstances::removeInstanceForFactory(const PlugInUUID& factory)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.counts.find(factory.bytes);
    if (it == r.counts.end())
        return;
    // The entry goes with its last instance, so the map holds positive counts only.
    if (--it->second <= 0)
        r.counts.erase(it);
}

int PlugInInstances::instanceCountForFactory(const PlugInUUID& factory)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.counts.find(factory.bytes);
    return it == r.counts.end() ? 0 : it->second;
}

} // namespace kit
