#include "kit/net/NetServiceBrowser.h"

#include "kit/net/AvahiShared.h"
#include "kit/net/LoopbackDirectory.h"

#include <QCoreApplication>
#include <QTimer>

#include <avahi-client/lookup.h>

namespace kit::net {

struct NetServiceBrowser::Impl {
    NetServiceBrowser* owner = nullptr;
    AvahiServiceBrowser* browser = nullptr;
    int generation = 0;
    bool loopback = false;

    void free()
    {
        if (browser && generation == AvahiShared::shared().generation())
            avahi_service_browser_free(browser);
        browser = nullptr;
    }
};

namespace {

void browseCallback(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                    const char* name, const char* type, const char* domain, AvahiLookupResultFlags flags,
                    void* userdata)
{
    auto* impl = static_cast<NetServiceBrowser::Impl*>(userdata);
    const auto text = [](const char* s) { return s ? QString::fromUtf8(s) : QString(); };
    switch (event) {
    case AVAHI_BROWSER_NEW:
        impl->owner->announceNew(int(interface), int(protocol), text(name), text(type), text(domain),
                                 (flags & AVAHI_LOOKUP_RESULT_OUR_OWN) != 0, false);
        break;
    case AVAHI_BROWSER_REMOVE:
        impl->owner->announceRemove(int(interface), int(protocol), text(name), text(type), text(domain), false);
        break;
    case AVAHI_BROWSER_FAILURE:
        impl->owner->failed();
        break;
    default:
        break;
    }
}

} // namespace

NetServiceBrowser::NetServiceBrowser() : impl_(std::make_unique<Impl>())
{
    impl_->owner = this;
}

std::shared_ptr<NetServiceBrowser> NetServiceBrowser::make()
{
    return std::shared_ptr<NetServiceBrowser>(new NetServiceBrowser);
}

NetServiceBrowser::~NetServiceBrowser()
{
    impl_->free();
    if (impl_->loopback)
        LoopbackDirectory::stopBrowsing(this);
}

void NetServiceBrowser::searchForServicesOfType(const QString& type, const QString& domain)
{
    if (searching_)
        return;
    searching_ = true;
    type_ = NetService::avahiType(type);
    domain_ = NetService::avahiDomain(domain);
    if (LoopbackDirectory::isInstalled()) {
        impl_->loopback = true;
        LoopbackDirectory::browse(shared_from_this(), type_);
        return;
    }
    AvahiClient* client = AvahiShared::shared().client();
    if (client) {
        const QByteArray t = type_.toUtf8(), d = domain_.toUtf8();
        impl_->generation = AvahiShared::shared().generation();
        impl_->browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, t.constData(),
                                                   d.isEmpty() ? nullptr : d.constData(), AvahiLookupFlags(0),
                                                   browseCallback, impl_.get());
    }
    if (!impl_->browser) {
        // No daemon: the search ends at once, as a stopped one does.
        std::weak_ptr<NetServiceBrowser> weak = weak_from_this();
        QTimer::singleShot(0, QCoreApplication::instance(), [weak] {
            if (auto self = weak.lock())
                self->failed();
        });
    }
}

void NetServiceBrowser::stop()
{
    if (!searching_)
        return;
    searching_ = false;
    impl_->free();
    if (impl_->loopback) {
        impl_->loopback = false;
        LoopbackDirectory::stopBrowsing(this);
    }
    found_.clear();
    std::weak_ptr<NetServiceBrowser> weak = weak_from_this();
    QTimer::singleShot(0, QCoreApplication::instance(), [weak] {
        if (auto self = weak.lock(); self && self->delegate_.didStopSearch)
            self->delegate_.didStopSearch(*self);
    });
}

void NetServiceBrowser::failed()
{
    if (searching_)
        stop();
}

void NetServiceBrowser::announceNew(int interface, int protocol, const QString& name, const QString& type,
                                    const QString& domain, bool own, bool moreComing)
{
    if (!searching_)
        return;
    Entry& entry = found_[Key(name, NetService::avahiType(type), NetService::avahiDomain(domain))];
    const bool first = entry.seenOn.empty();
    entry.seenOn.insert({interface, protocol});
    if (!first) {
        if (own && entry.service)
            entry.service->setOwn(true);
        return;
    }
    entry.service = NetService::make(domain, type, name);
    entry.service->setOwn(own);
    std::shared_ptr<NetServiceBrowser> keep = shared_from_this();
    if (delegate_.didFindService)
        delegate_.didFindService(*this, entry.service, moreComing);
}

void NetServiceBrowser::announceRemove(int interface, int protocol, const QString& name, const QString& type,
                                       const QString& domain, bool moreComing)
{
    const auto it = found_.find(Key(name, NetService::avahiType(type), NetService::avahiDomain(domain)));
    if (it == found_.end())
        return;
    it->second.seenOn.erase({interface, protocol});
    if (!it->second.seenOn.empty())
        return;
    std::shared_ptr<NetService> service = it->second.service;
    found_.erase(it);
    std::shared_ptr<NetServiceBrowser> keep = shared_from_this();
    if (delegate_.didRemoveService)
        delegate_.didRemoveService(*this, service, moreComing);
}

} // namespace kit::net
