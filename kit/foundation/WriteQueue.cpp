/*
 * Runs write jobs one after another on a thread that lives only while there is work. enqueue()
 * adds or replaces an entry and starts the thread if none runs; run() moves each entry from queue_
 * to running_, executes it and passes its completions with the result to Finished, which the main
 * thread empties. mutex_ guards the queue, the running entry, the versions and the thread flag,
 * and changed_ wakes the waits when these change. Finished has a mutex of its own, so completions
 * run without holding up the queue.
 */
#include "kit/foundation/WriteQueue.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/MainThread.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace kit {

namespace {

std::chrono::steady_clock::time_point after(int timeoutMs)
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
}

} // namespace

WriteQueue::WriteQueue(const char* name) : name_(name) {}

// The thread uses this object, so it must have left its loop first. workers_ is the last member
// and so destroyed first, waiting for the thread while the mutex and the queue still exist.
WriteQueue::~WriteQueue()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !threadRunning_; });
}

// Never destroyed: objects destroyed at exit (the standard settings among
// them) still hand their last writes to the queues.
WriteQueue& WriteQueue::settings()
{
    static WriteQueue* queue = new WriteQueue("The settings writer");
    return *queue;
}

WriteQueue& WriteQueue::files()
{
    static WriteQueue* queue = new WriteQueue("The file writer");
    return *queue;
}

void WriteQueue::enqueue(Write write)
{
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted for replacing writes too: two coalesced saves raise the version by 2 although
        // one job runs.
        ++versions_[write.path];
        Entry* replaced = nullptr;
        if (write.coalesce) {
            // Only the newest not-yet-started one can be replaced: one queued
            // before it would then land after a write queued later.
            for (auto it = queue_.rbegin(); it != queue_.rend(); ++it) {
                // With A1 (coalescing) and A2 (not) queued for one path, a coalescing A3 stops at
                // A2 and is appended. Taking A1's place would let A2 overwrite it.
                if (it->path == write.path) {
                    if (it->coalesce)
                        replaced = &*it;
                    break;
                }
            }
        }
        if (replaced) {
            // The entry keeps its place in the queue and gathers the completions of all the writes
            // it stands for; each gets the result of the job that finally runs.
            replaced->job = std::move(write.job);
            replaced->snapshot = std::move(write.snapshot);
            if (write.done)
                replaced->done.push_back(std::move(write.done));
        } else {
            Entry entry{write.path, std::move(write.job), std::move(write.snapshot), write.coalesce, {}};
            if (write.done)
                entry.done.push_back(std::move(write.done));
            queue_.push_back(std::move(entry));
        }
        // run() clears this flag in the same locked step that finds the queue empty. A write
        // queued around that moment is therefore either seen by the old thread or starts a new
        // one.
        if (!threadRunning_) {
            threadRunning_ = true;
            start = true;
        }
    }
    if (start)
        workers_.start([this] { run(); }, name_);
}

void WriteQueue::run()
{
    for (;;) {
        Entry* entry = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Only here does the previous write stop being pending, after its completions went to
            // finished_. Whoever waited for it can thus deliver them at once.
            running_.reset();
            if (queue_.empty()) {
                threadRunning_ = false;
                changed_.notify_all();
                return;
            }
            // Moved under one lock, so a reader finds the write either in queue_ or in running_,
            // with no gap between.
            running_ = std::make_unique<Entry>(std::move(queue_.front()));
            queue_.pop_front();
            entry = running_.get();
            changed_.notify_all();
        }
        // Written even when the workers are cancelled at quit: what was
        // queued is the user's, and quit waits for it (bounded).
        FileResult result;
        // The job runs unlocked, so others can queue and read meanwhile. The entry stays valid
        // because only this thread replaces running_.
        try {
            result = entry->job ? entry->job() : FileResult();
        } catch (...) {
            result = FileResult::failure(QStringLiteral("Cannot write %1: the writer failed").arg(entry->path));
        }
        std::vector<Completion> done;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done = std::move(entry->done);
        }
        if (!done.empty()) {
            {
                // Listed before the call is posted, so that call finds them, and in job order, as
                // there is one writer.
                std::lock_guard<std::mutex> lock(finished_->mutex);
                for (Completion& completion : done)
                    finished_->due.emplace_back(std::move(completion), result);
            }
            // Posted without waiting: the main thread may itself be blocked in flush(), and
            // waiting for it here would stall both.
            performOnMainThread([finished = finished_] { finished->deliver(); }, false);
        }
    }
}

