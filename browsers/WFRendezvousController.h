// Shares My Templates with other copies on the local network: a DNS-SD
// service of type "_quillmark._tcp." under the shared name, and a peer
// server that answers the list of templates (1), one preview (2) or one
// complete template (3) per connection. Requests are read without
// blocking, capped and timed, and decoded strictly; replies are written
// without blocking the main thread, and templates are packed on workers.
#pragma once

#include "browsers/WFRendezvousControllerInterface.h"
#include "kit/net/PeerServer.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QBDesignTemplate;

namespace kit::net {
class NetService;
} // namespace kit::net

class WFRendezvousController : public WFRendezvousControllerInterface {
public:
    static constexpr char WFRendezvousChangeSharing[] = "WFRendezvousChangeSharing";
    static constexpr char kServiceType[] = "_quillmark._tcp.";
    static constexpr char kCollisionLine[] =
        "A name collision occurred. A service is already running with that name someplace else.";
    static constexpr char kOtherErrorLine[] = "Some other unknown error occurred.";

    using TemplatesProvider = std::function<std::vector<std::shared_ptr<QBDesignTemplate>>()>;

    // The templates served default to My Templates; `observe` makes the
    // controller follow the Sharing pane's notification.
    explicit WFRendezvousController(TemplatesProvider templates = {}, bool observe = false);
    ~WFRendezvousController() override;

    // The application's instance: made on first call, starting to share
    // when "sharemytemplates" is on; later calls answer it.
    static WFRendezvousController* init();
    // The installed sharing service (the application's instance).
    static WFRendezvousController* rendezvousController();
    static void resetForTesting();

    std::shared_ptr<kit::net::NetService> netService() const { return netService_; }
    bool isSharing() const { return server_ != nullptr; }
    int port() const;
    const kit::net::PeerServer* server() const { return server_.get(); }

    // The name: `name` when given and not empty, else "sharedname", else
    // the user's full name.
    static QString sharedName(const QString& name = QString());

    void startSharing(const QString& name = QString());
    void stopSharing(const kit::Sender& sender) override;
    void changeSharing(bool on, const QString& name);

    // The reply to one request, or none: the list at once, a preview or a
    // template packed on a worker as it is sent.
    std::optional<kit::net::PeerServer::Reply> reply(const QByteArray& request);

private:
    void serviceDidNotPublish(int code);
    void serviceDidStop();

    TemplatesProvider templates_;
    bool observing_ = false;
    std::shared_ptr<kit::net::NetService> netService_;
    std::unique_ptr<kit::net::PeerServer> server_;
    bool restart_ = false;
    bool stopping_ = false;
    QString restartName_;
};
