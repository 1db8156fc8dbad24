// The scripting dictionary on the D-Bus session bus. One subtree under the
// root path answers for every object a specifier can name: the standard
// Introspectable and Properties interfaces, one interface per class (its
// properties, its element keys as read-only lists of object paths, its
// commands as methods), and ObjectManager on the root, so that a client
// lists the whole tree in one call. Introspection is generated from the
// class descriptions, so what a client sees is what the dictionary offers.
//
// A path is resolved again on every call; a path whose object has gone
// answers the error kNoSuchObjectError, never a stale object.
//
// Calls are handled on the main thread, whichever thread the bus delivers
// them on. Only the session bus is used, and a call from another user id
// than the process's is refused (kAccessDeniedError): the bus daemon
// already keeps other users off a session bus; the adaptor checks the
// caller's uid as the bus daemon reports it, once per connection name.
//
// Commands take their required arguments in order and, when they have
// optional ones, a last dictionary of the optional arguments by name.
#pragma once

#include "kit/scripting/Dictionary.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QHash>
#include <QString>
#include <memory>

namespace kit::scripting {

class BusAdaptor {
public:
    static constexpr char kNoSuchObjectError[] = "org.quillmark.Scripting.Error.NoSuchObject";
    static constexpr char kAccessDeniedError[] = "org.freedesktop.DBus.Error.AccessDenied";
    static constexpr char kFailedError[] = "org.quillmark.Scripting.Error.Failed";
    static constexpr char kObjectManagerInterface[] = "org.freedesktop.DBus.ObjectManager";

    // `interfacePrefix` names the interfaces ("<prefix>.<class name>");
    // `rootPath` is the application's object path.
    BusAdaptor(const Dictionary& dictionary, const QString& rootPath, const QString& interfacePrefix);
    ~BusAdaptor();
    BusAdaptor(const BusAdaptor&) = delete;
    BusAdaptor& operator=(const BusAdaptor&) = delete;

    // Registers the subtree on `connection`; answers whether it could.
    bool registerOn(QDBusConnection connection);
    void unregister();
    bool isRegistered() const { return registered_; }

    QString rootPath() const { return rootPath_; }
    QString interfaceName(const QString& className) const { return prefix_ + QLatin1Char('.') + className; }
    // The object path of an object, or none when it has no place.
    std::optional<QString> pathFor(const ObjectRef& object) const;
    ObjectRef objectAt(const QString& path) const;

    // Introspection XML of the object at a path (the children of the node
    // included); empty when no object is there.
    QString introspect(const QString& path) const;

    // Tests: the uid the adaptor accepts (the process's by default).
    void setAcceptedUidForTesting(uint uid) { acceptedUid_ = uid; }

    // Answers a call as the bus would deliver it; used by the bus object and
    // by tests. Sends the reply on `connection`.
    void handle(const QDBusMessage& message, const QDBusConnection& connection);

private:
    class Object;
    friend class Object;

    QVariant toBus(const QVariant& value, ValueType type) const;
    std::optional<QVariant> fromBus(const QVariant& value, ValueType type) const;
    // The paths of a container's elements under one key; `container` is the
    // container's own specifier (none: each element's place is looked up).
    QList<QDBusObjectPath> elementPaths(const ObjectRef& object, const std::optional<ObjectReference>& container,
                                        const ElementDescription& key) const;
    // Every property and element list. In a walk of the whole tree
    // (`walking`), what would be read from disk is left out.
    QVariantMap allProperties(const ObjectRef& object, const std::optional<ObjectReference>& specifier,
                              bool walking) const;
    bool senderAllowed(const QDBusMessage& message, const QDBusConnection& connection);
    QDBusMessage dispatch(const QDBusMessage& message);
    QString interfaceXml(const QString& className) const;

    const Dictionary& dictionary_;
    QString rootPath_;
    QString prefix_;
    std::unique_ptr<Object> object_;
    QDBusConnection connection_;
    bool registered_ = false;
    uint acceptedUid_;
    QHash<QString, bool> senders_; // unique name -> allowed
};

} // namespace kit::scripting
