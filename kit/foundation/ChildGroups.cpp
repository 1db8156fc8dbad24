#include "kit/foundation/ChildGroups.h"

#include <atomic>
#include <csignal>

namespace kit::ChildGroups {

namespace {

// Fixed slots of lock-free atomics, so that a signal handler may read them;
// 0 is a free slot. Scripts are started one by one by the user: 64 is many.
constexpr int kSlots = 64;
std::atomic<pid_t> gLeaders[kSlots];
static_assert(std::atomic<pid_t>::is_always_lock_free);

} // namespace

bool add(pid_t leader)
{
    if (leader <= 0)
        return false;
    for (auto& slot : gLeaders) {
        pid_t free = 0;
        if (slot.compare_exchange_strong(free, leader))
            return true;
    }
    return false;
}

void remove(pid_t leader)
{
    if (leader <= 0)
        return;
    for (auto& slot : gLeaders) {
        pid_t kept = leader;
        slot.compare_exchange_strong(kept, 0);
    }
}

int count()
{
    int n = 0;
    for (const auto& slot : gLeaders)
        n += slot.load() > 0 ? 1 : 0;
    return n;
}

void endAll()
{
    for (auto& slot : gLeaders) {
        const pid_t leader = slot.exchange(0);
        if (leader > 0)
            ::killpg(leader, SIGKILL);
    }
}

} // namespace kit::ChildGroups
