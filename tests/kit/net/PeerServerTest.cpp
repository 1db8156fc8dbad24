// The peer server and client over 127.0.0.1: replies written whole, and
// peers that send too much, nothing, or too slowly, or come too many at
// once, closed without holding up the loop; trickling peers cut at the
// request's deadline and giving their slots to honest ones, and a crowd of
// one host giving up its own slots before another's (127.0.0.2).
#include "kit/net/PeerArchive.h"
#include "kit/net/PeerClient.h"
#include "kit/net/PeerServer.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qmtest;
using kit::net::PeerArchive;
using kit::net::PeerClient;
using kit::net::PeerServer;

namespace {

// The server, its clients and the raw sockets share the test's thread and event loop, so the
// server accepts, reads and replies while waitUntil() turns the loop.
class PeerServerTest : public ::testing::Test {
protected:
    // Four slots and an idle limit of 200 ms, small enough for tests to fill the server and to see
    // quiet peers cut.
    void SetUp() override { serveWith(PeerServer::Limits{PeerArchive::kMaxRequestBytes, 4, 200, 2000}); }
    // May be called again inside a test to replace the server from SetUp(). Old raw sockets are
    // dropped first, and port() must be read afresh. A failed ASSERT in here returns from this
    // helper, not from the test that called it.
    void serveWith(const PeerServer::Limits& limits)
    {
        sockets.clear();
        server = std::make_unique<PeerServer>(
            [this](const QByteArray& request) -> std::optional<QByteArray> {
                // Counted before decoding, so a request handed over and then refused counts too;
                // zero means that none was taken as complete.
                ++handled;
                const auto r = PeerArchive::decodeRequest(request);
                if (!r)
                    return std::nullopt;
                // Operation 9 is this fixture's own signal for the 8 MiB reply; other operations
                // are echoed as "reply" and their number.
                return r->operation == 9 ? big : QByteArray("reply ") + QByteArray::number(r->operation);
            },
            &PeerArchive::isComplete, limits);
        ASSERT_TRUE(server->listen());
        ASSERT_GT(server->port(), 0);
    }
    struct Result {
        bool done = false, ok = false;
        QByteArray reply;
    };
    // Returns at once with done still false; the caller turns the loop until it is set. The
    // callback holds its own share of the result, so an answer after the test has given up does no
    // harm. cap is the largest reply the client takes, 1 MiB by default.
    std::shared_ptr<Result> ask(const QByteArray& request, qint64 cap = 1 << 20)
    {
        auto result = std::make_shared<Result>();
        PeerClient::exchange(QStringLiteral("127.0.0.1"), server->port(), request, cap, 5000,
                             [result](bool ok, const QByteArray& reply) {
                                 result->done = true;
                                 result->ok = ok;
                                 result->reply = reply;
                             });
        return result;
    }
    // A raw connection from `from` that sends what it is given and keeps
    // the line open.
    QTcpSocket* raw(const QByteArray& bytes, const QHostAddress& from = QHostAddress::LocalHost)
    {
        auto* s = new QTcpSocket;
        // The fixture owns the socket and the caller merely borrows it; the pointer dies at the
        // next serveWith() or with the fixture.
        sockets.emplace_back(s);
        EXPECT_TRUE(s->bind(from));
        s->connectToHost(QHostAddress::LocalHost, quint16(server->port()));
        // Works although the server can't run meanwhile: the kernel completes the connection, and
        // the server accepts it when the loop next turns.
        EXPECT_TRUE(s->waitForConnected(2000));
        if (!bytes.isEmpty())
            s->write(bytes);
        return s;
    }
    // The loop keeps turning: a short timer fires close to its time.
    static bool loopResponsive()
    {
        QElapsedTimer clock;
        clock.start();
        bool fired = false;
        QTimer::singleShot(20, [&] { fired = true; });
        // The elapsed time is checked as well, because a loop that was blocked and then caught up
        // would still fire the timer.
        return waitUntil([&] { return fired; }, 1000) && clock.elapsed() < 500;
    }

