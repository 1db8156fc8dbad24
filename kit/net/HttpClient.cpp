/*
 * Loads http and https URLs through libcurl, either blocking the calling thread or on one shared
 * transfer thread that reports to the main thread. A load copies the handle's settings into a
 * Transfer, whose setUp configures a curl handle. While curl runs, its header, body and progress
 * callbacks apply the size, idle, cancel and redirect rules; a broken limit or refused redirect
 * leaves a flag that reasonFor turns into text. Background results are posted to the main thread,
 * where the cancelled flag and the owner pointer decide whether they still count. After
 * globalShutdown new loads fail until globalStartup is called.
 */
#include "kit/net/HttpClient.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/MainThread.h"

#include <curl/curl.h>

#include <QMetaType>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace kit::net {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kAllowedProtocols[] = "http,https";
constexpr char kSecureProtocols[] = "https";
// Ten redirects are followed; an eleventh fails the transfer with curl's own text.
constexpr long kMaxRedirects = 10;
// How long the transfer thread waits on its sockets before looking at
// cancels again (a cancel also wakes it at once).
constexpr int kPollMs = 250;

// These texts reach the caller as the failure reason, so they carry no URL.
constexpr char kReasonTimedOut[] = "timed out";
constexpr char kReasonIdle[] = "timed out waiting for data";
constexpr char kReasonTooLarge[] = "response too large";
constexpr char kReasonScheme[] = "refused: only http and https are allowed";
constexpr char kReasonSecureScheme[] = "refused: only https is allowed";
constexpr char kReasonShutDown[] = "shut down";
constexpr char kReasonRedirect[] = "refused: a redirect to another host";
constexpr char kReasonCancelled[] = "cancelled";

std::mutex& globalMutex()
{
    static std::mutex m;
    return m;
}
// Under globalMutex. It stays false when libcurl fails to initialise, so the next load tries
// again.
bool g_started = false;
// Atomic because curl's callbacks read it on whichever thread runs the transfer, without taking
// globalMutex.
std::atomic<bool> g_shutDown{false};

class TransferThread;
TransferThread* g_thread = nullptr; // under globalMutex

// Initialises libcurl once, under the lock so that two first loads cannot both do it. False means
// that no load may start now, either because libcurl failed or because the client is shut down.
bool ensureStarted()
{
    std::lock_guard lock(globalMutex());
    if (!g_started) {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            kit::log(QStringLiteral("HTTP client: libcurl failed to initialise"));
            return false;
        }
        g_started = true;
    }
    return !g_shutDown.load();
}

} // namespace

bool HttpClient::isSameHostRedirect(const QUrl& from, const QUrl& to)
{
    if (!from.isValid() || !to.isValid() || from.host().isEmpty()
        || from.host().compare(to.host(), Qt::CaseInsensitive) != 0)
        return false;
    const QString a = from.scheme().toLower(), b = to.scheme().toLower();
    const int defaultA = a == QLatin1String("https") ? 443 : 80;
    const int defaultB = b == QLatin1String("https") ? 443 : 80;
    if (a == b)
        return (a == QLatin1String("http") || a == QLatin1String("https"))
               && from.port(defaultA) == to.port(defaultB);
    // The one change of scheme: up to https, on its own port.
    return a == QLatin1String("http") && b == QLatin1String("https") && to.port(defaultB) == 443;
}

// ---- one transfer

struct HttpClient::Transfer : std::enable_shared_from_this<HttpClient::Transfer> {
    // The request, fixed when the transfer is made.
    QByteArray url;
    QByteArray userAgent;
    HttpHeaders requestHeaders;
    // No value leaves the request a plain GET; a value, even an empty one, makes it a POST.
    std::optional<QByteArray> body;
    bool follow = true;
    bool sameHostRedirects = false;
    bool httpsOnly = false;
    QByteArray caFile;
    int connectMs = 0, idleMs = 0, totalMs = 0;
    qint64 maxSize = 0;
    std::shared_ptr<const std::atomic<bool>> cancelFlag;

