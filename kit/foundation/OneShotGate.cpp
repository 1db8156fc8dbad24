/*
 * Guards a flag and a callback list with one mutex, so a callback either joins the list before the
 * flag flips or finds the gate open and is dispatched by its own caller; none is lost or run
 * twice.
 */
#include "kit/foundation/OneShotGate.h"

#include "kit/foundation/MainThread.h"

namespace kit {

void OneShotGate::open()
{
    std::vector<std::function<void()>> pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (open_)
            return;
        open_ = true;
        pending.swap(pending_);
    }
    opened_.notify_all();
    for (auto& fn : pending)
        performOnMainThread(std::move(fn), false);
}

bool OneShotGate::isOpen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

bool OneShotGate::wait(std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The flag is tested before sleeping, so an open gate answers at once.
    return opened_.wait_for(lock, timeout, [this] { return open_; });
}

void OneShotGate::whenOpen(std::function<void()> fn)
{
    if (!fn)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_) {
            pending_.push_back(std::move(fn));
            return;
        }
    }
    if (isMainThread())
        fn();
    else
        performOnMainThread(std::move(fn), false);
}

} // namespace kit