    std::unique_ptr<PeerServer> server;
    // Declared after the server, so the sockets are destroyed before it.
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    int handled = 0;
    QByteArray big = QByteArray(8 << 20, 'z');
};

TEST_F(PeerServerTest, ARequestGetsItsReplyAndTheConnectionEnds)
{
    auto r = ask(PeerArchive::encodeRequest(1));
    ASSERT_TRUE(waitUntil([&] { return r->done; }));
    EXPECT_TRUE(r->ok);
    EXPECT_EQ(r->reply, "reply 1");
    EXPECT_TRUE(waitUntil([&] { return server->openConnections() == 0; }));
}

TEST_F(PeerServerTest, ALargeReplyIsWrittenWithoutBlockingTheLoop)
{
    // The cap of 16 MiB leaves room for the 8 MiB reply; with the default of 1 MiB the client
    // would refuse it, as the second request shows.
    auto r = ask(PeerArchive::encodeRequest(9), qint64(16) << 20);
    EXPECT_TRUE(loopResponsive());
    ASSERT_TRUE(waitUntil([&] { return r->done; }, 10000));
    EXPECT_TRUE(r->ok);
    EXPECT_EQ(r->reply.size(), big.size());
    // Over the client's cap: refused.
    auto capped = ask(PeerArchive::encodeRequest(9), 1 << 20);
    ASSERT_TRUE(waitUntil([&] { return capped->done; }, 10000));
    EXPECT_FALSE(capped->ok);
}

TEST_F(PeerServerTest, AnUndecodableRequestIsClosedWithoutAReply)
{
    // Well-formed XML whose operation is a boolean. decodeRequest() refuses it, and the handler's
    // nullopt means that no reply is sent.
    auto r = ask("<plist><dict><key>_po</key><true/></dict></plist>");
    ASSERT_TRUE(waitUntil([&] { return r->done; }));
    EXPECT_TRUE(r->reply.isEmpty());
}

TEST_F(PeerServerTest, HostilePeersAreClosedAndTheLoopStaysResponsive)
{
    // Too much, nothing at all, and a trickle that never completes.
    QTcpSocket* oversize = raw(QByteArray(PeerArchive::kMaxRequestBytes + 10, 'a'));
    QTcpSocket* silent = raw(QByteArray());
    QTcpSocket* slow = raw("<plist>");
    EXPECT_TRUE(loopResponsive());
    for (QTcpSocket* s : {oversize, silent, slow})
        EXPECT_TRUE(waitUntil([s] { return s->state() == QAbstractSocket::UnconnectedState; }, 3000));
    // The peers seeing their end closed isn't enough: the server must also have given the slots
    // back.
    EXPECT_TRUE(waitUntil([&] { return server->openConnections() == 0; }));
    // A good request still works afterwards.
    auto r = ask(PeerArchive::encodeRequest(2, QStringLiteral("0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B")));
    ASSERT_TRUE(waitUntil([&] { return r->done; }));
    EXPECT_EQ(r->reply, "reply 2");
}

TEST_F(PeerServerTest, TwentyAtOnceAreCappedAndAllEnd)
{
    // The loop doesn't turn between these connections, so the server meets all twenty together at
    // the next wait.
    for (int i = 0; i < 20; ++i)
        raw(QByteArray());
    EXPECT_TRUE(loopResponsive());
    waitUntil([] { return false; }, 50);
    // A bound rather than an exact count, since some of the silent peers may have been closed
    // already.
    EXPECT_LE(server->openConnections(), 4);
    for (auto& s : sockets)
        EXPECT_TRUE(waitUntil([&] { return s->state() == QAbstractSocket::UnconnectedState; }, 3000));
    auto r = ask(PeerArchive::encodeRequest(1));
    ASSERT_TRUE(waitUntil([&] { return r->done; }));
    EXPECT_EQ(r->reply, "reply 1");
}

// A peer that sends one byte of a request that never completes at every
// tick, and connects again whenever it is closed.
class Trickler {
public:
    Trickler(int port, int tickMs) : port_(port)
    {
        // This class has a connect() of its own, so Qt's must be named in full.
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            // One of three cases: connected sends a byte, closed connects again, and anything
            // between, such as still connecting, waits for the next tick.
            if (socket_ && socket_->state() == QAbstractSocket::ConnectedState) {
                socket_->write("<");
                ++ticks_;
            } else if (!socket_ || socket_->state() == QAbstractSocket::UnconnectedState) {
                connect();
            }
        });
        tick_.start(tickMs);
        connect();
    }
    // Ticks sent on the present connection.
    int ticks() const { return ticks_; }
    int connections() const { return connections_; }
    bool connected() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }
    // Leaves the present connection trickling and merely prevents another from following it.
    void stopReconnecting() { reconnect_ = false; }

