// The process's one connection to the Avahi daemon, made on first use on the
// main thread. When the daemon goes away the connection is dropped, and the
// next use tries again; objects made on an older connection are never freed
// through it (the generation tells them apart).
#pragma once

struct AvahiClient;

namespace kit::net {

class AvahiPollAdapter;

class AvahiShared {
public:
    static AvahiShared& shared();
    // The connection, or none when no daemon answers.
    AvahiClient* client();
    int generation() const { return generation_; }
    // Whether a daemon answers now (tests skip without one).
    static bool daemonAnswers();

private:
    AvahiShared();
    static void stateChanged(AvahiClient* client, int state, void* userdata);

    AvahiPollAdapter* adapter_;
    AvahiClient* client_ = nullptr;
    int generation_ = 0;
};

} // namespace kit::net
