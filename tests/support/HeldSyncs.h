// A disk whose syncs wait until the test lets them go: what the main thread
// does meanwhile shows that it does not wait for the disk.
#pragma once

#include "kit/foundation/FileFaults.h"
#include "kit/foundation/WriteQueue.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace test {

class HeldDiskSyncs {
public:
    HeldDiskSyncs()
    {
        kit::setFileFaultHookForTesting([this](kit::FileStep step, const QByteArray&) {
            if (step != kit::FileStep::Sync)
                return 0;
            std::unique_lock<std::mutex> lock(mutex_);
            ++waiting_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
            --waiting_;
            return failWith_;
        });
    }
    ~HeldDiskSyncs()
    {
        letGo();
        kit::WriteQueue::flushAll(30000);
        kit::setFileFaultHookForTesting({});
    }
    HeldDiskSyncs(const HeldDiskSyncs&) = delete;
    HeldDiskSyncs& operator=(const HeldDiskSyncs&) = delete;

    // True once a sync waits in the hook.
    bool waitUntilHeld(int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return waiting_ > 0; });
    }
    // Lets every sync go, now and later, each answering `failWith`.
    void release(int failWith = 0)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failWith_ = failWith;
        released_ = true;
        changed_.notify_all();
    }

protected:
    // Not release(): a failure the test asked for must not be taken back
    // before the held sync has woken to read it.
    void letGo()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool released_ = false;
    int failWith_ = 0;
};

} // namespace test
