/*
 * Sends requests to peers one after another. enqueue() puts a request into a process-wide queue,
 * and next() takes the first one when none is busy, resolves a copy of its service and hands the
 * address to PeerClient. A failed resolve and the result of an exchange both end in finish(),
 * which calls the caller's callback and starts the next request on a later event-loop pass. The
 * queue is a plain static without a lock, so the calls must stay on one thread.
 */
#include "browsers/WFPeerRequestQueue.h"

#include "kit/foundation/Log.h"
#include "kit/net/NetService.h"
#include "kit/net/PeerArchive.h"
#include "kit/net/PeerClient.h"

#include <QCoreApplication>
#include <QTimer>

#include <deque>
#include <map>

namespace {

struct Request {
    std::shared_ptr<kit::net::NetService> service;
    qint64 operation;
    QString uuid;
    WFPeerRequestQueue::Done done;
};

struct Queue {
    std::deque<Request> waiting;
    bool busy = false;
    std::shared_ptr<kit::net::NetService> resolving; // the request's own copy
    // The key is the bare address of a category, so forget() must run before that address can
    // belong to another category.
    std::map<const QBTemplateCategory*, std::shared_ptr<kit::net::NetService>> services;
};

int& resolveTimeout()
{
    static int ms = WFPeerRequestQueue::kResolveTimeoutMs;
    return ms;
}

Queue& queue()
{
    static Queue q;
    return q;
}

void next();

void finish(const Request& request, bool ok, const QByteArray& reply)
{
    // The request may live in the callbacks of the service that is reset below; the copy stays
    // valid even if the callback runs an event loop.
    const WFPeerRequestQueue::Done done = request.done;
    // The next request starts on a later pass: this may run inside the
    // resolving service's own callback.
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        queue().resolving.reset();
        queue().busy = false;
        next();
    });
    if (done)
        done(ok, reply);
}

// Bounds the reply by what was asked: 4 MiB for the list (1), 16 MiB for a preview (2) and 64 MiB
// for any other operation.
qint64 capFor(qint64 operation)
{
    return operation == 1 ? WFPeerRequestQueue::kMaxListBytes
         : operation == 2 ? WFPeerRequestQueue::kMaxProxyBytes
                          : WFPeerRequestQueue::kMaxTemplateBytes;
}

void next()
{
    if (queue().busy || queue().waiting.empty())
        return;
    queue().busy = true;
    Request request = std::move(queue().waiting.front());
    queue().waiting.pop_front();
    // A copy of the service per request, so one request's resolve never
    // touches another's.
    auto service = kit::net::NetService::make(request.service->domain(), request.service->type(),
                                              request.service->name());
    kit::net::NetService::Delegate delegate;
    delegate.didResolve = [request](kit::net::NetService& s) {
        const QByteArray bytes = kit::net::PeerArchive::encodeRequest(request.operation, request.uuid);
        kit::net::PeerClient::exchange(s.ipv4Address(), s.port(), bytes, capFor(request.operation),
                                       WFPeerRequestQueue::kExchangeTimeoutMs,
                                       [request](bool ok, const QByteArray& reply) { finish(request, ok, reply); });
    };
    delegate.didNotResolve = [request](kit::net::NetService& s, int code) {
        kit::log(QStringLiteral("netServiceDidNotResolve: %1 %2").arg(s.name()).arg(code));
        finish(request, false, QByteArray());
    };
    service->setDelegate(std::move(delegate));
    // The queue holds the service while it resolves, since the local pointer ends with this
    // function.
    queue().resolving = service;
    service->resolve(resolveTimeout());
}

} // namespace

void WFPeerRequestQueue::enqueue(const std::shared_ptr<kit::net::NetService>& service, qint64 operation,
                                 const QString& uuid, Done done)
{
    if (!service) {
        if (done)
            done(false, QByteArray());
        return;
    }
    queue().waiting.push_back(Request{service, operation, uuid, std::move(done)});
    next();
}

int WFPeerRequestQueue::pending()
{
    // The running request counts too, and still does while its own callback runs, because busy is
    // cleared on the later pass.
    return int(queue().waiting.size()) + (queue().busy ? 1 : 0);
}

void WFPeerRequestQueue::setService(const QBTemplateCategory* category,
                                    const std::shared_ptr<kit::net::NetService>& service)
{
    queue().services[category] = service;
}

std::shared_ptr<kit::net::NetService> WFPeerRequestQueue::service(const QBTemplateCategory* category)
{
    const auto it = queue().services.find(category);
    return it == queue().services.end() ? nullptr : it->second;
}

void WFPeerRequestQueue::forget(const QBTemplateCategory* category)
{
    queue().services.erase(category);
}

void WFPeerRequestQueue::setResolveTimeoutForTesting(int ms)
{
    // Zero or a negative value brings the default of 5000 ms back.
    resolveTimeout() = ms > 0 ? ms : kResolveTimeoutMs;
}

void WFPeerRequestQueue::resetForTesting()
{
    resolveTimeout() = kResolveTimeoutMs;
    queue().waiting.clear();
    queue().busy = false;
    queue().resolving.reset();
    queue().services.clear();
}