    // Progress, written by the thread running the transfer.
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    qint64 received = 0;
    bool tooLarge = false;
    bool idle = false;
    bool redirectRefused = false;
    // Moved forward by received headers and body only, and measured against idleMs in progress.
    Clock::time_point lastActivity;
    HttpHeaders headers;
    QByteArray foregroundBody;
    bool background = false;

    // Asked by the loading thread of a foreground load.
    std::function<bool()> stop;
    // Shared with the main thread.
    std::atomic<bool> cancelled{false};

    // Asked by the thread running the transfer only: `stop` is the
    // foreground caller's, and is asked on its thread.
    bool stopped() const
    {
        return cancelled.load() || g_shutDown.load() || (cancelFlag && cancelFlag->load()) || (stop && stop());
    }
    // Main thread only.
    HttpClient* owner = nullptr;
    Callbacks callbacks;

    // Runs on whichever thread drops the last reference, so the easy handle must have left the
    // multi handle by then. The header list goes second because curl does not copy it and may use
    // it as long as the handle exists.
    ~Transfer()
    {
        if (easy)
            curl_easy_cleanup(easy);
        if (headerList)
            curl_slist_free_all(headerList);
    }

    bool setUp();
    // Main-thread delivery of background events.
    static void deliverData(const std::shared_ptr<Transfer>& t, QByteArray chunk);
    static void deliverEnd(const std::shared_ptr<Transfer>& t, bool ok, const QString& reason, int code,
                           HttpHeaders headers);
    QString reasonFor(CURLcode code) const;
    // Zero when there is no handle or no response has arrived yet.
    int responseCode() const
    {
        long code = 0;
        if (easy)
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return int(code);
    }
};

namespace {

// Returning anything other than n makes curl fail the transfer, which is how a cancel or an
// oversized body ends it.
size_t writeBody(char* ptr, size_t size, size_t count, void* user)
{
    auto* t = static_cast<HttpClient::Transfer*>(user);
    const size_t n = size * count;
    if (t->stopped())
        return 0;
    t->lastActivity = Clock::now();
    // Checked before the chunk is kept: with maxSize 1000 and 900 received, a chunk of 200 is
    // refused whole, while one of 100 just fits.
    if (t->received + qint64(n) > t->maxSize) {
        t->tooLarge = true;
        return 0;
    }
    t->received += qint64(n);
    if (t->background) {
        // The bytes are copied because curl reuses its buffer once this returns. shared_from_this
        // keeps the transfer alive until the main thread has handled the chunk; it needs the
        // transfer to be owned by a shared_ptr, as makeTransfer arranges.
        HttpClient::Transfer::deliverData(t->shared_from_this(), QByteArray(ptr, qsizetype(n)));
    } else {
        t->foregroundBody.append(ptr, qsizetype(n));
    }
    return n;
}

// Called by curl for each header line, which is not null-terminated, so the length has to be
// passed along. The blank line that ends the headers has no colon and is not stored.
size_t writeHeader(char* ptr, size_t size, size_t count, void* user)
{
    auto* t = static_cast<HttpClient::Transfer*>(user);
    const size_t n = size * count;
    QByteArray line(ptr, qsizetype(n));
    t->lastActivity = Clock::now();
    // A status line starts the headers of another response (a redirect, or
    // a 100 Continue); only the last response's headers are kept.
    if (line.startsWith("HTTP/")) {
        t->headers.clear();
        return n;
    }
    line = line.trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        t->headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    // Checked before curl follows it: stopping here fails the transfer.
    if (t->sameHostRedirects && colon > 0 && line.left(colon).trimmed().toLower() == "location") {
        // Only a 3xx answer redirects; a Location on a 201, for example, is just a header.
        const int code = t->responseCode();
        char* current = nullptr;
        curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &current);
        if (code >= 300 && code < 400 && current) {
            const QUrl from(QString::fromUtf8(current));
            const QUrl to = from.resolved(QUrl(QString::fromUtf8(line.mid(colon + 1).trimmed())));
            if (!HttpClient::isSameHostRedirect(from, to)) {
                t->redirectRefused = true;
                return 0;
            }
        }
    }
    return n;
}

