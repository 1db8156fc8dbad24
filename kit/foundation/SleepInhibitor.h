// Refusing system sleep, power-off and restart while work that must not be
// cut short runs: a systemd-logind "block" inhibitor for sleep and shutdown,
// held as long as the token lives. Without logind (or with the call refused)
// the token is empty and one line is logged; the work runs regardless.
#pragma once

#include "kit/foundation/UniqueFd.h"

#include <QString>
#include <optional>

class QDBusConnection;

namespace kit {

class SleepInhibitor {
public:
    // An inhibitor held by its descriptor; releasing (or destroying) closes it.
    class Token {
    public:
        Token() = default;
        explicit Token(int fd) : fd_(fd) {}
        bool isHeld() const { return fd_.valid(); }
        void release() { fd_.reset(); }

    private:
        UniqueFd fd_;
    };

    // Asks logind on the system bus (or the bus set for tests) for a block
    // inhibitor; `why` is shown to the user by the desktop. Safe from any
    // thread; blocks for the D-Bus round trip (bounded).
    static Token inhibit(const QString& who, const QString& why);

    // Points inhibit at another bus (tests run a fake logind on a private
    // bus); an empty name restores the system bus.
    static void setBusForTesting(const QString& connectionName);
};

} // namespace kit
