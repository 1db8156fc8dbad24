/*
 * Publishes and resolves one DNS-SD service, through the loopback directory or by posting jobs to
 * the Avahi thread. NetService and its Impl belong to the main thread, ServiceSide to the Avahi
 * thread, and jobs share the latter by reference count. Avahi's answers return through tellOwner,
 * after which the deliver methods queue the delegate call once more. A sequence number raised by
 * resolve(), stop() and the time-out lets late resolve answers be dropped. Objects must come from
 * make(), since the way back rests on weak pointers.
 */
#include "kit/net/NetService.h"

#include "kit/foundation/MainThread.h"
#include "kit/net/AvahiShared.h"
#include "kit/net/LoopbackDirectory.h"

#include <QCoreApplication>
#include <QTimer>

#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>

namespace kit::net {

// What of a service lives on the Avahi thread: touched there only, and kept
// alive by the jobs that use it, so Avahi's callbacks always find it.
struct ServiceSide {
    // Weak, so an answer on its way never keeps the service alive.
    std::weak_ptr<NetService> owner;
    AvahiEntryGroup* group = nullptr;
    int groupGeneration = 0;
    AvahiServiceResolver* resolver = nullptr;
    int resolverGeneration = 0;
    quint64 resolveSeq = 0;

    void freeResolver()
    {
        // A resolver made under an earlier generation is only forgotten, never passed to Avahi.
        // Freeing an Avahi client also frees the objects made from it, so a second free would
        // touch released memory. freeGroup() keeps the same rule.
        if (resolver && resolverGeneration == AvahiShared::shared().generation())
            avahi_service_resolver_free(resolver);
        resolver = nullptr;
    }
    void freeGroup()
    {
        if (group && groupGeneration == AvahiShared::shared().generation())
            avahi_entry_group_free(group);
        group = nullptr;
    }
    // Hands `fn` to the main thread, for the service if it is still there.
    void tellOwner(std::function<void(NetService&)> fn) const
    {
        // The lambda carries its own copy of the weak pointer and so needs nothing of this side
        // when it runs.
        kit::performOnMainThread([owner = owner, fn = std::move(fn)] {
            if (auto s = owner.lock())
                fn(*s);
        }, false);
    }
};

struct NetService::Impl {
    NetService* owner = nullptr;
    std::shared_ptr<ServiceSide> side = std::make_shared<ServiceSide>();
    QTimer resolveTimer;
    bool loopbackPublished = false;
    bool avahiPublished = false;
    bool avahiUsed = false; // the Avahi side may hold objects
    // The resolve an answer belongs to; a later resolve or a stop makes
    // older answers stale.
    quint64 resolveSeq = 0;

    // Frees the Avahi side's objects on the Avahi thread.
    void freeAvahi(bool resolverToo, bool groupToo)
    {
        // Captures the side and not the Impl, because the destructor calls this too and the Impl
        // is gone by the time the job runs.
        AvahiShared::shared().post([side = side, resolverToo, groupToo](AvahiClient*) {
            if (resolverToo)
                side->freeResolver();
            if (groupToo)
                side->freeGroup();
        }, AvahiShared::Purpose::Freeing);
    }
};

namespace {

// Runs on the Avahi thread and turns the group's final states into answers for the service. The
// states on the way there, such as registering, need none.
void groupCallback(AvahiEntryGroup*, AvahiEntryGroupState state, void* userdata)
{
    auto* side = static_cast<ServiceSide*>(userdata);
    switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
        side->tellOwner([](NetService& s) { s.deliverPublished(); });
        break;
    case AVAHI_ENTRY_GROUP_COLLISION:
        side->tellOwner([](NetService& s) { s.deliverNotPublished(NetService::kCollisionError); });
        break;
    case AVAHI_ENTRY_GROUP_FAILURE:
        side->tellOwner([](NetService& s) { s.deliverNotPublished(NetService::kUnknownError); });
        break;
    default:
        break;
    }
}

void resolverCallback(AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char*,
                      const char*, const char*, const char*, const AvahiAddress* address, uint16_t port,
                      AvahiStringList*, AvahiLookupResultFlags, void* userdata)
{
    auto* side = static_cast<ServiceSide*>(userdata);
    // Freed here, as Avahi allows, so nothing of it outlives the answer.
    side->freeResolver();
    // The job that made this resolver stored its number on the side, so this is the number of the
    // resolve being answered.
    const quint64 seq = side->resolveSeq;
    // An answer without an IPv4 address counts as not found, since the service keeps an IPv4
    // address only.
    if (event == AVAHI_RESOLVER_FOUND && address && address->proto == AVAHI_PROTO_INET) {
        char text[AVAHI_ADDRESS_STR_MAX] = {};
        avahi_address_snprint(text, sizeof text, address);
        const QString found = QString::fromLatin1(text);
        side->tellOwner([seq, found, port](NetService& s) {
            // Compared on the main thread, because a stop or a new resolve may have come while the
            // answer was under way.
            if (s.impl().resolveSeq != seq)
                return;
            s.setResolved(found, int(port));
            s.deliverResolved();
        });
    } else {
        side->tellOwner([seq](NetService& s) {
            if (s.impl().resolveSeq == seq)
                s.deliverNotResolved(NetService::kNotFoundError);
        });
    }
}

} // namespace

