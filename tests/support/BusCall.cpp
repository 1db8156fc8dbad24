/*
 * Sends a D-Bus method call and waits for its answer through waitUntil; busCall only builds the
 * message and hands it to callOnBus.
 */
#include "support/BusCall.h"

#include "support/TestEnv.h"

#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>

namespace qmtest {

QDBusMessage callOnBus(QDBusConnection connection, const QDBusMessage& call, int timeoutMs)
{
    QDBusPendingCall pending = connection.asyncCall(call, timeoutMs);
    // The wait lasts one second longer than the call's own timeout, 11000 ms for the default
    // 10000, so the bus library can report its timeout first.
    if (!waitUntil([&] { return pending.isFinished(); }, timeoutMs + 1000))
        return call.createErrorReply(QStringLiteral("org.quillmark.Test.TimedOut"), QStringLiteral("no answer"));
    return pending.reply();
}

QDBusMessage busCall(QDBusConnection connection, const QString& service, const QString& path,
                     const QString& interface, const QString& member, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, member);
    call.setArguments(arguments);
    return callOnBus(connection, call);
}

} // namespace qmtest
