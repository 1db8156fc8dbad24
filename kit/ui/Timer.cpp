/*
 * Keeps one-shot and repeating timers on a shared list that holds a reference to each scheduled
 * one until it is invalidated or, for a one-shot, has fired. schedule() puts a timer on the list,
 * and arm() starts a Qt timer for its fire date. When that runs out, fired() works out the next
 * date or ends the timer, then runs the callback. While a manual clock is installed no Qt timer
 * runs, and advance() calls fired() itself. The clock's constructor and destructor carry the
 * remaining waits over from one time base to the other.
 */
#include "kit/ui/Timer.h"

#include "kit/ui/Event.h"

#include <QTimer>
#include <cmath>
#include <vector>

namespace kit {

namespace {

// The main loop's hold on scheduled timers.
std::vector<std::shared_ptr<Timer>>& liveTimers()
{
    static std::vector<std::shared_ptr<Timer>> timers;
    return timers;
}

ManualTimerClock* gClock = nullptr;

// The platform repeats a timer of zero interval every 0.1 ms.
constexpr double kMinimumRepeatInterval = 0.0001;

void release(Timer* t)
{
    // Erasing may drop the last reference and destroy the timer, so a caller needs its own
    // reference if it goes on using it.
    auto& list = liveTimers();
    list.erase(std::remove_if(list.begin(), list.end(), [t](const auto& p) { return p.get() == t; }), list.end());
}

} // namespace

Timer::Timer(double interval, bool repeats, Callback fn, const QVariant& userInfo)
    : interval_(std::isfinite(interval) ? interval : 0), repeats_(repeats), fn_(std::move(fn)), userInfo_(userInfo)
{
    // The interval must end up above zero here, because fired() adds it repeatedly until it passes
    // the present time. A one-shot timer may have zero, so -2 becomes 0.
    if (repeats_ && interval_ <= 0)
        interval_ = kMinimumRepeatInterval;
    if (interval_ < 0)
        interval_ = 0;
}

Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::timer(double interval, bool repeats, Callback fn, const QVariant& userInfo)
{
    return std::shared_ptr<Timer>(new Timer(interval, repeats, std::move(fn), userInfo));
}

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, bool repeats, Callback fn, const QVariant& userInfo)
{
    auto t = timer(interval, repeats, std::move(fn), userInfo);
    t->schedule();
    return t;
}

double Timer::now()
{
    return gClock ? gClock->now() : Event::now();
}

void Timer::schedule()
{
    if (!valid_ || scheduled_)
        return;
    scheduled_ = true;
    liveTimers().push_back(shared_from_this());
    // The date counts from this call, so one set earlier with setFireDate() is overwritten.
    fireDate_ = now() + interval_;
    arm();
}

void Timer::arm()
{
    // advance() compares fire dates directly, so nothing needs to be started.
    if (gClock) {
        qtimer_.reset();
        return;
    }
    if (!qtimer_) {
        qtimer_ = std::make_unique<QTimer>();
        qtimer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(qtimer_.get(), &QTimer::timeout, [this] { fired(); });
    }
    // Single shot even for a repeating timer: fired() arms it again for each new date, so delays
    // in delivery do not add up.
    qtimer_->setSingleShot(true);
    const double wait = std::max(0.0, fireDate_ - now());
    // Rounded up to whole milliseconds, so 0.0001 s waits 1 ms. The upper limit keeps the value
    // within an int.
    qtimer_->start(int(std::min(2.0e9, std::ceil(wait * 1000.0))));
}

void Timer::disarm()
{
    if (qtimer_)
        qtimer_->stop();
}

