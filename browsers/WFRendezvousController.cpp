/*
 * Offers the user's templates to other copies on the network and answers their requests.
 * startSharing() opens the peer server first, because the published service needs its port, and
 * stopSharing() closes the server at once but keeps the service until it reports its stop. A start
 * asked for in between is remembered in restart_ and carried out by serviceDidStop(). Incoming
 * bytes reach reply(), which decodes them and returns a list, a producer that packs a template, or
 * nothing. Server, service and the two flags have to change together, as isSharing() looks at the
 * server alone.
 */
#include "browsers/WFRendezvousController.h"

#include "common/WFQuillmarkPrefs.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/UserAccount.h"
#include "kit/net/NetService.h"
#include "kit/net/PeerArchive.h"
#include "kit/net/PeerServer.h"
#include "model/QBDesignTemplate.h"
#include "model/QBTemplateCategory.h"

namespace {

WFRendezvousController*& instance()
{
    static WFRendezvousController* c = nullptr;
    return c;
}

// A request is a few hundred bytes sent at once: peers that trickle lose
// their slot to the next one at the latest, and their connection at the
// deadline.
kit::net::PeerServer::Limits serverLimits()
{
    kit::net::PeerServer::Limits limits;
    limits.maxRequestBytes = kit::net::PeerArchive::kMaxRequestBytes;
    limits.maxConnections = 4;
    limits.idleTimeoutMs = 5000;
    limits.writeTimeoutMs = 60000;
    limits.requestDeadlineMs = 10000;
    // A template is packed while it is sent; two at once, the others wait.
    limits.maxProducers = 2;
    return limits;
}

} // namespace

WFRendezvousController::WFRendezvousController(TemplatesProvider templates, bool observe)
    : templates_(std::move(templates)), observing_(observe)
{
    // Without a provider the templates come from My Templates, looked up at each request, so a
    // reply reflects the category as it is then. A missing category gives an empty list.
    if (!templates_)
        templates_ = [] {
            auto mine = QBTemplateCategory::myTemplates();
            return mine ? mine->templates() : std::vector<std::shared_ptr<QBDesignTemplate>>();
        };
    if (observing_)
        kit::NotificationCenter::defaultCenter().addObserver(
            this,
            [this](const kit::Notification& n) {
                changeSharing(n.userInfo.value(QStringLiteral("on")).toBool(),
                              n.userInfo.value(QStringLiteral("name")).toString());
            },
            QLatin1String(WFRendezvousChangeSharing));
}

WFRendezvousController::~WFRendezvousController()
{
    if (observing_)
        kit::NotificationCenter::defaultCenter().removeObserver(this);
    // The service's callbacks capture this object, and netService() hands out shared pointers that
    // may keep the service alive longer; so the callbacks are taken away.
    if (netService_)
        netService_->setDelegate({});
}

WFRendezvousController* WFRendezvousController::init()
{
    if (!instance()) {
        instance() = new WFRendezvousController({}, true);
        // Installed before sharing starts, so that rendezvousController() already answers while
        // the service is being published.
        setRendezvousController(instance());
        if (kit::Defaults::standard()->boolForKey(QLatin1String(WFQuillmarkPrefsShareMyTemplates)))
            instance()->startSharing();
    }
    return instance();
}

WFRendezvousController* WFRendezvousController::rendezvousController()
{
    // Gives null when the installed service is of another class.
    return dynamic_cast<WFRendezvousController*>(WFRendezvousControllerInterface::rendezvousController());
}

void WFRendezvousController::resetForTesting()
{
    // The slot is emptied only if it still holds this instance; another installed service is left
    // in place.
    if (instance() && WFRendezvousControllerInterface::rendezvousController() == instance())
        setRendezvousController(nullptr);
    delete instance();
    instance() = nullptr;
}

int WFRendezvousController::port() const
{
    return server_ ? server_->port() : 0;
}

QString WFRendezvousController::sharedName(const QString& name)
{
    if (!name.isEmpty())
        return name;
    const QString stored = kit::Defaults::standard()->stringForKey(QLatin1String(WFQuillmarkPrefsSharedName));
    if (!stored.isEmpty())
        return stored;
    // The last resort is the login name, for an account whose full name is empty.
    const QString full = kit::UserAccount::fullName();
    return full.isEmpty() ? kit::UserAccount::userName() : full;
}

