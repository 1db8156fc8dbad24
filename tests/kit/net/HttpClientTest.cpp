// The HTTP client against the in-process test server.
#include "kit/net/HttpClient.h"
#include "support/HttpTestServer.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QThread>
#include <QUrlQuery>

#include <atomic>
#include <thread>

using kit::net::HttpClient;
using qmtest::HttpTestServer;
using qmtest::Reply;

namespace {

class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(HttpClient::globalStartup()); }

    // Runs a background load to its end and records the callbacks in order.
    struct Recorder {
        QStringList events;
        QByteArray data;
        QString reason;
        bool allOnMainThread = true;
        bool ended = false;
        HttpClient::Callbacks callbacks()
        {
            auto main = [this] {
                if (QThread::currentThread() != QCoreApplication::instance()->thread())
                    allOnMainThread = false;
            };
            HttpClient::Callbacks c;
            c.began = [this, main](HttpClient&) { main(); events << "began"; };
            c.data = [this, main](HttpClient&, const QByteArray& chunk) {
                main();
                if (events.isEmpty() || events.last() != "data")
                    events << "data";
                data += chunk;
            };
            c.finished = [this, main](HttpClient&) { main(); events << "finished"; ended = true; };
            c.failed = [this, main](HttpClient&, const QString& r) {
                main();
                events << "failed";
                reason = r;
                ended = true;
            };
            c.cancelled = [this, main](HttpClient&) { main(); events << "cancelled"; ended = true; };
            return c;
        }
    };

    HttpTestServer server;
};

TEST_F(HttpClientTest, OnlyHttpAndHttpsGiveAHandle)
{
    EXPECT_NE(HttpClient::URLHandleUsingCache(QUrl("http://127.0.0.1/x")), nullptr);
    EXPECT_NE(HttpClient::URLHandleUsingCache(QUrl("https://127.0.0.1/x")), nullptr);
    EXPECT_EQ(HttpClient::URLHandleUsingCache(QUrl("ftp://127.0.0.1/x")), nullptr);
    EXPECT_EQ(HttpClient::URLHandleUsingCache(QUrl("file:///etc/passwd")), nullptr);
    EXPECT_EQ(HttpClient::URLHandleUsingCache(QUrl()), nullptr);
}

TEST_F(HttpClientTest, GetCarriesReservedAndNonAsciiCharactersAndTheUserAgent)
{
    server.route("/echo", Reply{200, "ok"});
    QUrl url(server.url("/echo"));
    QUrlQuery query;
    query.addQueryItem("q", QStringLiteral("a&b=c d/é?"));
    url.setQuery(query);
    auto client = HttpClient::URLHandleUsingCache(url);
    client->setUserAgent("quillmark/3.0.0");
    client->setHeader("X-Extra", "1");
    const std::optional<QByteArray> body = client->loadInForeground();
    ASSERT_TRUE(body) << client->failureReason().toStdString();
    EXPECT_EQ(*body, "ok");
    ASSERT_EQ(server.requests().size(), 1);
    const qmtest::RecordedRequest r = server.requests().first();
    EXPECT_EQ(r.method, "GET");
    const QUrlQuery received(QUrl::fromEncoded("http://h" + r.target));
    EXPECT_EQ(received.queryItemValue("q", QUrl::FullyDecoded), QStringLiteral("a&b=c d/é?"));
    EXPECT_EQ(r.headers.value("user-agent"), "quillmark/3.0.0");
    EXPECT_EQ(r.headers.value("x-extra"), "1");
    EXPECT_EQ(r.headers.value("cache-control"), "no-cache");
}

