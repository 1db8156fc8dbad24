// Writes handed to the file writer end later, on its thread: a test that
// reads the disk waits for them first and learns their outcome.
#pragma once

#include "kit/foundation/FileManager.h"
#include "kit/foundation/WriteQueue.h"

#include <functional>
#include <memory>

namespace test {

// Waits (bounded) for every write of the file writer and delivers the
// completions due; false when the time ran out.
inline bool finishFileWrites(int timeoutMs = 30000)
{
    kit::WriteQueue& queue = kit::WriteQueue::files();
    const bool ended = queue.flush(timeoutMs);
    queue.deliverCompletions();
    return ended;
}

// The outcome a completion was given, and how often it was called.
struct WriteOutcome {
    int calls = 0;
    kit::FileResult result = kit::FileResult::failure(QStringLiteral("not called"));
    std::function<void(const kit::FileResult&)> done()
    {
        return [this](const kit::FileResult& r) {
            ++calls;
            result = r;
        };
    }
    bool succeeded() const { return calls == 1 && result.ok(); }
};

// True once a write that was queued has ended on the disk, reported once.
inline bool writtenBehind(bool queued, const WriteOutcome& outcome)
{
    return queued && finishFileWrites() && outcome.succeeded();
}

} // namespace test
