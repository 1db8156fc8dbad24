// Saves are written behind on the file writer: a test that reads the disk
// after a save waits for it first, as quit does.
#pragma once

#include "kit/foundation/FileFaults.h"
#include "model/QBDesignDocument.h"
#include "shell/QBiAppDocumentController.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace test {

// How long a test waits for the writer; a slow machine, never a hang.
constexpr int kSaveWaitMs = 30000;

// Saves `design` and waits for the write: true once it is on the disk.
inline bool savedToDisk(QBDesignDocument& design)
{
    const bool queued = design.saveDocument();
    const bool ended = QBDesignDocument::finishPendingSaves(kSaveWaitMs);
    return queued && ended && !design.isSavePending() && !design.lastSaveFailed();
}

// Saves the library and waits for its writes; answers the designs that
// were not saved, now or on the writer.
inline std::vector<QBiAppDocumentPtr> listSavedToDisk(QBiAppDocumentController& controller)
{
    std::vector<QBiAppDocumentPtr> failed = controller.saveDocumentList();
    for (const QBiAppDocumentPtr& late : controller.finishPendingSaves(kSaveWaitMs))
        if (std::find(failed.begin(), failed.end(), late) == failed.end())
            failed.push_back(late);
    return failed;
}

// A disk whose syncs wait until the test lets them go: what the main thread
// does meanwhile shows that it does not wait for the disk.
class HeldSyncs {
public:
    HeldSyncs()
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
    ~HeldSyncs()
    {
        // Let go with what an earlier release said: a sync still waking
        // from a release(EIO) must not see 0 instead.
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
            changed_.notify_all();
        }
        (void)QBDesignDocument::finishPendingSaves(kSaveWaitMs);
        kit::setFileFaultHookForTesting({});
    }
    bool waitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return waiting_ > 0; });
    }
    void release(int failWith = 0)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failWith_ = failWith;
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
