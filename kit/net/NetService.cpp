#include "kit/net/NetService.h"

#include "kit/net/AvahiPoll.h"
#include "kit/net/AvahiShared.h"
#include "kit/net/LoopbackDirectory.h"

#include <QCoreApplication>
#include <QTimer>

#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>

namespace kit::net {

struct NetService::Impl {
    NetService* owner = nullptr;
    AvahiEntryGroup* group = nullptr;
    AvahiServiceResolver* resolver = nullptr;
    QTimer resolveTimer;
    bool loopbackPublished = false;
    int generation = 0;

    void freeResolver()
    {
        resolveTimer.stop();
        if (resolver && generation == AvahiShared::shared().generation())
            avahi_service_resolver_free(resolver);
        resolver = nullptr;
    }
    void freeGroup()
    {
        if (group && generation == AvahiShared::shared().generation())
            avahi_entry_group_free(group);
        group = nullptr;
    }
};

namespace {

void groupCallback(AvahiEntryGroup*, AvahiEntryGroupState state, void* userdata)
{
    auto* impl = static_cast<NetService::Impl*>(userdata);
    switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
        impl->owner->deliverPublished();
        break;
    case AVAHI_ENTRY_GROUP_COLLISION:
        impl->owner->deliverNotPublished(NetService::kCollisionError);
        break;
    case AVAHI_ENTRY_GROUP_FAILURE:
        impl->owner->deliverNotPublished(NetService::kUnknownError);
        break;
    default:
        break;
    }
}

void resolverCallback(AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char*,
                      const char*, const char*, const char*, const AvahiAddress* address, uint16_t port,
                      AvahiStringList*, AvahiLookupResultFlags, void* userdata)
{
    auto* impl = static_cast<NetService::Impl*>(userdata);
    NetService* service = impl->owner;
    // Freed here, as Avahi allows, so nothing of it outlives the answer.
    impl->freeResolver();
    if (event == AVAHI_RESOLVER_FOUND && address && address->proto == AVAHI_PROTO_INET) {
        char text[AVAHI_ADDRESS_STR_MAX] = {};
        avahi_address_snprint(text, sizeof text, address);
        service->setResolved(QString::fromLatin1(text), int(port));
        service->deliverResolved();
    } else {
        service->deliverNotResolved(NetService::kNotFoundError);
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
    return std::shared_ptr<NetService>(new NetService(domain, type, name, port));
}

NetService::~NetService()
{
    impl_->freeResolver();
    impl_->freeGroup();
    if (impl_->loopbackPublished)
        LoopbackDirectory::unpublish(this);
}

bool NetService::isSameService(const NetService& other) const
{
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
    return d == QLatin1String("local") ? QString() : d;
}

QString NetService::cutName(const QString& name)
{
    QByteArray bytes = name.toUtf8();
    if (bytes.size() <= kMaxNameBytes)
        return name;
    qsizetype end = kMaxNameBytes;
    // Back off continuation bytes so no character is split.
    while (end > 0 && (uchar(bytes.at(end)) & 0xC0) == 0x80)
        --end;
    return QString::fromUtf8(bytes.left(end));
}

void NetService::later(std::function<void(NetService&)> fn)
{
    std::weak_ptr<NetService> weak = weak_from_this();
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
    return LoopbackDirectory::isInstalled() || AvahiShared::daemonAnswers();
}

void NetService::publish()
{
    if (port_ < 0 || port_ > 65535 || name_.isEmpty()) {
        deliverNotPublished(kUnknownError);
        return;
    }
    if (LoopbackDirectory::isInstalled()) {
        impl_->loopbackPublished = true;
        LoopbackDirectory::publish(shared_from_this());
        return;
    }
    AvahiClient* client = AvahiShared::shared().client();
    if (!client) {
        deliverNotPublished(kNoDaemonError);
        return;
    }
    impl_->freeGroup();
    impl_->generation = AvahiShared::shared().generation();
    impl_->group = avahi_entry_group_new(client, groupCallback, impl_.get());
    if (!impl_->group) {
        deliverNotPublished(kUnknownError);
        return;
    }
    const QByteArray name = name_.toUtf8(), type = avahiType(type_).toUtf8(), domain = avahiDomain(domain_).toUtf8();
    int r = avahi_entry_group_add_service(impl_->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                          name.constData(), type.constData(),
                                          domain.isEmpty() ? nullptr : domain.constData(), nullptr, uint16_t(port_),
                                          nullptr);
    if (r >= 0)
        r = avahi_entry_group_commit(impl_->group);
    if (r < 0) {
        impl_->freeGroup();
        deliverNotPublished(r == AVAHI_ERR_COLLISION ? kCollisionError : kUnknownError);
    }
}

void NetService::stop()
{
    const bool wasPublished = impl_->group || impl_->loopbackPublished;
    impl_->freeResolver();
    impl_->freeGroup();
    if (impl_->loopbackPublished) {
        impl_->loopbackPublished = false;
        LoopbackDirectory::unpublish(this);
    }
    if (wasPublished)
        deliverStopped();
}

void NetService::resolve(int timeoutMs)
{
    impl_->freeResolver();
    address_.clear();
    QObject::disconnect(&impl_->resolveTimer, nullptr, nullptr, nullptr);
    std::weak_ptr<NetService> weak = weak_from_this();
    QObject::connect(&impl_->resolveTimer, &QTimer::timeout, [weak] {
        if (auto self = weak.lock()) {
            self->impl_->freeResolver();
            self->deliverNotResolved(kTimeoutError);
        }
    });
    impl_->resolveTimer.start(std::max(1, timeoutMs));
    if (LoopbackDirectory::isInstalled()) {
        LoopbackDirectory::resolve(shared_from_this());
        return;
    }
    AvahiClient* client = AvahiShared::shared().client();
    if (!client) {
        impl_->resolveTimer.stop();
        deliverNotResolved(kNoDaemonError);
        return;
    }
    const QByteArray name = name_.toUtf8(), type = avahiType(type_).toUtf8(), domain = avahiDomain(domain_).toUtf8();
    impl_->generation = AvahiShared::shared().generation();
    impl_->resolver = avahi_service_resolver_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name.constData(),
                                                 type.constData(), domain.isEmpty() ? nullptr : domain.constData(),
                                                 AVAHI_PROTO_INET, AvahiLookupFlags(0), resolverCallback, impl_.get());
    if (!impl_->resolver) {
        impl_->resolveTimer.stop();
        deliverNotResolved(kUnknownError);
    }
}

} // namespace kit::net