// Each completion is taken off the list before it runs, so the posted call and
// deliverCompletions() never run the same one twice.
void WriteQueue::Finished::deliver()
{
    // One at a time, the lock not held: a completion may queue a write.
    for (;;) {
        std::pair<Completion, FileResult> next;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (due.empty())
                return;
            next = std::move(due.front());
            due.pop_front();
        }
        next.first(next.second);
    }
}

void WriteQueue::deliverCompletions()
{
    finished_->deliver();
}

// Searched from the back, the running entry last, since it is older than everything still queued.
std::any WriteQueue::pendingSnapshot(const QString& path) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = queue_.rbegin(); it != queue_.rend(); ++it) {
        if (it->path == path)
            return it->snapshot;
    }
    if (running_ && running_->path == path)
        return running_->snapshot;
    return {};
}

bool WriteQueue::isPending(const QString& path) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_ && running_->path == path)
        return true;
    return std::any_of(queue_.begin(), queue_.end(), [&](const Entry& e) { return e.path == path; });
}

quint64 WriteQueue::version(const QString& path) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // 0 for a path that was never queued.
    return versions_.value(path);
}

bool WriteQueue::waitFor(const QString& path, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is checked before the time, so a timeout of 0 simply asks. A write of the path
    // queued during the wait prolongs it.
    return changed_.wait_until(lock, after(timeoutMs), [&] {
        if (running_ && running_->path == path)
            return false;
        return std::none_of(queue_.begin(), queue_.end(), [&](const Entry& e) { return e.path == path; });
    });
}

bool WriteQueue::flush(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty queue would not be enough, as the last job may still be running.
    return changed_.wait_until(lock, after(timeoutMs), [this] { return !threadRunning_; });
}

bool WriteQueue::idle() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return !threadRunning_;
}

bool WriteQueue::flushAll(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    bool ok = true;
    for (WriteQueue* queue : {&settings(), &files()}) {
        // Of 1000 ms, a settings flush that took 700 leaves 300 for the files. Once the time is
        // used up, 0 is passed and a queue already idle still counts as written.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!queue->flush(int(std::max<qint64>(0, left.count())))) {
            log(QStringLiteral("%1 did not end its writes in time").arg(QString::fromUtf8(queue->name_)));
            ok = false;
        }
    }
    return ok;
}

bool WriteQueue::allIdle()
{
    return settings().idle() && files().idle();
}

void WriteQueue::whenAllWritten(int timeoutMs, std::function<void(bool written)> then)
{
    const auto deliverAll = [] {
        settings().deliverCompletions();
        files().deliverCompletions();
    };
    // Idle queues may still have completions due, so this path delivers them as well before
    // calling then.
    if (allIdle() || !Workers::eventLoopTurns() || !QCoreApplication::instance()) {
        const bool written = flushAll(timeoutMs);
        deliverAll();
        if (then)
            then(written);
        return;
    }
    // Polled: a write's end is no event of the loop, and a few milliseconds
    // late is nothing at quit.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(10);
    const auto deadline = after(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, deliverAll, then = std::move(then)] {
        // Asked before the deadline is looked at, so writes that end just in time count. Writes
        // queued by the completions below are not part of the answer.
        const bool written = allIdle();
        if (!written && std::chrono::steady_clock::now() < deadline)
            return;
        // Stopped before the completions run, so one that turns the event loop cannot bring the
        // timer back in here. Deletion is deferred because this lambda and its captures belong to
        // the timer's connection.
        timer->stop();
        timer->deleteLater();
        if (!written)
            log(QStringLiteral("Writes still on their way when the wait for them ended"));
        deliverAll();
        if (then)
            then(written);
    });
    timer->start();
}

} // namespace kit
