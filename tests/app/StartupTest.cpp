// Runs the built program as a child process and checks the start-up gate.
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/Paths.h"
#include "shell/QBiAppApplication.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kRefusal[] = "Quillmark 3 requires Mac OS X 10.4 (Tiger) or later.";

struct ChildRun {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString out;
    QString err;
};

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree_.activate();
        watch_ = tree_.path("watch");
        ASSERT_TRUE(QDir().mkpath(watch_));
    }

    ChildRun run(const QString& systemVersion, const QStringList& arguments = {},
                 const std::map<QString, QString>& extra = {{"QUILLMARK_NONINTERACTIVE", "1"}},
                 const QString& platform = QStringLiteral("offscreen"))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QUILLMARK_NONINTERACTIVE");
        for (const auto& [name, value] : extra)
            env.insert(name, value);
        env.insert("QT_QPA_PLATFORM", platform);
        env.insert(kQBSpotlightFolderVariable, watch_);
        if (systemVersion.isEmpty())
            env.remove("QUILLMARK_SYSTEM_VERSION");
        else
            env.insert("QUILLMARK_SYSTEM_VERSION", systemVersion);
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(QUILLMARK_APP_PATH), arguments);
        ChildRun result;
        if (!process.waitForStarted(30000) || !process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.exitCode = process.exitCode();
        result.status = process.exitStatus();
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // The application's settings file in the test's tree.
    QString settingsFile() const
    {
        return kit::Paths::settingsFile(kit::Bundle::mainBundle()->bundleIdentifier());
    }

    qmtest::TempTree tree_;
    QString watch_;
};

} // namespace

TEST_F(StartupTest, TheGate)
{
    struct Case {
        const char* label;
        QString version;
        QStringList arguments;
        bool starts;  // the application object was made (its poke is recorded)
        bool refused; // the refusal alone was output
    };
    const std::vector<Case> cases = {
        {"10.3 is refused", "10.3", {}, false, true},
        {"10.3.9 is refused", "10.3.9", {}, false, true},
        {"10.2 is refused", "10.2", {}, false, true},
        {"refused before answering the version", "10.3.9", {"--version"}, false, true},
        {"10.4 starts", "10.4", {}, true, false},
        {"10.5 starts", "10.5", {}, true, false},
        {"this platform starts", "", {}, true, false},
        {"the version without starting", "10.4", {"--version"}, false, false},
    };
    const QString versionLine =
        kit::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleShortVersionString").toString();
    ASSERT_FALSE(versionLine.isEmpty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(settingsFile());
        const ChildRun result = run(c.version, c.arguments);
        ASSERT_EQ(result.status, QProcess::NormalExit) << result.err.toStdString();
        EXPECT_EQ(result.exitCode, 0);
        if (c.refused) {
            EXPECT_EQ(result.out, QString());
            EXPECT_EQ(result.err, QString::fromLatin1(kRefusal) + "\n");
        } else {
            EXPECT_EQ(result.out, versionLine + "\n");
            EXPECT_FALSE(result.err.contains(kRefusal));
        }
        EXPECT_EQ(QFileInfo::exists(settingsFile()), c.starts);
        if (c.starts) {
            kit::Defaults written(kit::Bundle::mainBundle()->bundleIdentifier());
            EXPECT_EQ(written.stringForKey(kQBSpotlightTickledVersionKey),
                      kit::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleVersion").toString());
        }
        EXPECT_TRUE(QDir(watch_).isEmpty());
    }
}

TEST_F(StartupTest, DisplaylessPlatformsRefuseOnStandardErrorWithoutTheFlag)
{
    // A display variable alone does not make the offscreen or minimal platform
    // one: a modal box there would wait for ever.
    for (const char* platform : {"offscreen", "minimal", "offscreen:fontengine=freetype"}) {
        SCOPED_TRACE(platform);
        const ChildRun result = run("10.3", {}, {{"DISPLAY", ":4242"}}, QString::fromLatin1(platform));
        ASSERT_EQ(result.status, QProcess::NormalExit);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, QString::fromLatin1(kRefusal) + "\n");
    }
}

namespace {

// Root without the engine's sandbox switched off: the engine would end the
// whole process, so the application starts without its store and lives,
// even when it opens in the Store function; with the switch it runs too.
TEST_F(StartupTest, RootWithoutTheSandboxSwitchStartsWithoutTheStore)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can show this";
    for (const bool sandboxOff : {false, true}) {
        SCOPED_TRACE(sandboxOff ? "sandbox switched off" : "sandbox on");
        QFile::remove(settingsFile());
        {
            kit::Defaults settings(kit::Bundle::mainBundle()->bundleIdentifier());
            settings.setObject(4, QStringLiteral("function"));
            ASSERT_TRUE(settings.synchronize());
        }
        std::map<QString, QString> extra = {{"QUILLMARK_NONINTERACTIVE", "1"}};
        // The engine honours the variable whenever it is set, even empty.
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        if (sandboxOff)
            extra["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
        const ChildRun result = run(QString(), {}, extra);
        ASSERT_EQ(result.status, QProcess::NormalExit) << result.err.toStdString();
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    }
}

// The user's own folders are writable by the user alone after a first
// start, whatever the file-creation mask; one an earlier version made
// group-writable loses that.
TEST_F(StartupTest, AFirstStartMakesTheUsersOwnFoldersForTheUserAlone)
{
    const QString app = kit::Paths::userApplicationFolder();
    const QString cache = kit::Paths::userCacheFolder();
    const auto modeOf = [](const QString& path) -> int {
        struct stat st;
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) ? int(st.st_mode & 07777)
                                                                                             : -1;
    };
    ChildRun result = run("10.4");
    ASSERT_EQ(result.status, QProcess::NormalExit) << result.err.toStdString();
    EXPECT_EQ(modeOf(app), 0700);
    EXPECT_EQ(modeOf(cache), 0700);
    // Nothing the start made below them is open to everyone.
    for (const QString& top : {app, cache, tree_.configHome()}) {
        QDirIterator it(top, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString folder = it.next();
            EXPECT_EQ(modeOf(folder) & 0002, 0) << folder.toStdString();
        }
    }

    ASSERT_EQ(::chmod(QFile::encodeName(app).constData(), 0775), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(cache).constData(), 0777), 0);
    result = run("10.4");
    ASSERT_EQ(result.status, QProcess::NormalExit) << result.err.toStdString();
    EXPECT_EQ(modeOf(app), 0755);
    EXPECT_EQ(modeOf(cache), 0755);
}

} // namespace
