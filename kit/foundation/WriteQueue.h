// Durable writes behind the main thread.
//
// The main thread takes the bytes (or the file wrapper tree) of what it
// saves and hands a job that writes them to a queue; one writer thread of
// the queue, counted in kit::Workers, runs the jobs one at a time in the
// order given, so that a later write of a path lands after the earlier one.
// A job that has not started may be replaced by a later one for the same
// path (coalesced): only the newest state is written, and whoever waited for
// the replaced one learns the newer one's result.
//
// Until a job has ended, readers of its path get what it writes from
// pendingSnapshot (or wait for it with waitFor), never the old file.
// Completions run on the main thread, in the order of the writes; one that
// waited (quit) delivers those due at once with deliverCompletions instead
// of turning the event loop. The writer keeps writing what was queued even
// when the workers are cancelled at quit: flush (or flushAll) waits for it,
// bounded, before the process ends.
#pragma once

#include "kit/foundation/FileManager.h"
#include "kit/foundation/Workers.h"

#include <QHash>
#include <QString>

#include <any>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kit {

class WriteQueue {
public:
    using Job = std::function<FileResult()>;
    using Completion = std::function<void(const FileResult&)>;

    explicit WriteQueue(const char* name);
    // Waits for what is queued, without a limit (flush first to bound it).
    ~WriteQueue();
    WriteQueue(const WriteQueue&) = delete;
    WriteQueue& operator=(const WriteQueue&) = delete;

    // The queue of the settings files, and the one of everything else the
    // application writes behind (designs, the library list, caches,
    // previews). Both live until the process ends.
    static WriteQueue& settings();
    static WriteQueue& files();

    struct Write {
        QString path;
        Job job;
        // What a reader of `path` gets while the write is pending.
        std::any snapshot;
        // Replace a job for `path` that has not started yet.
        bool coalesce = false;
        // On the main thread, once the job (or the one that replaced it)
        // has ended.
        Completion done;
    };
    void enqueue(Write write);

    // The snapshot of the newest pending write of `path`; empty when none.
    std::any pendingSnapshot(const QString& path) const;
    bool isPending(const QString& path) const;
    // How many writes of `path` were ever queued: a reader that remembers
    // it learns whether someone queued another since.
    quint64 version(const QString& path) const;

    // Waits until every write of `path` queued so far has ended; false when
    // the time ran out. On the main thread it does not turn the event loop
    // (no job needs it), so completions are delivered afterwards.
    bool waitFor(const QString& path, int timeoutMs) const;
    // Waits until every job queued so far has ended.
    bool flush(int timeoutMs) const;
    bool idle() const;
    // Flushes every queue of the process, the time counted once for all.
    static bool flushAll(int timeoutMs);
    // On the main thread, without blocking it: once every queue of the
    // process is idle, or `timeoutMs` has passed, delivers the completions
    // due and calls `then` (true when everything was written), the event
    // loop running meanwhile. At once when nothing is pending; waits for it
    // in place (flushAll) when the event loop can no longer run.
    static void whenAllWritten(int timeoutMs, std::function<void(bool written)> then);
    static bool allIdle();

    // On the main thread: runs now the completions of the writes that have
    // ended (those still posted then find nothing left to do).
    void deliverCompletions();

private:
    struct Entry {
        QString path;
        Job job;
        std::any snapshot;
        bool coalesce = false;
        std::vector<Completion> done;
    };
    void run();

    // Completions of ended writes, shared with the calls posted to the main
    // thread so that those outlive a queue of a test.
    struct Finished {
        std::mutex mutex;
        std::deque<std::pair<Completion, FileResult>> due;
        void deliver();
    };
    std::shared_ptr<Finished> finished_ = std::make_shared<Finished>();

    const char* name_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Entry> queue_;
    // The job running now, with its path and snapshot.
    std::unique_ptr<Entry> running_;
    bool threadRunning_ = false;
    QHash<QString, quint64> versions_;
    Workers workers_;
};

} // namespace kit
