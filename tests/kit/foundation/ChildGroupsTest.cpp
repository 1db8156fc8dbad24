#include "kit/foundation/ChildGroups.h"

#include "support/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Gone, or a zombie not yet reaped.
bool ended(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
}

} // namespace

// endAll ends each group kept, the leader and what it started, and forgets
// them; a group given back before is left alone.
TEST(ChildGroupsTest, EndAllEndsEveryGroupKept)
{
    auto start = [](QProcess& p) {
        p.setChildProcessModifier([] { ::setpgid(0, 0); });
        // The leader starts a program of its own and says its id.
        p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 60 & echo $!; wait")});
        EXPECT_TRUE(p.waitForStarted(10000));
        EXPECT_TRUE(p.waitForReadyRead(10000));
        return pid_t(p.readLine().trimmed().toInt());
    };
    QProcess kept, givenBack;
    const pid_t keptChild = start(kept), givenBackChild = start(givenBack);
    ASSERT_GT(keptChild, 0);
    ASSERT_GT(givenBackChild, 0);
    ASSERT_TRUE(kit::ChildGroups::add(pid_t(kept.processId())));
    ASSERT_TRUE(kit::ChildGroups::add(pid_t(givenBack.processId())));
    kit::ChildGroups::remove(pid_t(givenBack.processId()));
    EXPECT_EQ(kit::ChildGroups::count(), 1);

    kit::ChildGroups::endAll();
    EXPECT_EQ(kit::ChildGroups::count(), 0);
    EXPECT_TRUE(kept.waitForFinished(10000));
    EXPECT_TRUE(qmtest::waitUntil([&] { return ended(keptChild); }, 10000));
    EXPECT_EQ(givenBack.state(), QProcess::Running);
    EXPECT_FALSE(ended(givenBackChild));
    ::killpg(pid_t(givenBack.processId()), SIGKILL);
    givenBack.waitForFinished(10000);
}
