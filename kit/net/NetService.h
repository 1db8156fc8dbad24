// A DNS-SD service: published by this process, or found by a browser and then
// resolved. Over Avahi's client API, whose calls all run on the Avahi thread
// (AvahiShared), or over the in-process loopback directory when it is
// installed (tests).
//
// Every delegate call arrives on the main thread on a later pass of the
// event loop than the call that caused it, so a delegate may release the
// service or start again from inside a callback.
#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace kit::net {

class NetService : public std::enable_shared_from_this<NetService> {
public:
    // Error codes of didNotPublish and didNotResolve.
    static constexpr int kUnknownError = -72000;
    static constexpr int kCollisionError = -72001;
    static constexpr int kNotFoundError = -72002;
    static constexpr int kNoDaemonError = -72003;
    static constexpr int kTimeoutError = -72007;
    // The longest DNS-SD instance name, in bytes.
    static constexpr int kMaxNameBytes = 63;
    static constexpr int kDefaultResolveTimeoutMs = 5000;

    struct Delegate {
        std::function<void(NetService&)> didPublish;
        std::function<void(NetService&, int code)> didNotPublish;
        std::function<void(NetService&)> didStop;
        std::function<void(NetService&)> didResolve;
        std::function<void(NetService&, int code)> didNotResolve;
    };

    // Whether services can be published and found now: the loopback
    // directory is installed, or the Avahi daemon answered the last attempt.
    // Never waits: before the first answer it is false and an attempt starts
    // (AvahiShared::kStateChangedNotification tells of the answer).
    static bool directoryAnswers();
    // Whether the last attempt found no daemon (and no loopback directory).
    static bool directoryKnownMissing();

    // A service to publish (port given) or to resolve (port -1). An empty
    // domain means the default domains; the type may end with a dot.
    static std::shared_ptr<NetService> make(const QString& domain, const QString& type, const QString& name,
                                            int port = -1);
    ~NetService();
    NetService(const NetService&) = delete;
    NetService& operator=(const NetService&) = delete;

    QString name() const { return name_; }
    QString type() const { return type_; }
    QString domain() const { return domain_; }
    int port() const { return port_; }
    // The IPv4 address after a resolve, else empty.
    QString ipv4Address() const { return address_; }
    // Found by a browser as a service of this host's own daemon.
    bool isOwn() const { return own_; }
    void setOwn(bool own) { own_ = own; }
    // Same name, type and domain.
    bool isSameService(const NetService& other) const;

    void setDelegate(Delegate delegate) { delegate_ = std::move(delegate); }
    void publish();
    // Stops publishing or resolving; a published service reports didStop.
    void stop();
    // IPv4 only; didNotResolve with kTimeoutError when no answer comes.
    void resolve(int timeoutMs = kDefaultResolveTimeoutMs);

    // The type as Avahi takes it (no trailing dot).
    static QString avahiType(const QString& type);
    // The domain as Avahi takes it (none for the default domains).
    static QString avahiDomain(const QString& domain);
    // A name cut to kMaxNameBytes of UTF-8, never inside a character.
    static QString cutName(const QString& name);

    // Backend hooks (NetService.cpp and LoopbackDirectory.cpp).
    struct Impl;
    Impl& impl() { return *impl_; }
    void setResolved(const QString& address, int port);
    void deliverPublished();
    void deliverNotPublished(int code);
    void deliverStopped();
    void deliverResolved();
    void deliverNotResolved(int code);

private:
    NetService(const QString& domain, const QString& type, const QString& name, int port);
    void later(std::function<void(NetService&)> fn);

    QString domain_, type_, name_, address_;
    int port_;
    bool own_ = false;
    Delegate delegate_;
    std::unique_ptr<Impl> impl_;
};

} // namespace kit::net
