#include "kit/foundation/StallWatch.h"

#include "kit/foundation/Log.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace kit {

namespace {

constexpr int kTickMs = 50;
constexpr int kMaxFrames = 40;
// Frames shown of a sample, innermost first: enough to see the caller of a
// blocking call through Qt's and the C library's own frames.
constexpr int kShownFrames = 14;
// The handler's own frame and the C library's signal return.
constexpr int kHandlerFrames = 2;
constexpr int kStillSilentMs = 2000;
constexpr int kMaxSamples = 4;

// Written by the handler on the main thread; read by the watcher once
// gSampleReady is set. One watch runs at a time.
void* gFrames[kMaxFrames];
std::atomic<int> gFrameCount{0};
std::atomic<bool> gSampleReady{false};

int sampleSignal()
{
    return SIGRTMIN + 4;
}

// Set by SIGUSR2 when the environment plants sleeps (kPlantedSleepVariable).
std::atomic<bool> gPlantedSleepAsked{false};

void askForPlantedSleep(int)
{
    gPlantedSleepAsked.store(true);
}

void takeSample(int)
{
    const int saved = errno;
    gFrameCount.store(::backtrace(gFrames, kMaxFrames), std::memory_order_relaxed);
    gSampleReady.store(true, std::memory_order_release);
    errno = saved;
}

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads the start of the kernel's file open at `fd` afresh, as a string;
// false when it cannot.
template <size_t N>
bool readProcText(int fd, char (&text)[N])
{
    if (fd < 0)
        return false;
    const ssize_t n = ::pread(fd, text, N - 1, 0);
    if (n <= 0)
        return false;
    text[n] = 0;
    return true;
}

// The time a thread has spent runnable but waiting for a CPU, in
// milliseconds: the second field of its schedstat (nanoseconds). -1 when the
// kernel does not say.
qint64 runQueueMs(int fd)
{
    char text[128];
    if (!readProcText(fd, text))
        return -1;
    char* end = nullptr;
    std::strtoull(text, &end, 10);
    if (end == text)
        return -1;
    char* second = end;
    const unsigned long long waited = std::strtoull(second, &end, 10);
    if (end == second)
        return -1;
    return qint64(waited / 1000000ull);
}

// Whether the thread whose stat is open at `fd` is runnable, running or
// waiting for a CPU: 1, 0, or -1 when the kernel does not say.
int runnableNow(int fd)
{
    char text[512];
    if (!readProcText(fd, text))
        return -1;
    // "tid (name) S ...": the name may hold ") ", so the last one ends it.
    const char* close = std::strrchr(text, ')');
    if (!close || close[1] != ' ' || close[2] == 0)
        return -1;
    return close[2] == 'R' ? 1 : 0;
}

// CPU time (ms) by `clock`, a thread's CPU clock; -1 when it cannot be read.
qint64 cpuMs(clockid_t clock)
{
    timespec t{};
    if (::clock_gettime(clock, &t) != 0)
        return -1;
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// One line of backtrace_symbols, "path(name+0x1f) [0x…]" or "path(+0x1f)
// [0x…]", as the demangled name or as "module(+0x1f)".
QString frameText(const char* line)
{
    const char* open = std::strchr(line, '(');
    const char* plus = open ? std::strchr(open, '+') : nullptr;
    const char* close = plus ? std::strchr(plus, ')') : nullptr;
    if (!open || !plus || !close)
        return QString::fromLocal8Bit(line);
    const QByteArray name(open + 1, int(plus - open - 1));
    if (name.isEmpty()) {
        QByteArray module(line, int(open - line));
        const int slash = module.lastIndexOf('/');
        return QString::fromLocal8Bit(module.mid(slash + 1)) + QString::fromLatin1(open, int(close - open + 1));
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(name.constData(), nullptr, nullptr, &status);
    QString text = QString::fromLocal8Bit(status == 0 && demangled ? demangled : name.constData());
    std::free(demangled);
    return text;
}

} // namespace

struct StallWatch::State {
    int threshold = StallWatch::kDefaultThresholdMs;
    pthread_t mainThread{};
    // The main thread's schedstat, read by both threads.
    int schedstat = -1;
    // The main thread's stat and CPU clock, read by the watcher.
    int stat = -1;
    clockid_t mainCpuClock{};
    bool haveCpuClock = false;
    std::atomic<qint64> lastTick{0};
    // The main thread's run-queue time and CPU time at the last tick.
    std::atomic<qint64> lastQueued{0};
    std::atomic<qint64> lastCpu{0};
    // What the watcher knows of the gap that began at the tick `boundFor`:
    // at least `boundSilent` ms when the main thread's CPU time was
    // `boundCpu`.
    qint64 boundFor = -1;
    qint64 boundSilent = 0;
    qint64 boundCpu = 0;
    QTimer timer;
    std::thread watcher;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    // The samples of the stall that began at the tick `sampledFor`, one each
    // threshold of its length: one instant may show only a passing call.
    qint64 sampledFor = -1;
    QStringList samples;
    qint64 reportedSilentFor = -1;
    // The gap (by the tick that began it) said to be open ("has been
    // silent"); its tick closes it with a line, whatever its length.
    qint64 announcedFor = -1;
    struct sigaction previous {};
    // The road's test switch (kPlantedSleepVariable); 0 when off.
    int plantedSleepMs = 0;
    struct sigaction previousPlant {};

    // Asks the main thread for its stack; answers the frames, or a note.
    QString sample()
    {
        gSampleReady.store(false);
        if (::pthread_kill(mainThread, sampleSignal()) != 0)
            return QStringLiteral("(no sample)");
        const qint64 deadline = nowMs() + 200;
        while (!gSampleReady.load(std::memory_order_acquire)) {
            if (nowMs() > deadline)
                return QStringLiteral("(no sample)");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const int count = gFrameCount.load(std::memory_order_relaxed);
        char** symbols = ::backtrace_symbols(gFrames, count);
        if (!symbols)
            return QStringLiteral("(no sample)");
        QStringList shown;
        for (int i = kHandlerFrames; i < count && shown.size() < kShownFrames; ++i)
            shown << frameText(symbols[i]);
        std::free(symbols);
        return shown.join(QStringLiteral(" | "));
    }

    void watch()
    {
        std::unique_lock lock(mutex);
        while (!stopping) {
            wake.wait_for(lock, std::chrono::milliseconds(kTickMs));
            if (stopping)
                break;
            const qint64 last = lastTick.load();
            const qint64 silent = silentSince(last);
            if (sampledFor != last) {
                sampledFor = last;
                samples.clear();
            }
            if (silent > threshold * (samples.size() + 1) && samples.size() < kMaxSamples) {
                // Said at once, so that a stall still running when a road's
                // step ends is charged to that step. Said under the lock and
                // only while the gap is still open, so that its tick, which
                // then always closes it, comes after.
                if (samples.isEmpty() && announcedFor != last && lastTick.load() == last) {
                    announcedFor = last;
                    log(QStringLiteral("Stall watch: the main thread has been silent for %1 ms").arg(silent));
                }
                lock.unlock();
                const QString text = sample();
                lock.lock();
                if (sampledFor == last)
                    samples << text;
            }
            if (silent > kStillSilentMs && reportedSilentFor != last) {
                reportedSilentFor = last;
                lock.unlock();
                const QString text = sample();
                log(QStringLiteral("Stall watch: the main thread has not answered for %1 ms; it is in: %2")
                        .arg(silent)
                        .arg(text));
                lock.lock();
            }
        }
    }

    // How long the main thread has been silent since the tick at `last`,
    // never more than it was. A main thread that waits for a CPU is not
    // stalled by the application: that time is taken off. The kernel counts
    // a wait for a CPU only once the thread runs, so the gap less the run
    // queue's time is exact only while the thread is not runnable (asleep,
    // on the disk, in a call). While it is runnable, the part still waiting
    // is unknown and may be long on a loaded machine: the silence is then
    // what was known when it last was not, plus the CPU time it has used
    // since, which a busy main thread's stall grows by.
    qint64 silentSince(qint64 last)
    {
        // The clock, then the state, then the run queue's time: a reading
        // taken later than the one before it can only make the exact answer
        // smaller, never count a wait that began after the state was read.
        const qint64 now = nowMs();
        const int runnable = runnableNow(stat);
        const qint64 gap = now - last - queuedSince(lastQueued.load());
        if (!haveCpuClock || runnable < 0)
            return gap;
        if (boundFor != last) {
            boundFor = last;
            boundSilent = 0;
            boundCpu = lastCpu.load();
        }
        const qint64 cpu = cpuMs(mainCpuClock);
        if (cpu < 0)
            return gap;
        if (runnable == 0) {
            boundSilent = gap;
            boundCpu = cpu;
            return boundSilent;
        }
        return boundSilent + std::max<qint64>(0, cpu - boundCpu);
    }

    // Run-queue time of the main thread since `since` (its value at a tick).
    qint64 queuedSince(qint64 since) const
    {
        const qint64 queued = runQueueMs(schedstat);
        return queued >= 0 && since >= 0 ? std::max<qint64>(0, queued - since) : 0;
    }

    void tick()
    {
        const qint64 now = nowMs();
        const qint64 queued = runQueueMs(schedstat);
        const qint64 queuedBefore = lastQueued.exchange(queued);
        // Before the tick's time: a watcher that sees the new tick sees
        // this CPU time or a later one.
        lastCpu.store(cpuMs(CLOCK_THREAD_CPUTIME_ID));
        const qint64 last = lastTick.exchange(now);
        const qint64 waited = queued >= 0 && queuedBefore >= 0 ? std::max<qint64>(0, queued - queuedBefore) : 0;
        const qint64 gap = now - last - waited;
        QString where;
        bool announced = false;
        {
            std::lock_guard guard(mutex);
            announced = announcedFor == last;
            if (sampledFor == last)
                where = samples.join(QStringLiteral(" ;; then in: "));
        }
        if (gap <= threshold) {
            // The run queue's time is known only once the thread runs again:
            // a gap said to be open may turn out to have been a wait for a CPU.
            if (announced)
                log(QStringLiteral("Stall watch: the main thread answered again after %1 ms (and waited %2 ms for a CPU)")
                        .arg(gap)
                        .arg(waited));
            takePlantedSleep();
            return;
        }
        log(QStringLiteral("Stall watch: the main thread stalled for %1 ms (and waited %2 ms for a CPU) in: %3")
                .arg(gap)
                .arg(waited)
                .arg(where.isEmpty() ? QStringLiteral("(no sample)") : where));
        takePlantedSleep();
    }

    // The road's own test of the watch: a sleep asked for with SIGUSR2 is
    // slept here, on the main thread, once the tick is counted.
    void takePlantedSleep()
    {
        if (plantedSleepMs <= 0 || !gPlantedSleepAsked.exchange(false))
            return;
        log(QStringLiteral("Stall watch: the main thread sleeps %1 ms, as asked").arg(plantedSleepMs));
        timespec until{};
        ::clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_sec += plantedSleepMs / 1000;
        until.tv_nsec += (plantedSleepMs % 1000) * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_nsec -= 1000000000L;
            ++until.tv_sec;
        }
        // The watch's own sample signal interrupts the sleep.
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
    }
};

std::unique_ptr<StallWatch> StallWatch::startIfAsked()
{
    if (!qEnvironmentVariableIsSet(kVariable))
        return nullptr;
    bool ok = false;
    int threshold = qEnvironmentVariableIntValue(kVariable, &ok);
    if (!ok || threshold < kTickMs * 2)
        threshold = kDefaultThresholdMs;
    auto watch = std::make_unique<StallWatch>(threshold);
    const int planted = qEnvironmentVariableIntValue(kPlantedSleepVariable);
    if (planted > 0) {
        State& s = *watch->state_;
        s.plantedSleepMs = planted;
        struct sigaction action {};
        action.sa_handler = askForPlantedSleep;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGUSR2, &action, &s.previousPlant);
    }
    return watch;
}

StallWatch::StallWatch(int thresholdMs, const char* schedstatPath) : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.threshold = thresholdMs;
    s.mainThread = ::pthread_self();
    // The first call of backtrace loads the unwinder; it must not happen
    // inside the handler.
    void* warm[2];
    ::backtrace(warm, 2);
    struct sigaction action {};
    action.sa_handler = takeSample;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(sampleSignal(), &action, &s.previous);

