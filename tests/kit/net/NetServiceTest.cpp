// DNS-SD services over the in-process loopback directory (publish, browse,
// resolve, collision, an announcement seen on several interfaces, removal),
// names cut to the protocol's limit, and the real daemon when one answers.
#include "kit/foundation/Workers.h"
#include "kit/net/AvahiShared.h"
#include "kit/net/LoopbackDirectory.h"
#include "kit/net/NetService.h"
#include "kit/net/NetServiceBrowser.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QUuid>
#include <gtest/gtest.h>

#include <QScopeGuard>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace qmtest;
using kit::net::LoopbackDirectory;
using kit::net::NetService;
using kit::net::NetServiceBrowser;

namespace {

// Spelled with its trailing dot; avahiType() takes that off, giving "_quillmark._tcp", as the
// names test below checks.
constexpr char kType[] = "_quillmark._tcp.";

// Tallies what one service reports, so that a test can wait for a count. The callbacks hold a bare
// this: once attached, the object must not be copied or moved, and it must be alive whenever one
// of them runs.
struct Events {
    int published = 0, stopped = 0, resolved = 0;
    // Kept as lists of codes rather than counts, so that a test sees both why a call failed and
    // whether the failure was reported twice.
    std::vector<int> notPublished, notResolved;
    void attach(NetService& s)
    {
        NetService::Delegate d;
        d.didPublish = [this](NetService&) { ++published; };
        d.didNotPublish = [this](NetService&, int code) { notPublished.push_back(code); };
        d.didStop = [this](NetService&) { ++stopped; };
        d.didResolve = [this](NetService&) { ++resolved; };
        d.didNotResolve = [this](NetService&, int code) { notResolved.push_back(code); };
        s.setDelegate(std::move(d));
    }
};

// A browser and a log of what it reports. Finds are appended as they come, without removing
// duplicates, so a service reported twice shows up as a second entry in names.
struct Found {
    QStringList names;
    QStringList removed;
    int stops = 0;
    std::shared_ptr<NetServiceBrowser> browser = NetServiceBrowser::make();
    Found()
    {
        NetServiceBrowser::Delegate d;
        d.didFindService = [this](NetServiceBrowser&, const std::shared_ptr<NetService>& s, bool) { names << s->name(); };
        d.didRemoveService = [this](NetServiceBrowser&, const std::shared_ptr<NetService>& s, bool) {
            removed << s->name();
        };
        d.didStopSearch = [this](NetServiceBrowser&) { ++stops; };
        browser->setDelegate(std::move(d));
    }
};

// The directory is put in before each test and taken out after it, when the test's own services
// and browsers are already gone. The NetServiceDaemon tests further down don't use this fixture
// and so go to Avahi.
class LoopbackTest : public ::testing::Test {
protected:
    void SetUp() override { LoopbackDirectory::install(); }
    void TearDown() override { LoopbackDirectory::uninstall(); }
};

TEST_F(LoopbackTest, PublishedServicesAreFoundOnceAndResolveToTheirPort)
{
    auto service = NetService::make(QString(), kType, QStringLiteral("Ada's templates"), 4711);
    Events events;
    events.attach(*service);
    service->publish();
    // publish() only starts the work; the outcome is delivered once waitUntil() below lets the
    // loop turn.
    EXPECT_EQ(events.published, 0) << "never inside the call";
    ASSERT_TRUE(waitUntil([&] { return events.published == 1; }));

    Found found;
    found.browser->searchForServicesOfType(kType, QString());
    // Announced on two interfaces, reported once.
    ASSERT_TRUE(waitUntil([&] { return found.names.size() == 1; }));
    // A condition that is never true makes this a plain 50 ms of loop time, long enough for a
    // second report from the other interface to land in names.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(found.names, QStringList{"Ada's templates"});

    // A fresh object that was given no port, so the 4711 read below can only come from resolving.
    // It says "local." where the service left the domain empty, and isSameService() must still
    // match the two.
    auto peer = NetService::make(QStringLiteral("local."), kType, QStringLiteral("Ada's templates"));
    Events resolving;
    resolving.attach(*peer);
    peer->resolve(2000);
    ASSERT_TRUE(waitUntil([&] { return resolving.resolved == 1; }));
    EXPECT_EQ(peer->ipv4Address(), "127.0.0.1");
    EXPECT_EQ(peer->port(), 4711);
    EXPECT_TRUE(peer->isSameService(*service));

    service->stop();
    // The service's own stop and the browser's removal reach different delegates, so the wait
    // covers both and doesn't depend on which comes first.
    ASSERT_TRUE(waitUntil([&] { return events.stopped == 1 && found.removed.size() == 1; }));
    EXPECT_EQ(found.removed, QStringList{"Ada's templates"});
}

TEST_F(LoopbackTest, ASecondServiceOfTheSameNameCollides)
{
    // The ports differ on purpose: 1000 and 1001 still collide, because the name and type are what
    // must be unique.
    auto first = NetService::make(QString(), kType, QStringLiteral("Same"), 1000);
    auto second = NetService::make(QString(), kType, QStringLiteral("Same"), 1001);
    Events a, b;
    a.attach(*first);
    b.attach(*second);
    // The order matters: whichever is published first holds the name, and the later one gets the
    // collision.
    first->publish();
    second->publish();
    ASSERT_TRUE(waitUntil([&] { return a.published == 1 && b.notPublished.size() == 1; }));
    EXPECT_EQ(b.notPublished.front(), NetService::kCollisionError);
    EXPECT_EQ(b.published, 0);
}

TEST_F(LoopbackTest, ResolvingAGoneOrSilentServiceFailsWithinItsTimeOut)
{
    auto gone = NetService::make(QString(), kType, QStringLiteral("Nobody"));
    Events events;
    events.attach(*gone);
    // No service of this name was published, so the directory can say so itself. The code must be
    // kNotFoundError, not the one for the 2000 ms running out.
    gone->resolve(2000);
    ASSERT_TRUE(waitUntil([&] { return events.notResolved.size() == 1; }));
    EXPECT_EQ(events.notResolved.front(), NetService::kNotFoundError);

    auto published = NetService::make(QString(), kType, QStringLiteral("Quiet"), 2000);
    published->publish();
    LoopbackDirectory::setSilent(QStringLiteral("Quiet"), true);
    auto quiet = NetService::make(QString(), kType, QStringLiteral("Quiet"));
    Events q;
    q.attach(*quiet);
    // The service exists but is silenced, so nothing ends this resolve except its own 100 ms. The
    // 3000 in the wait below is just the test's patience.
    quiet->resolve(100);
    ASSERT_TRUE(waitUntil([&] { return q.notResolved.size() == 1; }, 3000));
    EXPECT_EQ(q.notResolved.front(), NetService::kTimeoutError);
    EXPECT_EQ(q.resolved, 0);
}

TEST_F(LoopbackTest, StoppingABrowserForgetsWhatItFound)
{
    auto service = NetService::make(QString(), kType, QStringLiteral("One"), 1);
    service->publish();
    Found found;
    found.browser->searchForServicesOfType(kType, QString());
    ASSERT_TRUE(waitUntil([&] { return found.names.size() == 1; }));
    // Stopping the browser leaves the service published, so the second search has the same one to
    // find.
    found.browser->stop();
    EXPECT_EQ(found.stops, 0) << "reported on a later pass";
    ASSERT_TRUE(waitUntil([&] { return found.stops == 1; }));
    // A restart finds it afresh.
    found.browser->searchForServicesOfType(kType, QString());
    // names isn't cleared by stop(), so the fresh report takes it from 1 to 2. A browser that
    // still remembered "One" would treat it as known and the count would stay at 1.
    ASSERT_TRUE(waitUntil([&] { return found.names.size() == 2; }));
}

TEST(NetServiceNames, NamesAreCutToSixtyThreeBytesOnACharacterBoundary)
{
    // The limit counts UTF-8 bytes, not QChars. In the last case the letter and 20 euro signs make
    // 1 + 60 = 61 bytes; one more sign would make 64, so the cut falls before it.
    const struct {
        QString name;
        int bytes;
    } cases[] = {
        {QString(63, QLatin1Char('a')), 63},
        {QString(70, QLatin1Char('a')), 63},
        // "é" is two bytes: 31 of them are 62 bytes, a 32nd would split.
        {QString(40, QChar(0xE9)), 62},
        {QStringLiteral("a") + QString(40, QChar(0x20AC)), 61}, // 1 + 20 * 3
    };
    for (const auto& c : cases) {
        const QString cut = NetService::cutName(c.name);
        EXPECT_EQ(cut.toUtf8().size(), c.bytes) << qPrintable(c.name);
        // A cut through the middle of a character would decode to a replacement character, which
        // is no prefix of the name.
        EXPECT_TRUE(c.name.startsWith(cut));
    }
    EXPECT_EQ(NetService::avahiType(kType), "_quillmark._tcp");
    // The default domain becomes an empty string, the same as a service made without a domain.
    EXPECT_EQ(NetService::avahiDomain("local."), "");
}

TEST(NetServiceDaemon, PublishesAndFindsItselfThroughTheDaemon)
{
    // Depends on the machine: this test needs a daemon, while two of those below run only without
    // one.
    if (!kit::net::AvahiShared::daemonAnswers())
        GTEST_SKIP() << "no Avahi daemon answers";
    // Eight random hex digits keep runs on the same network from colliding or finding each other's
    // service. The name is 15 + 8 = 23 bytes, well below the 63 at which it would be cut.
    const QString name = QStringLiteral("quillmark test %1").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    auto service = NetService::make(QString(), kType, name, 45678);
    Events events;
    events.attach(*service);
    service->publish();
    // A failure ends the wait too, so a refused publish shows at once in the next check instead of
    // after ten seconds.
    ASSERT_TRUE(waitUntil([&] { return events.published == 1 || !events.notPublished.empty(); }, 10000));
    ASSERT_EQ(events.published, 1);
    Found found;
    found.browser->searchForServicesOfType(kType, QString());
    // Looks for its own name rather than a count, since the real network may hold other services
    // of this type.
    ASSERT_TRUE(waitUntil([&] { return found.names.contains(name); }, 10000));
    auto peer = NetService::make(QString(), kType, name);
    Events r;
    r.attach(*peer);
    peer->resolve(10000);
    // Two seconds longer than the resolve's own limit, so a time-out arrives here as a notResolved
    // entry before the test gives up.
    ASSERT_TRUE(waitUntil([&] { return r.resolved == 1 || !r.notResolved.empty(); }, 12000));
    EXPECT_EQ(peer->port(), 45678);
    service->stop();
    EXPECT_TRUE(waitUntil([&] { return events.stopped == 1; }));
}

TEST(NetServiceDaemon, WithoutADaemonPublishingFails)
{
    if (kit::net::AvahiShared::daemonAnswers())
        GTEST_SKIP() << "a daemon answers here";
    auto service = NetService::make(QString(), kType, QStringLiteral("Lonely"), 1234);
    Events events;
    events.attach(*service);
    service->publish();
    ASSERT_TRUE(waitUntil([&] { return !events.notPublished.empty(); }));
    EXPECT_EQ(events.notPublished.front(), NetService::kNoDaemonError);
    Found found;
    found.browser->searchForServicesOfType(kType, QString());
    // Nobody called stop() here: a search that can't reach a daemon ends by itself through the
    // same didStopSearch.
    EXPECT_TRUE(waitUntil([&] { return found.stops == 1; }));
}

} // namespace

