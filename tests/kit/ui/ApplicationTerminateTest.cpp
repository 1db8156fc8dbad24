// Quitting: the delegate's answer, the will-terminate notification, leaving
// the event loop; and the did-become-active notification.
#include "kit/foundation/ChildGroups.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/Application.h"

#include <QApplication>
#include "support/ChildCase.h"
#include "support/TestEnv.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <csignal>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace kit;

namespace {

// Gives a settable answer to the quit request and counts how often it is asked. The fixture's
// notification observer and exit handler write to the same order list, which makes the sequence of
// all three steps comparable.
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

// The application is one shared object, so its termination state, delegate and exit handler are
// set up before each case and undone afterwards. Otherwise a case that quits would leave the next
// one with an application that has already terminated.
struct TerminateTest : ::testing::Test {
    void SetUp() override
    {
        Application& app = Application::shared();
        app.resetTerminationForTesting();
        app.setDelegate(&delegate);
        // Stands in for leaving the event loop, so a case can carry on after a quit and count it.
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
        // The delegate is a member of the fixture and dies with it, so the application must let go
        // of it here. The empty exit handler below brings back the default exit.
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
    // A refusal comes before everything else: no delegate call, no notification and no exit.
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
    // A negative reply ends the pending request without quitting, so the next call asks the
    // delegate afresh and the count rises to 2. A positive reply then finishes the quit without
    // asking again.
    Application::shared().replyToApplicationShouldTerminate(false);
    EXPECT_EQ(exits, 0);
    Application::shared().terminate();
    EXPECT_EQ(delegate.asked, 2);
    Application::shared().replyToApplicationShouldTerminate(true);
    EXPECT_EQ(exits, 1);
}

TEST_F(TerminateTest, TerminateActionReachesTheApplication)
{
    // Only the action's name is given, and the application itself must turn out to handle it.
    EXPECT_TRUE(Application::shared().sendAction(QStringLiteral("terminate:")));
    EXPECT_EQ(exits, 1);
}

// Runs the application's event loop, quitting from it with the default
// exit; answers the loop's status. A stuck loop would hang the test: the
// guard ends it with a failure code.
static int runUntilTheDefaultExit()
{
    Application::shared().setExitHandler({});
    // A zero timer fires only once the loop runs, so the quit happens from inside it and not
    // before it starts.
    QTimer::singleShot(0, [] { Application::shared().terminate(); });
    QTimer guard;
    guard.setSingleShot(true);
    // Status 7 sets the guard apart from an ordinary quit, which gives 0. The timer is local, so
    // it is gone after the return and cannot end a later loop.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(5000);
    return QCoreApplication::exec();
}

TEST_F(TerminateTest, DefaultExitLeavesTheEventLoop)
{
    EXPECT_EQ(runUntilTheDefaultExit(), 0);
}

// The exit queued for a loop not yet running must not outlive a reset: it
// would end every event loop of the cases that follow at once.
TEST_F(TerminateTest, AfterAResetLaterEventLoopsRunUntilTheyEnd)
{
    ASSERT_EQ(runUntilTheDefaultExit(), 0);
    Application::shared().resetTerminationForTesting();
    // Delivers whatever is still queued, so that an exit which survived the reset would show its
    // effect on the loop below.
    QCoreApplication::processEvents();

    QEventLoop loop;
    bool ended = false;
    // Both timers use the loop as their context and are dropped with it, so the one of 5 seconds
    // never fires into a later case.
    QTimer::singleShot(20, &loop, [&] {
        ended = true;
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, [&] { loop.exit(7); });
    EXPECT_EQ(loop.exec(), 0);
    // The status alone is not enough, since a leftover exit could also give 0. The flag shows that
    // the loop lasted until its own timer fired.
    EXPECT_TRUE(ended);
}

TEST_F(TerminateTest, DidBecomeActivePostsAndTellsDelegate)
{
    int posted = 0;
    NotificationCenter::defaultCenter().addObserver(
        &posted, [&posted](const Notification&) { ++posted; },
        QString::fromLatin1(ApplicationDidBecomeActiveNotification));
    Application::shared().didBecomeActive();
    // The counter's address serves as the observer's key, so it is removed before the local
    // variable goes away.
    NotificationCenter::defaultCenter().removeObserver(&posted);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(delegate.activations, 1);
}

// ---- the end of a desktop session, through a real child process

namespace {

// The child: a delegate that writes "quit" into the folder when told the
// application terminates, or one that never answers the request to quit.
void runSignalChild(TerminateReply reply, int deadlineSeconds)
{
    // The folder is only set when another case started this one as its child. In an ordinary run
    // it is empty and the case is skipped.
    const QString folder = qmtest::childFolder();
    if (folder.isEmpty())
        GTEST_SKIP() << "runs as the child of another case";
    Delegate delegate;
    delegate.reply = reply;
    Application& app = Application::shared();
    app.setDelegate(&delegate);
    NotificationCenter::defaultCenter().addObserver(
        &delegate, [&](const Notification&) { qmtest::writeFile(folder + "/quit", "saved"); },
        QString::fromLatin1(ApplicationWillTerminateNotification));
    app.quitOnTerminationSignals(deadlineSeconds);
    // A child program in a group of its own, as a script runs, which the
    // ways out that end with _exit end too.
    QProcess program;
    // Runs in the new process before the program starts and makes it the leader of its own group,
    // so the group's id equals its process id. That is why the process id can be registered as a
    // group below.
    program.setChildProcessModifier([] { ::setpgid(0, 0); });
    // Sleeps for longer than the 10 seconds the parent waits for it to vanish, so it has to be
    // ended by someone.
    program.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    // The id exists only after the start. The parent is told about the group only if it was really
    // registered.
    if (program.waitForStarted(10000) && kit::ChildGroups::add(pid_t(program.processId())))
        qmtest::tellParent(QStringLiteral("group %1").arg(program.processId()));
    // Sent from within the running loop, so the parent does not signal before the handling above
    // is in place.
    QTimer::singleShot(0, [] { qmtest::tellParent("ready"); });
    const int status = QApplication::exec();
    // Reached only when the loop returns. A way out through _exit skips this line, and the parent
    // uses its absence as proof.
    qmtest::tellParent(QStringLiteral("left the loop with %1").arg(status));
    // Forgets the group before the process object is destroyed and ends the program, as the id
    // means nothing after that.
    kit::ChildGroups::remove(pid_t(program.processId()));
    NotificationCenter::defaultCenter().removeObserver(&delegate);
    app.setDelegate(nullptr);
}

} // namespace

TEST(TerminationSignalChild, Quits) { runSignalChild(TerminateReply::Now, 30); }
TEST(TerminationSignalChild, NeverAnswers) { runSignalChild(TerminateReply::Later, 30); }
// One second lets the deadline pass quickly. The 30 seconds above keep it from cutting in while a
// second signal is being tested.
TEST(TerminationSignalChild, NeverAnswersShortDeadline) { runSignalChild(TerminateReply::Later, 1); }

TEST(TerminationSignals, EndTheRunAsQuitDoes)
{
    struct Case {
        const char* child;
        int signal;
        bool quitRuns;
    };
    const std::vector<Case> cases = {
        {"TerminationSignalChild.Quits", SIGTERM, true},
        {"TerminationSignalChild.Quits", SIGHUP, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.child) + " signal " + std::to_string(c.signal));
        // Declared before the child, so the folder is removed after the child object is gone.
        qmtest::TempTree tree;
        qmtest::ChildCase child(QString::fromLatin1(c.child), tree.root());
        ASSERT_TRUE(child.waitForLine("ready")) << child.output().toStdString();
        child.signal(c.signal);
        ASSERT_TRUE(child.waitForExit());
        EXPECT_EQ(child.exitStatus(), 0);
        EXPECT_TRUE(child.output().contains("left the loop with 0"));
        // The file proves that the will-terminate notification went out, so a signal takes the
        // same path as a normal quit.
        EXPECT_EQ(qmtest::readFile(tree.root() + "/quit"), QByteArray("saved"));
    }
}

namespace {

// The child program's group the child said it keeps, or 0.
pid_t keptGroup(const QString& output)
{
    // For example, "group 4711" gives 4711. Without a match the result is 0, which the callers
    // reject before they wait for a process.
    const auto m = QRegularExpression(QStringLiteral("group (\\d+)")).match(output);
    return m.hasMatch() ? pid_t(m.captured(1).toInt()) : 0;
}

// Gone, or a zombie of whoever adopted it.
bool ended(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // The state letter follows the program name in brackets, as in "4711 (sleep) Z 1". A zombie's
    // file can still be opened, so a failed open alone would miss a process that has ended but was
    // not yet collected.
    return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
}

} // namespace

TEST(TerminationSignals, ASecondSignalOrTheDeadlineEndsAStuckQuit)
{
    {
        SCOPED_TRACE("second signal");
        qmtest::TempTree tree;
        qmtest::ChildCase child(QStringLiteral("TerminationSignalChild.NeverAnswers"), tree.root());
        ASSERT_TRUE(child.waitForLine("ready"));
        child.signal(SIGTERM);
        // Still running: the quit waits for the delegate.
        EXPECT_FALSE(child.waitForExit(300));
        // The first signal started a quit that the delegate never answers. The second ends the
        // process at once with 128 plus the signal number, which is 143 for SIGTERM.
        child.signal(SIGTERM);
        ASSERT_TRUE(child.waitForExit());
        EXPECT_EQ(child.exitStatus(), 128 + SIGTERM);
        EXPECT_FALSE(child.output().contains("left the loop"));
        const pid_t group = keptGroup(child.output());
        ASSERT_GT(group, 0) << child.output().toStdString();
        // The program is not a child of this process and may end a little later, so its state is
        // polled.
        EXPECT_TRUE(qmtest::waitUntil([&] { return ended(group); }, 10000)) << "the child program outlived _exit";
    }
    {
        SCOPED_TRACE("deadline");
        qmtest::TempTree tree;
        qmtest::ChildCase child(QStringLiteral("TerminationSignalChild.NeverAnswersShortDeadline"), tree.root());
        ASSERT_TRUE(child.waitForLine("ready"));
        // A single signal is enough here: after one second without an answer the process ends by
        // itself with 128 + 1 = 129.
        child.signal(SIGHUP);
        ASSERT_TRUE(child.waitForExit());
        EXPECT_EQ(child.exitStatus(), 128 + SIGHUP);
        const pid_t group = keptGroup(child.output());
        ASSERT_GT(group, 0) << child.output().toStdString();
        EXPECT_TRUE(qmtest::waitUntil([&] { return ended(group); }, 10000)) << "the child program outlived _exit";
    }
}