private:
    void connect()
    {
        // The constructor has already made a first connection, so after stopReconnecting() this
        // returns here every time. ticks_ then keeps the count of the last connection for the test
        // to read.
        if (!reconnect_ && socket_)
            return;
        // Replacing the socket destroys the closed one; the tick count starts again because it
        // belongs to a single connection.
        socket_ = std::make_unique<QTcpSocket>();
        ticks_ = 0;
        ++connections_;
        socket_->connectToHost(QHostAddress::LocalHost, quint16(port_));
    }
    int port_;
    QTimer tick_;
    std::unique_ptr<QTcpSocket> socket_;
    int ticks_ = 0;
    int connections_ = 0;
    bool reconnect_ = true;
};

TEST_F(PeerServerTest, ATrickleThatKeepsTheIdleTimerAliveIsCutAtTheDeadline)
{
    PeerServer::Limits limits{PeerArchive::kMaxRequestBytes, 4, 300, 2000};
    // The deadline of 800 ms lies well past the idle limit of 300 ms, so the two can be told apart
    // by how long the peer lasts.
    limits.requestDeadlineMs = 800;
    serveWith(limits);
    Trickler trickle(server->port(), 50);
    // A peer that came back would reset its ticks and could hide the short gap that the wait below
    // looks for.
    trickle.stopReconnecting();
    ASSERT_TRUE(waitUntil([&] { return trickle.connected(); }));
    // A byte every 50 ms never lets the 300-ms idle timer run out.
    ASSERT_TRUE(waitUntil([&] { return !trickle.connected(); }, 5000)) << "still held after 5 s";
    // Eight ticks of 50 ms are about 400 ms, more than the 300 ms idle limit, so the bytes did
    // keep that timer from running out.
    EXPECT_GE(trickle.ticks(), 8) << "cut before the idle time-out could have done it";
    EXPECT_EQ(handled, 0);
    EXPECT_TRUE(waitUntil([&] { return server->openConnections() == 0; }));
}

TEST_F(PeerServerTest, SlowPeersHoldingEverySlotGiveWayToHonestOnes)
{
    // Four peers trickle and come back whenever they are closed; the
    // deadline is far off, so only the sharing of slots lets others in.
    PeerServer::Limits limits{PeerArchive::kMaxRequestBytes, 4, 2000, 2000};
    limits.requestDeadlineMs = 60000;
    serveWith(limits);
    // Held by pointer because each timer's callback keeps the address of its Trickler, which must
    // not change as the vector grows.
    std::vector<std::unique_ptr<Trickler>> slow;
    for (int i = 0; i < 4; ++i)
        slow.push_back(std::make_unique<Trickler>(server->port(), 50));
    int answered = 0;
    for (int round = 0; round < 8; ++round) {
        // Every slot is held by a peer that has trickled for a while.
        ASSERT_TRUE(waitUntil([&] {
            // A round starts only when the evicted peer is back and all four have sent five bytes
            // on their present connection, about 250 ms. Each round thus meets a full server and
            // needs an eviction of its own.
            if (server->openConnections() < 4)
                return false;
            for (const auto& t : slow)
                if (!t->connected() || t->ticks() < 5)
                    return false;
            return true;
        }, 5000)) << "round " << round;
        auto r = ask(PeerArchive::encodeRequest(1));
        ASSERT_TRUE(waitUntil([&] { return r->done; })) << "round " << round;
        // done is set on failure too, so the round counts only if the right reply came.
        if (r->ok && r->reply == "reply 1")
            ++answered;
        EXPECT_LE(server->openConnections(), 4);
    }
    EXPECT_EQ(answered, 8);
    // At least one for each round. There may be more, as a trickler coming back can itself push
    // out another.
    EXPECT_GE(server->evicted(), 8);
    for (const auto& t : slow)
        t->stopReconnecting();
    slow.clear();
    EXPECT_TRUE(waitUntil([&] { return server->openConnections() == 0; }));
}