// curl calls this also while no data flows, which is what lets a silent connection be cancelled or
// found idle. A non-zero result aborts the transfer.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* t = static_cast<HttpClient::Transfer*>(user);
    if (t->stopped())
        return 1;
    if (t->idleMs > 0 && Clock::now() - t->lastActivity > std::chrono::milliseconds(t->idleMs)) {
        t->idle = true;
        return 1;
    }
    return 0;
}

} // namespace

// Must succeed before the transfer is handed to curl. The callbacks get a raw pointer to this
// object, so it has to outlive the curl handle's use; the caller's shared_ptr or active_ sees to
// that.
bool HttpClient::Transfer::setUp()
{
    easy = curl_easy_init();
    if (!easy)
        return false;
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    const char* protocols = httpsOnly ? kSecureProtocols : kAllowedProtocols;
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
    // Redirects get the same list as the first URL, so an https-only load cannot be led to http.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    if (!caFile.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Loads run on several threads, and curl's signal-based timeouts are not fit for that.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 makes curl require that the certificate names the host.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    if (!userAgent.isEmpty())
        curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.constData());
    // Never answered from a cache on the way.
    headerList = curl_slist_append(headerList, "Cache-Control: no-cache");
    headerList = curl_slist_append(headerList, "Pragma: no-cache");
    for (const auto& [name, value] : requestHeaders) {
        const QByteArray line = name + ": " + value;
        headerList = curl_slist_append(headerList, line.constData());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
    if (body) {
        // The size goes first because COPYPOSTFIELDS copies at once; without it curl would measure
        // the body as a C string and cut it at the first zero byte.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body->constData());
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, writeHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // curl leaves the progress callback uncalled unless this is switched off.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(connectMs));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(totalMs));
    // The idle clock starts here, so connecting counts too: with idleMs 5000, a server that sends
    // nothing in the first 5 seconds ends the load as idle even if connectMs is longer.
    lastActivity = Clock::now();
    return true;
}

// The flags come before the code because an abort from our own callbacks reaches curl as a generic
// write or callback error. Shutdown and the cancel flag win over the rest.
QString HttpClient::Transfer::reasonFor(CURLcode code) const
{
    if (g_shutDown.load())
        return QString::fromLatin1(kReasonShutDown);
    if (cancelFlag && cancelFlag->load())
        return QString::fromLatin1(kReasonCancelled);
    if (tooLarge)
        return QString::fromLatin1(kReasonTooLarge);
    if (idle)
        return QString::fromLatin1(kReasonIdle);
    if (redirectRefused)
        return QString::fromLatin1(kReasonRedirect);
    switch (code) {
    // Covers both the connect limit and the total limit.
    case CURLE_OPERATION_TIMEDOUT:
        return QString::fromLatin1(kReasonTimedOut);
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QString::fromLatin1(httpsOnly ? kReasonSecureScheme : kReasonScheme);
    default:
        // curl's generic text: it names no URL, so no credentials.
        return QString::fromUtf8(curl_easy_strerror(code));
    }
}

// ---- the transfer thread

namespace {

class TransferThread {
public:
    // The thread starts in the body, not the initialiser list, because run uses members declared
    // after thread_, and these must be built first.
    TransferThread() : multi_(curl_multi_init()) { thread_ = std::thread([this] { run(); }); }

    // Sets the flag, wakes the poll and joins before the multi handle is freed, since run uses it
    // until it returns. It must not run on the transfer thread, which cannot join itself.
    ~TransferThread()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake();
        thread_.join();
        curl_multi_cleanup(multi_);
    }

    void add(std::shared_ptr<HttpClient::Transfer> t)
    {
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(std::move(t));
        }
        wake();
    }

    // May be called from any thread. A wakeup sent while the loop is busy is remembered and ends
    // the next poll at once, so a newly added transfer does not wait out the 250 ms.
    void wake() { curl_multi_wakeup(multi_); }

private:
    // Each round takes in new transfers, drops cancelled ones, lets curl work, reports the
    // finished ones and then sleeps. The mutex is held just for the swap, so add does not wait on
    // network work.
    void run()
    {
        for (;;) {
            std::vector<std::shared_ptr<HttpClient::Transfer>> fresh;
            bool stopping;
            {
                std::lock_guard lock(mutex_);
                stopping = stop_;
                fresh.swap(pending_);
            }
            if (stopping)
                break;
            for (auto& t : fresh) {
                if (t->cancelled.load())
                    continue;
                if (!t->setUp()) {
                    HttpClient::Transfer::deliverEnd(t, false, QStringLiteral("could not start the transfer"), 0, {});
                    continue;
                }
                // active_ holds the reference that keeps the transfer alive while curl has its raw
                // pointers.
                active_[t->easy] = t;
                curl_multi_add_handle(multi_, t->easy);
            }
            for (auto it = active_.begin(); it != active_.end();) {
                if (it->second->cancelled.load()) {
                    // Removed before the erase, which may drop the last reference and clean up the
                    // easy handle. Nothing is delivered here, as the cancelling side has already
                    // dealt with the handle.
                    curl_multi_remove_handle(multi_, it->first);
                    it = active_.erase(it);
                } else {
                    ++it;
                }
            }
            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE)
                    continue;
                auto it = active_.find(msg->easy_handle);
                if (it == active_.end())
                    continue;
                // This copy keeps the transfer and its curl handle alive past the erase, for the
                // status code and headers read below.
                std::shared_ptr<HttpClient::Transfer> t = it->second;
                // Read now because removing the handle invalidates msg.
                const CURLcode code = msg->data.result;
                curl_multi_remove_handle(multi_, msg->easy_handle);
                active_.erase(it);
                if (code == CURLE_OK)
                    HttpClient::Transfer::deliverEnd(t, true, {}, t->responseCode(), t->headers);
                else
                    HttpClient::Transfer::deliverEnd(t, false, t->reasonFor(code), t->responseCode(), t->headers);
            }
            curl_multi_poll(multi_, nullptr, 0, kPollMs, nullptr);
        }
        // Transfers still active at the stop are detached and reported, and the clear below
        // releases them before the destructor frees the multi handle.
        for (auto& [easy, t] : active_) {
            curl_multi_remove_handle(multi_, easy);
            HttpClient::Transfer::deliverEnd(t, false, QString::fromLatin1(kReasonShutDown), t->responseCode(),
                                             t->headers);
        }
        active_.clear();
    }

    CURLM* multi_;
    std::thread thread_;
    std::mutex mutex_;
    bool stop_ = false;
    std::vector<std::shared_ptr<HttpClient::Transfer>> pending_;
    // This thread only.
    std::map<CURL*, std::shared_ptr<HttpClient::Transfer>> active_;
};

} // namespace

