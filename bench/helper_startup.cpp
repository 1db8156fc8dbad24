// What the helper programs cost the start of the application. The built
// application starts to its window with an empty library, against the same
// build with no helpers to run (a copy of the build tree's layout whose
// helper folders are empty): the goal is at most 1.2 times. Each start is a
// fresh process on the offscreen platform, in a home of its own, timed from
// its launch to the line it prints once its window has opened (it quits
// right after): a first start (no settings, nothing kept of the helpers)
// and a later start (a home a first start has left).
//
// Then a second launch that hands a file to the running copy: the running
// copy starts on a private session bus, and the second launch starts as
// soon as the running copy owns its name (still starting up), or once it
// has settled (two seconds later); what is timed is the second launch,
// until it has handed the file over and ended (the goal: under 0.3 s).
#include "kit/foundation/Bundle.h"

#include "bench/RatioReporter.h"
#include "support/PrivateBus.h"
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 60000;

QString memoryFolder()
{
    return qEnvironmentVariable("QUILLMARK_BENCH_TMPFS_DIR", QStringLiteral("/dev/shm"));
}

QString buildPrefix()
{
    QDir dir(QCoreApplication::applicationDirPath());
    dir.cdUp();
    return dir.absolutePath();
}

// The build tree's layout with empty helper folders: the program itself (a
// hard link, so that it finds this tree as its prefix), everything else as
// links into the build tree.
struct BareCopy {
    QTemporaryDir dir{memoryFolder() + QStringLiteral("/quillmark-bare-XXXXXX")};
    bool ok = false;

    BareCopy()
    {
        const QString from = buildPrefix();
        const QString to = dir.path();
        ok = dir.isValid() && QDir().mkpath(to + QStringLiteral("/bin")) &&
             QDir().mkpath(to + QStringLiteral("/lib/quillmark/Scripts/Tracks")) &&
             QDir().mkpath(to + QStringLiteral("/lib/quillmark/Scripts/Images")) &&
             QFile::link(from + QStringLiteral("/share"), to + QStringLiteral("/share"));
        const QString program = to + QStringLiteral("/bin/quillmark");
        if (ok && ::link(QFile::encodeName(from + QStringLiteral("/bin/quillmark")).constData(),
                         QFile::encodeName(program).constData()) != 0)
            ok = QFile::copy(from + QStringLiteral("/bin/quillmark"), program);
        for (const QFileInfo& entry : QDir(from + QStringLiteral("/lib")).entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
            if (entry.fileName() != QLatin1String("quillmark"))
                ok = ok && QFile::link(entry.absoluteFilePath(), to + QStringLiteral("/lib/") + entry.fileName());
        }
        for (const QFileInfo& entry :
             QDir(from + QStringLiteral("/lib/quillmark")).entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
            if (entry.fileName() != QLatin1String("Scripts"))
                ok = ok && QFile::link(entry.absoluteFilePath(), to + QStringLiteral("/lib/quillmark/") + entry.fileName());
        }
    }
    QString program() const { return dir.path() + QStringLiteral("/bin/quillmark"); }
};

BareCopy& bareCopy()
{
    static BareCopy copy;
    return copy;
}

QString helpersProgram() { return buildPrefix() + QStringLiteral("/bin/quillmark"); }

// A home of its own: settings, data and cache.
struct Home {
    QTemporaryDir dir{memoryFolder() + QStringLiteral("/quillmark-home-XXXXXX")};
    std::vector<std::string> environment(bool quitAtWindow, const QString& bus) const
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            bool ours = false;
            for (const char* name : {"HOME=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=",
                                     "QT_QPA_PLATFORM=", "QUILLMARK_NONINTERACTIVE=", "DBUS_SESSION_BUS_ADDRESS="})
                ours = ours || entry.rfind(name, 0) == 0;
            if (!ours)
                env.push_back(entry);
        }
        const std::string home = dir.path().toStdString();
        env.push_back("HOME=" + home);
        env.push_back("XDG_DATA_HOME=" + home + "/data");
        env.push_back("XDG_CONFIG_HOME=" + home + "/config");
        env.push_back("XDG_CACHE_HOME=" + home + "/cache");
        env.push_back("QT_QPA_PLATFORM=offscreen");
        if (quitAtWindow)
            env.push_back("QUILLMARK_NONINTERACTIVE=1");
        if (!bus.isEmpty())
            env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.toStdString());
        return env;
    }
};

