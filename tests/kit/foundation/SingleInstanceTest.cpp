/*
 * Checks that the first process to claim a service name on the session bus becomes the primary,
 * and that a second launch hands it its file paths and ends. The test program starts itself as
 * that second launch: an environment variable carries the paths, and a filter picks the one case
 * the child runs. Further cases cover a bus that cannot be reached and the limits on the paths
 * taken.
 */
#include "kit/foundation/SingleInstance.h"
#include "support/PrivateBus.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

using kit::SingleInstance;

namespace {

constexpr char kServiceName[] = "org.quillmark.Test.SingleInstance";
constexpr char kChildVariable[] = "QM_SINGLE_INSTANCE_CHILD";

// Runs this test program again as a second launch (the child case below),
// in `folder`, handing over `paths`.
int runSecondLaunch(const QString& folder, const QStringList& paths, QProcess& child)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The paths travel as one string split again at newlines, so none of them may contain one.
    env.insert(QString::fromLatin1(kChildVariable), paths.join(QLatin1Char('\n')));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(folder);
    child.setProgram(QCoreApplication::applicationFilePath());
    // Without the filter the child would run the parent's case too and start a child of its own.
    child.setArguments({QStringLiteral("--gtest_filter=SingleInstanceSecondLaunch.HandsOverAndEnds")});
    child.start();
    // Waits for the start only. Waiting here for the end would block the event loop that has to
    // answer the child.
    return child.waitForStarted(5000) ? 0 : -1;
}

} // namespace

TEST(SingleInstance, SecondProcessHandsOverItsFiles)
{
    qmtest::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon is needed (scripts/install-deps.sh)";
    // Comes before the claim and before the child copies the environment, so that both processes
    // use this bus.
    bus.activate();

    QStringList received;
    int handovers = 0;
    ASSERT_EQ(SingleInstance::claim(QString::fromLatin1(kServiceName), {}, [&](const QStringList& paths) {
                  received = paths;
                  ++handovers;
              }),
              SingleInstance::Role::Primary);

    QTemporaryDir folder;
    QProcess child;
    ASSERT_EQ(runSecondLaunch(folder.path(), {QStringLiteral("Disc.qmkd"), QStringLiteral("/abs/Other.qmkdz")}, child),
              0);
    // The primary answers the call from its event loop.
    ASSERT_TRUE(qmtest::waitUntil([&] { return child.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    EXPECT_EQ(handovers, 1);
    // Relative paths are made absolute in the launching process's folder.
    EXPECT_EQ(received, QStringList({QDir(folder.path()).absoluteFilePath(QStringLiteral("Disc.qmkd")),
                                     QStringLiteral("/abs/Other.qmkdz")}));
    // The callback refers to locals of this case, so the claim is given up before they go.
    SingleInstance::release();
}

// The second launch, run only as the child of the case above.
TEST(SingleInstanceSecondLaunch, HandsOverAndEnds)
{
    if (!qEnvironmentVariableIsSet(kChildVariable))
        GTEST_SKIP() << "run by SingleInstance.SecondProcessHandsOverItsFiles";
    const QStringList paths = qEnvironmentVariable(kChildVariable).split(QLatin1Char('\n'));
    bool called = false;
    EXPECT_EQ(SingleInstance::claim(QString::fromLatin1(kServiceName), paths,
                                    [&](const QStringList&) { called = true; }),
              SingleInstance::Role::Secondary);
    // The callback is for the primary alone. A failure here gives the child a nonzero exit code,
    // which the parent checks.
    EXPECT_FALSE(called);
}

TEST(SingleInstance, WithoutABusItRunsAlone)
{
    QTemporaryDir dir;
    // Nothing listens at this path in a new, empty folder, so the connection fails.
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.filePath(QStringLiteral("none"))).toUtf8());
    EXPECT_EQ(SingleInstance::claim(QString::fromLatin1(kServiceName), {}, {}), SingleInstance::Role::Alone);
}

TEST(SingleInstance, HandOverIsBounded)
{
    QStringList many;
    for (int i = 0; i < SingleInstance::kMaxPaths + 10; ++i)
        many << QStringLiteral("/f%1").arg(i);
    EXPECT_EQ(SingleInstance::acceptedPaths(many).size(), SingleInstance::kMaxPaths);

    // The slash makes it one character longer than the limit.
    const QString tooLong = QLatin1Char('/') + QString(SingleInstance::kMaxPathLength, QLatin1Char('a'));
    // Relative, empty and overlong paths are dropped. The last one is kept in its cleaned form,
    // where /a/.. cancels out and the single dot goes.
    EXPECT_EQ(SingleInstance::acceptedPaths({QStringLiteral("relative/x"), QString(), tooLong,
                                             QStringLiteral("/a/../b/./c.qmkd")}),
              QStringList({QStringLiteral("/b/c.qmkd")}));
}