void HttpClient::Transfer::deliverData(const std::shared_ptr<Transfer>& t, QByteArray chunk)
{
    // The answer's status and headers are complete once its body arrives,
    // so a client can read them (a length for progress) with the first data.
    HttpHeaders headers = t->headers;
    // Code and headers are taken here, on the transfer thread, because curl may be changing them
    // by the time the main thread runs the lambda.
    const int code = t->responseCode();
    kit::performOnMainThread(
        [t, chunk = std::move(chunk), headers = std::move(headers), code] {
            // A chunk queued before a cancel or before the handle's deletion can arrive after it,
            // and is dropped here.
            if (t->cancelled.load() || !t->owner)
                return;
            HttpClient& client = *t->owner;
            client.statusCode_ = code;
            client.headers_ = headers;
            client.data_.append(chunk);
            // Calls a copy, since the callback may cancel the load, which moves the callbacks out
            // of the transfer.
            if (auto cb = t->callbacks.data)
                cb(client, chunk);
        },
        false);
}

// Posts the end of a load, which arrives behind the chunks already queued.
void HttpClient::Transfer::deliverEnd(const std::shared_ptr<Transfer>& t, bool ok, const QString& reason, int code,
                                      HttpHeaders headers)
{
    kit::performOnMainThread(
        [t, ok, reason, code, headers = std::move(headers)] {
            if (t->cancelled.load() || !t->owner)
                return;
            HttpClient& client = *t->owner;
            // The transfer is detached and background_ cleared before the callback, so that the
            // callback can start another load on the same handle. The callbacks are moved to a
            // local so that they survive the handle's deletion.
            t->owner = nullptr;
            Callbacks callbacks = std::move(t->callbacks);
            client.background_.reset();
            client.statusCode_ = code;
            client.headers_ = headers;
            client.status_ = ok ? Status::Loaded : Status::LoadFailed;
            client.failure_ = ok ? QString() : reason;
            // The callback may delete the handle: nothing touches it after.
            if (ok) {
                if (callbacks.finished)
                    callbacks.finished(client);
            } else if (callbacks.failed) {
                callbacks.failed(client, reason);
            }
        },
        false);
}

