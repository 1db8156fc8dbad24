/*
 * Asks logind over D-Bus for a block inhibitor and wraps the descriptor it returns in a Token; the
 * block lasts until every copy of that descriptor is closed. When no usable descriptor comes back,
 * inhibit returns an empty Token.
 */
#include "kit/foundation/SleepInhibitor.h"

#include "kit/foundation/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QMutex>
#include <atomic>
#include <fcntl.h>

namespace kit {

namespace {

constexpr char kService[] = "org.freedesktop.login1";
constexpr char kPath[] = "/org/freedesktop/login1";
constexpr char kInterface[] = "org.freedesktop.login1.Manager";
constexpr int kCallTimeoutMs = 5000;

QMutex gMutex;
QString gTestBus;
std::atomic<bool> gLoggedMissing{false};

} // namespace

void SleepInhibitor::setBusForTesting(const QString& connectionName)
{
    QMutexLocker lock(&gMutex);
    gTestBus = connectionName;
    // Another bus is another run: a missing login manager is told again.
    gLoggedMissing = false;
}

SleepInhibitor::Token SleepInhibitor::inhibit(const QString& who, const QString& why)
{
    QString busName;
    {
        // The name is copied out so that the mutex is not held during the D-Bus call, which can
        // block for up to five seconds.
        QMutexLocker lock(&gMutex);
        busName = gTestBus;
    }
    QDBusConnection bus = busName.isEmpty() ? QDBusConnection::systemBus() : QDBusConnection(busName);
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:shutdown") << who << why << QStringLiteral("block");
    // Without a connection the default message stands in: it is not a reply and has no error text,
    // which the log line below turns into "no bus".
    const QDBusMessage reply = bus.isConnected() ? bus.call(call, QDBus::Block, kCallTimeoutMs) : QDBusMessage();
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
        if (descriptor.isValid()) {
            // The message's copy closes with it; keep one of our own.
            const int fd = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
            // The duplicate is close-on-exec, so a program started later does not inherit it and
            // prolong the block.
            if (fd >= 0)
                return Token(fd);
        }
    }
    // The exchange lets only the first failing caller log, even when several threads fail at once.
    if (!gLoggedMissing.exchange(true))
        log(QStringLiteral("System sleep cannot be held off (no login manager answered): %1")
                .arg(reply.errorMessage().isEmpty() ? QStringLiteral("no bus") : reply.errorMessage()));
    return Token();
}

} // namespace kit
