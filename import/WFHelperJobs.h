// Work that runs helper programs, kept off the main thread: a job runs on a
// counted worker, and what it answers runs on the main thread afterwards,
// unless the job was cancelled or a newer one of the same owner started
// meanwhile. At quit, and when the owner goes, the running job is cancelled
// (its helper is killed) and waited for.
#pragma once

#include "kit/foundation/MainThread.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class WFHelperJobs {
public:
    // What runs on the main thread once the work is done.
    using Finish = std::function<void()>;
    // The work, on a worker; it stops early once `cancelled` is set.
    using Work = std::function<Finish(const std::atomic<bool>& cancelled)>;

    // How long quitting or the owner's end waits for a cancelled job.
    static constexpr int kEndWaitMs = 30000;

    WFHelperJobs();
    ~WFHelperJobs();
    WFHelperJobs(const WFHelperJobs&) = delete;
    WFHelperJobs& operator=(const WFHelperJobs&) = delete;

    // Starts `work`, cancelling the job before it. Main thread.
    void start(Work work);
    // Cancels the running job; its answer is dropped. Main thread.
    void cancel();
    // A job is running, or its answer is still to be handed over.
    bool busy() const { return current_ != nullptr; }
    // Waits (turning the main thread) until no worker runs; false when the
    // time ran out first.
    bool waitForAll(int timeoutMs) { return workers_.waitForAll(timeoutMs); }

private:
    struct Job {
        std::atomic<bool> cancelled{false};
    };
    void end();

    std::shared_ptr<Job> current_;
    // Answers that arrive after this object went find the token expired.
    std::shared_ptr<WFHelperJobs*> self_;
    QObject quitWatch_;
    kit::Workers workers_;
};
