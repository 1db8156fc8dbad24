#include "kit/foundation/Parallel.h"

#include <algorithm>
#include <atomic>
#include <sched.h>
#include <thread>
#include <vector>

namespace kit {

namespace {
// Below this many items a thread of its own does not pay for its start.
constexpr std::size_t kItemsPerThread = 8;

// The cores this process may run on, which a container or taskset may hold
// below the machine's count.
std::size_t usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::size_t(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}
} // namespace

void forEachIndexInParallel(std::size_t count, const std::function<void(std::size_t)>& work)
{
    const std::size_t threads = std::min(usableCores(), (count + kItemsPerThread - 1) / kItemsPerThread);
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    // Items are taken one at a time, so a slow one does not hold up a share.
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1))
            work(i);
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t)
        helpers.emplace_back(run);
    run();
    for (std::thread& helper : helpers)
        helper.join();
}

} // namespace kit
