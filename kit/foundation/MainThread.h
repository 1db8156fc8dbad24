// Running work on the main thread, the one that owns the application object,
// every widget and every document.
#pragma once

#include "kit/foundation/Workers.h"

#include <functional>

namespace kit {

// True on the thread of the application object (QCoreApplication); true on
// every thread while no application object exists.
bool isMainThread();

// Runs `fn` on the main thread through a queued invocation on the
// application object. With wait, blocks until it has run; on the main thread
// itself, wait calls `fn` directly (a blocking queued call would deadlock),
// while without wait it is queued for the next pass of the event loop.
// Without an application object, `fn` runs directly on the calling thread.
// A waiting caller needs the main thread to be running its event loop.
void performOnMainThread(std::function<void()> fn, bool wait);

// Work handed to another thread through a queue the thread sanitizer cannot
// see (Qt's event queue or thread pool, not instrumented): the sender
// announces the hand-over once the work is built and before it is queued,
// the receiver accepts it before touching the work, with the same token.
// Both do nothing outside sanitizer builds.
void announceHandOver(const void* token);
void acceptHandOver(const void* token);

} // namespace kit
