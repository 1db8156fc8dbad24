// Avahi's poll interface on the Qt event loop: watches are socket notifiers
// for the requested events, timeouts are single-shot timers. Avahi may free a
// watch or a timeout from inside its own callback, so freeing only marks the
// object and the deletion happens once no callback of it runs.
#pragma once

struct AvahiPoll;

namespace kit::net {

class AvahiPollAdapter {
public:
    AvahiPollAdapter();
    ~AvahiPollAdapter();
    AvahiPollAdapter(const AvahiPollAdapter&) = delete;
    AvahiPollAdapter& operator=(const AvahiPollAdapter&) = delete;

    // The table handed to avahi_client_new; lives as long as the adapter.
    const AvahiPoll* poll() const;

    // Watches and timeouts alive now (tests check that frees are honoured).
    static int liveObjects();

private:
    struct Table;
    Table* table_;
};

} // namespace kit::net