// ---- the handle

bool HttpClient::globalStartup()
{
    {
        std::lock_guard lock(globalMutex());
        g_shutDown = false;
    }
    // Outside the block above because ensureStarted takes the same mutex, which is not recursive.
    return ensureStarted();
}

// The flag is set before the join, so running transfers, foreground ones included, abort at their
// next callback. The pointer is cleared under the lock but deleted outside it, so that nobody
// waits on the mutex during the join.
void HttpClient::globalShutdown()
{
    TransferThread* thread = nullptr;
    {
        std::lock_guard lock(globalMutex());
        g_shutDown = true;
        thread = g_thread;
        g_thread = nullptr;
    }
    // Joins the thread; its transfers end with "shut down". libcurl itself
    // stays initialised: a foreground load on another thread may still be
    // leaving its handle.
    delete thread;
}

// Null for an invalid URL or a scheme other than http and https. The flag is ignored.
std::unique_ptr<HttpClient> HttpClient::URLHandleUsingCache(const QUrl& url, bool)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return nullptr;
    return std::make_unique<HttpClient>(url);
}

HttpClient::HttpClient(const QUrl& url) : url_(url) {}

// Ends a running background load without calling any callback. Clearing the owner makes deliveries
// still in the queue do nothing.
HttpClient::~HttpClient()
{
    if (background_) {
        background_->cancelled = true;
        background_->owner = nullptr;
        // Shutdown clears g_thread under this lock before deleting it, so a non-null pointer stays
        // valid while the lock is held.
        std::lock_guard lock(globalMutex());
        if (g_thread)
            g_thread->wake();
    }
}

void HttpClient::setHeader(const QByteArray& name, const QByteArray& value)
{
    // Line breaks would smuggle further headers into the request.
    if (name.contains('\r') || name.contains('\n') || value.contains('\r') || value.contains('\n')
        || name.contains(':') || name.isEmpty())
        return;
    // Appends without replacing, so a name set twice is sent twice.
    requestHeaders_.append({name, value});
}

