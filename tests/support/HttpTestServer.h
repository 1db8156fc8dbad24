// An HTTP server inside the test process, on 127.0.0.1 and an ephemeral port.
//
// Routes answer by exact request target; a catch-all route answers the rest
// (a proxy sees absolute targets such as "http://host/path"). A held route
// keeps its requests waiting until release(), and a reply may stop after its
// first chunk until release(), so time-outs and cancels need no sleeps.
// Every request is recorded. An https server answers with a certificate for
// 127.0.0.1 made for it alone; clients trust it through caFile().
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

namespace qmtest {

struct RecordedRequest {
    QByteArray method;
    QByteArray target; // as sent: "/path?query" or an absolute URL
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

struct Reply {
    Reply() = default;
    Reply(int status_, QByteArray body_, QByteArray contentType_ = "text/plain",
          QList<QPair<QByteArray, QByteArray>> headers_ = {})
        : status(status_), body(std::move(body_)), contentType(std::move(contentType_)), headers(std::move(headers_))
    {
    }

    int status = 200;
    QByteArray body;
    QByteArray contentType = "text/plain";
    QList<QPair<QByteArray, QByteArray>> headers;
    // Sends the first `firstChunk` bytes of the body, then waits for
    // release() of the route before sending the rest.
    qsizetype firstChunk = -1;
    // Sends the body in chunks without a Content-Length header.
    bool withoutLength = false;
};

class HttpTestServer {
public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    enum class Scheme { Http, Https };

    // Starts listening at once; fails the test when it cannot.
    explicit HttpTestServer(Scheme scheme = Scheme::Http);
    // Releases every hold and stops.
    ~HttpTestServer();
    // The same, earlier: once it returns no handler runs, so a fixture
    // whose routes write its own members stops the server before they go.
    void stop();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int port() const;
    // "http://127.0.0.1:<port><path>" (https for an https server).
    QString url(const QString& path) const;
    // The PEM file of an https server's certificate; empty for http.
    QString caFile() const;

    // Answers requests for `target` (any method); "*" answers every target
    // that has no route of its own.
    void route(const QByteArray& target, Handler handler);
    // A fixed reply.
    void route(const QByteArray& target, Reply reply);

    // Requests for `target` wait until release(target).
    void hold(const QByteArray& target);
    void release(const QByteArray& target);

    int requestCount(const QByteArray& target) const;
    int totalRequests() const;
    QList<RecordedRequest> requests() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

} // namespace qmtest
