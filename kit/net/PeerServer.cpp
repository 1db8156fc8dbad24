#include "kit/net/PeerServer.h"

#include "kit/foundation/MainThread.h"
#include "kit/foundation/Workers.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <limits>
#include <map>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kit::net {

namespace {

// Connections taken from the system per pass of the loop: a flood of them
// never keeps the loop from its other work.
constexpr int kAcceptBatch = 8;
// How often a producer's writer looks up from a full socket.
constexpr int kWriteSliceMs = 100;

// A reply made on a worker: the connection's own descriptor, taken from the
// loop's socket, which the worker writes to as the reply is made.
struct Transfer {
    int fd = -1;
    std::atomic<bool> stop{false}; // the slot was taken back, or the server goes
};

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

struct PeerServer::Impl : std::enable_shared_from_this<PeerServer::Impl> {
    enum class State { Reading, Waiting, Producing, Writing };
    struct Connection {
        QByteArray buffer;
        quint64 acceptedAs = 0; // the order of accepting
        quint32 host = 0;       // the peer's IPv4 address

        State state = State::Reading;
        QTimer* idle = nullptr;     // between reads, then between writes
        QTimer* deadline = nullptr; // the whole request, then the reply so far
        qint64 replyStartedAt = 0;
        qint64 sent = 0;
        std::shared_ptr<Transfer> transfer;
        Producer producer; // while waiting for a turn
    };

    Handler handler;
    Completeness complete;
    Limits limits;
    QTcpServer server;
    QElapsedTimer clock;
    std::map<QTcpSocket*, Connection> connections;
    std::deque<QTcpSocket*> waiting; // for a producer's turn, in order
    int producing = 0;
    quint64 accepted = 0;
    int evicted = 0;
    int refused = 0;
    bool acceptQueued = false;
    kit::Workers workers;

    // ---- taking connections

    void scheduleAccept()
    {
        if (acceptQueued)
            return;
        acceptQueued = true;
        std::weak_ptr<Impl> weak = weak_from_this();
        QTimer::singleShot(0, &server, [weak] {
            if (auto self = weak.lock()) {
                self->acceptQueued = false;
                self->accept();
            }
        });
    }

