/*
 * Runs one request and reply over a TCP socket, driven by Qt signals. Time-out, error, oversize
 * reply and disconnect all lead to the shared end closure, which frees the buffer and socket and
 * calls done.
 */
#include "kit/net/PeerClient.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

namespace kit::net {

void PeerClient::exchange(const QString& ipv4Address, int port, const QByteArray& request, qint64 maxReplyBytes,
                          int timeoutMs, Done done)
{
    const QHostAddress address(ipv4Address);
    auto* socket = new QTcpSocket(QCoreApplication::instance());
    auto* reply = new QByteArray;
    auto ended = std::make_shared<bool>(false);
    auto end = [socket, reply, ended, done](bool ok) {
        // Several signals can report the same ending; only the first may free reply and call done.
        if (*ended)
            return;
        *ended = true;
        const QByteArray bytes = ok ? *reply : QByteArray();
        delete reply;
        // Disconnected first, so that abort() does not set off the handlers below.
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
        done(ok, bytes);
    };
    if (address.protocol() != QAbstractSocket::IPv4Protocol || port <= 0 || port > 65535) {
        // Deferred, so done does not run before exchange returns.
        QTimer::singleShot(0, socket, [end] { end(false); });
        return;
    }
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, socket, [end] { end(false); });
    timer->start(timeoutMs);
    auto pending = std::make_shared<qint64>(request.size());
    QObject::connect(socket, &QTcpSocket::connected, socket, [socket, request] { socket->write(request); });
    // Bytes may leave in parts: for 300, writes of 200 and 100 take pending to 100, then 0. Only
    // the sending side is shut, so the reply can still arrive.
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, pending](qint64 n) {
        *pending -= n;
        if (*pending <= 0)
            ::shutdown(int(socket->socketDescriptor()), SHUT_WR); // the request is whole
    });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, reply, maxReplyBytes, end] {
        // Reads at most one byte past the cap, enough to tell a full reply from an oversize one.
        reply->append(socket->read(maxReplyBytes + 1 - reply->size()));
        if (reply->size() > maxReplyBytes)
            end(false);
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, reply, maxReplyBytes, end] {
        reply->append(socket->readAll().left(maxReplyBytes + 1));
        end(reply->size() <= maxReplyBytes);
    });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [end](QAbstractSocket::SocketError e) {
        if (e != QAbstractSocket::RemoteHostClosedError)
            end(false);
    });
    socket->connectToHost(address, quint16(port));
}

} // namespace kit::net