NetService::NetService(const QString& domain, const QString& type, const QString& name, int port)
    : domain_(domain), type_(type), name_(cutName(name)), port_(port), impl_(std::make_unique<Impl>())
{
    impl_->owner = this;
    impl_->resolveTimer.setSingleShot(true);
}

std::shared_ptr<NetService> NetService::make(const QString& domain, const QString& type, const QString& name, int port)
{
    auto service = std::shared_ptr<NetService>(new NetService(domain, type, name, port));
    // Possible only once a shared_ptr holds the service, which is why the constructor cannot do
    // it.
    service->impl_->side->owner = service;
    return service;
}

NetService::~NetService()
{
    // Posts the freeing of what Avahi may still hold; the job keeps the side alive. Unlike stop(),
    // this reports nothing to the delegate.
    if (impl_->avahiUsed)
        impl_->freeAvahi(true, true);
    if (impl_->loopbackPublished)
        LoopbackDirectory::unpublish(this);
}

bool NetService::isSameService(const NetService& other) const
{
    // Compared in Avahi's form, so the types "_http._tcp." and "_http._tcp" match, as do the
    // domains "", "local" and "local.". Port and address do not count.
    return name_ == other.name_ && avahiType(type_) == avahiType(other.type_)
        && avahiDomain(domain_) == avahiDomain(other.domain_);
}

QString NetService::avahiType(const QString& type)
{
    QString t = type;
    while (t.endsWith(QLatin1Char('.')))
        t.chop(1);
    return t;
}

QString NetService::avahiDomain(const QString& domain)
{
    QString d = domain;
    while (d.endsWith(QLatin1Char('.')))
        d.chop(1);
    // "local." loses its dot above and becomes empty here; callers pass an empty domain to Avahi
    // as null, which means its default.
    return d == QLatin1String("local") ? QString() : d;
}

QString NetService::cutName(const QString& name)
{
    QByteArray bytes = name.toUtf8();
    if (bytes.size() <= kMaxNameBytes)
        return name;
    // Looks at the first byte to be cut off. With 62 ASCII letters and a two-byte "é" the name has
    // 64 bytes: byte 63 is a continuation byte, so end drops to 62, where the lead byte stops the
    // loop and the whole "é" goes.
    qsizetype end = kMaxNameBytes;
    // Back off continuation bytes so no character is split.
    while (end > 0 && (uchar(bytes.at(end)) & 0xC0) == 0x80)
        --end;
    return QString::fromUtf8(bytes.left(end));
}

void NetService::later(std::function<void(NetService&)> fn)
{
    std::weak_ptr<NetService> weak = weak_from_this();
    // The application is the timer's context, as the service is no QObject. The locked pointer
    // holds the service until the delegate returns, even if the delegate drops the last other
    // reference.
    QTimer::singleShot(0, QCoreApplication::instance(), [weak, fn = std::move(fn)] {
        if (auto self = weak.lock())
            fn(*self);
    });
}

void NetService::setResolved(const QString& address, int port)
{
    address_ = address;
    port_ = port;
}

void NetService::deliverPublished()
{
    later([](NetService& s) {
        if (s.delegate_.didPublish)
            s.delegate_.didPublish(s);
    });
}

void NetService::deliverNotPublished(int code)
{
    later([code](NetService& s) {
        if (s.delegate_.didNotPublish)
            s.delegate_.didNotPublish(s, code);
    });
}

void NetService::deliverStopped()
{
    later([](NetService& s) {
        if (s.delegate_.didStop)
            s.delegate_.didStop(s);
    });
}

void NetService::deliverResolved()
{
    // Without this the time-out would still fire and report a failure after the answer.
    impl_->resolveTimer.stop();
    later([](NetService& s) {
        if (s.delegate_.didResolve)
            s.delegate_.didResolve(s);
    });
}

void NetService::deliverNotResolved(int code)
{
    impl_->resolveTimer.stop();
    later([code](NetService& s) {
        if (s.delegate_.didNotResolve)
            s.delegate_.didNotResolve(s, code);
    });
}

bool NetService::directoryAnswers()
{
    return LoopbackDirectory::isInstalled() || AvahiShared::shared().state() == AvahiShared::State::Answers;
}

bool NetService::directoryKnownMissing()
{
    // Not the opposite of directoryAnswers(): before the first attempt has ended, both are false.
    return !LoopbackDirectory::isInstalled() && AvahiShared::shared().state() == AvahiShared::State::NoDaemon;
}

