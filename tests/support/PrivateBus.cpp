/*
 * Runs a dbus-daemon as a child process and takes the bus address from what it prints on standard
 * output. The constructor blocks while it waits for that line, and the destructor ends the child.
 */
#include "support/PrivateBus.h"

#include <QStandardPaths>

namespace qmtest {

PrivateBus::PrivateBus()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty() || !dir_.isValid())
        return;
    daemon_.setProgram(program);
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                          QStringLiteral("--print-address=1"),
                          QStringLiteral("--address=unix:dir=") + dir_.path()});
    // Keeps the daemon's error output out of the text read as the address.
    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    daemon_.start();
    if (!daemon_.waitForStarted(5000))
        return;
    // The address may arrive in pieces, so output is gathered up to the newline; the 5 seconds
    // apply to each wait.
    QByteArray line;
    while (!line.contains('\n') && daemon_.state() == QProcess::Running) {
        if (!daemon_.waitForReadyRead(5000))
            break;
        line += daemon_.readAllStandardOutput();
    }
    address_ = QString::fromUtf8(line.trimmed());
}

PrivateBus::~PrivateBus()
{
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        // A daemon that ignores the polite request for 3 seconds is killed.
        if (!daemon_.waitForFinished(3000)) {
            daemon_.kill();
            daemon_.waitForFinished(3000);
        }
    }
}

void PrivateBus::activate() const
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
}

} // namespace qmtest
