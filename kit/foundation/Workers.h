// Worker threads, counted and never detached.
//
// A Workers belongs to the object whose work its threads do; the object's
// going waits for them (the destructor cancels, then waits), so nothing they
// use goes first. Threads that have ended are joined by the next start or
// wait. Cancelling is cooperative: work polls isCancelled() and ends early.
//
// At quit, cancelAndWaitForEvery() cancels every Workers of the process and
// waits for all of their threads, also those of objects that live until the
// process ends, so that no worker runs into the process's exit. The one
// exception is a thread inside a call that may never return (MayHang): it
// can be neither stopped nor joined, so quit does not wait for it and the
// process ends with _exit once everything is saved (leftRunning()).
//
// Waits on the main thread keep its event loop turning, since a worker may
// be waiting for a call on it (kit::performOnMainThread with wait); the
// destructor's wait does not (a destructor must not run other events), and
// none does once the event loop can no longer run (stopTurningEventLoop).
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
    // Cancels, then waits for every thread, at most kDestructorWaitMs and
    // without turning the event loop: owners whose work needs the main
    // thread wait for it themselves first (waitForAll). A thread still
    // running then is logged and left to the quit's wait. Destroyed by one
    // of its own threads (the work held the owner's last reference), it
    // waits for the others and leaves that one to be joined at quit.
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    static constexpr int kDestructorWaitMs = 2000;

    // Runs `work` on a new thread. An exception that escapes it is caught
    // and logged with `name`, never left to end the process. The work's
    // captures are destroyed on that thread before it counts as ended.
    void start(std::function<void()> work, const char* name = "A worker");
    // False when the time ran out with threads still running (those inside
    // a call that may hang included: their owner's objects are in use).
    bool waitForAll(int timeoutMs);
    int running() const { return running_->load(); }

    // From any thread; stays set for the life of the object.
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_.load() || quitCancelled_.load(); }

    // The process's own workers, for work that belongs to no object going
    // before the process does (the printer list, read once at start-up).
    static Workers& process();

    // Cancels every Workers of the process and waits for their threads, the
    // time-out counted once for all; threads inside a call that may hang
    // are not waited for. False (each late one logged) when some other
    // still runs. The application calls it when its event loop has ended.
    // When all have ended, the quit's cancel is taken back (test programs
    // go on); a cancel an owner set stays.
    static bool cancelAndWaitForEvery(int timeoutMs);
    // Threads running in every Workers of the process, those of Workers
    // already destroyed included.
    static int runningEverywhere();
    // Threads inside a call that may hang right now.
    static int insideCallsThatMayHang();

    // Marks the calling worker thread, for the scope's life, as inside a
    // call that may never return (a vendor library's call that talks to the
    // hardware). Does nothing on a thread Workers did not start.
    class MayHang {
    public:
        MayHang();
        ~MayHang();
        MayHang(const MayHang&) = delete;
        MayHang& operator=(const MayHang&) = delete;

    private:
        bool counted_ = false;
    };

    // The event loop can no longer run (the display went away under it):
    // from now on no wait turns it.
    static void stopTurningEventLoop();
    // Whether the event loop can still run (stopTurningEventLoop not called).
    static bool eventLoopTurns();

    struct Thread;

private:
    // Joins the threads that have ended.
    void reap();

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Thread>> threads_;
    // Shared with the threads, which touch nothing else of this object.
    std::shared_ptr<std::atomic<int>> running_ = std::make_shared<std::atomic<int>>(0);
    std::atomic<bool> cancelled_{false};
    // Set by cancelAndWaitForEvery, taken back when all have ended.
    std::atomic<bool> quitCancelled_{false};
};

} // namespace kit