// Starts the program, its output going nowhere, or into `output` (the
// read end of a pipe) when that is given.
pid_t spawn(const QString& program, const std::vector<std::string>& environment, const QStringList& arguments = {},
            int* output = nullptr)
{
    int pipeEnds[2] = {-1, -1};
    if (output && ::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return -1;
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> args{path};
    for (const QString& a : arguments)
        args.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment;
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output)
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, path.constData(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (output) {
        ::close(pipeEnds[1]);
        *output = pipeEnds[0];
    }
    return failed ? -1 : pid;
}

bool endedCleanly(pid_t pid)
{
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Starts the application in `home` and reads its output up to the line it
// prints once its window has opened; answers the seconds to that line, or a
// negative number when it failed or did not quit cleanly afterwards.
double startToWindow(const QString& program, const Home& home)
{
    const auto started = Clock::now();
    int output = -1;
    const pid_t pid = spawn(program, home.environment(true, QString()), {}, &output);
    double seconds = -1;
    char c = 0;
    ssize_t n = 0;
    // What follows the line is read too, so the program never meets a
    // closed pipe.
    while ((n = ::read(output, &c, 1)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0 && c == '\n' && seconds < 0)
            seconds = std::chrono::duration<double>(Clock::now() - started).count();
    }
    if (output >= 0)
        ::close(output);
    return endedCleanly(pid) ? seconds : -1;
}

qmtest::PrivateBus* gBus = nullptr;

// A home as a first start that ran for a while leaves it: the settings and
// what the helpers answered (the run ends once those are kept, or after a
// few seconds when there are no helpers).
bool runFirstStart(const QString& program, const Home& home)
{
    const pid_t pid = spawn(program, home.environment(false, gBus ? gBus->address() : QString()));
    if (pid < 0)
        return false;
    const QString kept = home.dir.filePath(QStringLiteral("cache/quillmark/helpers.json"));
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline && !QFileInfo::exists(kept))
        QThread::msleep(10);
    QThread::msleep(200);
    ::kill(pid, SIGTERM);
    return endedCleanly(pid);
}

// ---- start to the window

void startUp(benchmark::State& state, const QString& program, bool later)
{
    if (!bareCopy().ok) {
        state.SkipWithError("the copy without helpers could not be made");
        return;
    }
    // A later start finds what a first start left in its home.
    static std::map<QString, std::unique_ptr<Home>> kept;
    std::unique_ptr<Home>& laterHome = kept[program];
    if (later && !laterHome) {
        laterHome = std::make_unique<Home>();
        if (!runFirstStart(program, *laterHome)) {
            state.SkipWithError("the first start failed");
            return;
        }
    }
    for (auto _ : state) {
        Home fresh;
        const double seconds = startToWindow(program, later ? *laterHome : fresh);
        if (seconds < 0) {
            state.SkipWithError("the application did not start and quit cleanly");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_FirstStartWithHelpers(benchmark::State& state) { startUp(state, helpersProgram(), false); }
void BM_FirstStartWithoutHelpers(benchmark::State& state) { startUp(state, bareCopy().program(), false); }
void BM_LaterStartWithHelpers(benchmark::State& state) { startUp(state, helpersProgram(), true); }
void BM_LaterStartWithoutHelpers(benchmark::State& state) { startUp(state, bareCopy().program(), true); }

// One start a round: a start is long enough to time alone.
BENCHMARK(BM_FirstStartWithHelpers)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstStartWithoutHelpers)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaterStartWithHelpers)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaterStartWithoutHelpers)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- the hand-over of a second launch

// Waits until the running copy owns its name on the bus.
bool waitForOwner(const QString& name, pid_t running)
{
    QDBusConnection bus = QDBusConnection::connectToBus(gBus->address(), QStringLiteral("bench-handover"));
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (Clock::now() < deadline) {
        if (bus.interface() && bus.interface()->isServiceRegistered(name))
            return true;
        int status = 0;
        if (waitpid(running, &status, WNOHANG) == running)
            return false;
        QThread::msleep(2);
    }
    return false;
}

void handOver(benchmark::State& state, const QString& program, bool settled)
{
    if (!gBus || !gBus->isRunning()) {
        state.SkipWithError("no private session bus (dbus-daemon missing)");
        return;
    }
    const QString name = kit::Bundle::mainBundle()->bundleIdentifier();
    for (auto _ : state) {
        Home home;
        const pid_t running = spawn(program, home.environment(false, gBus->address()));
        if (running < 0 || !waitForOwner(name, running)) {
            state.SkipWithError("the running copy did not take its name");
            break;
        }
        if (settled)
            QThread::msleep(2000);
        const auto started = Clock::now();
        const pid_t second =
            spawn(program, home.environment(false, gBus->address()), {home.dir.filePath(QStringLiteral("Handed.qmkdz"))});
        const bool handed = endedCleanly(second);
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        ::kill(running, SIGTERM);
        const bool ended = endedCleanly(running);
        if (!handed || !ended) {
            state.SkipWithError("the hand-over or the running copy's end failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_HandOverWithHelpers(benchmark::State& state) { handOver(state, helpersProgram(), false); }
void BM_HandOverWithoutHelpers(benchmark::State& state) { handOver(state, bareCopy().program(), false); }
void BM_SettledHandOverWithHelpers(benchmark::State& state) { handOver(state, helpersProgram(), true); }
void BM_SettledHandOverWithoutHelpers(benchmark::State& state) { handOver(state, bareCopy().program(), true); }

BENCHMARK(BM_HandOverWithHelpers)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandOverWithoutHelpers)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettledHandOverWithHelpers)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettledHandOverWithoutHelpers)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

std::string name(const char* benchmark) { return std::string(benchmark) + "/iterations:1/manual_time"; }

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    if (!QFileInfo(helpersProgram()).isExecutable()) {
        std::fprintf(stderr, "%s is missing: build the quillmark target\n", qPrintable(helpersProgram()));
        return 1;
    }
    qmtest::PrivateBus bus;
    gBus = &bus;
    std::printf("homes and the copy without helpers in %s\n", qPrintable(memoryFolder()));
    rounds.run({name("BM_FirstStartWithHelpers"), name("BM_FirstStartWithoutHelpers"), name("BM_LaterStartWithHelpers"),
                name("BM_LaterStartWithoutHelpers"), name("BM_HandOverWithHelpers"), name("BM_HandOverWithoutHelpers"),
                name("BM_SettledHandOverWithHelpers"), name("BM_SettledHandOverWithoutHelpers")});
    rounds.printRatio("first start to the window, helpers / none (goal: at most 1.2)", name("BM_FirstStartWithHelpers"),
                      name("BM_FirstStartWithoutHelpers"));
    rounds.printRatio("later start to the window, helpers / none (goal: at most 1.2)", name("BM_LaterStartWithHelpers"),
                      name("BM_LaterStartWithoutHelpers"));
    rounds.printRatio("hand-over to a copy starting up, helpers / none", name("BM_HandOverWithHelpers"),
                      name("BM_HandOverWithoutHelpers"));
    rounds.printRatio("hand-over to a settled copy, helpers / none", name("BM_SettledHandOverWithHelpers"),
                      name("BM_SettledHandOverWithoutHelpers"));
    for (const char* which : {"BM_HandOverWithHelpers", "BM_SettledHandOverWithHelpers"}) {
        const Spread handed = rounds.secondsSpread(name(which));
        std::printf("%s: %.0f ms (median, min %.0f, max %.0f; goal: under 300 ms)\n", which, handed.median * 1e3,
                    handed.min * 1e3, handed.max * 1e3);
    }
    gBus = nullptr;
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
