#include "kit/net/PeerServer.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <map>

namespace kit::net {

struct PeerServer::Impl {
    struct Connection {
        QByteArray buffer;
        qint64 acceptedAt = 0;
        bool answered = false;
        QTimer* idle = nullptr;     // between reads, then between writes
        QTimer* deadline = nullptr; // the whole request, then the whole reply
    };

    Handler handler;
    Completeness complete;
    Limits limits;
    QTcpServer server;
    QElapsedTimer clock;
    std::map<QTcpSocket*, Connection> connections;
    int evicted = 0;
    int refused = 0;

    void accept()
    {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            if (int(connections.size()) >= limits.maxConnections && !evictOneReader()) {
                ++refused;
                socket->abort();
                socket->deleteLater();
                continue;
            }
            serve(socket);
        }
    }

    // Frees the slot of the connection that has been reading longest, when
    // it has had at least evictAfterMs.
    bool evictOneReader()
    {
        QTcpSocket* oldest = nullptr;
        qint64 oldestAt = clock.elapsed() - limits.evictAfterMs;
        for (const auto& [socket, c] : connections)
            if (!c.answered && c.acceptedAt <= oldestAt) {
                oldest = socket;
                oldestAt = c.acceptedAt;
            }
        if (!oldest)
            return false;
        ++evicted;
        end(oldest);
        return true;
    }

    // Closes the connection, quietly, and frees its slot.
    void end(QTcpSocket* socket)
    {
        const auto it = connections.find(socket);
        if (it == connections.end())
            return;
        it->second.idle->stop();
        it->second.deadline->stop();
        connections.erase(it);
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    }

    void read(QTcpSocket* socket)
    {
        const auto it = connections.find(socket);
        if (it == connections.end() || it->second.answered)
            return;
        Connection& c = it->second;
        c.buffer.append(socket->read(limits.maxRequestBytes + 1 - c.buffer.size()));
        if (c.buffer.size() > limits.maxRequestBytes) {
            end(socket); // too big: closed without a reply
            return;
        }
        c.idle->start(limits.idleTimeoutMs);
        if (complete && complete(c.buffer))
            answer(socket);
    }

    void answer(QTcpSocket* socket)
    {
        const auto it = connections.find(socket);
        if (it == connections.end() || it->second.answered)
            return;
        Connection& c = it->second;
        c.answered = true;
        if (c.buffer.size() <= limits.maxRequestBytes)
            c.buffer.append(socket->read(limits.maxRequestBytes + 1 - c.buffer.size()));
        std::optional<QByteArray> reply;
        if (!c.buffer.isEmpty() && c.buffer.size() <= limits.maxRequestBytes)
            reply = handler(c.buffer);
        if (!reply || reply->isEmpty()) {
            end(socket);
            return;
        }
        // Buffered by the socket and written as the peer reads; a reader too
        // slow to take it loses the connection.
        const qint64 rate = std::max<qint64>(1, limits.minReplyBytesPerSecond);
        const qint64 deadline = limits.writeTimeoutMs + reply->size() * 1000 / rate;
        c.buffer.clear();
        c.idle->start(limits.writeTimeoutMs);
        c.deadline->start(int(std::min<qint64>(deadline, std::numeric_limits<int>::max())));
        socket->write(*reply);
        socket->disconnectFromHost();
    }

    void serve(QTcpSocket* socket)
    {
        Connection& c = connections[socket];
        c.acceptedAt = clock.elapsed();
        c.idle = new QTimer(socket);
        c.idle->setSingleShot(true);
        c.deadline = new QTimer(socket);
        c.deadline->setSingleShot(true);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
        QObject::connect(socket, &QTcpSocket::readChannelFinished, socket, [this, socket] { answer(socket); });
        QObject::connect(c.idle, &QTimer::timeout, socket, [this, socket] {
            const auto it = connections.find(socket);
            if (it != connections.end() && !it->second.answered)
                answer(socket); // what came is all that comes
            else
                end(socket);
        });
        QObject::connect(c.deadline, &QTimer::timeout, socket, [this, socket] { end(socket); });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] {
            const auto it = connections.find(socket);
            if (it != connections.end() && it->second.answered)
                it->second.idle->start(limits.writeTimeoutMs);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] { end(socket); });
        QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [this, socket](QAbstractSocket::SocketError e) {
            if (e != QAbstractSocket::RemoteHostClosedError)
                end(socket);
        });
        c.idle->start(limits.idleTimeoutMs);
        c.deadline->start(limits.requestDeadlineMs);
        if (socket->bytesAvailable() > 0)
            QTimer::singleShot(0, socket, [this, socket] { read(socket); });
    }
};

PeerServer::PeerServer(Handler handler, Completeness complete, Limits limits) : impl_(std::make_unique<Impl>())
{
    impl_->handler = std::move(handler);
    impl_->complete = std::move(complete);
    impl_->limits = limits;
    impl_->clock.start();
    impl_->server.setMaxPendingConnections(limits.maxConnections);
    QObject::connect(&impl_->server, &QTcpServer::newConnection, [impl = impl_.get()] { impl->accept(); });
}

PeerServer::~PeerServer()
{
    // Open connections end with the server, quietly.
    while (!impl_->connections.empty())
        impl_->end(impl_->connections.begin()->first);
    close();
}

bool PeerServer::listen()
{
    if (impl_->server.isListening())
        return true;
    return impl_->server.listen(QHostAddress::AnyIPv4, 0);
}

int PeerServer::port() const
{
    return impl_->server.isListening() ? int(impl_->server.serverPort()) : 0;
}

void PeerServer::close()
{
    impl_->server.close();
}

int PeerServer::openConnections() const
{
    return int(impl_->connections.size());
}

int PeerServer::evicted() const
{
    return impl_->evicted;
}

int PeerServer::refused() const
{
    return impl_->refused;
}

} // namespace kit::net