TEST_F(PeerServerTest, ANewcomerTakesTheSlotOfEvenTheFreshestReader)
{
    PeerServer::Limits limits{PeerArchive::kMaxRequestBytes, 4, 60000, 2000};
    // With the idle limit and the deadline both at a minute, no timer fires during the test, and a
    // reader that is closed was evicted.
    limits.requestDeadlineMs = 60000;
    serveWith(limits);
    std::vector<QTcpSocket*> readers;
    for (int i = 0; i < 4; ++i)
        readers.push_back(raw("<pli"));
    // All four must be accepted before the newcomer arrives; otherwise it might find a free slot
    // and evict nobody.
    ASSERT_TRUE(waitUntil([&] { return server->openConnections() == 4; }));
    // However young the readers, the oldest of them makes room.
    auto r = ask(PeerArchive::encodeRequest(1));
    ASSERT_TRUE(waitUntil([&] { return r->done; }));
    EXPECT_TRUE(r->ok);
    EXPECT_EQ(r->reply, "reply 1");
    // Room was made for the newcomer: nobody was turned away, and exactly one reader paid for it.
    EXPECT_EQ(server->refused(), 0);
    EXPECT_EQ(server->evicted(), 1);
    EXPECT_TRUE(waitUntil([&] { return readers[0]->state() == QAbstractSocket::UnconnectedState; }));
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(readers[i]->state(), QAbstractSocket::ConnectedState) << i;
}

TEST_F(PeerServerTest, AHostHoldingMostSlotsGivesUpItsOwnFirst)
{
    PeerServer::Limits limits{PeerArchive::kMaxRequestBytes, 4, 60000, 2000};
    limits.requestDeadlineMs = 60000;
    serveWith(limits);
    // Another host's request on its way holds the oldest slot; one host
    // holds the other three and comes again and again.
    QTcpSocket* other = raw(QByteArray(), QHostAddress(QStringLiteral("127.0.0.2")));
    // Waiting here makes the other host's connection the oldest for certain. A rule that went by
    // age alone would then evict it first, which is what this test must catch.
    ASSERT_TRUE(waitUntil([&] { return server->openConnections() == 1; }));
    std::vector<QTcpSocket*> crowd;
    for (int i = 0; i < 3; ++i)
        crowd.push_back(raw("<pli"));
    ASSERT_TRUE(waitUntil([&] { return server->openConnections() == 4; }));
    for (int i = 0; i < 6; ++i) {
        crowd.push_back(raw("<pli"));
        // Taking the newcomers one at a time ties each to a single eviction, so the total after
        // the sixth is 6.
        ASSERT_TRUE(waitUntil([&] { return server->evicted() == i + 1; })) << i;
    }
    // The crowd churned its own slots, oldest first.
    EXPECT_EQ(other->state(), QAbstractSocket::ConnectedState);
    for (size_t i = 0; i < crowd.size(); ++i) {
        // The crowd is 3 + 6 = 9 connections for three slots. Index 6 gives 6 + 3 >= 9 and is
        // kept, as are 7 and 8; 0 to 5 must be closed.
        const bool kept = i + 3 >= crowd.size();
        EXPECT_TRUE(waitUntil([&] {
            return (crowd[i]->state() == QAbstractSocket::ConnectedState) == kept;
        })) << i;
    }
    // Its request, come whole at last, is answered.
    other->write(PeerArchive::encodeRequest(1));
    // Collected across passes, since the reply may arrive in pieces.
    QByteArray reply;
    EXPECT_TRUE(waitUntil([&] {
        reply += other->readAll();
        return reply == "reply 1";
    }));
}

