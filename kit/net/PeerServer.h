// The listening side of the peer protocol: a TCP server on IPv4, port 0 (the
// system picks), on the main thread. Each connection is read without
// blocking until the peer half-closes or the request is whole, within a size
// cap, an idle time-out and a deadline for the whole request; the reply is
// written without blocking, within an idle time-out and a deadline that
// grows with what has been sent, and the connection is then closed. A reply
// may be made on a worker (a packed template): the worker writes it to the
// connection as it is made, never holding it whole, and only so many are
// made at once.
//
// Slots are shared fairly: when every slot is taken, a newcomer takes the
// slot of the connection that has been reading its request longest, however
// short that has been, among those of the host holding the most slots; only
// when every slot holds a whole request is the newcomer closed at once.
// Bytes already waiting on a connection are read before it can lose its
// slot.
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
        // The slowest a reply may go out on average: its deadline is the
        // write time-out plus what has been sent at this rate.
        qint64 minReplyBytesPerSecond = 32 * 1024;
        // Replies made on workers at once; later ones wait their turn.
        int maxProducers = 2;
        // Connections the system holds for us before we take them.
        int listenBacklog = 1024;
    };

    // Where a reply made on a worker goes: the connection. write() waits
    // while the peer's side is full and answers false once the connection
    // has ended, timed out or the server is going: the producer then stops.
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual bool write(const char* data, qint64 size) = 0;
    };
    // Runs on a worker; true when the reply was made whole. A reply that
    // fails after some bytes went out ends with a reset, not a clean close.
    using Producer = std::function<bool(Sink& sink)>;
    // Bytes answered at once, or a producer.
    struct Reply {
        Reply(QByteArray b) : bytes(std::move(b)) {}
        Reply(Producer p) : producer(std::move(p)) {}
        QByteArray bytes;
        Producer producer;
    };
    // Answers the reply, or none to close without one.
    using Handler = std::function<std::optional<Reply>(const QByteArray& request)>;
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
    // Replies being made on workers now.
    int producing() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace kit::net