TEST_F(HttpClientTest, PostSendsTheFieldsFormEncodedInOrder)
{
    server.route("/form", Reply{200, "posted"});
    auto client = HttpClient::URLHandleUsingCache(QUrl(server.url("/form")));
    client->setPostDictionary({{"name", QStringLiteral("Zoë & Co")}, {"sum", "1+1=2"}, {"a", ""}});
    ASSERT_TRUE(client->loadInForeground());
    const qmtest::RecordedRequest r = server.requests().first();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body, "name=Zo%C3%AB%20%26%20Co&sum=1%2B1%3D2&a=");
    EXPECT_TRUE(r.headers.value("content-type").startsWith("application/x-www-form-urlencoded"));
}

TEST_F(HttpClientTest, HeaderValuesCannotSmuggleLines)
{
    server.route("/h", Reply{200, "ok"});
    auto client = HttpClient::URLHandleUsingCache(QUrl(server.url("/h")));
    client->setHeader("X-Bad", "1\r\nX-Injected: yes");
    ASSERT_TRUE(client->loadInForeground());
    EXPECT_FALSE(server.requests().first().headers.contains("x-injected"));
    EXPECT_FALSE(server.requests().first().headers.contains("x-bad"));
}

TEST_F(HttpClientTest, StatusAndHeadersOfTheResponse)
{
    server.route("/missing", Reply{404, "gone", "text/html", {{"X-Test", "yes"}}});
    auto client = HttpClient::URLHandleUsingCache(QUrl(server.url("/missing")));
    const std::optional<QByteArray> body = client->loadInForeground();
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, "gone");
    EXPECT_EQ(client->statusCode(), 404);
    EXPECT_EQ(client->propertyForKey(HttpClient::kStatusCodeProperty).toInt(), 404);
    EXPECT_EQ(client->responseHeader("x-test"), "yes");
    EXPECT_EQ(client->responseHeader("Content-Type"), "text/html");
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyToHttp)
{
    server.route("/target", Reply{200, "arrived", "text/plain", {{"X-Final", "1"}}});
    server.route("/hop", Reply{302, "", "text/plain", {{"Location", "/target"}}});
    server.route("/elsewhere", Reply{302, "", "text/plain", {{"Location", "ftp://127.0.0.1/file"}}});
    server.route("/local", Reply{302, "", "text/plain", {{"Location", "file:///etc/passwd"}}});

    auto client = HttpClient::URLHandleUsingCache(QUrl(server.url("/hop")));
    const std::optional<QByteArray> body = client->loadInForeground();
    ASSERT_TRUE(body) << client->failureReason().toStdString();
    EXPECT_EQ(*body, "arrived");
    EXPECT_EQ(client->statusCode(), 200);
    EXPECT_EQ(client->responseHeader("X-Final"), "1");

    for (const char* path : {"/elsewhere", "/local"}) {
        SCOPED_TRACE(path);
        auto refused = HttpClient::URLHandleUsingCache(QUrl(server.url(path)));
        EXPECT_FALSE(refused->loadInForeground());
        EXPECT_TRUE(refused->failureReason().contains("refused")) << refused->failureReason().toStdString();
    }

    auto unfollowed = HttpClient::URLHandleUsingCache(QUrl(server.url("/hop")));
    unfollowed->setFollowsRedirects(false);
    ASSERT_TRUE(unfollowed->loadInForeground());
    EXPECT_EQ(unfollowed->statusCode(), 302);
}

