#include "kit/foundation/StallWatch.h"

#include "kit/foundation/Log.h"

#include <QByteArray>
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

// The time a thread has spent runnable but waiting for a CPU, in
// milliseconds: the second field of its schedstat (nanoseconds). -1 when the
// kernel does not say.
qint64 runQueueMs(int fd)
{
    if (fd < 0)
        return -1;
    char text[128];
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return -1;
    text[n] = 0;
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
    std::atomic<qint64> lastTick{0};
    // The main thread's run-queue time at the last tick.
    std::atomic<qint64> lastQueued{0};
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
    struct sigaction previous {};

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
            // A main thread that waits for a CPU is not stalled by the
            // application: that time is taken off.
            const qint64 silent = nowMs() - last - queuedSince(lastQueued.load());
            if (sampledFor != last) {
                sampledFor = last;
                samples.clear();
            }
            if (silent > threshold * (samples.size() + 1) && samples.size() < kMaxSamples) {
                const bool first = samples.isEmpty();
                lock.unlock();
                // Said at once, so that a stall still running when a road's
                // step ends is charged to that step.
                if (first)
                    log(QStringLiteral("Stall watch: the main thread has been silent for %1 ms").arg(silent));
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
        const qint64 last = lastTick.exchange(now);
        const qint64 waited = queued >= 0 && queuedBefore >= 0 ? std::max<qint64>(0, queued - queuedBefore) : 0;
        const qint64 gap = now - last - waited;
        if (gap <= threshold)
            return;
        QString where;
        {
            std::lock_guard guard(mutex);
            if (sampledFor == last)
                where = samples.join(QStringLiteral(" ;; then in: "));
        }
        log(QStringLiteral("Stall watch: the main thread stalled for %1 ms (and waited %2 ms for a CPU) in: %3")
                .arg(gap)
                .arg(waited)
                .arg(where.isEmpty() ? QStringLiteral("(no sample)") : where));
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
    return std::make_unique<StallWatch>(threshold);
}

StallWatch::StallWatch(int thresholdMs) : state_(std::make_unique<State>())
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
    s.schedstat = ::open(QByteArrayLiteral("/proc/thread-self/schedstat").constData(), O_RDONLY | O_CLOEXEC);
    s.lastQueued.store(runQueueMs(s.schedstat));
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
    if (s.schedstat >= 0)
        ::close(s.schedstat);
}

} // namespace kit
