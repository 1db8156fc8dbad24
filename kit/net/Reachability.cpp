#include "kit/net/Reachability.h"

#include <QHostAddress>
#include <QNetworkInformation>

#include <mutex>

namespace kit::net {

namespace {

std::mutex& overrideMutex()
{
    static std::mutex m;
    return m;
}

std::function<bool(const QString&)>& overrideSlot()
{
    static std::function<bool(const QString&)> f;
    return f;
}

} // namespace

bool Reachability::isReachable(const QString& host)
{
    {
        std::lock_guard lock(overrideMutex());
        if (overrideSlot())
            return overrideSlot()(host);
    }
    // A server on this machine (a development server) needs no network.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback())
        return true;
    // Loaded once; a process without a backend keeps answering reachable.
    static const bool loaded = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    QNetworkInformation* info = loaded ? QNetworkInformation::instance() : nullptr;
    if (!info || !info->supports(QNetworkInformation::Feature::Reachability))
        return true;
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
        return false;
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
        // The maker's server lies on the internet.
        return false;
    case QNetworkInformation::Reachability::Online:
    case QNetworkInformation::Reachability::Unknown:
    default:
        return true;
    }
}

void Reachability::setOverride(std::function<bool(const QString& host)> answer)
{
    std::lock_guard lock(overrideMutex());
    overrideSlot() = std::move(answer);
}

} // namespace kit::net
