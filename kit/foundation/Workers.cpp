#include "kit/foundation/Workers.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/MainThread.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

namespace kit {

struct Workers::Thread {
    std::thread thread;
    // Set by the thread as its last act; joining it then waits only for the
    // thread's own exit.
    std::atomic<bool> ended{false};
};

namespace {

// Every live Workers, so that quitting reaches those of objects that are
// never destroyed. A Workers leaves once it is destroyed; its threads that
// had not ended by then stay here until quit joins them.
struct Registry {
    std::mutex mutex;
    std::vector<Workers*> all;
    std::vector<std::shared_ptr<Workers::Thread>> orphans;
};

Registry& registry()
{
    // Never destroyed: Workers of static objects leave it during exit, and
    // a thread inside a call that hangs is never joined.
    static Registry* r = new Registry;
    return *r;
}

// Threads of every Workers, running and inside a call that may hang.
std::atomic<int> gRunning{0};
std::atomic<int> gHanging{0};
std::atomic<bool> gTurnEventLoop{true};

// The entry of the worker thread running this code, if Workers started it.
thread_local Workers::Thread* tCurrent = nullptr;

// Waits until `done` holds or the deadline passes, turning the event loop
// when asked to and on the main thread.
template <class Done> bool waitUntil(Done done, std::chrono::steady_clock::time_point deadline, bool mayTurn)
{
    const bool turn = mayTurn && QCoreApplication::instance() && isMainThread();
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (turn && gTurnEventLoop.load())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::chrono::steady_clock::time_point after(int timeoutMs)
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
}

} // namespace

Workers::MayHang::MayHang()
{
    if (!tCurrent)
        return;
    counted_ = true;
    ++gHanging;
}

Workers::MayHang::~MayHang()
{
    if (counted_)
        --gHanging;
}

Workers::Workers()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.all.push_back(this);
}

Workers::~Workers()
{
    cancel();
    const std::thread::id self = std::this_thread::get_id();
    bool onOwnThread = false;
    {
        std::lock_guard lock(mutex_);
        for (const auto& t : threads_)
            onOwnThread = onOwnThread || t->thread.get_id() == self;
    }
    const int own = onOwnThread ? 1 : 0;
    if (!waitUntil([this, own] { return running_->load() <= own; }, after(kDestructorWaitMs), false))
        log(QStringLiteral("%1 worker thread(s) still running as their owner goes; they are left to the quit")
                .arg(running_->load() - own));
    reap();
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase(r.all, this);
    for (auto& t : threads_)
        r.orphans.push_back(std::move(t));
}

void Workers::start(std::function<void()> work, const char* name)
{
    reap();
    const QString label = QString::fromUtf8(name ? name : "A worker");
    std::lock_guard lock(mutex_);
    auto entry = std::make_shared<Thread>();
    threads_.push_back(entry);
    ++*running_;
    ++gRunning;
    entry->thread = std::thread([running = running_, entry, label, work = std::move(work)]() mutable {
        tCurrent = entry.get();
        try {
            work();
        } catch (const std::exception& e) {
            log(QStringLiteral("%1 thread ended with an exception: %2").arg(label, QString::fromUtf8(e.what())));
        } catch (...) {
            log(QStringLiteral("%1 thread ended with an unknown exception").arg(label));
        }
        // The captures go while the thread still counts.
        work = nullptr;
        tCurrent = nullptr;
        entry->ended = true;
        --gRunning;
        // Once the count is 0 the object may go, and its entries with it.
        --*running;
    });
}

void Workers::reap()
{
    std::vector<std::shared_ptr<Thread>> ended;
    {
        std::lock_guard lock(mutex_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            if ((*it)->ended.load()) {
                ended.push_back(std::move(*it));
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& t : ended)
        t->thread.join();
}

bool Workers::waitForAll(int timeoutMs)
{
    const bool all = waitUntil([this] { return running_->load() == 0; }, after(timeoutMs), true);
    reap();
    return all;
}

Workers& Workers::process()
{
    // Never destroyed: it is waited for at quit with every other one.
    static Workers* workers = new Workers;
    return *workers;
}

int Workers::runningEverywhere()
{
    return gRunning.load();
}

int Workers::insideCallsThatMayHang()
{
    return gHanging.load();
}

void Workers::stopTurningEventLoop()
{
    gTurnEventLoop = false;
}

bool Workers::eventLoopTurns()
{
    return gTurnEventLoop;
}

bool Workers::cancelAndWaitForEvery(int timeoutMs)
{
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        for (Workers* w : r.all)
            w->quitCancelled_ = true;
    }
    const bool all = waitUntil([] { return gRunning.load() - gHanging.load() <= 0; }, after(timeoutMs), true);
    std::lock_guard lock(r.mutex);
    for (Workers* w : r.all)
        w->reap();
    // Those of Workers already gone that have ended are joined; one inside a
    // call that hangs cannot be.
    for (auto it = r.orphans.begin(); it != r.orphans.end();) {
        if ((*it)->ended.load()) {
            (*it)->thread.join();
            it = r.orphans.erase(it);
        } else {
            ++it;
        }
    }
    const int hanging = gHanging.load();
    if (hanging > 0)
        log(QStringLiteral("%1 worker thread(s) left inside a call that does not return").arg(hanging));
    if (const int late = gRunning.load() - hanging; late > 0)
        log(QStringLiteral("%1 worker thread(s) still running at quit").arg(late));
    if (all) {
        for (Workers* w : r.all)
            w->quitCancelled_ = false;
    }
    return all;
}

} // namespace kit
