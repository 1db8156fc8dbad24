// Calls over a bus whose answering object lives in this very process: the
// call is sent without blocking and the event loop runs until the answer
// arrives, so that the object can answer from the main thread.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariant>

namespace qmtest {

// The reply (or an error message with name "org.quillmark.Test.TimedOut").
QDBusMessage callOnBus(QDBusConnection connection, const QDBusMessage& call, int timeoutMs = 10000);

// A method call on `service` at `path`.
QDBusMessage busCall(QDBusConnection connection, const QString& service, const QString& path,
                     const QString& interface, const QString& member, const QVariantList& arguments = {});

} // namespace qmtest
