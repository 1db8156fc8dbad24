// Plain log lines for the user's and the administrator's eyes: each line goes
// to stderr and to syslog (ident "quillmark", facility user).
//
// Callers must never pass secrets (passwords, tokens, account keys): lines are
// stored by the system log where other administrators can read them.
#pragma once

#include <QString>
#include <functional>

namespace kit {

using LogSink = std::function<void(const QString& line)>;

// Writes one line. Thread-safe; the line is passed to syslog as data, never
// as a format.
void log(const QString& line);

// A line that only helps while debugging: to syslog at the debug priority,
// never to stderr (a sink, when set, takes it like any other line).
void logDebug(const QString& line);

// While a sink is set, lines go to it instead of stderr and syslog (tests
// capture them this way). Answers the sink that was set before; pass it back
// (or an empty function) to restore the previous behaviour.
LogSink setLogSink(LogSink sink);

} // namespace kit
