// An in-process DNS-SD directory for tests: while installed, services and
// browsers of this process talk to it instead of the Avahi daemon. Every
// service is announced on two pseudo interfaces (as a daemon announces over
// IPv4 and IPv6), resolves to 127.0.0.1, and a name already published by
// another service collides.
#pragma once

#include <QString>
#include <memory>

namespace kit::net {

class NetService;
class NetServiceBrowser;

class LoopbackDirectory {
public:
    static void install();
    static void uninstall();
    static bool isInstalled();
    // Resolving this name never answers (the resolve times out).
    static void setSilent(const QString& name, bool silent);

    // Backend calls of NetService and NetServiceBrowser.
    static void publish(const std::shared_ptr<NetService>& service);
    static void unpublish(NetService* service);
    static void resolve(const std::shared_ptr<NetService>& service);
    static void browse(const std::shared_ptr<NetServiceBrowser>& browser, const QString& type);
    static void stopBrowsing(NetServiceBrowser* browser);
};

} // namespace kit::net
