#include "kit/foundation/ConditionLock.h"

namespace kit {

// The lock is a flag guarded by a mutex rather than a held mutex, so that it
// may be taken in one call and released in another without tying a
// std::mutex to a scope.

ConditionLock::ConditionLock(int condition) : condition_(condition) {}

int ConditionLock::condition() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return condition_;
}

void ConditionLock::lock()
{
    std::unique_lock<std::mutex> guard(mutex_);
    changed_.wait(guard, [this] { return !locked_; });
    locked_ = true;
}

void ConditionLock::lockWhenCondition(int condition)
{
    std::unique_lock<std::mutex> guard(mutex_);
    changed_.wait(guard, [&] { return !locked_ && condition_ == condition; });
    locked_ = true;
}

bool ConditionLock::lockWhenCondition(int condition, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(mutex_);
    if (!changed_.wait_for(guard, timeout, [&] { return !locked_ && condition_ == condition; }))
        return false;
    locked_ = true;
    return true;
}

bool ConditionLock::tryLock()
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (locked_)
        return false;
    locked_ = true;
    return true;
}

bool ConditionLock::tryLockWhenCondition(int condition)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (locked_ || condition_ != condition)
        return false;
    locked_ = true;
    return true;
}

void ConditionLock::unlock()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        locked_ = false;
    }
    changed_.notify_all();
}

void ConditionLock::unlockWithCondition(int condition)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        locked_ = false;
        condition_ = condition;
    }
    changed_.notify_all();
}

} // namespace kit