    void accept()
    {
        // At most a batch: the server holds no more than that for us, and
        // takes the next ones from the system once these are out.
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

    // Frees a slot of the host holding the most: the slot of its connection
    // that has been reading longest. A crowd from one host so churns only
    // its own slots, and another host's request, still on its way, keeps
    // its slot. Every reader first gets what already waits for it, so one
    // whose request has come is answered rather than closed.
    bool evictOneReader()
    {
        std::vector<QTcpSocket*> readers;
        for (const auto& [socket, c] : connections)
            if (c.state == State::Reading)
                readers.push_back(socket);
        for (QTcpSocket* socket : readers)
            takeWaitingBytes(socket);
        if (int(connections.size()) < limits.maxConnections)
            return true;
        std::map<quint32, int> held;
        for (const auto& [socket, c] : connections)
            ++held[c.host];
        QTcpSocket* oldest = nullptr;
        int oldestHeld = 0;
        quint64 oldestAs = std::numeric_limits<quint64>::max();
        for (const auto& [socket, c] : connections) {
            if (c.state != State::Reading)
                continue;
            const int hostHeld = held[c.host];
            if (hostHeld > oldestHeld || (hostHeld == oldestHeld && c.acceptedAs < oldestAs)) {
                oldest = socket;
                oldestHeld = hostHeld;
                oldestAs = c.acceptedAs;
            }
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
        if (const std::shared_ptr<Transfer>& transfer = it->second.transfer) {
            transfer->stop = true;
            // Before its turn the descriptor is ours; after, the worker's.
            if (it->second.state == State::Waiting && transfer->fd >= 0) {
                ::close(transfer->fd);
                transfer->fd = -1;
            }
        }
        connections.erase(it);
        waiting.erase(std::remove(waiting.begin(), waiting.end(), socket), waiting.end());
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    }

    // ---- reading the request

    // The connection of `socket` while it reads its request; none when it
    // has ended (`*gone` set) or reads no more.
    Connection* readingConnection(QTcpSocket* socket, bool* gone)
    {
        const auto it = connections.find(socket);
        *gone = it == connections.end();
        if (*gone || it->second.state != State::Reading)
            return nullptr;
        return &it->second;
    }

    // What the peer has sent so far, from the socket's buffer and then
    // straight from the system without waiting. False when the connection
    // ended.
    bool takeWaitingBytes(QTcpSocket* socket)
    {
        bool gone = false;
        Connection* reading = readingConnection(socket, &gone);
        if (!reading)
            return !gone;
        Connection& c = *reading;
        const qint64 cap = limits.maxRequestBytes + 1;
        c.buffer.append(socket->read(cap - c.buffer.size()));
        bool finished = false;
        const int fd = int(socket->socketDescriptor());
        char bytes[4096];
        while (fd >= 0 && c.buffer.size() < cap) {
            const ssize_t got = ::recv(fd, bytes, size_t(std::min<qint64>(sizeof bytes, cap - c.buffer.size())),
                                       MSG_DONTWAIT);
            if (got > 0) {
                c.buffer.append(bytes, qsizetype(got));
            } else if (got == 0) {
                finished = true;
                break;
            } else if (errno != EINTR) {
                break;
            }
        }
        return judge(socket, finished);
    }

    void read(QTcpSocket* socket)
    {
        bool gone = false;
        Connection* reading = readingConnection(socket, &gone);
        if (!reading)
            return;
        Connection& c = *reading;
        c.buffer.append(socket->read(limits.maxRequestBytes + 1 - c.buffer.size()));
        judge(socket, false);
    }

    // After a read: too big ends it, a whole request (or the peer's
    // half-close) answers it. False when the connection ended.
    bool judge(QTcpSocket* socket, bool finished)
    {
        Connection& c = connections.at(socket);
        if (c.buffer.size() > limits.maxRequestBytes) {
            end(socket); // too big: closed without a reply
            return false;
        }
        c.idle->start(limits.idleTimeoutMs);
        if (finished || (complete && complete(c.buffer)))
            return answer(socket);
        return true;
    }

    bool answer(QTcpSocket* socket)
    {
        bool gone = false;
        Connection* reading = readingConnection(socket, &gone);
        if (!reading)
            return !gone;
        Connection& c = *reading;
        if (c.buffer.size() <= limits.maxRequestBytes)
            c.buffer.append(socket->read(limits.maxRequestBytes + 1 - c.buffer.size()));
        std::optional<Reply> reply;
        if (!c.buffer.isEmpty() && c.buffer.size() <= limits.maxRequestBytes)
            reply = handler(c.buffer);
        // The handler may have ended connections (a test's, or this one).
        const auto again = connections.find(socket);
        if (again == connections.end())
            return false;
        Connection& d = again->second;
        if (!reply || (!reply->producer && reply->bytes.isEmpty())) {
            end(socket);
            return false;
        }
        d.buffer.clear();
        d.replyStartedAt = clock.elapsed();
        d.idle->start(limits.writeTimeoutMs);
        d.deadline->start(limits.writeTimeoutMs);
        if (reply->producer) {
            // The connection leaves the loop's socket, which would close it
            // at the peer's half-close, for a descriptor of its own.
            const int fd = socket->socketDescriptor() >= 0
                ? ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0)
                : -1;
            if (fd < 0) {
                end(socket);
                return false;
            }
            socket->disconnect();
            socket->abort();
            d.state = State::Waiting;
            d.transfer = std::make_shared<Transfer>();
            d.transfer->fd = fd;
            d.producer = std::move(reply->producer);
            waiting.push_back(socket);
            startProducers();
            return true;
        }
        // Buffered by the socket and written as the peer reads; a reader too
        // slow to take it loses the connection.
        d.state = State::Writing;
        d.sent = reply->bytes.size();
        socket->write(reply->bytes);
        socket->disconnectFromHost();
        return true;
    }

    // ---- replies made on workers

    // Writes straight to the connection, waiting for room in slices so a
    // stop is seen; gives up after the idle time-out without progress or
    // when the reply falls below the slowest rate allowed.
    struct SocketSink : Sink {
        std::shared_ptr<Transfer> transfer;
        const kit::Workers* workers = nullptr;
        Limits limits;
        qint64 startedAt = 0, progressAt = 0, sent = 0;

        bool stopped() const { return transfer->stop.load() || workers->isCancelled(); }
        bool write(const char* data, qint64 size) override
        {
            const qint64 rate = std::max<qint64>(1, limits.minReplyBytesPerSecond);
            while (size > 0) {
                if (stopped())
                    return false;
                const ssize_t n = ::send(transfer->fd, data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    data += n;
                    size -= n;
                    sent += n;
                    progressAt = nowMs();
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    const qint64 now = nowMs();
                    if (now - progressAt > limits.writeTimeoutMs
                        || now - startedAt > limits.writeTimeoutMs + sent * 1000 / rate)
                        return false; // a reader too slow to take it
                    pollfd p{transfer->fd, POLLOUT, 0};
                    ::poll(&p, 1, kWriteSliceMs);
                    continue;
                }
                return false; // the peer went
            }
            return !stopped();
        }
    };

    void startProducers()
    {
        while (producing < std::max(1, limits.maxProducers) && !waiting.empty()) {
            QTcpSocket* socket = waiting.front();
            waiting.pop_front();
            const auto it = connections.find(socket);
            if (it == connections.end())
                continue;
            Connection& c = it->second;
            c.state = State::Producing;
            // The worker has its own limits from now on.
            c.idle->stop();
            c.deadline->stop();
            ++producing;
            auto sink = std::make_shared<SocketSink>();
            sink->transfer = c.transfer;
            sink->workers = &workers;
            sink->limits = limits;
            sink->startedAt = sink->progressAt = nowMs() - (clock.elapsed() - c.replyStartedAt);
            std::weak_ptr<Impl> weak = weak_from_this();
            workers.start([sink, weak, producer = std::move(c.producer)] {
                const bool ok = !sink->stopped() && producer(*sink);
                const int fd = sink->transfer->fd;
                if (ok && sink->sent > 0) {
                    // What the peer sent after its request would turn the
                    // close into a reset and lose the reply's tail.
                    char bytes[4096];
                    while (::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT) > 0) {
                    }
                    ::shutdown(fd, SHUT_WR);
                } else if (sink->sent > 0) {
                    // Cut short: reset, so the peer does not take a part for
                    // the whole.
                    const struct linger reset {1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                }
                ::close(fd);
                kit::performOnMainThread([weak, transfer = sink->transfer] {
                    if (auto self = weak.lock())
                        self->producerEnded(transfer);
                }, false);
            }, "A peer's reply");
            c.producer = nullptr;
        }
    }

    void producerEnded(const std::shared_ptr<Transfer>& transfer)
    {
        --producing;
        for (auto& [socket, c] : connections)
            if (c.transfer == transfer) {
                c.transfer->fd = -1; // closed by the worker
                end(socket);
                break;
            }
        startProducers();
    }

    // The reply's deadline grows with what has gone out.
    void checkDeadline(QTcpSocket* socket)
    {
        const auto it = connections.find(socket);
        if (it == connections.end())
            return;
        Connection& c = it->second;
        if (c.state == State::Reading) {
            end(socket);
            return;
        }
        const qint64 rate = std::max<qint64>(1, limits.minReplyBytesPerSecond);
        const qint64 allowed = limits.writeTimeoutMs + c.sent * 1000 / rate;
        const qint64 spent = clock.elapsed() - c.replyStartedAt;
        if (spent >= allowed) {
            end(socket);
            return;
        }
        c.deadline->start(int(std::min<qint64>(allowed - spent, std::numeric_limits<int>::max())));
    }

    void serve(QTcpSocket* socket)
    {
        Connection& c = connections[socket];
        c.acceptedAs = ++accepted;
        c.host = socket->peerAddress().toIPv4Address();
        c.idle = new QTimer(socket);
        c.idle->setSingleShot(true);
        c.deadline = new QTimer(socket);
        c.deadline->setSingleShot(true);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
        QObject::connect(socket, &QTcpSocket::readChannelFinished, socket, [this, socket] { answer(socket); });
        QObject::connect(c.idle, &QTimer::timeout, socket, [this, socket] {
            const auto it = connections.find(socket);
            if (it != connections.end() && it->second.state == State::Reading)
                answer(socket); // what came is all that comes
            else
                end(socket);
        });
        QObject::connect(c.deadline, &QTimer::timeout, socket, [this, socket] { checkDeadline(socket); });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] {
            const auto it = connections.find(socket);
            if (it != connections.end() && it->second.state == State::Writing)
                it->second.idle->start(limits.writeTimeoutMs);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] { end(socket); });
        QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [this, socket](QAbstractSocket::SocketError e) {
            if (e != QAbstractSocket::RemoteHostClosedError)
                end(socket);
        });
        c.idle->start(limits.idleTimeoutMs);
        c.deadline->start(limits.requestDeadlineMs);
        // A request that came with the connection is read now, before a
        // newcomer could take this slot.
        takeWaitingBytes(socket);
    }
};

PeerServer::PeerServer(Handler handler, Completeness complete, Limits limits) : impl_(std::make_shared<Impl>())
{
    impl_->handler = std::move(handler);
    impl_->complete = std::move(complete);
    impl_->limits = limits;
    impl_->clock.start();
    impl_->server.setMaxPendingConnections(kAcceptBatch);
    impl_->server.setListenBacklogSize(std::max(1, limits.listenBacklog));
    QObject::connect(&impl_->server, &QTcpServer::newConnection, [impl = impl_.get()] { impl->scheduleAccept(); });
}

PeerServer::~PeerServer()
{
    // Open connections end with the server, quietly; producers see their
    // stop, and the workers are waited for with the Impl.
    while (!impl_->connections.empty())
        impl_->end(impl_->connections.begin()->first);
    close();
    impl_->workers.cancel();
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

int PeerServer::producing() const
{
    return impl_->producing;
}

} // namespace kit::net
