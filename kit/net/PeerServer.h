// The listening side of the peer protocol: a TCP server on IPv4, port 0 (the
// system picks), on the main thread. Each connection is read without
// blocking until the peer half-closes or the request is whole, within a size
// cap and an idle time-out; the reply is written without blocking (with its
// own time-out) and the connection is then closed. Connections beyond the
// cap are closed at once.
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

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kit::net