// Percent-encodes names and values and joins the pairs in the given order: "a b" with "1&2" gives
// a%20b=1%262. A space becomes %20, not a plus sign.
QByteArray HttpClient::formEncoded(const FormFields& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

void HttpClient::setPostDictionary(const FormFields& fields)
{
    postBody_ = formEncoded(fields);
    setHeader("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
}

// Takes a snapshot of the settings, so changing the handle later does not affect a running load.
// The cancel flag is the exception: it is shared, and setting it stops the load.
std::shared_ptr<HttpClient::Transfer> HttpClient::makeTransfer() const
{
    auto t = std::make_shared<Transfer>();
    t->url = url_.toEncoded();
    t->userAgent = userAgent_.toUtf8();
    t->requestHeaders = requestHeaders_;
    t->body = postBody_;
    t->follow = followRedirects_;
    t->sameHostRedirects = sameHostRedirects_;
    t->httpsOnly = httpsOnly_;
    t->caFile = caFile_.toLocal8Bit();
    // Zero or a negative time means the default, so no limit can be switched off this way.
    t->connectMs = connectMs_ > 0 ? connectMs_ : kDefaultConnectMs;
    t->idleMs = idleMs_ > 0 ? idleMs_ : kDefaultIdleMs;
    t->totalMs = totalMs_ > 0 ? totalMs_ : kDefaultTotalMs;
    // A negative size counts as 0, which accepts only an empty body.
    t->maxSize = maxSize_ >= 0 ? maxSize_ : 0;
    t->cancelFlag = cancelFlag_;
    t->stop = stop_;
    return t;
}

// Blocks the calling thread until the transfer ends. A failed load returns no value and drops the
// partial body, but keeps the status code and headers that arrived.
std::optional<QByteArray> HttpClient::loadInForeground()
{
    data_.clear();
    headers_.clear();
    statusCode_ = 0;
    failure_.clear();
    status_ = Status::Loading;
    std::shared_ptr<Transfer> t = makeTransfer();
    // Starts as a failure, so that both early exits below end in the failure branch without a
    // transfer having run.
    CURLcode code = CURLE_FAILED_INIT;
    if (!ensureStarted()) {
        failure_ = QString::fromLatin1(kReasonShutDown);
    } else if (!t->setUp()) {
        failure_ = QStringLiteral("could not start the transfer");
    } else {
        code = curl_easy_perform(t->easy);
        statusCode_ = t->responseCode();
        headers_ = t->headers;
        if (code != CURLE_OK)
            failure_ = t->reasonFor(code);
    }
    if (code != CURLE_OK) {
        status_ = Status::LoadFailed;
        return std::nullopt;
    }
    data_ = std::move(t->foregroundBody);
    status_ = Status::Loaded;
    return data_;
}

// Main thread only. A call while a load is running is ignored, and its callbacks are never called.
void HttpClient::loadInBackground(Callbacks callbacks)
{
    if (background_)
        return;
    data_.clear();
    headers_.clear();
    statusCode_ = 0;
    failure_.clear();
    status_ = Status::Loading;
    std::shared_ptr<Transfer> t = makeTransfer();
    t->background = true;
    t->owner = this;
    t->callbacks = std::move(callbacks);
    background_ = t;
    // Queued first, so it reaches the main thread before anything the
    // transfer thread sends.
    kit::performOnMainThread(
        [t] {
            if (t->cancelled.load() || !t->owner)
                return;
            if (auto cb = t->callbacks.began)
                cb(*t->owner);
        },
        false);
    if (!ensureStarted()) {
        // Posted, not called directly, so the failure still follows began and never comes from
        // inside this call.
        Transfer::deliverEnd(t, false, QString::fromLatin1(kReasonShutDown), 0, {});
        return;
    }
    // Held across creation and add, so a shutdown cannot delete the thread between the two.
    std::lock_guard lock(globalMutex());
    if (!g_thread)
        g_thread = new TransferThread;
    g_thread->add(t);
}

// Does nothing without a running load. The transfer thread drops the transfer at its next round,
// while the cancelled callback runs right here, before this returns. Data already received stays
// in the handle.
void HttpClient::cancelLoadInBackground()
{
    if (!background_)
        return;
    std::shared_ptr<Transfer> t = std::move(background_);
    t->cancelled = true;
    t->owner = nullptr;
    Callbacks callbacks = std::move(t->callbacks);
    {
        std::lock_guard lock(globalMutex());
        if (g_thread)
            g_thread->wake();
    }
    // Set before the callback, which comes last and may start a new load.
    status_ = Status::NotLoaded;
    if (callbacks.cancelled)
        callbacks.cancelled(*this);
}

// Ignores case and returns the first match; a missing header and one with an empty value both give
// an empty result.
QByteArray HttpClient::responseHeader(const QByteArray& name) const
{
    for (const auto& [n, v] : headers_)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

// Null for an unknown key, and for the status code until a response has set one.
QVariant HttpClient::propertyForKey(const QString& key) const
{
    if (key == QLatin1String(kStatusCodeProperty))
        return statusCode_ > 0 ? QVariant(statusCode_) : QVariant();
    return {};
}

// Drops the user name and password only; the query stays as it is.
QString redactedUrl(const QUrl& url)
{
    return url.toString(QUrl::RemoveUserInfo);
}

} // namespace kit::net
