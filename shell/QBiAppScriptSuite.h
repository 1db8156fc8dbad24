// The application's scripting suite: the class descriptions of the object
// model (the application with its library, designs, elements and items,
// template categories and templates), the specifiers that name each object's
// place, and the bus adaptor that puts them on the session bus under the
// name the single running copy owns.
//
// Every call runs on the main thread; a change of a design is one undo step
// on the main window's undo manager, named as the menu command that makes
// the same change.
#pragma once

#include "kit/scripting/BusAdaptor.h"
#include "kit/scripting/Dictionary.h"

#include <QDBusConnection>
#include <QString>

class QBiAppScriptSuite {
public:
    // The environment variables a script finds: the bus name and the
    // application's object path.
    static constexpr char kBusNameVariable[] = "QUILLMARK_BUS_NAME";
    static constexpr char kRootPathVariable[] = "QUILLMARK_ROOT_PATH";

    // Builds the descriptions once (nothing is put on a bus).
    static kit::scripting::Dictionary& dictionary();

    // The root path of a bus name ("org.quillmark.Quillmark" gives
    // "/org/quillmark/Quillmark").
    static QString rootPathFor(const QString& busName);

    // Puts the objects on `connection` under `busName`'s root path (the
    // connection is expected to own that name). Answers whether they are
    // there; a second call with the same bus name does nothing more.
    static bool makeAvailable(const QString& busName, QDBusConnection connection = QDBusConnection::sessionBus());
    static bool isAvailable();
    // The bus name and root path in use; empty while not available.
    static QString busName();
    static QString rootPath();
    // The name a script calls: the bus name when this process owns it,
    // else the connection's unique name.
    static QString serviceName();
    static kit::scripting::BusAdaptor* adaptor();
    // Takes the objects off the bus.
    static void withdraw();
};