// A producer that waits for the test's word after its first bytes.
struct Gate {
    // Guards open alone; the two counters are atomic because the test reads them while producers
    // run on other threads.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    std::atomic<int> started{0}, ended{0};
    // The gate stays open from then on, so a producer started later passes straight through.
    void release()
    {
        std::lock_guard g(mutex);
        open = true;
        changed.notify_all();
    }
    // Makes a producer that writes one block of 64 KiB, waits at the gate and then writes the
    // rest, 8 MiB being 128 blocks in all. With fail set it writes everything and still reports
    // failure. It keeps a pointer to this Gate, which must outlive it.
    PeerServer::Producer producer(qint64 bytes, bool fail = false)
    {
        return [this, bytes, fail](PeerServer::Sink& sink) {
            ++started;
            const QByteArray block(64 * 1024, 'p');
            bool ok = sink.write(block.constData(), block.size());
            {
                std::unique_lock g(mutex);
                // No time limit here: a producer stays until release(), which is why TearDown()
                // opens the gate before it drops the server.
                changed.wait(g, [this] { return open; });
            }
            // A write that returns false ends the loop, so nothing more is made for a reader that
            // has gone. The last block is cut to what is left.
            for (qint64 sent = block.size(); ok && sent < bytes; sent += block.size())
                ok = sink.write(block.constData(), std::min<qint64>(block.size(), bytes - sent));
            ++ended;
            return ok && !fail;
        };
    }
};

class ProducingServerTest : public PeerServerTest {
protected:
    void SetUp() override
    {
        limits = PeerServer::Limits{PeerArchive::kMaxRequestBytes, 4, 2000, 10000};
        // Fewer producers than the four connections, so a request can hold a slot and still have
        // to wait for its turn to produce.
        limits.maxProducers = 2;
        server = std::make_unique<PeerServer>(
            [this](const QByteArray& request) -> std::optional<PeerServer::Reply> {
                const auto r = PeerArchive::decodeRequest(request);
                if (!r)
                    return std::nullopt;
                // A list is given as ready bytes and needs no producer, so it can be answered
                // while both are busy.
                if (r->operation == 1)
                    return PeerServer::Reply(QByteArray("list"));
                // Operation 5 makes 256 MiB and the others 8 MiB; operation 4 reports failure once
                // all its bytes are written.
                return PeerServer::Reply(gate.producer(qint64(r->operation == 5 ? 256 : 8) << 20, r->operation == 4));
            },
            &PeerArchive::isComplete, limits);
        ASSERT_TRUE(server->listen());
    }
    // The order matters twice. Producers blocked at the gate must be let go before the server is
    // dropped, and the server must go here, because gate belongs to the derived class and would
    // otherwise be destroyed before it.
    void TearDown() override
    {
        gate.release();
        server.reset();
    }
    PeerServer::Limits limits;
    Gate gate;
};

TEST_F(ProducingServerTest, RepliesAreMadeOnWorkersTwoAtATimeAndStreamedWhole)
{
    std::vector<std::shared_ptr<Result>> downloads;
    for (int i = 0; i < 3; ++i)
        downloads.push_back(ask(PeerArchive::encodeRequest(3, QStringLiteral("0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B")),
                                qint64(16) << 20));
    // Two producers run and wait; the third request waits its turn, and a
    // list is answered meanwhile.
    ASSERT_TRUE(waitUntil([&] { return gate.started == 2; }));
    // Another 100 ms in which a third producer would show itself if the limit of two didn't hold.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(gate.started, 2);
    EXPECT_EQ(server->producing(), 2);
    auto list = ask(PeerArchive::encodeRequest(1));
    ASSERT_TRUE(waitUntil([&] { return list->done; }));
    EXPECT_EQ(list->reply, "list");
    EXPECT_TRUE(loopResponsive());
    gate.release();
    for (const auto& d : downloads) {
        ASSERT_TRUE(waitUntil([&] { return d->done; }, 20000));
        EXPECT_TRUE(d->ok);
        // The full 8 MiB, so the block from before the gate and those after it all arrived.
        EXPECT_EQ(d->reply.size(), qint64(8) << 20);
    }
    EXPECT_EQ(gate.started, 3);
    EXPECT_TRUE(waitUntil([&] { return server->producing() == 0 && server->openConnections() == 0; }));
}

