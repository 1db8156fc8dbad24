// The asking side of the peer protocol: connects over IPv4, writes one
// request, half-closes, and reads to the end within a size cap and a
// time-out. The result arrives on the main thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace kit::net {

class PeerClient {
public:
    // ok is false on a connection failure, a read error, a reply over the
    // cap or the time-out.
    using Done = std::function<void(bool ok, const QByteArray& reply)>;
    static void exchange(const QString& ipv4Address, int port, const QByteArray& request, qint64 maxReplyBytes,
                         int timeoutMs, Done done);
};

} // namespace kit::net
