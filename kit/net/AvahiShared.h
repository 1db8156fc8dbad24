// The process's one connection to the Avahi daemon, on a thread of its own:
// making the connection and every call into Avahi go over the system bus,
// which may be slow or hang, so none of them runs on the main thread. The
// main thread posts jobs; each runs on the Avahi thread with the connection
// (none when no daemon answers), and whatever it learns goes back to the
// main thread without waiting.
//
// The connection is made on the first job and again on a later one after the
// daemon went away. Objects made on an older connection are never freed
// through it (the generation tells them apart). The thread is a counted
// worker: quitting ends it, freeing the connection, and the next job starts
// it again.
#pragma once

#include <functional>

struct AvahiClient;

namespace kit::net {

class AvahiShared {
public:
    static constexpr char kStateChangedNotification[] = "kit.net.AvahiStateChanged";
    enum class State { Unknown, Answers, NoDaemon };

    static AvahiShared& shared();

    // From the main thread: runs `job` on the Avahi thread, in order. A
    // job that only frees what an object made on the connection is dropped
    // when no thread runs, since the connection and all of it are gone.
    enum class Purpose { Using, Freeing };
    void post(std::function<void(AvahiClient* client)> job, Purpose purpose = Purpose::Using);
    // On the Avahi thread: the connection's generation.
    int generation() const;

    // What the last attempt found, without waiting; an unknown state starts
    // an attempt. The main thread hears of a change through
    // kStateChangedNotification.
    State state();
    // Tests only: asks again and waits (bounded) for the answer.
    static bool daemonAnswers();

    struct Impl;

private:
    AvahiShared();
    Impl* impl_;
};

} // namespace kit::net