void WFRendezvousController::startSharing(const QString& requestedName)
{
    if (stopping_) {
        // The old service has not reported its stop yet.
        restart_ = true;
        restartName_ = requestedName;
        return;
    }
    const QString name = sharedName(requestedName);
    if (!server_) {
        auto server = std::make_unique<kit::net::PeerServer>(
            [this](const QByteArray& request) { return reply(request); }, &kit::net::PeerArchive::isComplete,
            serverLimits());
        // The server becomes a member only once it listens, so a failed start leaves isSharing()
        // false and the next call tries again.
        if (!server->listen())
            return; // no socket: sharing does not start
        server_ = std::move(server);
    }
    if (!netService_) {
        netService_ = kit::net::NetService::make(QString(), QLatin1String(kServiceType), name, server_->port());
        kit::net::NetService::Delegate delegate;
        delegate.didNotPublish = [this](kit::net::NetService&, int code) { serviceDidNotPublish(code); };
        delegate.didStop = [this](kit::net::NetService&) { serviceDidStop(); };
        netService_->setDelegate(std::move(delegate));
    }
    netService_->publish();
}

void WFRendezvousController::stopSharing(const kit::Sender&)
{
    if (!netService_)
        return;
    // New peers are turned away from here on, while the service is still waiting to confirm its
    // stop.
    server_.reset();
    // Set before stop(), so that a stop reported during the call finds the flag and clears it.
    stopping_ = true;
    netService_->stop();
}

void WFRendezvousController::serviceDidStop()
{
    netService_.reset();
    stopping_ = false;
    if (restart_) {
        // Cleared before the start, so one remembered request causes one restart.
        restart_ = false;
        startSharing(restartName_);
    }
}

void WFRendezvousController::serviceDidNotPublish(int code)
{
    kit::log(QLatin1String(code == kit::net::NetService::kCollisionError ? kCollisionLine : kOtherErrorLine));
    // A service that could not be published ends the sharing whole: the server closes and a
    // pending restart is dropped, so the same name is not tried over and over.
    server_.reset();
    if (netService_)
        netService_->setDelegate({});
    netService_.reset();
    stopping_ = false;
    restart_ = false;
}

void WFRendezvousController::changeSharing(bool on, const QString& name)
{
    if (server_) {
        if (!on) {
            restart_ = false;
            stopSharing({});
        } else if (netService_ && kit::net::NetService::cutName(sharedName(name)) != netService_->name()) {
            // The name is compared in its cut form, the form a service carries, so an overlong
            // name does not look new each time. A real change needs a stop and a new start.
            stopSharing({});
            restart_ = true;
            restartName_ = name;
        }
    } else if (on) {
        startSharing(name);
    } else {
        restart_ = false; // a pending restart is called off
    }
}

std::optional<kit::net::PeerServer::Reply> WFRendezvousController::reply(const QByteArray& bytes)
{
    const std::optional<kit::net::PeerArchive::Request> request = kit::net::PeerArchive::decodeRequest(bytes);
    // Bytes that do not decode get no reply, as do unknown operations, unknown UUIDs and templates
    // without a path.
    if (!request)
        return std::nullopt;
    const auto templates = templates_();
    if (request->operation == 1) {
        QStringList uuids;
        for (const auto& t : templates)
            if (t)
                uuids.append(t->uuid().uuidString());
        return kit::net::PeerArchive::encodeList(uuids);
    }
    if (request->operation != 2 && request->operation != 3)
        return std::nullopt;
    for (const auto& t : templates) {
        if (!t || t->uuid().uuidString().compare(request->uuid, Qt::CaseInsensitive) != 0)
            continue;
        // The package is packed on a worker from its path, as it is sent:
        // a large template never holds up the window or the other peers.
        const QString path = t->documentPathname();
        if (path.isEmpty())
            return std::nullopt;
        const bool previewOnly = request->operation == 2;
        // The producer runs later on a worker, so it captures the path and the flag by value and
        // never touches the template itself.
        return kit::net::PeerServer::Reply(kit::net::PeerServer::Producer([path, previewOnly](kit::net::PeerServer::Sink& sink) {
            return QBDesignTemplate::writePackageArchive(path, previewOnly, [&sink](const char* data, qint64 size) {
                return sink.write(data, size);
            });
        }));
    }
    return std::nullopt;
}