TEST(HttpClientRedirects, SameHostRule)
{
    const struct {
        const char* from;
        const char* to;
        bool allowed;
    } cases[] = {
        {"http://a.example/x", "http://a.example/y", true},
        {"http://a.example:8080/x", "http://A.EXAMPLE:8080/y", true},
        {"http://a.example/x", "https://a.example/y", true},
        {"https://a.example/x", "https://a.example:443/y", true},
        {"https://a.example/x", "http://a.example/y", false},
        {"http://a.example/x", "http://b.example/y", false},
        {"http://127.0.0.1/x", "http://127.0.0.2/y", false},
        {"http://a.example:8080/x", "http://a.example:8081/y", false},
        {"http://a.example:8080/x", "https://a.example:8443/y", false},
        {"http://a.example/x", "ftp://a.example/y", false},
        {"http://a.example/x", "http://a.example.evil.example/y", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(HttpClient::isSameHostRedirect(QUrl(QString::fromLatin1(c.from)), QUrl(QString::fromLatin1(c.to))),
                  c.allowed);
    }
}

TEST_F(HttpClientTest, SameHostRedirectsOnlyWhenAsked)
{
    qmtest::HttpTestServer other;
    other.route("/target", Reply{200, "other"});
    server.route("/target", Reply{200, "arrived"});
    server.route("/hop", Reply{302, "", "text/plain", {{"Location", "/target"}}});
    const QByteArray away = other.url("/target").toUtf8();
    server.route("/away", Reply{302, "", "text/plain", {{"Location", away}}});

    auto near = HttpClient::URLHandleUsingCache(QUrl(server.url("/hop")));
    near->setFollowsRedirectsOnSameHostOnly(true);
    const std::optional<QByteArray> body = near->loadInForeground();
    ASSERT_TRUE(body) << near->failureReason().toStdString();
    EXPECT_EQ(*body, "arrived");

    auto far = HttpClient::URLHandleUsingCache(QUrl(server.url("/away")));
    far->setFollowsRedirectsOnSameHostOnly(true);
    EXPECT_FALSE(far->loadInForeground());
    EXPECT_EQ(far->failureReason(), "refused: a redirect to another host");
    EXPECT_EQ(other.totalRequests(), 0);
    // Without the rule the other port is reached.
    auto any = HttpClient::URLHandleUsingCache(QUrl(server.url("/away")));
    ASSERT_TRUE(any->loadInForeground());
    EXPECT_EQ(other.totalRequests(), 1);
}

TEST_F(HttpClientTest, TooManyRedirectsFail)
{
    server.route("/loop", Reply{302, "", "text/plain", {{"Location", "/loop"}}});
    auto client = HttpClient::URLHandleUsingCache(QUrl(server.url("/loop")));
    EXPECT_FALSE(client->loadInForeground());
    EXPECT_LE(server.requestCount("/loop"), 11);
}

TEST_F(HttpClientTest, TheSizeCap)
{
    server.route("/big", Reply{200, QByteArray(1000, 'x')});
    auto capped = HttpClient::URLHandleUsingCache(QUrl(server.url("/big")));
    capped->setMaximumSize(999);
    EXPECT_FALSE(capped->loadInForeground());
    EXPECT_EQ(capped->failureReason(), "response too large");
    auto fits = HttpClient::URLHandleUsingCache(QUrl(server.url("/big")));
    fits->setMaximumSize(1000);
    const std::optional<QByteArray> body = fits->loadInForeground();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->size(), 1000);
}

TEST_F(HttpClientTest, AHeldResponseTimesOut)
{
    server.route("/slow", Reply{200, "late"});
    server.hold("/slow");
    auto client = HttpClient::URLHandleUsingCache(QUrl(server.url("/slow")));
    client->setTotalTimeout(300);
    EXPECT_FALSE(client->loadInForeground());
    EXPECT_EQ(client->failureReason(), "timed out");
    EXPECT_EQ(client->status(), HttpClient::Status::LoadFailed);
    server.release("/slow");
}

TEST_F(HttpClientTest, BackgroundCallbacksArriveOnTheMainThreadInOrder)
{
    server.route("/body", Reply{200, QByteArray(200000, 'b')});
    auto client = HttpClient::URLHandleUsingCache(QUrl(server.url("/body")));
    Recorder rec;
    client->loadInBackground(rec.callbacks());
    ASSERT_TRUE(qmtest::waitUntil([&] { return rec.ended; }));
    EXPECT_EQ(rec.events, (QStringList{"began", "data", "finished"}));
    EXPECT_TRUE(rec.allOnMainThread);
    EXPECT_EQ(rec.data.size(), 200000);
    EXPECT_EQ(client->resourceData(), rec.data);
    EXPECT_EQ(client->statusCode(), 200);
    EXPECT_EQ(client->status(), HttpClient::Status::Loaded);
}