void Timer::fired()
{
    if (!valid_)
        return;
    // Keep the timer alive while its callback runs, even if the callback
    // invalidates it and drops the last reference.
    std::shared_ptr<Timer> self = shared_from_this();
    if (repeats_) {
        // The next date follows the schedule, skipping dates already past.
        const double t = now();
        // With interval 1, date 5 and time 7.3 this steps through 6 and 7 and stops at 8, so
        // missed dates give one callback, not three.
        do
            fireDate_ += interval_;
        while (fireDate_ <= t);
        // Armed before the callback runs, so that the callback can still invalidate the timer or
        // move its date.
        arm();
    } else {
        // Ended before the callback, which therefore sees an invalid timer; runCallback() then
        // takes it off the list.
        valid_ = false;
        scheduled_ = false;
        disarm();
    }
    runCallback();
}

void Timer::fire()
{
    if (!valid_)
        return;
    std::shared_ptr<Timer> self = shared_from_this();
    if (!repeats_) {
        valid_ = false;
        scheduled_ = false;
        disarm();
    }
    runCallback();
}

void Timer::runCallback()
{
    // A copy: the callback may replace or drop the timer's own.
    Callback fn = fn_;
    if (fn)
        fn(*this);
    // Reached for a one-shot timer and for a repeating one whose callback invalidated it; in the
    // second case the release finds nothing left to remove.
    if (!valid_) {
        fn_ = nullptr;
        release(this);
    }
}

void Timer::invalidate()
{
    if (!valid_)
        return;
    valid_ = false;
    scheduled_ = false;
    disarm();
    fn_ = nullptr; // drops whatever the callback captured
    release(this); // may destroy this timer; nothing follows
}

void Timer::setFireDate(double date)
{
    fireDate_ = date;
    if (scheduled_ && valid_)
        arm();
}

void Timer::performAfterDelay(const void* target, std::function<void()> fn, double delay)
{
    auto t = timer(delay, false, [fn = std::move(fn)](Timer&) {
        if (fn)
            fn();
    });
    // Set before scheduling, so the timer can be found by its target as soon as it is on the list.
    t->performTarget_ = target;
    t->schedule();
}

void Timer::cancelPreviousPerformRequests(const void* target)
{
    // Collected first, because invalidate() erases from the list being walked.
    std::vector<std::shared_ptr<Timer>> doomed;
    for (const auto& t : liveTimers())
        if (t->performTarget_ == target && target)
            doomed.push_back(t);
    for (const auto& t : doomed)
        t->invalidate();
}

int Timer::scheduledCount()
{
    return int(liveTimers().size());
}

// ---- manual clock

ManualTimerClock::ManualTimerClock(double start) : now_(start)
{
    Q_ASSERT(!gClock);
    gClock = this;
    // Timers scheduled before keep their remaining time on the new clock.
    for (const auto& t : liveTimers()) {
        // Event::now() is read directly since now() already answers from the new clock. A timer
        // due at 105 when the time is 100 gets 5 seconds from the clock's start.
        const double remaining = std::max(0.0, t->fireDate_ - Event::now());
        t->fireDate_ = now_ + remaining;
        t->disarm();
        t->qtimer_.reset();
    }
}

ManualTimerClock::~ManualTimerClock()
{
    const double clockNow = now_;
    // Cleared before the loop, as arm() makes Qt timers only when no manual clock is installed.
    gClock = nullptr;
    for (const auto& t : std::vector<std::shared_ptr<Timer>>(liveTimers())) {
        t->fireDate_ = Event::now() + std::max(0.0, t->fireDate_ - clockNow);
        t->arm();
    }
}

ManualTimerClock* ManualTimerClock::current()
{
    return gClock;
}

void ManualTimerClock::advance(double seconds)
{
    const double target = now_ + std::max(0.0, seconds);
    // The list is searched again after each firing, because a callback may add, cancel or move
    // timers. Among equal dates the one listed first wins.
    for (;;) {
        std::shared_ptr<Timer> next;
        for (const auto& t : liveTimers())
            if (t->valid_ && t->scheduled_ && t->fireDate_ <= target && (!next || t->fireDate_ < next->fireDate_))
                next = t;
        if (!next)
            break;
        // A date already past must not turn the clock back.
        now_ = std::max(now_, next->fireDate_);
        next->fired();
    }
    now_ = target;
}

} // namespace kit
