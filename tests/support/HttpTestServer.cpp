/*
 * Serves scripted replies to HTTP requests made by tests, using httplib on a thread of its own. A
 * request is recorded, matched to a handler, kept waiting while its target is held, and then
 * answered whole, in chunks, or in two parts with a hold between them. The test's thread and the
 * server's threads share routes, holds and records under one mutex, and one condition variable
 * wakes the waiting requests. Stopping has to wake these before the thread can be joined.
 */
#include "support/HttpTestServer.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QDateTime>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <chrono>
#include <thread>

namespace qmtest {

namespace {

// A self-signed certificate for 127.0.0.1 with a fresh key, valid for a day.
bool makeCertificate(EVP_PKEY** keyOut, X509** certOut)
{
    // On success the caller owns both the key and the certificate and must free them; on failure
    // nothing is handed out.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!key || !cert) {
        EVP_PKEY_free(key);
        X509_free(cert);
        return false;
    }
    // X.509 versions count from zero, so 2 means version 3, which the extensions below need.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), long(QDateTime::currentMSecsSinceEpoch() & 0x7fffffff));
    // Starting an hour in the past leaves room for small clock differences.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // The issuer is the subject itself, which makes the certificate self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    // Clients check an IP address against the alternative name, and the CA constraint lets them
    // take this certificate as its own trust root.
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        if (ext) {
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
    }
    // Signing comes last because the signature covers all the fields set above.
    if (!X509_sign(cert, key, EVP_sha256())) {
        EVP_PKEY_free(key);
        X509_free(cert);
        return false;
    }
    *keyOut = key;
    *certOut = cert;
    return true;
}

} // namespace

struct HttpTestServer::Impl {
    std::unique_ptr<httplib::Server> server;
    bool https = false;
    QTemporaryDir certDir;
    QString caFile;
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
        // The wait gives up the mutex while it sleeps, so release() and stop() can get in. It also
        // ends on stopping, whatever is held.
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return stopping || !held.count(target); });
    }

    // Runs on httplib's threads, possibly for several requests at once.
    void serve(const httplib::Request& req, httplib::Response& res)
    {
        RecordedRequest r;
        r.method = QByteArray::fromStdString(req.method);
        r.target = QByteArray::fromStdString(req.target);
        // Names are lowered so that lookups need not care about case; of a repeated header one
        // value remains.
        for (const auto& [name, value] : req.headers)
            r.headers.insert(QByteArray::fromStdString(name).toLower(), QByteArray::fromStdString(value));
        r.body = QByteArray::fromStdString(req.body);
        Handler handler;
        {
            std::lock_guard lock(mutex);
            // Recorded before the hold, so a test can see through requestCount that a request has
            // arrived while it still waits.
            requests.append(r);
            // The full target is tried first, then the path without its query, then "*". "/a?x=1"
            // thus falls back to a route for "/a".
            const QByteArray path = r.target.left(r.target.indexOf('?') < 0 ? r.target.size() : r.target.indexOf('?'));
            if (routes.contains(r.target))
                handler = routes.value(r.target);
            else if (routes.contains(path))
                handler = routes.value(path);
            else
                handler = routes.value("*");
        }
        // The handler was copied out and the mutex is free here, so a handler may call the
        // server's own methods. A route changed during the hold no longer affects this request.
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
            // httplib calls the provider again with the offset reached. A body of 5 bytes is
            // written at offset 0, and the call at offset 5 ends the reply; an empty body ends at
            // once.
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
        // A first chunk longer than the body is cut to the body's size, so the write below stays
        // in range.
        const size_t first = size_t(std::min<qsizetype>(reply.firstChunk, reply.body.size()));
        const QByteArray target = r.target;
        {
            // Held from here, so a release that comes after the first chunk
            // arrived can never be missed.
            std::lock_guard lock(mutex);
            held.insert(target);
        }
        // The provider runs after serve() has returned, so it holds copies of the body and target.
        // With 10 bytes and a first chunk of 4, the call at offset 0 sends 4, and the call at
        // offset 4 waits for the release and sends 6. A first chunk of 0 waits before any of the
        // body.
        res.set_content_provider(body.size(), contentType,
                                 [this, body, first, target](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0 && first > 0) {
                                         sink.write(body.data(), first);
                                         return true;
                                     }
                                     waitWhileHeld(target);
                                     // Returning false breaks off the reply, so a client waiting
                                     // at shutdown gets an incomplete body.
                                     if (stopping)
                                         return false;
                                     sink.write(body.data() + offset, body.size() - offset);
                                     return true;
                                 });
    }
};

