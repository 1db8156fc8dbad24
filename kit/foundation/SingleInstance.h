// One running copy per user: the first process owns a well-known name on
// the user's D-Bus session bus and receives the files later launches hand
// over; a later launch hands its files to it and ends.
//
// The session bus belongs to the user, but what arrives on it is still
// input from another process: the request is bounded (a number of paths,
// each of limited length, absolute) and handed to the application, which
// treats each path as a file the desktop asked it to open.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace kit {

class SingleInstance {
public:
    enum class Role {
        Alone,     // no session bus, or the running copy did not answer
        Primary,   // this process owns the name
        Secondary, // another process owns it and has the paths now
    };
    using OpenHandler = std::function<void(const QStringList& paths)>;

    // The object path and interface of the hand-over.
    static constexpr char kObjectPath[] = "/SingleInstance";
    static constexpr char kInterface[] = "org.quillmark.kit.SingleInstance";
    static constexpr char kOpenMethod[] = "openFiles";
    // What one hand-over may carry.
    static constexpr int kMaxPaths = 1024;
    static constexpr int kMaxPathLength = 4096;

    // Claims `serviceName` (a bus name such as the bundle identifier). As the
    // primary, `handler` later receives the paths of each hand-over on the
    // main thread; as a secondary, `paths` (made absolute against the
    // current folder) are handed to the primary, which has answered by the
    // time this returns. Main thread; call once.
    static Role claim(const QString& serviceName, const QStringList& paths, OpenHandler handler);

    // Gives the name up (the primary at exit, tests).
    static void release();

    // The paths of a hand-over that the primary accepts: absolute, of
    // bounded length and number; others are dropped.
    static QStringList acceptedPaths(const QStringList& paths);

    // How long a secondary waits for the primary's answer.
    static constexpr int kCallTimeoutMs = 10000;
};

} // namespace kit
