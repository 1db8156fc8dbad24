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
// never destroyed. A Workers leaves only after its threads are joined, but
// for the one that destroyed it, which waits here until quit joins it.
struct Registry {
    std::mutex mutex;
    std::vector<Workers*> all;
    std::vector<std::unique_ptr<std::thread>> orphans;
};

Registry& registry()
{
    // Never destroyed: Workers of static objects leave it during exit.
    static Registry* r = new Registry;
    return *r;
}

// Waits until `done` holds or the deadline passes, turning the event loop
// on the main thread.
template <class Done> bool waitUntil(Done done, std::chrono::steady_clock::time_point deadline)
{
    const bool turn = QCoreApplication::instance() && isMainThread();
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (turn)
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
    waitUntil([this, own] { return running_->load() <= own; }, std::chrono::steady_clock::time_point::max());
    reap();
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase(r.all, this);
    for (auto& t : threads_)
        r.orphans.push_back(std::make_unique<std::thread>(std::move(t->thread)));
}

void Workers::start(std::function<void()> work, const char* name)
{
    reap();
    const QString label = QString::fromUtf8(name ? name : "A worker");
    std::lock_guard lock(mutex_);
    auto entry = std::make_shared<Thread>();
    threads_.push_back(entry);
    ++*running_;
    entry->thread = std::thread([running = running_, entry, label, work = std::move(work)]() mutable {
        try {
            work();
        } catch (const std::exception& e) {
            log(QStringLiteral("%1 thread ended with an exception: %2").arg(label, QString::fromUtf8(e.what())));
        } catch (...) {
            log(QStringLiteral("%1 thread ended with an unknown exception").arg(label));
        }
        // The captures go while the thread still counts.
        work = nullptr;
        entry->ended = true;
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
    const bool all = waitUntil([this] { return running_->load() == 0; }, after(timeoutMs));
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
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    int n = 0;
    for (const Workers* w : r.all)
        n += w->running();
    return n;
}

bool Workers::cancelAndWaitForEvery(int timeoutMs)
{
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        for (Workers* w : r.all)
            w->cancel();
    }
    const bool all = waitUntil([] { return runningEverywhere() == 0; }, after(timeoutMs));
    std::lock_guard lock(r.mutex);
    for (Workers* w : r.all) {
        w->reap();
        if (const int left = w->running())
            log(QStringLiteral("%1 worker thread(s) still running at quit").arg(left));
    }
    // Those that destroyed their own Workers have ended their work by now.
    for (auto& t : r.orphans)
        t->join();
    r.orphans.clear();
    if (all) {
        for (Workers* w : r.all)
            w->cancelled_ = false;
    }
    return all;
}

} // namespace kit