void NetService::publish()
{
    // Refuses the -1 that make() gives by default, which the cast to uint16_t below would turn
    // into 65535.
    if (port_ < 0 || port_ > 65535 || name_.isEmpty()) {
        deliverNotPublished(kUnknownError);
        return;
    }
    if (LoopbackDirectory::isInstalled()) {
        impl_->loopbackPublished = true;
        LoopbackDirectory::publish(shared_from_this());
        return;
    }
    // stop() clears avahiPublished, which decides whether didStop is reported. avahiUsed stays set
    // from here on, so the destructor still posts the freeing.
    impl_->avahiPublished = true;
    impl_->avahiUsed = true;
    // Converted here and captured by value, so the job on the other thread reads nothing of the
    // service, which may be gone by then.
    const QByteArray name = name_.toUtf8(), type = avahiType(type_).toUtf8(), domain = avahiDomain(domain_).toUtf8();
    const uint16_t port = uint16_t(port_);
    AvahiShared::shared().post([side = impl_->side, name, type, domain, port](AvahiClient* client) {
        // Publishing again replaces the earlier group.
        side->freeGroup();
        if (!client) {
            side->tellOwner([](NetService& s) { s.deliverNotPublished(kNoDaemonError); });
            return;
        }
        side->groupGeneration = AvahiShared::shared().generation();
        side->group = avahi_entry_group_new(client, groupCallback, side.get());
        if (!side->group) {
            side->tellOwner([](NetService& s) { s.deliverNotPublished(kUnknownError); });
            return;
        }
        int r = avahi_entry_group_add_service(side->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                              name.constData(), type.constData(),
                                              domain.isEmpty() ? nullptr : domain.constData(), nullptr, port, nullptr);
        // Nothing is announced before the commit. Success is not reported here but by
        // groupCallback, once the group is established.
        if (r >= 0)
            r = avahi_entry_group_commit(side->group);
        if (r < 0) {
            side->freeGroup();
            side->tellOwner([r](NetService& s) { s.deliverNotPublished(r == AVAHI_ERR_COLLISION ? kCollisionError : kUnknownError); });
        }
    });
}

void NetService::stop()
{
    // Read before the flags are cleared. A service that was only resolving gets no didStop.
    const bool wasPublished = impl_->avahiPublished || impl_->loopbackPublished;
    impl_->resolveTimer.stop();
    // Makes answers already on their way to the main thread stale; freeing the resolver alone
    // would not recall them.
    ++impl_->resolveSeq;
    if (impl_->avahiUsed)
        impl_->freeAvahi(true, true);
    impl_->avahiPublished = false;
    if (impl_->loopbackPublished) {
        impl_->loopbackPublished = false;
        LoopbackDirectory::unpublish(this);
    }
    if (wasPublished)
        deliverStopped();
}

void NetService::resolve(int timeoutMs)
{
    const quint64 seq = ++impl_->resolveSeq;
    address_.clear();
    // The timer is used again for each resolve. Without this a second resolve would leave two
    // handlers connected, and one time-out would be reported twice.
    QObject::disconnect(&impl_->resolveTimer, nullptr, nullptr, nullptr);
    std::weak_ptr<NetService> weak = weak_from_this();
    QObject::connect(&impl_->resolveTimer, &QTimer::timeout, [weak] {
        if (auto self = weak.lock()) {
            ++self->impl_->resolveSeq; // a late answer is stale
            // Frees the resolver only, so a group that this service has published stays up. The
            // loopback directory has no resolver to free.
            if (!LoopbackDirectory::isInstalled())
                self->impl_->freeAvahi(true, false);
            self->deliverNotResolved(kTimeoutError);
        }
    });
    // Started before the backend is asked, because the loopback directory answers within the call
    // and deliverResolved() must find a running timer to stop. Zero or a negative time-out becomes
    // 1 ms.
    impl_->resolveTimer.start(std::max(1, timeoutMs));
    if (LoopbackDirectory::isInstalled()) {
        LoopbackDirectory::resolve(shared_from_this());
        return;
    }
    impl_->avahiUsed = true;
    const QByteArray name = name_.toUtf8(), type = avahiType(type_).toUtf8(), domain = avahiDomain(domain_).toUtf8();
    AvahiShared::shared().post([side = impl_->side, name, type, domain, seq](AvahiClient* client) {
        side->freeResolver();
        // Set in the same job as the resolver, so resolverCallback reads the number that belongs
        // to it.
        side->resolveSeq = seq;
        if (!client) {
            side->tellOwner([seq](NetService& s) {
                if (s.impl().resolveSeq == seq)
                    s.deliverNotResolved(kNoDaemonError);
            });
            return;
        }
        side->resolverGeneration = AvahiShared::shared().generation();
        // Asks over any interface and protocol but for an IPv4 address only, the one kind
        // resolverCallback accepts.
        side->resolver = avahi_service_resolver_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name.constData(),
                                                    type.constData(), domain.isEmpty() ? nullptr : domain.constData(),
                                                    AVAHI_PROTO_INET, AvahiLookupFlags(0), resolverCallback, side.get());
        if (!side->resolver)
            side->tellOwner([seq](NetService& s) {
                if (s.impl().resolveSeq == seq)
                    s.deliverNotResolved(kUnknownError);
            });
    });
}

} // namespace kit::net
