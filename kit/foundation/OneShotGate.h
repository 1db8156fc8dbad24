// A one-shot signal: made closed, opened once, open for good afterwards.
//
// Unlike a lock it is not held by a thread: any thread may open it, however
// many threads wait on it, and opening twice is harmless. Waiting always has a
// time-out, so that a loader that never finishes cannot hang its readers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace kit {

class OneShotGate {
public:
    OneShotGate() = default;
    OneShotGate(const OneShotGate&) = delete;
    OneShotGate& operator=(const OneShotGate&) = delete;

    // Opens the gate from any thread; later calls do nothing. Wakes every
    // waiter and queues the whenOpen callbacks to the main thread.
    void open();
    bool isOpen() const;

    // Waits until the gate opens or `timeout` passes; answers whether it is open.
    bool wait(std::chrono::milliseconds timeout) const;

    // Runs `fn` on the main thread once the gate is open: queued at once when
    // it is open already (run right away when called on the main thread),
    // else queued when it opens. Callbacks still pending when the gate is
    // destroyed are dropped.
    void whenOpen(std::function<void()> fn);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable opened_;
    bool open_ = false;
    std::vector<std::function<void()>> pending_;
};

} // namespace kit
