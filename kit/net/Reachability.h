// Whether the network can reach a host without a connection having to be
// made first. Qt's network information answers where it has a backend
// (NetworkManager); without one every host counts as reachable, and the
// request itself then fails on its own time-outs. Tests override the answer.
#pragma once

#include <QString>
#include <functional>

namespace kit::net {

class Reachability {
public:
    // The answer for `host` (an empty host asks about the network at all).
    // Call from the main thread.
    static bool isReachable(const QString& host = {});

    // Replaces the answer (tests); an empty function restores the real one.
    static void setOverride(std::function<bool(const QString& host)> answer);
};

} // namespace kit::net
