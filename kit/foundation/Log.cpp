#include "kit/foundation/Log.h"

#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace kit {

namespace {

constexpr char kSyslogIdent[] = "quillmark";

// Never destroyed: destructors of other statics may still log at exit.
std::mutex& logMutex()
{
    static auto* m = new std::mutex;
    return *m;
}

LogSink& currentSink()
{
    static auto* sink = new LogSink;
    return *sink;
}

void write(const QString& line, int priority)
{
    LogSink sink;
    {
        std::lock_guard<std::mutex> guard(logMutex());
        sink = currentSink();
        if (!sink) {
            static bool opened = false;
            if (!opened) {
                openlog(kSyslogIdent, LOG_PID, LOG_USER);
                opened = true;
            }
            const QByteArray bytes = line.toUtf8();
            if (priority != LOG_DEBUG) {
                std::fprintf(stderr, "%s\n", bytes.constData());
                std::fflush(stderr);
            }
            syslog(priority, "%s", bytes.constData());
            return;
        }
    }
    // Outside the lock, so a sink may itself log or take its own locks.
    sink(line);
}

} // namespace

void log(const QString& line)
{
    write(line, LOG_NOTICE);
}

void logDebug(const QString& line)
{
    write(line, LOG_DEBUG);
}

LogSink setLogSink(LogSink sink)
{
    std::lock_guard<std::mutex> guard(logMutex());
    LogSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

} // namespace kit