// Blocks Avahi's thread with a posted call, starts a search, a publish and a resolve behind it,
// and checks that each call returns at once, the loop goes on, and the outcomes arrive after the
// release.
TEST(NetServiceDaemon, AHangingAvahiCallNeverHoldsUpTheLoopAndSharingGoesWithoutIt)
{
    if (kit::net::AvahiShared::daemonAnswers())
        GTEST_SKIP() << "a daemon answers here";
    // A call into Avahi that hangs, as one on a stuck system bus does.
    struct Hang {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false, entered = false;
    };
    // Shared by the posted call and the release below, so it lives until the last of them is done,
    // even if a failed check ends the test early.
    auto hang = std::make_shared<Hang>();
    kit::net::AvahiShared::shared().post([hang](AvahiClient*) {
        std::unique_lock g(hang->mutex);
        hang->entered = true;
        // Waiting gives up the mutex, which lets the test read entered and set released. The ten
        // seconds bound the hang should no release come.
        hang->changed.wait_for(g, std::chrono::seconds(10), [&] { return hang->released; });
    });
    const auto release = [hang] {
        std::lock_guard g(hang->mutex);
        hang->released = true;
        hang->changed.notify_all();
    };
    // Frees the blocked thread when a failed ASSERT returns early. On the normal path release()
    // has run already, and a second call merely sets the same flag again.
    const auto guard = qScopeGuard(release);
    // Without this wait the calls below might run before the thread is blocked, and the timing
    // would prove nothing.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard g(hang->mutex);
        return hang->entered;
    }));
    QElapsedTimer clock;
    clock.start();
    // What the Templates panel and the sharing do at start.
    Found found;
    found.browser->searchForServicesOfType(kType, QString());
    auto service = NetService::make(QString(), kType, QStringLiteral("Hung"), 1234);
    Events events;
    events.attach(*service);
    service->publish();
    auto peer = NetService::make(QString(), kType, QStringLiteral("Elsewhere"));
    Events resolving;
    resolving.attach(*peer);
    peer->resolve(300);
    // The answer is ignored; what counts is that asking falls inside the 100 ms measured below.
    NetService::directoryAnswers();
    EXPECT_LT(clock.elapsed(), 100) << "none of it waited for Avahi";
    // The loop keeps turning while the call hangs.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(20);
    waitUntil([] { return false; }, 500);
    // 500 ms at one tick every 20 ms would give 25; asking for 15 leaves room for a busy machine.
    EXPECT_GE(ticks, 15);
    EXPECT_EQ(found.stops, 0) << "still waiting";
    EXPECT_TRUE(events.notPublished.empty());
    // The resolve's 300 ms ran out within the 500 ms above although Avahi was still blocked, so
    // its time-out doesn't depend on that thread.
    EXPECT_EQ(resolving.notResolved, std::vector<int>{NetService::kTimeoutError}) << "the resolve's own time-out";
    // Avahi answers: no daemon, the search ends and nothing is published.
    release();
    ASSERT_TRUE(waitUntil([&] { return found.stops == 1 && !events.notPublished.empty(); }, 10000));
    EXPECT_EQ(events.notPublished.front(), NetService::kNoDaemonError);
    EXPECT_TRUE(NetService::directoryKnownMissing());
    // Loop time for the resolve's belated answer to arrive; the list must still hold the one
    // time-out.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(resolving.notResolved.size(), 1u) << "a late answer to a timed-out resolve is dropped";
}

TEST(NetServiceDaemon, WhatGoesAfterTheQuitsWaitStartsNoAvahiThread)
{
    // At quit the panel's browser and the shared service go after every
    // worker was waited for; freeing them must not start the thread again
    // and leave it running into the exit.
    auto found = std::make_unique<Found>();
    found->browser->searchForServicesOfType(kType, QString());
    auto service = NetService::make(QString(), kType, QStringLiteral("Leaving"), 1234);
    service->publish();
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Once this call has run, the Avahi thread is known to have been started, so there is a worker
    // for the wait below to end.
    kit::net::AvahiShared::shared().post([done](AvahiClient*) { *done = true; });
    ASSERT_TRUE(waitUntil([&] { return done->load(); }, 10000));
    ASSERT_TRUE(kit::Workers::cancelAndWaitForEvery(10000));
    // The baseline: with no worker left, anything counted at the end was started by the stop and
    // the two resets.
    ASSERT_EQ(kit::Workers::runningEverywhere(), 0);
    service->stop();
    service.reset();
    found.reset();
    // Gives work put off to a later pass of the loop the chance to start a thread before the count
    // is read.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(kit::Workers::runningEverywhere(), 0);
}
