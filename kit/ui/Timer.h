// Timers on the main loop: one-shot and repeating, delayed performs that can
// be cancelled by target, and a manual clock that tests install to advance
// time without waiting.
#pragma once

#include <QVariant>
#include <functional>
#include <memory>

class QTimer;

namespace kit {

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void(Timer&)>;

    // A timer scheduled on the main loop. The loop keeps it alive until it is
    // invalidated (a one-shot timer is, after firing); the answer may be
    // dropped. Intervals are seconds; a repeating timer of interval <= 0
    // repeats every 0.1 ms, as the platform does.
    static std::shared_ptr<Timer> scheduledTimer(double interval, bool repeats, Callback fn,
                                                 const QVariant& userInfo = {});
    // A timer that is not scheduled yet (schedule() starts it).
    static std::shared_ptr<Timer> timer(double interval, bool repeats, Callback fn,
                                        const QVariant& userInfo = {});
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void schedule();
    // Stops the timer for good; its callback is dropped.
    void invalidate();
    // Runs the callback now; a one-shot timer is then invalidated, a
    // repeating one keeps its schedule.
    void fire();
    bool isValid() const { return valid_; }
    bool isScheduled() const { return scheduled_; }
    bool repeats() const { return repeats_; }
    double timeInterval() const { return interval_; }
    // When it fires next, on the timer clock (seconds).
    double fireDate() const { return fireDate_; }
    void setFireDate(double date);
    QVariant userInfo() const { return userInfo_; }

    // The timer clock: Event::now(), or the manual clock while one is installed.
    static double now();

    // Delayed performs: runs fn after `delay` seconds unless cancelled.
    // `target` is an identity for cancelling, never dereferenced.
    static void performAfterDelay(const void* target, std::function<void()> fn, double delay);
    static void cancelPreviousPerformRequests(const void* target);
    // Number of timers the loop keeps alive (for tests).
    static int scheduledCount();

private:
    friend class ManualTimerClock;
    Timer(double interval, bool repeats, Callback fn, const QVariant& userInfo);
    void arm();
    void disarm();
    void fired();
    // Runs the callback, then lets go of a timer that is no longer valid.
    void runCallback();

    double interval_ = 0;
    bool repeats_ = false;
    Callback fn_;
    QVariant userInfo_;
    bool valid_ = true;
    bool scheduled_ = false;
    double fireDate_ = 0;
    const void* performTarget_ = nullptr;
    std::unique_ptr<QTimer> qtimer_;
};

// A clock for tests. While one exists, timers do not use Qt timers: they
// fire, in order of their fire dates, when advance() moves the clock past
// them. Only one may exist at a time.
class ManualTimerClock {
public:
    explicit ManualTimerClock(double start = 0);
    ~ManualTimerClock();
    ManualTimerClock(const ManualTimerClock&) = delete;
    ManualTimerClock& operator=(const ManualTimerClock&) = delete;

    double now() const { return now_; }
    // Moves the clock forward, firing every timer that comes due on the way.
    void advance(double seconds);

    static ManualTimerClock* current();

private:
    double now_;
};

} // namespace kit
