#include "kit/net/AvahiShared.h"

#include "kit/foundation/MainThread.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Workers.h"

#include <avahi-client/client.h>
#include <avahi-common/simple-watch.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace kit::net {

namespace {

// How often the Avahi thread looks up from its poll to see a cancel.
constexpr int kPollSliceMs = 100;

} // namespace

struct AvahiShared::Impl {
    kit::Workers workers;
    std::mutex mutex;
    std::deque<std::function<void(AvahiClient*)>> jobs;
    bool running = false;
    AvahiSimplePoll* poll = nullptr; // while running
    std::atomic<int> state{int(State::Unknown)};

    // Avahi thread only.
    AvahiClient* client = nullptr;
    bool clientFailed = false;
    std::atomic<int> generation{0};

    void setState(State s)
    {
        if (state.exchange(int(s)) == int(s))
            return;
        kit::performOnMainThread([] {
            kit::NotificationCenter::defaultCenter().postNotification(QLatin1String(kStateChangedNotification));
        }, false);
    }

    static void stateChanged(AvahiClient* c, AvahiClientState s, void* userdata)
    {
        auto* self = static_cast<Impl*>(userdata);
        if (s == AVAHI_CLIENT_FAILURE && c && self->client == c)
            self->clientFailed = true; // freed after the poll, not inside its callback
    }

    void connect()
    {
        if (clientFailed && client) {
            avahi_client_free(client);
            client = nullptr;
            clientFailed = false;
            ++generation;
        }
        if (client)
            return;
        int error = 0;
        ++generation;
        clientFailed = false;
        client = avahi_client_new(avahi_simple_poll_get(poll), AvahiClientFlags(0), stateChanged, this, &error);
        setState(client ? State::Answers : State::NoDaemon);
    }

    void run()
    {
        for (;;) {
            std::deque<std::function<void(AvahiClient*)>> batch;
            bool last = false;
            {
                std::lock_guard<std::mutex> g(mutex);
                batch.swap(jobs);
                if (workers.isCancelled()) {
                    running = false;
                    last = true;
                }
            }
            if (last) {
                // The last jobs free what they own while the connection is
                // still there; outside the lock, since a call may wait on
                // the bus and a post from the main thread must not.
                for (auto& job : batch)
                    job(client);
                break;
            }
            if (!batch.empty() || clientFailed)
                connect();
            for (auto& job : batch)
                job(client);
            batch.clear();
            if (avahi_simple_poll_iterate(poll, kPollSliceMs) != 0)
                break; // the poll itself failed: ended as at quit
            if (clientFailed) {
                avahi_client_free(client);
                client = nullptr;
                clientFailed = false;
                ++generation;
                setState(State::NoDaemon);
            }
        }
        if (client)
            avahi_client_free(client);
        client = nullptr;
        ++generation;
        std::lock_guard<std::mutex> g(mutex);
        running = false;
        avahi_simple_poll_free(poll);
        poll = nullptr;
    }
};

AvahiShared::AvahiShared() : impl_(new Impl) {}

AvahiShared& AvahiShared::shared()
{
    static AvahiShared* instance = new AvahiShared; // lives to the process's end
    return *instance;
}

void AvahiShared::post(std::function<void(AvahiClient*)> job, Purpose purpose)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    // With no thread running there is no connection, and what was made on
    // one went with it: nothing to free, and no thread to start for it
    // (objects going after the quit's wait would start one into the exit).
    if (purpose == Purpose::Freeing && !impl_->running)
        return;
    impl_->jobs.push_back(std::move(job));
    if (impl_->running) {
        avahi_simple_poll_wakeup(impl_->poll);
        return;
    }
    // A thread that is ending still holds the poll; the next post after
    // it has gone starts a new one.
    if (impl_->poll)
        return;
    impl_->poll = avahi_simple_poll_new();
    if (!impl_->poll) {
        impl_->jobs.clear();
        return;
    }
    impl_->running = true;
    Impl* impl = impl_;
    impl_->workers.start([impl] { impl->run(); }, "The Avahi connection");
}

int AvahiShared::generation() const
{
    return impl_->generation.load();
}

AvahiShared::State AvahiShared::state()
{
    const State s = State(impl_->state.load());
    if (s == State::Unknown)
        post([](AvahiClient*) {});
    return s;
}

bool AvahiShared::daemonAnswers()
{
    struct Answer {
        std::mutex mutex;
        std::condition_variable done;
        bool answered = false, answers = false;
    };
    auto answer = std::make_shared<Answer>();
    shared().post([answer](AvahiClient* client) {
        std::lock_guard<std::mutex> g(answer->mutex);
        answer->answered = true;
        answer->answers = client && avahi_client_get_state(client) != AVAHI_CLIENT_FAILURE;
        answer->done.notify_all();
    });
    std::unique_lock<std::mutex> g(answer->mutex);
    answer->done.wait_for(g, std::chrono::seconds(10), [&] { return answer->answered; });
    return answer->answers;
}

} // namespace kit::net
