// The poll adapter that runs Avahi on the Qt loop, driven as Avahi drives it,
// over a socket pair: read and write events, timeouts, and watches and
// timeouts freed from inside their own callbacks.
#include "kit/net/AvahiPoll.h"
#include "support/TestEnv.h"

#include <avahi-common/watch.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

using namespace qmtest;

namespace {

class AvahiPollTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        base = kit::net::AvahiPollAdapter::liveObjects();
    }
    void TearDown() override
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    const AvahiPoll* poll() { return adapter.poll(); }
    static struct timeval inMs(int ms)
    {
        struct timeval tv {};
        gettimeofday(&tv, nullptr);
        tv.tv_usec += ms * 1000;
        tv.tv_sec += tv.tv_usec / 1000000;
        tv.tv_usec %= 1000000;
        return tv;
    }

    kit::net::AvahiPollAdapter adapter;
    int fds[2] = {-1, -1};
    int base = 0;
};

struct Seen {
    int calls = 0;
    AvahiWatchEvent last = AvahiWatchEvent(0);
    AvahiWatchEvent reported = AvahiWatchEvent(0);
    const AvahiPoll* poll = nullptr;
    bool freeInside = false;
};

void onWatch(AvahiWatch* w, int fd, AvahiWatchEvent event, void* userdata)
{
    auto* seen = static_cast<Seen*>(userdata);
    ++seen->calls;
    seen->last = event;
    seen->reported = seen->poll->watch_get_events(w);
    char buffer[64];
    if (event & AVAHI_WATCH_IN)
        (void)::read(fd, buffer, sizeof buffer);
    if (seen->freeInside) {
        seen->poll->watch_free(w);
        seen->poll->watch_free(w); // a second free is harmless
    }
}

TEST_F(AvahiPollTest, ReadEventsArriveWithTheirMaskAndWriteOnlyWhenAsked)
{
    Seen seen;
    seen.poll = poll();
    AvahiWatch* w = poll()->watch_new(poll(), fds[0], AVAHI_WATCH_IN, onWatch, &seen);
    // Nothing to read: no call.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(seen.calls, 0);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    ASSERT_TRUE(waitUntil([&] { return seen.calls == 1; }));
    EXPECT_EQ(seen.last, AVAHI_WATCH_IN);
    EXPECT_EQ(seen.reported, AVAHI_WATCH_IN);
    // Asking for writes: a socket pair is writable at once.
    poll()->watch_update(w, AVAHI_WATCH_OUT);
    ASSERT_TRUE(waitUntil([&] { return seen.last == AVAHI_WATCH_OUT; }));
    poll()->watch_update(w, AvahiWatchEvent(0));
    const int calls = seen.calls;
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(seen.calls, calls);
    poll()->watch_free(w);
    EXPECT_TRUE(waitUntil([&] { return kit::net::AvahiPollAdapter::liveObjects() == base; }));
}

TEST_F(AvahiPollTest, AWatchFreedInsideItsCallbackIsNeverCalledAgain)
{
    Seen seen;
    seen.poll = poll();
    seen.freeInside = true;
    poll()->watch_new(poll(), fds[0], AVAHI_WATCH_IN, onWatch, &seen);
    ASSERT_EQ(::write(fds[1], "ab", 2), 2);
    ASSERT_TRUE(waitUntil([&] { return seen.calls == 1; }));
    ASSERT_EQ(::write(fds[1], "c", 1), 1);
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_TRUE(waitUntil([&] { return kit::net::AvahiPollAdapter::liveObjects() == base; }));
}

struct TimeoutSeen {
    int calls = 0;
    const AvahiPoll* poll = nullptr;
    bool rearm = false;
    bool freeInside = false;
};

void onTimeout(AvahiTimeout* t, void* userdata)
{
    auto* seen = static_cast<TimeoutSeen*>(userdata);
    ++seen->calls;
    if (seen->rearm && seen->calls < 3) {
        struct timeval tv {};
        gettimeofday(&tv, nullptr);
        seen->poll->timeout_update(t, &tv);
    }
    if (seen->freeInside)
        seen->poll->timeout_free(t);
}

TEST_F(AvahiPollTest, TimeoutsFireOnceRearmAndStop)
{
    TimeoutSeen once;
    once.poll = poll();
    const struct timeval soon = inMs(20);
    AvahiTimeout* t = poll()->timeout_new(poll(), &soon, onTimeout, &once);
    ASSERT_TRUE(waitUntil([&] { return once.calls == 1; }));
    waitUntil([] { return false; }, 60);
    EXPECT_EQ(once.calls, 1);
    // Rearmed from inside: two more.
    TimeoutSeen rearm;
    rearm.poll = poll();
    rearm.rearm = true;
    const struct timeval now = inMs(0);
    AvahiTimeout* r = poll()->timeout_new(poll(), &now, onTimeout, &rearm);
    ASSERT_TRUE(waitUntil([&] { return rearm.calls == 3; }));
    // No time: never fires.
    TimeoutSeen never;
    never.poll = poll();
    AvahiTimeout* n = poll()->timeout_new(poll(), nullptr, onTimeout, &never);
    const struct timeval later = inMs(10);
    TimeoutSeen cancelled;
    AvahiTimeout* c = poll()->timeout_new(poll(), &later, onTimeout, &cancelled);
    poll()->timeout_update(c, nullptr);
    waitUntil([] { return false; }, 60);
    EXPECT_EQ(never.calls, 0);
    EXPECT_EQ(cancelled.calls, 0);
    for (AvahiTimeout* x : {t, r, n, c})
        poll()->timeout_free(x);
    EXPECT_TRUE(waitUntil([&] { return kit::net::AvahiPollAdapter::liveObjects() == base; }));
}

TEST_F(AvahiPollTest, ATimeoutFreedInsideItsCallbackGoesAway)
{
    TimeoutSeen seen;
    seen.poll = poll();
    seen.freeInside = true;
    const struct timeval now = inMs(0);
    poll()->timeout_new(poll(), &now, onTimeout, &seen);
    ASSERT_TRUE(waitUntil([&] { return seen.calls == 1; }));
    EXPECT_TRUE(waitUntil([&] { return kit::net::AvahiPollAdapter::liveObjects() == base; }));
}

} // namespace
