// Worker threads, counted and never detached.
//
// A Workers belongs to the object whose work its threads do; the object's
// going waits for them (the destructor cancels, then waits), so nothing they
// use goes first. Threads that have ended are joined by the next start or
// wait. Cancelling is cooperative: work polls isCancelled() and ends early.
//
// At quit, cancelAndWaitForEvery() cancels every Workers of the process and
// waits for all of their threads, also those of objects that live until the
// process ends, so that no worker runs into the process's exit.
//
// Every wait on the main thread keeps its event loop turning, since a worker
// may be waiting for a call on it (kit::performOnMainThread with wait).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kit {

class Workers {
public:
    Workers();
    // Cancels, then waits for every thread without a time limit: work must
    // end by itself, or soon after it sees the cancel. Destroyed by one of
    // its own threads (the work held the owner's last reference), it waits
    // for the others and leaves that one to be joined at quit.
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Runs `work` on a new thread. An exception that escapes it is caught
    // and logged with `name`, never left to end the process. The work's
    // captures are destroyed on that thread before it counts as ended.
    void start(std::function<void()> work, const char* name = "A worker");
    // False when the time ran out with threads still running.
    bool waitForAll(int timeoutMs);
    int running() const { return running_->load(); }

    // From any thread; stays set for the life of the object, unless
    // cancelAndWaitForEvery takes it back.
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_.load(); }

    // The process's own workers, for work that belongs to no object going
    // before the process does (the printer list, read once at start-up).
    static Workers& process();

    // Cancels every Workers of the process and waits for their threads, the
    // time-out counted once for all. False (each late one logged) when some
    // still run. The application calls it when its event loop has ended.
    // When all have ended, the cancels are taken back: the Workers take new
    // work as before (test programs go on).
    static bool cancelAndWaitForEvery(int timeoutMs);
    // Threads running in every Workers of the process.
    static int runningEverywhere();

private:
    struct Thread;
    // Joins the threads that have ended.
    void reap();

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Thread>> threads_;
    // Shared with the threads, which touch nothing else of this object.
    std::shared_ptr<std::atomic<int>> running_ = std::make_shared<std::atomic<int>>(0);
    std::atomic<bool> cancelled_{false};
};

} // namespace kit
