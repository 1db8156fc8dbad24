#include "kit/foundation/MainThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

// Qt's event queue hands a call from one thread to another under its own
// locks, which ThreadSanitizer cannot see when Qt is not instrumented: every
// capture of a posted call would then look like a race. The hand-over is
// announced to the sanitizer instead (release when posted, acquire when run
// or dropped), so that what it still reports are races of the calls.
#if defined(__SANITIZE_THREAD__)
#define KIT_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KIT_THREAD_SANITIZER 1
#endif
#endif

#ifdef KIT_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace kit {

void announceHandOver(const void* token)
{
#ifdef KIT_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(token));
#else
    (void)token;
#endif
}

void acceptHandOver(const void* token)
{
#ifdef KIT_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(token));
#else
    (void)token;
#endif
}

namespace {

// Where a waiting caller learns that its call has run, or never will.
struct Completion {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;

    void finish()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        changed.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return done; });
    }
};

const QEvent::Type kCallEvent = QEvent::Type(QEvent::registerEventType());

class CallEvent : public QEvent {
public:
    CallEvent(std::function<void()> fn, std::shared_ptr<Completion> completion)
        : QEvent(kCallEvent), fn_(std::move(fn)), completion_(std::move(completion))
    {
    }
    // Run or not (events still queued when the application object goes are
    // deleted unrun), a waiting caller is let go.
    ~CallEvent() override
    {
        acceptHandOver(this);
        if (completion_)
            completion_->finish();
    }
    void run()
    {
        acceptHandOver(this);
        std::function<void()> fn = std::move(fn_);
        fn();
    }

private:
    std::function<void()> fn_;
    std::shared_ptr<Completion> completion_;
};

// Receives the calls on the main thread.
class CallReceiver : public QObject {
public:
    bool event(QEvent* e) override
    {
        // Before the event is read at all (its type too).
        acceptHandOver(e);
        if (e->type() != kCallEvent)
            return QObject::event(e);
        static_cast<CallEvent*>(e)->run();
        return true;
    }
};

CallReceiver* receiverOnMainThread(QCoreApplication* app)
{
    // Never destroyed: calls may be posted until the process ends.
    static CallReceiver* receiver = [app] {
        auto* r = new CallReceiver;
        r->moveToThread(app->thread());
        return r;
    }();
    return receiver;
}

} // namespace

bool isMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void performOnMainThread(std::function<void()> fn, bool wait)
{
    if (!fn)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || (wait && QThread::currentThread() == app->thread())) {
        fn();
        return;
    }
    std::shared_ptr<Completion> completion = wait ? std::make_shared<Completion>() : nullptr;
    auto* event = new CallEvent(std::move(fn), completion);
    announceHandOver(event);
    QCoreApplication::postEvent(receiverOnMainThread(app), event);
    if (completion)
        completion->wait();
}

} // namespace kit
