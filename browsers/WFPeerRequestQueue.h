// The requests this copy sends to peers, one at a time in the order asked:
// each resolves its peer's service (IPv4, with a time-out), opens one
// connection, sends one request and reads the reply to its end. A failure
// ends only its own request; the next one starts regardless.
//
// It also remembers which service belongs to which peer category.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QBTemplateCategory;

namespace kit::net {
class NetService;
}

class WFPeerRequestQueue {
public:
    static constexpr int kResolveTimeoutMs = 5000;
    static constexpr int kExchangeTimeoutMs = 30000;
    static constexpr qint64 kMaxListBytes = qint64(4) << 20;
    static constexpr qint64 kMaxProxyBytes = qint64(16) << 20;
    static constexpr qint64 kMaxTemplateBytes = qint64(64) << 20;

    using Done = std::function<void(bool ok, const QByteArray& reply)>;

    // Main thread.
    static void enqueue(const std::shared_ptr<kit::net::NetService>& service, qint64 operation, const QString& uuid,
                        Done done);
    static int pending();

    static void setService(const QBTemplateCategory* category, const std::shared_ptr<kit::net::NetService>& service);
    static std::shared_ptr<kit::net::NetService> service(const QBTemplateCategory* category);
    static void forget(const QBTemplateCategory* category);
    static void resetForTesting();
    static void setResolveTimeoutForTesting(int ms);
};