TEST_F(HttpClientTest, BackgroundFailureGivesItsReason)
{
    server.route("/slow", Reply{200, "late"});
    server.hold("/slow");
    auto client = HttpClient::URLHandleUsingCache(QUrl(server.url("/slow")));
    client->setTotalTimeout(300);
    Recorder rec;
    client->loadInBackground(rec.callbacks());
    ASSERT_TRUE(qmtest::waitUntil([&] { return rec.ended; }));
    EXPECT_EQ(rec.events, (QStringList{"began", "failed"}));
    EXPECT_EQ(rec.reason, "timed out");
    server.release("/slow");
}

TEST_F(HttpClientTest, ACancelMidBodyGivesOnlyItsCallback)
{
    Reply partial{200, QByteArray(100, 'p')};
    partial.firstChunk = 10;
    server.route("/partial", partial);
    server.route("/after", Reply{200, "after"});
    auto client = HttpClient::URLHandleUsingCache(QUrl(server.url("/partial")));
    Recorder rec;
    client->loadInBackground(rec.callbacks());
    ASSERT_TRUE(qmtest::waitUntil([&] { return rec.data.size() >= 10; }));
    client->cancelLoadInBackground();
    EXPECT_EQ(rec.events, (QStringList{"began", "data", "cancelled"}));
    EXPECT_EQ(client->status(), HttpClient::Status::NotLoaded);
    server.release("/partial");
    // A later transfer ends; nothing more of the cancelled one arrives.
    auto after = HttpClient::URLHandleUsingCache(QUrl(server.url("/after")));
    Recorder later;
    after->loadInBackground(later.callbacks());
    ASSERT_TRUE(qmtest::waitUntil([&] { return later.ended; }));
    EXPECT_EQ(rec.events, (QStringList{"began", "data", "cancelled"}));
    EXPECT_EQ(rec.data.size(), 10);
}

TEST_F(HttpClientTest, DestroyingAHandleCancelsSilently)
{
    server.route("/held", Reply{200, "x"});
    server.route("/after", Reply{200, "after"});
    server.hold("/held");
    Recorder rec;
    {
        auto client = HttpClient::URLHandleUsingCache(QUrl(server.url("/held")));
        client->loadInBackground(rec.callbacks());
        ASSERT_TRUE(qmtest::waitUntil([&] { return server.requestCount("/held") == 1; }));
    }
    server.release("/held");
    auto after = HttpClient::URLHandleUsingCache(QUrl(server.url("/after")));
    Recorder later;
    after->loadInBackground(later.callbacks());
    ASSERT_TRUE(qmtest::waitUntil([&] { return later.ended; }));
    // "began" was queued before the handle went; nothing after it ran.
    EXPECT_FALSE(rec.events.contains("finished"));
    EXPECT_FALSE(rec.events.contains("cancelled"));
    EXPECT_FALSE(rec.events.contains("data"));
}

TEST_F(HttpClientTest, ForegroundLoadFromAWorkerThread)
{
    server.route("/worker", Reply{200, "from a worker"});
    std::optional<QByteArray> body;
    int status = 0;
    std::thread worker([&] {
        auto client = HttpClient::URLHandleUsingCache(QUrl(server.url("/worker")));
        body = client->loadInForeground();
        status = client->statusCode();
    });
    worker.join();
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, "from a worker");
    EXPECT_EQ(status, 200);
}

