// The listening side of the peer protocol: a TCP server on IPv4, port 0 (the
// system picks), on the main thread. Each connection is read without
// blocking until the peer half-closes or the request is whole, within a size
// cap, an idle time-out and a deadline for the whole request; the reply is
// written without blocking, within an idle time-out and a deadline that
// grows with its size, and the connection is then closed.
//
// Slots are shared fairly: when every slot is taken, a newcomer takes the
// slot of the connection that has been reading its request longest, once
// that one has had a fair chance; otherwise the newcomer is closed at once.
// An honest request arrives whole, at once, so peers that trickle bytes can
// hold slots only until someone else needs them.
#pragma once

#include <QByteArray>
#include <functional>
#include <memory>
#include <optional>

namespace kit::net {

class PeerServer {
public:
    struct Limits {
        qint64 maxRequestBytes = 4096;
        int maxConnections = 4;
        int idleTimeoutMs = 5000;
        int writeTimeoutMs = 60000;
        // The whole request, from the connection on, however steadily it
        // trickles.
        int requestDeadlineMs = 10000;
        // How long a connection may read its request before a newcomer may
        // take its slot.
        int evictAfterMs = 1000;
        // The slowest a reply may go out on average: its deadline is the
        // write time-out plus its size at this rate.
        qint64 minReplyBytesPerSecond = 32 * 1024;
    };
    // Answers the reply, or none to close without one.
    using Handler = std::function<std::optional<QByteArray>(const QByteArray& request)>;
    // Whether the bytes read so far hold a whole request.
    using Completeness = std::function<bool(const QByteArray& bytes)>;

    PeerServer(Handler handler, Completeness complete, Limits limits);
    ~PeerServer();
    PeerServer(const PeerServer&) = delete;
    PeerServer& operator=(const PeerServer&) = delete;

    // Listens on any IPv4 address with a system-chosen port.
    bool listen();
    // The bound port, 0 when not listening.
    int port() const;
    void close();
    int openConnections() const;
    // Connections closed to make room for a newcomer, and newcomers closed
    // for want of a slot (since the server was made).
    int evicted() const;
    int refused() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kit::net