TEST_F(ProducingServerTest, AReplyThatFailsHalfWayEndsWithAResetNotAnEnd)
{
    // Opened beforehand, so the producer runs through without stopping.
    gate.release();
    // Plain socket calls, because recv() separates the two endings plainly: 0 for an orderly end,
    // an error for a reset.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(server->port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const QByteArray request = PeerArchive::encodeRequest(4, QStringLiteral("0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B"));
    // MSG_NOSIGNAL makes a closed connection an error here instead of a SIGPIPE that would end the
    // test program.
    ASSERT_EQ(::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL), request.size());
    ::shutdown(fd, SHUT_WR);
    // Read without blocking: the server runs on this thread.
    enum { Reading, Ended, Reset } outcome = Reading;
    qint64 got = 0;
    ASSERT_TRUE(waitUntil([&] {
        char bytes[64 * 1024];
        for (;;) {
            const ssize_t n = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
            if (n > 0) {
                got += n;
                continue;
            }
            // Nothing to read just now: returning false gives the loop a turn, in which the server
            // can write more.
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return false;
            outcome = n == 0 ? Ended : Reset;
            return true;
        }
    }, 20000));
    ::close(fd);
    // This producer fails only after writing every byte, so a reader can't go by the length; the
    // reset is what tells it the reply is no good.
    EXPECT_EQ(outcome, Reset) << "after " << got << " bytes";
    EXPECT_TRUE(waitUntil([&] { return server->producing() == 0; }));
}

TEST_F(ProducingServerTest, AReaderThatGoesStopsItsProducerAndTheServerWaitsForNone)
{
    QTcpSocket* leaving = raw(PeerArchive::encodeRequest(3, QStringLiteral("0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B")));
    ASSERT_TRUE(waitUntil([&] { return gate.started == 1; }));
    // Drops the connection at once while the producer is still waiting at the gate, so its first
    // write after the release finds the reader gone.
    leaving->abort();
    gate.release();
    // The producer ends at its next write, without making the rest.
    ASSERT_TRUE(waitUntil([&] { return gate.ended == 1 && server->producing() == 0; }));
    // One still producing when the server goes is stopped, not waited out.
    QTcpSocket* stuck = raw(PeerArchive::encodeRequest(5, QStringLiteral("0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B")));
    // The gate is open by now, so what holds this producer back is a reader that takes next to
    // nothing.
    stuck->setReadBufferSize(4096); // reads almost nothing of 256 MiB
    ASSERT_TRUE(waitUntil([&] { return gate.started == 2; }));
    QElapsedTimer clock;
    clock.start();
    server.reset();
    EXPECT_LT(clock.elapsed(), 2000);
    // Read straight after the reset with no further wait: the second producer had ended by the
    // time the server was gone.
    EXPECT_EQ(gate.ended, 2);
}

TEST(PeerClient, NothingListeningFailsQuietly)
{
    // ok starts as true, so the false checked below must have come from the callback. The
    // callbacks refer to these locals, which is why each exchange is waited for.
    bool done = false, ok = true;
    PeerClient::exchange(QStringLiteral("127.0.0.1"), 1, "x", 100, 2000, [&](bool o, const QByteArray&) {
        done = true;
        ok = o;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(ok);
    done = false;
    PeerClient::exchange(QStringLiteral("::1"), 80, "x", 100, 2000, [&](bool o, const QByteArray&) {
        done = true;
        ok = o;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(ok) << "IPv4 only";
}

} // namespace
