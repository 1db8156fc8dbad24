// The peer server and client over 127.0.0.1: replies written whole, and
// peers that send too much, nothing, or too slowly, or come too many at
// once, closed without holding up the loop; trickling peers cut at the
// request's deadline and giving their slots to honest ones.
#include "kit/net/PeerArchive.h"
#include "kit/net/PeerClient.h"
#include "kit/net/PeerServer.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qmtest;
using kit::net::PeerArchive;
using kit::net::PeerClient;
using kit::net::PeerServer;

namespace {

class PeerServerTest : public ::testing::Test {
protected:
    void SetUp() override { serveWith(PeerServer::Limits{PeerArchive::kMaxRequestBytes, 4, 200, 2000}); }
    void serveWith(const PeerServer::Limits& limits)
    {
        sockets.clear();
        server = std::make_unique<PeerServer>(
            [this](const QByteArray& request) -> std::optional<QByteArray> {
                ++handled;
                const auto r = PeerArchive::decodeRequest(request);
                if (!r)
                    return std::nullopt;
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
    // A raw connection that sends what it is given and keeps the line open.
    QTcpSocket* raw(const QByteArray& bytes)
    {
        auto* s = new QTcpSocket;
        sockets.emplace_back(s);
        s->connectToHost(QHostAddress::LocalHost, quint16(server->port()));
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
        return waitUntil([&] { return fired; }, 1000) && clock.elapsed() < 500;
    }

    std::unique_ptr<PeerServer> server;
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
    EXPECT_TRUE(waitUntil([&] { return server->openConnections() == 0; }));
    // A good request still works afterwards.
    auto r = ask(PeerArchive::encodeRequest(2, QStringLiteral("0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B")));
    ASSERT_TRUE(waitUntil([&] { return r->done; }));
    EXPECT_EQ(r->reply, "reply 2");
}

TEST_F(PeerServerTest, TwentyAtOnceAreCappedAndAllEnd)
{
    for (int i = 0; i < 20; ++i)
        raw(QByteArray());
    EXPECT_TRUE(loopResponsive());
    waitUntil([] { return false; }, 50);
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
        QObject::connect(&tick_, &QTimer::timeout, [this] {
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
    void stopReconnecting() { reconnect_ = false; }

private:
    void connect()
    {
        if (!reconnect_ && socket_)
            return;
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
    limits.requestDeadlineMs = 800;
    serveWith(limits);
    Trickler trickle(server->port(), 50);
    trickle.stopReconnecting();
    ASSERT_TRUE(waitUntil([&] { return trickle.connected(); }));
    // A byte every 50 ms never lets the 300-ms idle timer run out.
    ASSERT_TRUE(waitUntil([&] { return !trickle.connected(); }, 5000)) << "still held after 5 s";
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
    limits.evictAfterMs = 150;
    serveWith(limits);
    std::vector<std::unique_ptr<Trickler>> slow;
    for (int i = 0; i < 4; ++i)
        slow.push_back(std::make_unique<Trickler>(server->port(), 50));
    int answered = 0;
    for (int round = 0; round < 8; ++round) {
        // Every slot is held by a peer that has trickled past the grace.
        ASSERT_TRUE(waitUntil([&] {
            if (server->openConnections() < 4)
                return false;
            for (const auto& t : slow)
                if (!t->connected() || t->ticks() < 5)
                    return false;
            return true;
        }, 5000)) << "round " << round;
        auto r = ask(PeerArchive::encodeRequest(1));
        ASSERT_TRUE(waitUntil([&] { return r->done; })) << "round " << round;
        if (r->ok && r->reply == "reply 1")
            ++answered;
        EXPECT_LE(server->openConnections(), 4);
    }
    EXPECT_EQ(answered, 8);
    EXPECT_GE(server->evicted(), 8);
    for (const auto& t : slow)
        t->stopReconnecting();
    slow.clear();
    EXPECT_TRUE(waitUntil([&] { return server->openConnections() == 0; }));
}

TEST_F(PeerServerTest, NewcomersFindingOnlyFreshReadersAreRefused)
{
    PeerServer::Limits limits{PeerArchive::kMaxRequestBytes, 4, 2000, 2000};
    limits.evictAfterMs = 60000;
    serveWith(limits);
    for (int i = 0; i < 4; ++i)
        raw("<pli");
    ASSERT_TRUE(waitUntil([&] { return server->openConnections() == 4; }));
    QTcpSocket* late = raw("<pli");
    ASSERT_TRUE(waitUntil([&] { return late->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(server->refused(), 1);
    EXPECT_EQ(server->evicted(), 0);
    EXPECT_EQ(server->openConnections(), 4);
}

TEST(PeerClient, NothingListeningFailsQuietly)
{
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
