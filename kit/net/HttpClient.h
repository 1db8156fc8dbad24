// The HTTP client handle over libcurl: the URL handle every server request of
// the application goes through.
//
// A handle holds one request (URL, User-Agent, headers, an optional
// form-encoded POST body, time-outs and a size cap) and loads it either in
// the foreground (blocking, from any thread) or in the background (on the
// one transfer thread, with callbacks delivered on the main thread in the
// order began, data..., then finished, failed or cancelled).
//
// Only http and https are spoken, after redirects too (at most 10). Nothing
// is cached. Proxies come from http_proxy, https_proxy and no_proxy; TLS
// peers and host names are always verified. Failure reasons and log lines
// never carry credentials (user information of URLs is dropped from them).
//
// HttpClient::globalStartup() must run before any thread is started (the
// application delegate runs it while launching); globalShutdown() aborts the
// transfers still running and stops the transfer thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace kit::net {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;
using FormFields = QList<QPair<QString, QString>>;

class HttpClient {
public:
    enum class Status { NotLoaded, Loading, Loaded, LoadFailed };

    // Background callbacks, each on the main thread.
    struct Callbacks {
        std::function<void(HttpClient&)> began;
        std::function<void(HttpClient&, const QByteArray& chunk)> data;
        std::function<void(HttpClient&)> finished;
        std::function<void(HttpClient&, const QString& reason)> failed;
        std::function<void(HttpClient&)> cancelled;
    };

    // The property key of the HTTP status code (propertyForKey).
    static constexpr char kStatusCodeProperty[] = "HTTPStatusCode";

    // Initialises libcurl once per process; safe to call again. Answers
    // whether libcurl could be initialised.
    static bool globalStartup();
    // Aborts every transfer (background loads fail with "shut down";
    // foreground loads give none) and stops the transfer thread.
    // Later loads fail until globalStartup runs again.
    static void globalShutdown();

    // A handle for `url`; null unless the scheme is http or https. Handles
    // are never shared or cached, whatever `useCache` says.
    static std::unique_ptr<HttpClient> URLHandleUsingCache(const QUrl& url, bool useCache = false);

    explicit HttpClient(const QUrl& url);
    // Cancels a background load silently: no callback follows.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    QUrl url() const { return url_; }

    // ---- the request (set before loading)
    void setFollowsRedirects(bool follow) { followRedirects_ = follow; }
    // Follows redirects only to the same host and port, or from http to
    // https on the same host (never back); another redirect fails the load.
    void setFollowsRedirectsOnSameHostOnly(bool only) { sameHostRedirects_ = only; }
    // Whether a redirect from `from` to `to` keeps to that rule.
    static bool isSameHostRedirect(const QUrl& from, const QUrl& to);
    // Speaks https only: a request or redirect to any other scheme fails the
    // load, so nothing is ever downgraded to plain http on the way.
    void setHttpsOnly(bool only) { httpsOnly_ = only; }
    // Trusts the certificates in this PEM file instead of the system's
    // (tests with a server of their own); empty keeps the system's.
    void setCAFile(const QString& path) { caFile_ = path; }
    void setUserAgent(const QString& userAgent) { userAgent_ = userAgent; }
    // Adds a request header (a later one of the same name is sent too).
    void setHeader(const QByteArray& name, const QByteArray& value);
    // A form-encoded POST body: UTF-8, fields in the order given.
    void setPostDictionary(const FormFields& fields);
    // Time-outs in milliseconds (0 leaves the default): connecting, no data
    // for this long, the whole transfer.
    void setConnectTimeout(int ms) { connectMs_ = ms; }
    void setIdleTimeout(int ms) { idleMs_ = ms; }
    void setTotalTimeout(int ms) { totalMs_ = ms; }
    // The most body bytes accepted; a longer body fails the load.
    void setMaximumSize(qint64 bytes) { maxSize_ = bytes; }
    // A foreground load fails as cancelled once `stop` answers true; the
    // loading thread asks it about once a second, also while nothing comes.
    void setStopCondition(std::function<bool()> stop) { stop_ = std::move(stop); }
    qint64 maximumSize() const { return maxSize_; }
    // A flag another thread may set to stop the load (a worker's owner
    // cancelling it at quit): within about a second the load fails with the
    // reason "cancelled" (a foreground load answers none).
    void setCancelFlag(std::shared_ptr<const std::atomic<bool>> flag) { cancelFlag_ = std::move(flag); }

    // The form-encoded body of the fields (what setPostDictionary sends).
    static QByteArray formEncoded(const FormFields& fields);

    // ---- loading
    // Loads now on the calling thread (any thread). Answers the body, or none
    // when the transfer failed (the reason is in failureReason()).
    std::optional<QByteArray> loadInForeground();
    // Starts a background load; the callbacks follow on the main thread. A
    // handle loads one request at a time: a second call while loading does
    // nothing. Call from the main thread.
    void loadInBackground(Callbacks callbacks);
    // Stops a background load: only the cancelled callback follows, now.
    void cancelLoadInBackground();

    // ---- the answer
    Status status() const { return status_; }
    // The body received so far (background) or in full (foreground).
    QByteArray resourceData() const { return data_; }
    // The HTTP status of the last response; 0 before one arrived.
    int statusCode() const { return statusCode_; }
    // The headers of the last response (after redirects), in order; in a
    // background load known from the first data callback on.
    HttpHeaders responseHeaders() const { return headers_; }
    // The first header of that name, compared without regard to case.
    QByteArray responseHeader(const QByteArray& name) const;
    // kStatusCodeProperty: the status code as a number; else invalid.
    QVariant propertyForKey(const QString& key) const;
    QString failureReason() const { return failure_; }

    // Defaults for new handles.
    static constexpr int kDefaultConnectMs = 30000;
    static constexpr int kDefaultIdleMs = 60000;
    static constexpr int kDefaultTotalMs = 300000;
    static constexpr qint64 kDefaultMaximumSize = 64 * 1024 * 1024;

    struct Transfer;

private:
    friend struct Transfer;
    std::shared_ptr<Transfer> makeTransfer() const;

    QUrl url_;
    bool followRedirects_ = true;
    bool sameHostRedirects_ = false;
    bool httpsOnly_ = false;
    QString caFile_;
    QString userAgent_;
    HttpHeaders requestHeaders_;
    std::optional<QByteArray> postBody_;
    int connectMs_ = 0;
    int idleMs_ = 0;
    int totalMs_ = 0;
    qint64 maxSize_ = kDefaultMaximumSize;
    std::shared_ptr<const std::atomic<bool>> cancelFlag_;
    std::function<bool()> stop_;

    Status status_ = Status::NotLoaded;
    QByteArray data_;
    int statusCode_ = 0;
    HttpHeaders headers_;
    QString failure_;
    std::shared_ptr<Transfer> background_;
};

// The URL without user name and password, for log lines and reasons.
QString redactedUrl(const QUrl& url);

} // namespace kit::net