// A worker's owner stops its request from another thread (at quit): the
// load ends within the progress callback's second, long before its
// time-outs, and says why.
TEST_F(HttpClientTest, ACancelFlagStopsAForegroundLoadOnAnotherThread)
{
    server.route("/held", Reply{200, "late"});
    server.hold("/held");
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> done{false};
    std::optional<QByteArray> body = QByteArray("unset");
    QString reason;
    std::thread worker([&] {
        auto client = HttpClient::URLHandleUsingCache(QUrl(server.url("/held")));
        client->setCancelFlag(flag);
        body = client->loadInForeground();
        reason = client->failureReason();
        done = true;
    });
    ASSERT_TRUE(qmtest::waitUntil([&] { return server.requestCount("/held") == 1; }));
    *flag = true;
    const bool ended = qmtest::waitUntil([&] { return done.load(); }, 5000);
    server.release("/held");
    worker.join();
    EXPECT_TRUE(ended) << "the load did not stop";
    EXPECT_FALSE(body);
    EXPECT_EQ(reason, "cancelled");
}

TEST_F(HttpClientTest, HttpProxyFromTheEnvironment)
{
    HttpTestServer proxy;
    proxy.route("*", Reply{200, "via proxy"});
    const QByteArray savedProxy = qgetenv("http_proxy");
    const QByteArray savedNoProxy = qgetenv("no_proxy");
    qputenv("http_proxy", proxy.url("").toUtf8());
    qunsetenv("no_proxy");
    auto client = HttpClient::URLHandleUsingCache(QUrl("http://quillmark-proxy-test.invalid/page?x=1"));
    const std::optional<QByteArray> body = client->loadInForeground();
    if (savedProxy.isNull())
        qunsetenv("http_proxy");
    else
        qputenv("http_proxy", savedProxy);
    if (!savedNoProxy.isNull())
        qputenv("no_proxy", savedNoProxy);
    ASSERT_TRUE(body) << client->failureReason().toStdString();
    EXPECT_EQ(*body, "via proxy");
    ASSERT_EQ(proxy.requests().size(), 1);
    EXPECT_EQ(proxy.requests().first().target, "http://quillmark-proxy-test.invalid/page?x=1");
    EXPECT_EQ(server.totalRequests(), 0);
}

TEST_F(HttpClientTest, RedactedUrlDropsCredentials)
{
    EXPECT_EQ(kit::net::redactedUrl(QUrl("http://user:secret@host/p")), "http://host/p");
}

} // namespace

TEST(HttpClientTls, TrustsTheGivenCertificatesAndRefusesHttpWhenHttpsOnly)
{
    ASSERT_TRUE(HttpClient::globalStartup());
    HttpTestServer tls(HttpTestServer::Scheme::Https);
    ASSERT_FALSE(tls.caFile().isEmpty());
    tls.route("/ok", Reply(200, "secure"));
    tls.route("/down", Reply(302, "", "text/plain", {{"Location", tls.url("/ok").replace("https:", "http:").toUtf8()}}));
    tls.route("/up", Reply(302, "", "text/plain", {{"Location", tls.url("/ok").toUtf8()}}));
    HttpTestServer plain;
    plain.route("/ok", Reply(200, "plain"));

    struct Case {
        QString url;
        bool httpsOnly;
        bool withCA;
        std::optional<QByteArray> body;
    };
    const Case cases[] = {
        {tls.url("/ok"), true, true, QByteArray("secure")},
        {tls.url("/ok"), true, false, std::nullopt}, // an unknown certificate
        {tls.url("/up"), true, true, QByteArray("secure")},
        {tls.url("/down"), true, true, std::nullopt}, // no downgrade through a redirect
        {plain.url("/ok"), true, true, std::nullopt},
        {plain.url("/ok"), false, true, QByteArray("plain")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString() + (c.httpsOnly ? " https only" : "") + (c.withCA ? " with CA" : ""));
        HttpClient client{QUrl(c.url)};
        client.setHttpsOnly(c.httpsOnly);
        if (c.withCA)
            client.setCAFile(tls.caFile());
        client.setTotalTimeout(5000);
        EXPECT_EQ(client.loadInForeground(), c.body) << client.failureReason().toStdString();
    }
    EXPECT_EQ(plain.requestCount("/ok"), 1) << "an http request is never sent when https only";
}
