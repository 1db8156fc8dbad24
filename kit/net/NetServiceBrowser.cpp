/*
 * Searches for services of one type and reports each once, however many interfaces and protocols
 * it is seen on. Sightings come from the Avahi thread through BrowserSide::tellOwner, or from the
 * loopback directory, and both end in announceNew and announceRemove on the main thread. There
 * found_ keeps, for each service, the set of places where it is seen: the first sighting reports
 * it found, the loss of the last reports it removed. stop() raises a search number, so answers to
 * an ended search are dropped.
 */
#include "kit/net/NetServiceBrowser.h"

#include "kit/foundation/MainThread.h"
#include "kit/net/AvahiShared.h"
#include "kit/net/LoopbackDirectory.h"

#include <QCoreApplication>
#include <QTimer>

#include <avahi-client/lookup.h>

namespace kit::net {

// The Avahi thread's part of a browser, kept alive by the jobs that use it.
struct BrowserSide {
    std::weak_ptr<NetServiceBrowser> owner;
    AvahiServiceBrowser* browser = nullptr;
    int generation = 0;
    quint64 searchSeq = 0;

    void free()
    {
        // Frees only what was made under the current generation; an older pointer is just
        // forgotten, as its client may have freed the object already.
        if (browser && generation == AvahiShared::shared().generation())
            avahi_service_browser_free(browser);
        browser = nullptr;
    }
    // Hands `fn` to the main thread, for the search it belongs to.
    void tellOwner(std::function<void(NetServiceBrowser&)> fn) const;
};

struct NetServiceBrowser::Impl {
    NetServiceBrowser* owner = nullptr;
    std::shared_ptr<BrowserSide> side = std::make_shared<BrowserSide>();
    // The search answers belong to; a stop makes older ones stale.
    quint64 searchSeq = 0;
    bool avahiUsed = false;
    bool loopback = false;

    void free()
    {
        if (!avahiUsed)
            return;
        // The job shares the side, because the destructor calls this and the Impl does not outlive
        // it. avahiUsed is never cleared, so a second job may follow a stop; it finds a null
        // browser and does nothing.
        AvahiShared::shared().post([side = side](AvahiClient*) { side->free(); }, AvahiShared::Purpose::Freeing);
    }
};

void BrowserSide::tellOwner(std::function<void(NetServiceBrowser&)> fn) const
{
    // The number is copied on the Avahi thread and compared on the main thread. If search 0 is
    // stopped, the Impl's number becomes 1, and an answer still queued with 0 is dropped.
    kit::performOnMainThread([owner = owner, seq = searchSeq, fn = std::move(fn)] {
        if (auto b = owner.lock(); b && b->impl().searchSeq == seq)
            fn(*b);
    }, false);
}

namespace {

void browseCallback(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                    const char* name, const char* type, const char* domain, AvahiLookupResultFlags flags,
                    void* userdata)
{
    auto* side = static_cast<BrowserSide*>(userdata);
    // Copies the text, since Avahi's strings are good only during the callback, and takes null,
    // which Avahi passes with events that name no service.
    const auto text = [](const char* s) { return s ? QString::fromUtf8(s) : QString(); };
    const int i = int(interface), p = int(protocol);
    const QString n = text(name), t = text(type), d = text(domain);
    switch (event) {
    case AVAHI_BROWSER_NEW: {
        const bool own = (flags & AVAHI_LOOKUP_RESULT_OUR_OWN) != 0;
        side->tellOwner([=](NetServiceBrowser& b) { b.announceNew(i, p, n, t, d, own, false); });
        break;
    }
    case AVAHI_BROWSER_REMOVE:
        side->tellOwner([=](NetServiceBrowser& b) { b.announceRemove(i, p, n, t, d, false); });
        break;
    case AVAHI_BROWSER_FAILURE:
        side->tellOwner([](NetServiceBrowser& b) { b.failed(); });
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
    auto browser = std::shared_ptr<NetServiceBrowser>(new NetServiceBrowser);
    browser->impl_->side->owner = browser;
    return browser;
}

NetServiceBrowser::~NetServiceBrowser()
{
    impl_->free();
    if (impl_->loopback)
        LoopbackDirectory::stopBrowsing(this);
}

void NetServiceBrowser::searchForServicesOfType(const QString& type, const QString& domain)
{
    // A second call during a search is ignored, even for another type; stop() must come first.
    if (searching_)
        return;
    searching_ = true;
    type_ = NetService::avahiType(type);
    domain_ = NetService::avahiDomain(domain);
    if (LoopbackDirectory::isInstalled()) {
        impl_->loopback = true;
        // Passes the type without its trailing dot, the form in which the directory stores
        // published types.
        LoopbackDirectory::browse(shared_from_this(), type_);
        return;
    }
    impl_->avahiUsed = true;
    // Only stop() raises the number. A job that runs after a stop therefore puts the old number on
    // the side, and its answers are dropped.
    const quint64 seq = impl_->searchSeq;
    const QByteArray t = type_.toUtf8(), d = domain_.toUtf8();
    AvahiShared::shared().post([side = impl_->side, seq, t, d](AvahiClient* client) {
        side->free();
        side->searchSeq = seq;
        if (client) {
            side->generation = AvahiShared::shared().generation();
            side->browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, t.constData(),
                                                      d.isEmpty() ? nullptr : d.constData(), AvahiLookupFlags(0),
                                                      browseCallback, side.get());
        }
        // No daemon: the search ends, as a stopped one does.
        if (!side->browser)
            side->tellOwner([](NetServiceBrowser& b) { b.failed(); });
    });
}

void NetServiceBrowser::stop()
{
    if (!searching_)
        return;
    // Cleared first, so loopback announcements already queued find no search running and return.
    searching_ = false;
    ++impl_->searchSeq;
    impl_->free();
    if (impl_->loopback) {
        impl_->loopback = false;
        LoopbackDirectory::stopBrowsing(this);
    }
    // Forgets the services without a didRemoveService for each; the delegate hears only
    // didStopSearch, on a later pass of the event loop.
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
    // Creates an empty entry when the key is new, so an empty seenOn marks the first sighting. The
    // key uses Avahi's form, so a trailing dot makes no second service.
    Entry& entry = found_[Key(name, NetService::avahiType(type), NetService::avahiDomain(domain))];
    const bool first = entry.seenOn.empty();
    entry.seenOn.insert({interface, protocol});
    if (!first) {
        // A later sighting may mark the service as this host's own but never takes the mark back.
        if (own && entry.service)
            entry.service->setOwn(true);
        return;
    }
    entry.service = NetService::make(domain, type, name);
    entry.service->setOwn(own);
    // The delegate may release the browser; this reference keeps it alive until the call returns.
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
    // After sightings on 1/0 and 2/1, removing 1/0 leaves one place and reports nothing; removing
    // 2/1 empties the set and reports the service removed.
    it->second.seenOn.erase({interface, protocol});
    if (!it->second.seenOn.empty())
        return;
    // Held past the erase, for the delegate. The entry goes before the call, so a delegate that
    // calls stop(), which clears found_, leaves no iterator in use.
    std::shared_ptr<NetService> service = it->second.service;
    found_.erase(it);
    std::shared_ptr<NetServiceBrowser> keep = shared_from_this();
    if (delegate_.didRemoveService)
        delegate_.didRemoveService(*this, service, moreComing);
}

} // namespace kit::net
