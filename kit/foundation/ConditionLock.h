// A lock that carries an integer condition: a thread can wait to take the
// lock until the condition has a given value, and sets the condition when it
// unlocks. (Worker threads use 1 for idle and 2 for work pending.)
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kit {

class ConditionLock {
public:
    explicit ConditionLock(int condition = 0);
    ConditionLock(const ConditionLock&) = delete;
    ConditionLock& operator=(const ConditionLock&) = delete;

    // The present condition.
    int condition() const;

    // Takes the lock, waiting while another holder has it.
    void lock();
    // Takes the lock once the condition equals `condition`.
    void lockWhenCondition(int condition);
    // Like lockWhenCondition, giving up after `timeout`; answers whether the
    // lock was taken.
    bool lockWhenCondition(int condition, std::chrono::milliseconds timeout);
    // Takes the lock only when free now; answers whether it was taken.
    bool tryLock();
    // Takes the lock only when free now and the condition matches.
    bool tryLockWhenCondition(int condition);

    // Releases the lock, leaving the condition as it is.
    void unlock();
    // Sets the condition and releases the lock, waking the waiting threads.
    void unlockWithCondition(int condition);

    // Holds the lock for a scope and gives it back with the condition last
    // set, also when an exception leaves the scope.
    class Holder {
    public:
        // Takes the lock whatever the condition; `onExit` is the condition
        // left behind unless changed.
        Holder(ConditionLock& lock, int onExit) : lock_(lock), condition_(onExit) { lock_.lock(); }
        ~Holder() { lock_.unlockWithCondition(condition_); }
        Holder(const Holder&) = delete;
        Holder& operator=(const Holder&) = delete;
        void setCondition(int condition) { condition_ = condition; }

    private:
        ConditionLock& lock_;
        int condition_;
    };

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool locked_ = false;
    int condition_;
};

} // namespace kit
