#include "kit/net/PeerServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace kit::net {

struct PeerServer::Impl {
    Handler handler;
    Completeness complete;
    Limits limits;
    QTcpServer server;
    int open = 0;

    void accept()
    {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            if (open >= limits.maxConnections) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            serve(socket);
        }
    }

    void serve(QTcpSocket* socket)
    {
        ++open;
        // Held by the connection's handlers, so it goes with them.
        auto buffer = std::make_shared<QByteArray>();
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        auto answered = std::make_shared<bool>(false);
        auto finish = [this, socket, buffer, answered] {
            if (*answered)
                return;
            *answered = true;
            socket->disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
            std::optional<QByteArray> reply;
            if (!buffer->isEmpty() && buffer->size() <= limits.maxRequestBytes)
                reply = handler(*buffer);
            if (!reply || reply->isEmpty()) {
                socket->abort();
                return;
            }
            // Buffered by the socket and written as the peer reads; the
            // idle timer now guards the write.
            socket->write(*reply);
            socket->disconnectFromHost();
        };
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, timer, finish] {
            buffer->append(socket->read(limits.maxRequestBytes + 1 - buffer->size()));
            if (buffer->size() > limits.maxRequestBytes) {
                buffer->clear(); // too big: closed without a reply
                finish();
                return;
            }
            timer->start(limits.idleTimeoutMs);
            if (complete && complete(*buffer))
                finish();
        });
        QObject::connect(socket, &QTcpSocket::readChannelFinished, socket, finish);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, answered, finish] {
            if (*answered)
                socket->abort(); // a reader too slow to take the reply
            else {
                finish();
            }
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket, timer, answered] {
            if (*answered)
                timer->start(limits.writeTimeoutMs);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket, buffer, timer, answered] {
            *answered = true;
            timer->stop();
            --open;
            socket->deleteLater();
        });
        QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [socket](QAbstractSocket::SocketError e) {
            if (e != QAbstractSocket::RemoteHostClosedError)
                socket->abort();
        });
        timer->start(limits.idleTimeoutMs);
        if (socket->bytesAvailable() > 0)
            QMetaObject::invokeMethod(socket, "readyRead", Qt::QueuedConnection);
    }
};

PeerServer::PeerServer(Handler handler, Completeness complete, Limits limits) : impl_(std::make_unique<Impl>())
{
    impl_->handler = std::move(handler);
    impl_->complete = std::move(complete);
    impl_->limits = limits;
    impl_->server.setMaxPendingConnections(limits.maxConnections);
    QObject::connect(&impl_->server, &QTcpServer::newConnection, [impl = impl_.get()] { impl->accept(); });
}

PeerServer::~PeerServer()
{
    // Open connections end with the server, quietly.
    for (QTcpSocket* socket : impl_->server.findChildren<QTcpSocket*>()) {
        socket->disconnect();
        socket->abort();
    }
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
    return impl_->open;
}

} // namespace kit::net