HttpTestServer::HttpTestServer(Scheme scheme) : d_(std::make_unique<Impl>())
{
    if (scheme == Scheme::Https) {
        d_->https = true;
        EVP_PKEY* key = nullptr;
        X509* cert = nullptr;
        EXPECT_TRUE(makeCertificate(&key, &cert)) << "the test certificate could not be made";
        if (cert) {
            // Only the certificate goes to disk, in a temporary folder that is removed with the
            // server object; the key stays in memory.
            d_->caFile = d_->certDir.filePath(QStringLiteral("ca.pem"));
            if (FILE* f = fopen(QFile::encodeName(d_->caFile).constData(), "w")) {
                PEM_write_X509(f, cert);
                fclose(f);
            }
        }
        // The server keeps its own references.
        d_->server = std::make_unique<httplib::SSLServer>(cert, key);
        X509_free(cert);
        EVP_PKEY_free(key);
    } else {
        d_->server = std::make_unique<httplib::Server>();
    }
    auto serve = [this](const httplib::Request& req, httplib::Response& res) { d_->serve(req, res); };
    d_->server->Get(".*", serve);
    d_->server->Post(".*", serve);
    d_->server->Put(".*", serve);
    d_->server->Delete(".*", serve);
    // One request per connection: a client's idle kept-alive connection
    // would otherwise hold the server's stop for the keep-alive time-out.
    d_->server->set_keep_alive_max_count(1);
    // Binding here, before the thread starts, makes the port known as soon as the constructor
    // returns.
    d_->port = d_->server->bind_to_any_port("127.0.0.1");
    EXPECT_GT(d_->port, 0) << "the test HTTP server could not listen";
    d_->thread = std::thread([this] { d_->server->listen_after_bind(); });
    // A stop before the accept loop runs would be lost, and the loop would
    // never end: wait until it runs.
    for (int i = 0; i < 5000 && d_->port > 0 && !d_->server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpTestServer::~HttpTestServer()
{
    stop();
}

// The order matters: the held requests are woken first, since the server's thread cannot finish
// while they wait. A second call, as from the destructor, finds no thread left to join.
void HttpTestServer::stop()
{
    {
        std::lock_guard lock(d_->mutex);
        d_->stopping = true;
        d_->held.clear();
    }
    d_->released.notify_all();
    d_->server->stop();
    if (d_->thread.joinable())
        d_->thread.join();
}

int HttpTestServer::port() const
{
    return d_->port;
}

QString HttpTestServer::url(const QString& path) const
{
    // The path is filled in last, so a percent escape in it such as "%20" is not taken for a
    // placeholder.
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(d_->https ? "https" : "http").arg(d_->port).arg(path);
}

QString HttpTestServer::caFile() const
{
    return d_->caFile;
}

void HttpTestServer::route(const QByteArray& target, Handler handler)
{
    std::lock_guard lock(d_->mutex);
    // A second route for the same target replaces the first.
    d_->routes.insert(target, std::move(handler));
}

void HttpTestServer::route(const QByteArray& target, Reply reply)
{
    route(target, [reply](const RecordedRequest&) { return reply; });
}

// Holds compare the full target, unlike routes: holding "/a" does not stop "/a?x=1".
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
    // Requests for different targets wait on the same condition, so all are woken and each checks
    // its own target again.
    d_->released.notify_all();
}

int HttpTestServer::requestCount(const QByteArray& target) const
{
    std::lock_guard lock(d_->mutex);
    int n = 0;
    // Counts the target with or without a query: "/a" includes "/a?x=1" but not "/ab".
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

// The list is a snapshot; requests that arrive later do not appear in it.
QList<RecordedRequest> HttpTestServer::requests() const
{
    std::lock_guard lock(d_->mutex);
    return d_->requests;
}

} // namespace qmtest
