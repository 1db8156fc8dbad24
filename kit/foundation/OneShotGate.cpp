#include "kit/foundation/OneShotGate.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/MainThread.h"

#include <QString>
#include <exception>
#include <thread>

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

void detachNewThread(const char* name, std::function<void()> fn)
{
    const QString label = QString::fromUtf8(name);
    std::thread([label, fn = std::move(fn)] {
        try {
            fn();
        } catch (const std::exception& e) {
            log(QStringLiteral("%1 thread ended with an exception: %2").arg(label, QString::fromUtf8(e.what())));
        } catch (...) {
            log(QStringLiteral("%1 thread ended with an unknown exception").arg(label));
        }
    }).detach();
}

} // namespace kit
