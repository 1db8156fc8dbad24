// Browses for services of one type. Announcements of the same name, type
// and domain over several interfaces and protocols fold into one service:
// found when the first appears, removed when the last goes. Services of this
// host's own daemon come marked as own. Avahi's calls run on the Avahi thread;
// what it finds is told on the main thread.
#pragma once

#include "kit/net/NetService.h"

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <tuple>

namespace kit::net {

class NetServiceBrowser : public std::enable_shared_from_this<NetServiceBrowser> {
public:
    struct Delegate {
        std::function<void(NetServiceBrowser&, const std::shared_ptr<NetService>&, bool moreComing)> didFindService;
        std::function<void(NetServiceBrowser&, const std::shared_ptr<NetService>&, bool moreComing)> didRemoveService;
        std::function<void(NetServiceBrowser&)> didStopSearch;
    };

    static std::shared_ptr<NetServiceBrowser> make();
    ~NetServiceBrowser();

    void setDelegate(Delegate delegate) { delegate_ = std::move(delegate); }
    void searchForServicesOfType(const QString& type, const QString& domain);
    // Stops; didStopSearch follows on the next pass.
    void stop();
    bool isSearching() const { return searching_; }

    // Backend hooks: one announcement on an interface and protocol.
    void announceNew(int interface, int protocol, const QString& name, const QString& type, const QString& domain,
                     bool own, bool moreComing);
    void announceRemove(int interface, int protocol, const QString& name, const QString& type,
                        const QString& domain, bool moreComing);
    void failed();

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    NetServiceBrowser();
    using Key = std::tuple<QString, QString, QString>;
    struct Entry {
        std::set<std::pair<int, int>> seenOn;
        std::shared_ptr<NetService> service;
    };
    std::map<Key, Entry> found_;
    Delegate delegate_;
    bool searching_ = false;
    QString type_, domain_;
    std::unique_ptr<Impl> impl_;
};

} // namespace kit::net
