// The peer server and client over 127.0.0.1: replies written whole, and
// peers that send too much, nothing, or too slowly, or come too many at
// once, closed without holding up the loop.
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
    void SetUp() override
    {
        server = std::make_unique<PeerServer>(
            [this](const QByteArray& request) -> std::optional<QByteArray> {
                ++handled;
                const auto r = PeerArchive::decodeRequest(request);
                if (!r)
                    return std::nullopt;
                return r->operation == 9 ? big : QByteArray("reply ") + QByteArray::number(r->operation);
            },
            &PeerArchive::isComplete, PeerServer::Limits{PeerArchive::kMaxRequestBytes, 4, 200, 2000});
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
