#include "SheetFixture.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/SleepInhibitor.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace qmtest;

namespace {

// logind's Inhibit on a private bus: each call answers the write end of a
// pipe and keeps the read end, which sees the hang-up when the holder closes.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // One entry per answered call, kept after the holder has closed its end. The size therefore
    // counts the inhibitors ever taken, while held() counts those still open.
    std::vector<int> readEnds;
    QStringList whats, modes;
    ~FakeLogind() override
    {
        for (int fd : readEnds)
            ::close(fd);
    }
    int held() const
    {
        int n = 0;
        for (int fd : readEnds) {
            pollfd p{fd, POLLIN, 0};
            // A timeout of 0 makes poll() return at once, with 0 while the write end is open.
            // After the last write end closes it reports the hang-up, which needs no request in
            // the events, and returns 1. With two calls and one of them closed, the sum is 1.
            n += ::poll(&p, 1, 0) == 0; // no hang-up yet
        }
        return n;
    }
public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString&, const QString&, const QString& mode)
    {
        whats << what;
        modes << mode;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return {};
        readEnds.push_back(fds[0]);
        // The descriptor object makes its own duplicate. The original has to be closed here, or
        // this process would keep the pipe open and the hang-up would never come.
        QDBusUnixFileDescriptor answer(fds[1]);
        ::close(fds[1]);
        return answer;
    }
};

class SleepTest : public SheetTest {
protected:
    void SetUp() override
    {
        if (!bus_.isRunning())
            GTEST_SKIP() << "dbus-daemon is not available";
        SheetTest::SetUp();
        server_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus_.address(), "logind-server"));
        client_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus_.address(), "logind-client"));
        ASSERT_TRUE(server_->isConnected());
        kit::SleepInhibitor::setBusForTesting("logind-client");
    }
    void TearDown() override
    {
        kit::SleepInhibitor::setBusForTesting({});
        // GoogleTest calls TearDown() even after a skip in SetUp(). Without a server connection
        // the base SetUp() did not run, so its counterpart must not run either.
        if (server_)
            SheetTest::TearDown();
        // Named connections live as long as the process: the next case's
        // names must reach its own bus, not this one's, which goes now.
        server_.reset();
        client_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("logind-server"));
        QDBusConnection::disconnectFromBus(QStringLiteral("logind-client"));
    }
    void startLogind()
    {
        // The object is exported before the name is taken, so whoever finds the service also finds
        // the object behind it.
        ASSERT_TRUE(server_->registerObject("/org/freedesktop/login1", &logind_, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(server_->registerService("org.freedesktop.login1"));
    }

    PrivateBus bus_;
    FakeLogind logind_;
    std::unique_ptr<QDBusConnection> server_, client_;
};

TEST_F(SleepTest, OneInhibitorPerBurnClosedAtTheEndNoneForPreviews)
{
    startLogind();
    QBLightScribePrintSheet* s = open();
    EXPECT_TRUE(logind_.readEnds.empty());
    // The burn is stopped at a step, so that the inhibitor can be looked at while it is in use and
    // not only afterwards.
    sim().holdStep(1);
    s->doPrint();
    ASSERT_TRUE(waitUntil([&] { return sim().waitHeld(0) == 1; }));
    ASSERT_EQ(logind_.readEnds.size(), 1u);
    EXPECT_EQ(logind_.held(), 1);
    EXPECT_EQ(logind_.whats.front(), "sleep:shutdown");
    EXPECT_EQ(logind_.modes.front(), "block");
    sim().release();
    ASSERT_TRUE(waitRuns(s, 2));
    EXPECT_EQ(logind_.held(), 0);
    EXPECT_EQ(sim().counter("burns"), 1);
}

TEST_F(SleepTest, ClosedWhenTheBurnFailsOrIsCancelled)
{
    startLogind();
    QBLightScribePrintSheet* s = open();
    script({{"drives", QJsonArray{drive("A")}}, {"results", QJsonObject{{"LS_DiscPrintSession_PrintDisc", 564}}}});
    s->doPrint();
    ASSERT_TRUE(waitRuns(s, 2));
    ASSERT_TRUE(waitUntil([&] { return alertOn(s) != nullptr; }));
    kit::Sheet::endSheet(alertOn(s), 1);
    // A size of 1 with none held shows that the inhibitor was taken and then given back, not that
    // it was never asked for.
    EXPECT_EQ(logind_.readEnds.size(), 1u);
    EXPECT_EQ(logind_.held(), 0);

    // No disc: the tray never locks, so nothing is held.
    script({{"drives", QJsonArray{drive("A", {{"disc", false}})}}});
    s->doPrint();
    ASSERT_TRUE(waitRuns(s, 3));
    EXPECT_EQ(logind_.readEnds.size(), 1u);
}

// startLogind() is not called, so the bus works but nobody owns the service name. Both burns must
// run, and the two failed attempts together may log only one line.
TEST_F(SleepTest, WithoutLogindTheBurnStillRuns)
{
    QStringList lines;
    kit::setLogSink([&](const QString& line) { lines << line; });
    QBLightScribePrintSheet* s = open();
    s->doPrint();
    ASSERT_TRUE(waitRuns(s, 2));
    s->doPrint();
    ASSERT_TRUE(waitRuns(s, 3));
    kit::setLogSink({});
    EXPECT_EQ(sim().counter("burns"), 2);
    EXPECT_EQ(lines.filter("System sleep").size(), 1);
}

} // namespace

#include "SleepInhibitorTest.moc"
