/*
 * Claims a name on the session bus, or passes this launch's paths to the process that owns it.
 * claim exports a Receiver and then tries for the name: on success the shared State keeps the
 * receiver until release, on failure the receiver is withdrawn and a blocking call goes to the
 * owner. In the owner that call arrives in handleMessage, which filters the paths through
 * acceptedPaths and runs the handler.
 */
#include "kit/foundation/SingleInstance.h"

#include "kit/foundation/Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <memory>

namespace kit {

namespace {

// The object the primary exports: one method, the hand-over, read by hand
// so that nothing else of the object is reachable over the bus.
class Receiver : public QDBusVirtualObject {
public:
    explicit Receiver(SingleInstance::OpenHandler handler) : handler_(std::move(handler)) {}

    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"%1\"><method name=\"%2\"><arg name=\"paths\" type=\"as\" "
                              "direction=\"in\"/></method></interface>")
            .arg(QString::fromLatin1(SingleInstance::kInterface), QString::fromLatin1(SingleInstance::kOpenMethod));
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // D-Bus lets a method call leave out its interface, so an empty one is accepted. Returning
        // false leaves the message to QtDBus as unhandled.
        if (message.type() != QDBusMessage::MethodCallMessage
            || message.member() != QLatin1String(SingleInstance::kOpenMethod)
            || (!message.interface().isEmpty() && message.interface() != QLatin1String(SingleInstance::kInterface)))
            return false;
        const QList<QVariant> args = message.arguments();
        if (args.size() != 1 || args.first().typeId() != QMetaType::QStringList) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("expected a list of paths")));
            return true;
        }
        const QStringList accepted = SingleInstance::acceptedPaths(args.first().toStringList());
        // Answer first: the sender waits, and the handler may open windows.
        connection.send(message.createReply());
        if (handler_)
            handler_(accepted);
        return true;
    }

private:
    SingleInstance::OpenHandler handler_;
};

struct State {
    std::unique_ptr<Receiver> receiver;
    QString serviceName;
};

State& state()
{
    // Allocated once and not destroyed at exit, so a receiver that was not released is not torn
    // down among other static objects.
    static State* s = new State;
    return *s;
}

QStringList absolutePaths(const QStringList& paths)
{
    QStringList result;
    // Resolved here because the primary may run in another folder and drops relative paths:
    // "a.txt" launched from /tmp goes out as "/tmp/a.txt".
    for (const QString& p : paths)
        if (!p.isEmpty())
            result << QFileInfo(p).absoluteFilePath();
    return result;
}

} // namespace

QStringList SingleInstance::acceptedPaths(const QStringList& paths)
{
    QStringList result;
    for (const QString& p : paths) {
        // Counts accepted paths, not received ones: 1025 paths of which the first is empty still
        // give 1024.
        if (result.size() >= kMaxPaths)
            break;
        if (p.isEmpty() || p.size() > kMaxPathLength || !QDir::isAbsolutePath(p) || p.contains(QChar(0)))
            continue;
        result << QDir::cleanPath(p);
    }
    return result;
}

SingleInstance::Role SingleInstance::claim(const QString& serviceName, const QStringList& paths,
                                           OpenHandler handler)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return Role::Alone;

    // The object first, so a second launch that sees the name can call at once.
    auto receiver = std::make_unique<Receiver>(std::move(handler));
    if (!bus.registerVirtualObject(QString::fromLatin1(kObjectPath), receiver.get())) {
        log(QStringLiteral("Cannot export the hand-over object on the session bus"));
        return Role::Alone;
    }
    if (bus.registerService(serviceName)) {
        // Moving the pointer leaves the receiver at the same address, so the bus registration made
        // above stays valid.
        state().receiver = std::move(receiver);
        state().serviceName = serviceName;
        return Role::Primary;
    }
    // The bus refers to the receiver by plain pointer, so it is unregistered before the receiver
    // is destroyed.
    bus.unregisterObject(QString::fromLatin1(kObjectPath));
    receiver.reset();

    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, QString::fromLatin1(kObjectPath),
                                                      QString::fromLatin1(kInterface),
                                                      QString::fromLatin1(kOpenMethod));
    // The call is made even with no paths, and the primary's handler then runs with an empty list.
    call << absolutePaths(paths);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return Role::Secondary;
    // The owner is there but does not answer: better a second copy than a
    // launch that silently drops what the user asked to open.
    log(QStringLiteral("The running copy did not take the files: %1").arg(reply.errorMessage()));
    return Role::Alone;
}

void SingleInstance::release()
{
    State& s = state();
    // Only a primary stores a receiver, so this does nothing for the other roles or on a second
    // call.
    if (!s.receiver)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bus.unregisterObject(QString::fromLatin1(kObjectPath));
        bus.unregisterService(s.serviceName);
    }
    s.receiver.reset();
    s.serviceName.clear();
}

} // namespace kit
