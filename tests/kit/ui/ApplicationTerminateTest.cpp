// Quitting: the delegate's answer, the will-terminate notification, leaving
// the event loop; and the did-become-active notification.
#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/Application.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kit;

namespace {

class Delegate : public Responder, public ApplicationDelegate {
public:
    TerminateReply applicationShouldTerminate() override
    {
        ++asked;
        return reply;
    }
    void applicationWillTerminate() override { order.push_back("delegate"); }
    void applicationDidBecomeActive() override { ++activations; }

    TerminateReply reply = TerminateReply::Now;
    int asked = 0;
    int activations = 0;
    std::vector<std::string> order;
};

struct TerminateTest : ::testing::Test {
    void SetUp() override
    {
        Application& app = Application::shared();
        app.resetTerminationForTesting();
        app.setDelegate(&delegate);
        app.setExitHandler([this] {
            ++exits;
            delegate.order.push_back("exit");
        });
        NotificationCenter::defaultCenter().addObserver(
            this, [this](const Notification& n) {
                EXPECT_EQ(n.object, &Application::shared());
                delegate.order.push_back("notification");
            },
            QString::fromLatin1(ApplicationWillTerminateNotification));
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(this);
        Application& app = Application::shared();
        app.setDelegate(nullptr);
        app.setExitHandler({});
        app.resetTerminationForTesting();
    }
    Delegate delegate;
    int exits = 0;
};

} // namespace

TEST_F(TerminateTest, AnswerNowTellsDelegatePostsAndLeaves)
{
    Application::shared().terminate();
    EXPECT_EQ(delegate.asked, 1);
    EXPECT_EQ(delegate.order, (std::vector<std::string>{"delegate", "notification", "exit"}));
    EXPECT_TRUE(Application::shared().hasTerminated());
    // Only once.
    Application::shared().terminate();
    EXPECT_EQ(exits, 1);
}

TEST_F(TerminateTest, CancelKeepsRunning)
{
    delegate.reply = TerminateReply::Cancel;
    Application::shared().terminate();
    EXPECT_EQ(delegate.asked, 1);
    EXPECT_TRUE(delegate.order.empty());
    EXPECT_FALSE(Application::shared().hasTerminated());
}

TEST_F(TerminateTest, LaterWaitsForTheReply)
{
    delegate.reply = TerminateReply::Later;
    Application::shared().terminate();
    EXPECT_EQ(exits, 0);
    Application::shared().terminate(); // pending: not asked again
    EXPECT_EQ(delegate.asked, 1);
    Application::shared().replyToApplicationShouldTerminate(false);
    EXPECT_EQ(exits, 0);
    Application::shared().terminate();
    EXPECT_EQ(delegate.asked, 2);
    Application::shared().replyToApplicationShouldTerminate(true);
    EXPECT_EQ(exits, 1);
}

TEST_F(TerminateTest, TerminateActionReachesTheApplication)
{
    EXPECT_TRUE(Application::shared().sendAction(QStringLiteral("terminate:")));
    EXPECT_EQ(exits, 1);
}

TEST_F(TerminateTest, DefaultExitLeavesTheEventLoop)
{
    Application::shared().setExitHandler({});
    QTimer::singleShot(0, [] { Application::shared().terminate(); });
    // A stuck loop would hang the test; the guard ends it with a failure code.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST_F(TerminateTest, DidBecomeActivePostsAndTellsDelegate)
{
    int posted = 0;
    NotificationCenter::defaultCenter().addObserver(
        &posted, [&posted](const Notification&) { ++posted; },
        QString::fromLatin1(ApplicationDidBecomeActiveNotification));
    Application::shared().didBecomeActive();
    NotificationCenter::defaultCenter().removeObserver(&posted);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(delegate.activations, 1);
}
