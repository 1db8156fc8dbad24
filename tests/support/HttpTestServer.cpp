#include "support/HttpTestServer.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <chrono>
#include <thread>

namespace qmtest {

struct HttpTestServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    std::condition_variable released;
    bool stopping = false;
    QMap<QByteArray, Handler> routes;
    std::set<QByteArray> held;
    QList<RecordedRequest> requests;

    void waitWhileHeld(const QByteArray& target)
    {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return stopping || !held.count(target); });
    }

    void serve(const httplib::Request& req, httplib::Response& res)
    {
        RecordedRequest r;
        r.method = QByteArray::fromStdString(req.method);
        r.target = QByteArray::fromStdString(req.target);
        for (const auto& [name, value] : req.headers)
            r.headers.insert(QByteArray::fromStdString(name).toLower(), QByteArray::fromStdString(value));
        r.body = QByteArray::fromStdString(req.body);
        Handler handler;
        {
            std::lock_guard lock(mutex);
            requests.append(r);
            const QByteArray path = r.target.left(r.target.indexOf('?') < 0 ? r.target.size() : r.target.indexOf('?'));
            if (routes.contains(r.target))
                handler = routes.value(r.target);
            else if (routes.contains(path))
                handler = routes.value(path);
            else
                handler = routes.value("*");
        }
        waitWhileHeld(r.target);
        if (!handler) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        const Reply reply = handler(r);
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            res.set_header(name.toStdString(), value.toStdString());
        const std::string contentType = reply.contentType.toStdString();
        if (reply.withoutLength) {
            const std::string body = reply.body.toStdString();
            res.set_chunked_content_provider(contentType, [body](size_t offset, httplib::DataSink& sink) {
                if (offset < body.size())
                    sink.write(body.data() + offset, body.size() - offset);
                else
                    sink.done();
                return true;
            });
            return;
        }
        if (reply.firstChunk < 0) {
            res.set_content(reply.body.toStdString(), contentType);
            return;
        }
        const std::string body = reply.body.toStdString();
        const size_t first = size_t(std::min<qsizetype>(reply.firstChunk, reply.body.size()));
        const QByteArray target = r.target;
        {
            // Held from here, so a release that comes after the first chunk
            // arrived can never be missed.
            std::lock_guard lock(mutex);
            held.insert(target);
        }
        res.set_content_provider(body.size(), contentType,
                                 [this, body, first, target](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0 && first > 0) {
                                         sink.write(body.data(), first);
                                         return true;
                                     }
                                     waitWhileHeld(target);
                                     if (stopping)
                                         return false;
                                     sink.write(body.data() + offset, body.size() - offset);
                                     return true;
                                 });
    }
};

HttpTestServer::HttpTestServer() : d_(std::make_unique<Impl>())
{
    auto serve = [this](const httplib::Request& req, httplib::Response& res) { d_->serve(req, res); };
    d_->server.Get(".*", serve);
    d_->server.Post(".*", serve);
    d_->server.Put(".*", serve);
    d_->server.Delete(".*", serve);
    // One request per connection: a client's idle kept-alive connection
    // would otherwise hold the server's stop for the keep-alive time-out.
    d_->server.set_keep_alive_max_count(1);
    d_->port = d_->server.bind_to_any_port("127.0.0.1");
    EXPECT_GT(d_->port, 0) << "the test HTTP server could not listen";
    d_->thread = std::thread([this] { d_->server.listen_after_bind(); });
    // A stop before the accept loop runs would be lost, and the loop would
    // never end: wait until it runs.
    for (int i = 0; i < 5000 && d_->port > 0 && !d_->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpTestServer::~HttpTestServer()
{
    {
        std::lock_guard lock(d_->mutex);
        d_->stopping = true;
        d_->held.clear();
    }
    d_->released.notify_all();
    d_->server.stop();
    if (d_->thread.joinable())
        d_->thread.join();
}

int HttpTestServer::port() const
{
    return d_->port;
}

QString HttpTestServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(d_->port).arg(path);
}

void HttpTestServer::route(const QByteArray& target, Handler handler)
{
    std::lock_guard lock(d_->mutex);
    d_->routes.insert(target, std::move(handler));
}

void HttpTestServer::route(const QByteArray& target, Reply reply)
{
    route(target, [reply](const RecordedRequest&) { return reply; });
}

void HttpTestServer::hold(const QByteArray& target)
{
    std::lock_guard lock(d_->mutex);
    d_->held.insert(target);
}

void HttpTestServer::release(const QByteArray& target)
{
    {
        std::lock_guard lock(d_->mutex);
        d_->held.erase(target);
    }
    d_->released.notify_all();
}

int HttpTestServer::requestCount(const QByteArray& target) const
{
    std::lock_guard lock(d_->mutex);
    int n = 0;
    for (const RecordedRequest& r : d_->requests)
        if (r.target == target || r.target.startsWith(target + '?'))
            ++n;
    return n;
}

int HttpTestServer::totalRequests() const
{
    std::lock_guard lock(d_->mutex);
    return int(d_->requests.size());
}

QList<RecordedRequest> HttpTestServer::requests() const
{
    std::lock_guard lock(d_->mutex);
    return d_->requests;
}

} // namespace qmtest