    // The main thread's own figures, which the watcher reads too.
    s.schedstat = ::open(schedstatPath ? schedstatPath : "/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    s.lastQueued.store(runQueueMs(s.schedstat));
    s.stat = ::open("/proc/thread-self/stat", O_RDONLY | O_CLOEXEC);
    s.haveCpuClock = ::pthread_getcpuclockid(s.mainThread, &s.mainCpuClock) == 0;
    s.lastCpu.store(cpuMs(CLOCK_THREAD_CPUTIME_ID));
    s.lastTick.store(nowMs());
    s.timer.setTimerType(Qt::PreciseTimer);
    s.timer.setInterval(kTickMs);
    QObject::connect(&s.timer, &QTimer::timeout, [&s] { s.tick(); });
    s.timer.start();
    s.watcher = std::thread([&s] { s.watch(); });
    log(QStringLiteral("Stall watch: on, reporting gaps over %1 ms").arg(thresholdMs));
}

StallWatch::~StallWatch()
{
    State& s = *state_;
    // The time since the loop's last pass counts too: the end of a run
    // (saves, workers ending) is watched as the loop is.
    s.tick();
    s.timer.stop();
    {
        std::lock_guard guard(s.mutex);
        s.stopping = true;
    }
    s.wake.notify_all();
    s.watcher.join();
    ::sigaction(sampleSignal(), &s.previous, nullptr);
    if (s.plantedSleepMs > 0)
        ::sigaction(SIGUSR2, &s.previousPlant, nullptr);
    if (s.schedstat >= 0)
        ::close(s.schedstat);
    if (s.stat >= 0)
        ::close(s.stat);
}

} // namespace kit
