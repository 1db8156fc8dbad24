// A private D-Bus session bus for one test: its own dbus-daemon, listening
// in a temporary folder, stopped with the object.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace qmtest {

class PrivateBus {
public:
    // Starts the daemon; address() is empty when it could not start
    // (dbus-daemon missing).
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    QString address() const { return address_; }
    bool isRunning() const { return !address_.isEmpty(); }
    // Points DBUS_SESSION_BUS_ADDRESS of this process (and its children) at
    // the bus.
    void activate() const;

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
};

} // namespace qmtest
