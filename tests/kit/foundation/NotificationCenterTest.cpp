/*
 * Checks which observers a NotificationCenter calls, in what order, and what happens when
 * registrations change during delivery or from several threads. Addresses of plain ints stand in
 * for observers and senders. Handlers record into locals by reference and the tests read these
 * right after posting, which relies on delivery finishing before postNotification returns. Apart
 * from the last test, each works on a center of its own, so no registration carries over.
 */
#include "kit/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using kit::Notification;
using kit::NotificationCenter;

namespace {

int senderA, senderB;   // identities only
int observer1, observer2, observer3;

} // namespace

TEST(NotificationCenterTest, MatchesByNameAndSender)
{
    // An empty name or a null sender in a registration matches everything. In a post, a null
    // sender matches only registrations that ask for no particular one.
    struct Registration {
        QString name;
        const void* sender;
    };
    struct Post {
        QString name;
        const void* sender;
    };
    struct Case {
        const char* label;
        Registration reg;
        Post post;
        bool delivered;
    };
    const std::vector<Case> cases = {
        {"same name any sender", {"N", nullptr}, {"N", &senderA}, true},
        {"same name no sender", {"N", nullptr}, {"N", nullptr}, true},
        {"other name", {"N", nullptr}, {"M", &senderA}, false},
        {"same name same sender", {"N", &senderA}, {"N", &senderA}, true},
        {"same name other sender", {"N", &senderA}, {"N", &senderB}, false},
        {"sender wanted, none posted", {"N", &senderA}, {"N", nullptr}, false},
        {"all names", {"", nullptr}, {"Anything", &senderB}, true},
        {"all names one sender", {"", &senderA}, {"X", &senderA}, true},
        {"all names one sender, other sender", {"", &senderA}, {"X", &senderB}, false},
        {"names are case-sensitive", {"N", nullptr}, {"n", nullptr}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        NotificationCenter center;
        int calls = 0;
        Notification seen;
        // Copies the notification, because the reference is only good for the duration of the
        // call.
        center.addObserver(&observer1, [&](const Notification& n) { ++calls; seen = n; }, c.reg.name, c.reg.sender);
        center.postNotification(c.post.name, c.post.sender, {{"key", 7}});
        EXPECT_EQ(calls, c.delivered ? 1 : 0);
        if (c.delivered) {
            EXPECT_EQ(seen.name, c.post.name);
            EXPECT_EQ(seen.object, c.post.sender);
            EXPECT_EQ(seen.userInfo.value("key"), 7);
        }
    }
}

TEST(NotificationCenterTest, DeliversInRegistrationOrder)
{
    NotificationCenter center;
    QStringList order;
    center.addObserver(&observer2, [&](const Notification&) { order << "2"; }, "N");
    center.addObserver(&observer1, [&](const Notification&) { order << "1"; }, "N");
    // Registered for every name, yet it keeps its place between the named ones. The second entry
    // for observer2 is separate and goes last instead of joining the first.
    center.addObserver(&observer3, [&](const Notification&) { order << "3"; });
    center.addObserver(&observer2, [&](const Notification&) { order << "2b"; }, "N");
    center.postNotification("N");
    EXPECT_EQ(order, (QStringList{"2", "1", "3", "2b"}));
}

TEST(NotificationCenterTest, Removal)
{
    NotificationCenter center;
    int a = 0, b = 0, c = 0;
    center.addObserver(&observer1, [&](const Notification&) { ++a; }, "A");
    center.addObserver(&observer1, [&](const Notification&) { ++b; }, "B", &senderA);
    center.addObserver(&observer2, [&](const Notification&) { ++c; }, "A");

    // A filter that matches nothing removes nothing, so the next post still reaches the handler
    // and b becomes 1.
    center.removeObserver(&observer1, "B", &senderB); // sender does not match
    center.postNotification("B", &senderA);
    EXPECT_EQ(b, 1);

    // Leaving out the sender also removes a registration that was made for one particular sender.
    center.removeObserver(&observer1, "B");           // any sender
    center.postNotification("B", &senderA);
    EXPECT_EQ(b, 1);

    center.postNotification("A");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(c, 1);
    // Drops what observer1 has left, the entry for "A". The next post therefore raises only c,
    // from 1 to 2.
    center.removeObserver(&observer1);
    center.postNotification("A");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(center.observerCount(), 1);
    center.removeObserver(&observer2, QString());     // every name
    EXPECT_EQ(center.observerCount(), 0);
}

TEST(NotificationCenterTest, ChangesDuringDelivery)
{
    NotificationCenter center;
    QStringList calls;
    // The first observer removes itself and the third, and adds a fourth.
    center.addObserver(&observer1, [&](const Notification&) {
        calls << "1";
        // The handler removes its own registration and then goes on using its captures, so the
        // center has to keep the callable alive until it returns.
        center.removeObserver(&observer1);
        center.removeObserver(&observer3);
        // The captured references lead to the test's own locals, so this handler stays valid after
        // the one that created it is gone.
        center.addObserver(&senderA, [&](const Notification&) { calls << "4"; }, "N");
    }, "N");
    center.addObserver(&observer2, [&](const Notification&) { calls << "2"; }, "N");
    center.addObserver(&observer3, [&](const Notification&) { calls << "3"; }, "N");

    center.postNotification("N");
    // A removal takes effect at once, so the third is skipped though it was registered when the
    // post began. An addition waits for the next post, which gives 2 and 4.
    EXPECT_EQ(calls, (QStringList{"1", "2"}));
    calls.clear();
    center.postNotification("N");
    EXPECT_EQ(calls, (QStringList{"2", "4"}));
}

TEST(NotificationCenterTest, PostingFromAHandlerNests)
{
    NotificationCenter center;
    QStringList calls;
    center.addObserver(&observer1, [&](const Notification& n) {
        calls << n.name;
        // Without a name filter the handler also receives its own inner post, and this check ends
        // the recursion. A center that held a plain mutex while calling handlers would deadlock
        // here.
        if (n.name == "outer")
            center.postNotification("inner");
    });
    center.postNotification("outer");
    EXPECT_EQ(calls, (QStringList{"outer", "inner"}));
}

TEST(NotificationCenterTest, ConcurrentPostsAndRegistrations)
{
    NotificationCenter center;
    // Atomic because the handler runs on whichever thread posts, possibly several at once.
    std::atomic<int> delivered{0};
    center.addObserver(&observer1, [&](const Notification&) { ++delivered; }, "N");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value, since the loop changes it while the thread is already
        // running.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // Adds 0 to 3 bytes to one address to get a distinct identity per thread, so each
                // removes only its own entry. The pointer is never read through.
                const void* me = reinterpret_cast<const char*>(&observer2) + t;
                center.addObserver(me, [](const Notification&) {}, "N");
                center.postNotification("N");
                center.removeObserver(me);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // The registration for observer1 stays throughout, so it must see each of the 2000 posts
    // exactly once despite the changes around it.
    EXPECT_EQ(delivered.load(), 4 * 500);
    EXPECT_EQ(center.observerCount(), 1);
}

TEST(NotificationCenterTest, DefaultCenterIsOneInstance)
{
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}
