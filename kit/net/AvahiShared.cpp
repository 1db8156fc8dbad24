#include "kit/net/AvahiShared.h"

#include "kit/net/AvahiPoll.h"

#include <QCoreApplication>
#include <QTimer>

#include <avahi-client/client.h>

namespace kit::net {

AvahiShared::AvahiShared() : adapter_(new AvahiPollAdapter) {}

AvahiShared& AvahiShared::shared()
{
    static AvahiShared* instance = new AvahiShared; // lives to the process's end
    return *instance;
}

void AvahiShared::stateChanged(AvahiClient* client, int state, void* userdata)
{
    auto* self = static_cast<AvahiShared*>(userdata);
    if (state != AVAHI_CLIENT_FAILURE || !client)
        return;
    // Dropped on the next pass, not inside the client's own callback.
    if (self->client_ == client) {
        self->client_ = nullptr;
        ++self->generation_;
        QTimer::singleShot(0, QCoreApplication::instance(), [client] { avahi_client_free(client); });
    }
}

AvahiClient* AvahiShared::client()
{
    if (client_)
        return client_;
    int error = 0;
    ++generation_;
    client_ = avahi_client_new(adapter_->poll(), AvahiClientFlags(0),
                               [](AvahiClient* c, AvahiClientState s, void* u) { stateChanged(c, int(s), u); }, this,
                               &error);
    return client_;
}

bool AvahiShared::daemonAnswers()
{
    return shared().client() != nullptr;
}

} // namespace kit::net
