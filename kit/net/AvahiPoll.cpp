/*
 * Runs Avahi's watches and timeouts on Qt's event loop by filling an AvahiPoll table with
 * functions that create, update and free them. A watch turns socket notifier signals into Avahi
 * callbacks, and a timeout does so with a single-shot timer. Freeing only marks an object and
 * silences it; deletion is posted to the event loop once no callback of that object is running, so
 * a callback may free its own object.
 */
#include "kit/net/AvahiPoll.h"

#include <QSocketNotifier>
#include <QTimer>

#include <avahi-common/watch.h>

#include <atomic>
#include <memory>
#include <sys/time.h>

namespace {

// Rises on creation and falls in the destructors, so a freed object still counts until its posted
// deletion has run.
std::atomic<int> gLive{0};

} // namespace

// Avahi's opaque watch and timeout types.
struct AvahiWatch {
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    int fd = -1;
    AvahiWatchEvent wanted = AvahiWatchEvent(0);
    AvahiWatchEvent happened = AvahiWatchEvent(0);
    std::unique_ptr<QSocketNotifier> read, write, error;
    int depth = 0;     // callbacks running
    bool freed = false;

    void apply()
    {
        read->setEnabled(!freed && (wanted & (AVAHI_WATCH_IN | AVAHI_WATCH_HUP)));
        write->setEnabled(!freed && (wanted & AVAHI_WATCH_OUT));
        error->setEnabled(!freed && (wanted & AVAHI_WATCH_ERR));
    }
    // An event is delivered only while it is still wanted. The watch stays valid after the
    // callback even if that freed it, because watchFree leaves deletion to this method while depth
    // is above zero. With nested calls, the outermost one posts it.
    void fire(AvahiWatchEvent event)
    {
        if (freed || !(wanted & event))
            return;
        // Readable through watchGetEvents only during the callback; it is reset to no events
        // afterwards.
        happened = event;
        ++depth;
        callback(this, fd, event, userdata);
        --depth;
        happened = AvahiWatchEvent(0);
        if (freed && depth == 0)
            destroyLater();
    }
    void destroyLater()
    {
        // Not inside the notifier's own signal.
        QTimer::singleShot(0, [w = this] { delete w; });
    }
    ~AvahiWatch() { --gLive; }
};

struct AvahiTimeout {
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
    QTimer timer;
    int depth = 0;
    bool freed = false;

    // Restarts the timer for an absolute wall-clock time; a null time leaves it stopped.
    void arm(const struct timeval* tv)
    {
        timer.stop();
        if (!tv || freed)
            return;
        struct timeval now {};
        gettimeofday(&now, nullptr);
        // The microsecond difference may be negative: from 10.9 s to 12.1 s is 2 x 1000 - 800 =
        // 1200 ms. Clamping makes a past time fire at the next chance and keeps the value within
        // an int.
        const long long ms = (long long)(tv->tv_sec - now.tv_sec) * 1000 + (tv->tv_usec - now.tv_usec) / 1000;
        timer.start(int(std::max(0LL, std::min(ms, 24LL * 3600 * 1000))));
    }
    void fire()
    {
        if (freed)
            return;
        ++depth;
        callback(this, userdata);
        --depth;
        if (freed && depth == 0)
            QTimer::singleShot(0, [t = this] { delete t; });
    }
    ~AvahiTimeout() { --gLive; }
};

namespace {

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent event, AvahiWatchCallback callback, void* userdata)
{
    auto* w = new AvahiWatch;
    ++gLive;
    w->callback = callback;
    w->userdata = userdata;
    w->fd = fd;
    w->wanted = event;
    w->read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    w->write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    w->error = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Exception);
    QObject::connect(w->read.get(), &QSocketNotifier::activated, [w] { w->fire(AVAHI_WATCH_IN); });
    QObject::connect(w->write.get(), &QSocketNotifier::activated, [w] { w->fire(AVAHI_WATCH_OUT); });
    QObject::connect(w->error.get(), &QSocketNotifier::activated, [w] { w->fire(AVAHI_WATCH_ERR); });
    w->apply();
    return w;
}

void watchUpdate(AvahiWatch* w, AvahiWatchEvent event)
{
    w->wanted = event;
    w->apply();
}

AvahiWatchEvent watchGetEvents(AvahiWatch* w)
{
    return w->happened;
}

void watchFree(AvahiWatch* w)
{
    if (w->freed)
        return;
    w->freed = true;
    // With freed set, this disables all three notifiers, so nothing more is delivered before the
    // deletion.
    w->apply();
    if (w->depth == 0)
        w->destroyLater();
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* tv, AvahiTimeoutCallback callback, void* userdata)
{
    auto* t = new AvahiTimeout;
    ++gLive;
    t->callback = callback;
    t->userdata = userdata;
    t->timer.setSingleShot(true);
    QObject::connect(&t->timer, &QTimer::timeout, [t] { t->fire(); });
    t->arm(tv);
    return t;
}

void timeoutUpdate(AvahiTimeout* t, const struct timeval* tv)
{
    t->arm(tv);
}

void timeoutFree(AvahiTimeout* t)
{
    if (t->freed)
        return;
    t->freed = true;
    t->timer.stop();
    // Inside a running callback the deletion is left to fire(), which still reads the object's
    // fields when the callback returns.
    if (t->depth == 0)
        QTimer::singleShot(0, [t] { delete t; });
}

} // namespace

namespace kit::net {

struct AvahiPollAdapter::Table {
    AvahiPoll poll{};
};

AvahiPollAdapter::AvahiPollAdapter() : table_(new Table)
{
    table_->poll.userdata = this;
    table_->poll.watch_new = watchNew;
    table_->poll.watch_update = watchUpdate;
    table_->poll.watch_get_events = watchGetEvents;
    table_->poll.watch_free = watchFree;
    table_->poll.timeout_new = timeoutNew;
    table_->poll.timeout_update = timeoutUpdate;
    table_->poll.timeout_free = timeoutFree;
}

AvahiPollAdapter::~AvahiPollAdapter()
{
    delete table_;
}

// The pointer stays valid only as long as this adapter, whose destructor deletes the table.
const AvahiPoll* AvahiPollAdapter::poll() const
{
    return &table_->poll;
}

int AvahiPollAdapter::liveObjects()
{
    return gLive.load();
}

} // namespace kit::net
