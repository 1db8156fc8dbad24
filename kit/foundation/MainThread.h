// Running work on the main thread, the one that owns the application object,
// every widget and every document.
#pragma once

#include <atomic>
#include <functional>

namespace kit {

// True on the thread of the application object (QCoreApplication); true on
// every thread while no application object exists.
bool isMainThread();

// Runs `fn` on the main thread through a queued invocation on the
// application object. With wait, blocks until it has run; on the main thread
// itself, wait calls `fn` directly (a blocking queued call would deadlock),
// while without wait it is queued for the next pass of the event loop.
// Without an application object, `fn` runs directly on the calling thread.
// A waiting caller needs the main thread to be running its event loop.
void performOnMainThread(std::function<void()> fn, bool wait);

// Work handed to another thread through a queue the thread sanitizer cannot
// see (Qt's event queue or thread pool, not instrumented): the sender
// announces the hand-over once the work is built and before it is queued,
// the receiver accepts it before touching the work, with the same token.
// Both do nothing outside sanitizer builds.
void announceHandOver(const void* token);
void acceptHandOver(const void* token);

// Threads started for an object that they use to their end: the object waits
// for them before it, or what they call, goes. The wait keeps the main
// thread turning, since a worker may be waiting for a call on it.
class Workers {
public:
    Workers() = default;
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    void start(std::function<void()> work);
    // False when the time ran out with workers still running.
    bool waitForAll(int timeoutMs);
    int running() const { return running_.load(); }

private:
    std::atomic<int> running_{0};
};

} // namespace kit
