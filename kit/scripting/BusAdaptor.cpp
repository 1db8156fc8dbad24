/*
 * Exports a tree of scriptable objects on D-Bus through a single virtual object that receives
 * calls for the root path and everything below it. A call is moved to the application's thread if
 * needed, its sender is checked against this process's user, and dispatch() resolves the path
 * afresh to an object before it answers. Introspection, property access, the managed object list
 * and class commands all draw on the same dictionary, while toBus() and fromBus() convert values
 * at the border. Object references travel as object paths, which the dictionary's specifiers
 * produce and resolve. registerOn() must succeed before calls arrive, and unregister() ends the
 * export.
 */
#include "kit/scripting/BusAdaptor.h"

#include "kit/foundation/Log.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSet>
#include <QThread>
#include <unistd.h>

namespace kit::scripting {

namespace {

using InterfaceMap = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceMap>;

constexpr char kIntrospectable[] = "org.freedesktop.DBus.Introspectable";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
constexpr char kOptionsArgument[] = "options";

// The static initializer runs the registrations once per process, however many adaptors are built.
// QtDBus can only marshal the path lists, nested maps and record lists used in replies after their
// types are registered.
void registerTypes()
{
    static const bool done = [] {
        qRegisterMetaType<ObjectRef>();
        qRegisterMetaType<QList<ObjectRef>>();
        qDBusRegisterMetaType<QList<QDBusObjectPath>>();
        qDBusRegisterMetaType<InterfaceMap>();
        qDBusRegisterMetaType<ManagedObjects>();
        qDBusRegisterMetaType<QList<QVariantMap>>();
        return true;
    }();
    (void)done;
}

QString escapeXml(const QString& s)
{
    // Escapes angle brackets, ampersands and double quotes, which is enough for the double-quoted
    // attributes this text is placed in.
    return s.toHtmlEscaped();
}

// A variant's value the way Qt hands it over: arrays of other than strings
// arrive as D-Bus arguments to be read by signature.
QVariant unwrap(const QVariant& value)
{
    // Variants may be nested, so this recurses until it reaches a value that is not itself a D-Bus
    // variant.
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return unwrap(value.value<QDBusVariant>().variant());
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return value;
    const QDBusArgument arg = value.value<QDBusArgument>();
    const QString sig = arg.currentSignature();
    if (sig == QLatin1String("as"))
        return qdbus_cast<QStringList>(arg);
    // Numeric arrays become plain variant lists: an "ad" holding 1.5 and 2 comes out as a list of
    // two double variants, with no D-Bus type left in it.
    if (sig == QLatin1String("ad")) {
        QVariantList list;
        for (double d : qdbus_cast<QList<double>>(arg))
            list << d;
        return list;
    }
    if (sig == QLatin1String("ai")) {
        QVariantList list;
        for (int i : qdbus_cast<QList<int>>(arg))
            list << i;
        return list;
    }
    if (sig == QLatin1String("ao"))
        return QVariant::fromValue(qdbus_cast<QList<QDBusObjectPath>>(arg));
    // Elements of a variant array can be D-Bus arguments themselves, for instance an array inside
    // the array, so each one is unwrapped in turn.
    if (sig == QLatin1String("av")) {
        QVariantList list;
        for (const QVariant& v : qdbus_cast<QVariantList>(arg))
            list << unwrap(v);
        return list;
    }
    if (sig == QLatin1String("aa{sv}") || sig == QLatin1String("aa{ss}")) {
        // Records: each value as itself (strings, bytes, numbers).
        QList<QVariantMap> records;
        // The argument is a cursor that moves with every read. Each begin call needs its matching
        // end call, and the key must be read before the value, or the reads that follow would
        // start at the wrong place.
        arg.beginArray();
        while (!arg.atEnd()) {
            QVariantMap record;
            arg.beginMap();
            while (!arg.atEnd()) {
                QString key;
                QVariant value;
                arg.beginMapEntry();
                arg >> key;
                if (sig == QLatin1String("aa{ss}")) {
                    QString text;
                    arg >> text;
                    value = text;
                } else {
                    QDBusVariant v;
                    arg >> v;
                    value = unwrap(v.variant());
                }
                arg.endMapEntry();
                record.insert(key, value);
            }
            arg.endMap();
            records << record;
        }
        arg.endArray();
        return QVariant::fromValue(records);
    }
    // Any other signature yields an invalid variant, which fromBus() turns down where it expects
    // an object or a list of objects.
    return {};
}

} // namespace

// The bus object: hands every message to the adaptor on the main thread.
class BusAdaptor::Object : public QDBusVirtualObject {
public:
    // The flag lets a queued call find out whether this object still exists. Such calls hold it
    // weakly, so it expires with the object, and the adaptor pointer is followed only while the
    // flag can be locked and is true.
    explicit Object(BusAdaptor* adaptor) : adaptor_(adaptor), alive_(std::make_shared<bool>(true)) {}
    ~Object() override { *alive_ = false; }

    // Nothing is produced here because handleMessage() takes every method call, Introspect
    // included, and BusAdaptor::introspect() writes the answer.
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        QCoreApplication* app = QCoreApplication::instance();
        // On the application's thread, or with no application object to queue on, the call is
        // handled at once. From any other thread it is queued, so that the dictionary is used on
        // the application's thread.
        if (!app || QThread::currentThread() == app->thread()) {
            adaptor_->handle(message, connection);
            return true;
        }
        std::weak_ptr<bool> alive = alive_;
        BusAdaptor* adaptor = adaptor_;
        // Message and connection are captured by value because the references end when
        // handleMessage() returns. The flag is tested when the closure runs, not when it is
        // queued, since the export may have ended in between. The caller then gets an error
        // instead of waiting for its timeout.
        QMetaObject::invokeMethod(
            app,
            [alive, adaptor, message, connection] {
                if (auto a = alive.lock(); a && *a)
                    adaptor->handle(message, connection);
                else
                    QDBusConnection(connection).send(
                        message.createErrorReply(QString::fromLatin1(kNoSuchObjectError), QStringLiteral("gone")));
            },
            Qt::QueuedConnection);
        // True tells Qt that the message is taken care of, although the reply may still be waiting
        // in the event queue. With false, Qt would treat the call as unhandled.
        return true;
    }

private:
    BusAdaptor* adaptor_;
    std::shared_ptr<bool> alive_;
};

// connection_ only holds a placeholder until registerOn() supplies a real connection, and
// registered_ tells the two states apart. The user id of this process becomes the one that
// senderAllowed() compares callers with.
BusAdaptor::BusAdaptor(const Dictionary& dictionary, const QString& rootPath, const QString& interfacePrefix)
    : dictionary_(dictionary), rootPath_(rootPath), prefix_(interfacePrefix),
      connection_(QStringLiteral("kit-scripting-none")), acceptedUid_(uint(::getuid()))
{
    registerTypes();
}

BusAdaptor::~BusAdaptor()
{
    unregister();
}

// Any earlier export is dropped first, so after a failure the adaptor is exported nowhere, not
// still on its former connection. SubPath makes the one object answer for all paths under the
// root, so objects need no registration of their own as they come and go.
bool BusAdaptor::registerOn(QDBusConnection connection)
{
    unregister();
    if (!connection.isConnected())
        return false;
    object_ = std::make_unique<Object>(this);
    if (!connection.registerVirtualObject(rootPath_, object_.get(), QDBusConnection::SubPath)) {
        log(QStringLiteral("Cannot export the scripting objects at %1").arg(rootPath_));
        object_.reset();
        return false;
    }
    connection_ = connection;
    registered_ = true;
    return true;
}

void BusAdaptor::unregister()
{
    // The path is taken off the bus before the object behind it is destroyed, so Qt is not left
    // with a pointer to a dead object. The remembered senders go too, because unique names mean
    // something only on the bus that gave them out.
    if (registered_)
        connection_.unregisterObject(rootPath_, QDBusConnection::UnregisterTree);
    registered_ = false;
    object_.reset();
    senders_.clear();
}

std::optional<QString> BusAdaptor::pathFor(const ObjectRef& object) const
{
    const auto specifier = dictionary_.specifierFor(object);
    if (!specifier)
        return std::nullopt;
    return specifier->objectPath(rootPath_);
}

// Gives a null reference both for a path that does not parse and for one that parses but no longer
// leads to an object; callers treat the two alike.
ObjectRef BusAdaptor::objectAt(const QString& path) const
{
    const auto specifier = ObjectReference::fromObjectPath(rootPath_, path);
    return specifier ? dictionary_.resolve(*specifier) : ObjectRef();
}

// D-Bus has no null, so a missing value is sent as the empty value of its declared type: "" for a
// string or code, 0 for a number, false for a boolean, an empty list for lists. A client therefore
// sees the same type whether or not a value is set.
QVariant BusAdaptor::toBus(const QVariant& value, ValueType type) const
{
    switch (type) {
    case ValueType::String:
        return value.isValid() ? value.toString() : QString();
    case ValueType::Number:
        return value.isValid() ? value.toDouble() : 0.0;
    case ValueType::Integer:
        return value.isValid() ? value.toInt() : 0;
    case ValueType::Boolean:
        return value.isValid() && value.toBool();
    case ValueType::StringList:
        return value.isValid() ? value.toStringList() : QStringList();
    case ValueType::Code:
        return value.isValid() ? codeToString(value.value<uint32_t>()) : QString();
    case ValueType::Object: {
        // "/" stands for no object.
        const auto path = value.canConvert<ObjectRef>() ? pathFor(value.value<ObjectRef>()) : std::nullopt;
        return QVariant::fromValue(QDBusObjectPath(path.value_or(QStringLiteral("/"))));
    }
    // An object without a path is left out, so the list sent can be shorter than the one given.
    // For a single object the reply has to hold something, hence the "/" above.
    case ValueType::ObjectList: {
        QList<QDBusObjectPath> paths;
        for (const ObjectRef& o : value.value<QList<ObjectRef>>())
            if (const auto path = pathFor(o))
                paths << QDBusObjectPath(*path);
        return QVariant::fromValue(paths);
    }
    case ValueType::RecordList:
        return QVariant::fromValue(value.value<QList<QVariantMap>>());
    }
    return {};
}

// The way in is stricter than the way out. None means the value does not fit the type, and callers
// turn that into an InvalidArgs error.
std::optional<QVariant> BusAdaptor::fromBus(const QVariant& raw, ValueType type) const
{
    const QVariant value = unwrap(raw);
    if (type == ValueType::Object) {
        if (value.userType() != qMetaTypeId<QDBusObjectPath>())
            return std::nullopt;
        const ObjectRef o = objectAt(value.value<QDBusObjectPath>().path());
        if (!o)
            return std::nullopt;
        return QVariant::fromValue(o);
    }
    if (type == ValueType::ObjectList) {
        if (value.userType() != qMetaTypeId<QList<QDBusObjectPath>>())
            return std::nullopt;
        QList<ObjectRef> list;
        for (const QDBusObjectPath& p : value.value<QList<QDBusObjectPath>>()) {
            const ObjectRef o = objectAt(p.path());
            // One path that leads nowhere refuses the whole list: of three paths with the second
            // one stale, none is used. Dropping it quietly would let a client set fewer elements
            // than it named.
            if (!o)
                return std::nullopt;
            list << o;
        }
        return QVariant::fromValue(list);
    }
    return Dictionary::coerce(value, type);
}

// Paths come in the order of the key's list function, and a key without one gives an empty list.
// With no container specifier, or for a key marked as aliases, each element is looked up through
// pathFor(), and one that has no path is skipped.
QList<QDBusObjectPath> BusAdaptor::elementPaths(const ObjectRef& object, const std::optional<ObjectReference>& container,
                                                const ElementDescription& key) const
{
    QList<QDBusObjectPath> paths;
    if (!key.list)
        return paths;
    const std::vector<ObjectRef> list = key.list(object);
    for (size_t i = 0; i < list.size(); ++i) {
        // An element's path follows from its container's: no search for
        // each element's place.
        if (container && !key.aliases)
            paths << QDBusObjectPath(dictionary_.elementSpecifier(*container, key, list[i], int(i)).objectPath(rootPath_));
        else if (const auto path = pathFor(list[i]))
            paths << QDBusObjectPath(*path);
    }
    return paths;
}

// Collects property values and element path lists into one map, which both GetAll and
// GetManagedObjects send. Properties without a getter are left out, since there is nothing to
// read.
QVariantMap BusAdaptor::allProperties(const ObjectRef& object, const std::optional<ObjectReference>& specifier,
                                      bool walking) const
{
    // A direct request (walking false) reads everything. During a walk, an object whose contents
    // are not held loses its entries marked readsContents, so listing the whole tree does not load
    // each object's contents.
    const bool held = !walking || dictionary_.contentsHeld(object);
    QVariantMap map;
    for (const PropertyDescription* p : dictionary_.properties(object.className))
        if (p->get && (held || !p->readsContents))
            map.insert(p->name, toBus(p->get(object), p->type));
    for (const ElementDescription* e : dictionary_.elements(object.className))
        if (held || !e->readsContents)
            map.insert(e->key, QVariant::fromValue(elementPaths(object, specifier, *e)));
    return map;
}

// Describes one class's own members; introspect() calls it for each class in the lineage. The
// argument layout written here has to match the one dispatch() reads, or clients that build calls
// from the XML would be refused.
QString BusAdaptor::interfaceXml(const QString& className) const
{
    const ClassDescription* c = dictionary_.classNamed(className);
    if (!c)
        return {};
    QString xml = QStringLiteral("  <interface name=\"%1\">\n").arg(escapeXml(interfaceName(className)));
    for (const PropertyDescription& p : c->properties)
        xml += QStringLiteral("    <property name=\"%1\" type=\"%2\" access=\"%3\"/>\n")
                   .arg(escapeXml(p.name), signatureOf(p.type),
                        p.set ? (p.get ? QStringLiteral("readwrite") : QStringLiteral("write")) : QStringLiteral("read"));
    for (const ElementDescription& e : c->elements)
        xml += QStringLiteral("    <property name=\"%1\" type=\"ao\" access=\"%2\"/>\n")
                   .arg(escapeXml(e.key), e.set ? QStringLiteral("readwrite") : QStringLiteral("read"));
    for (const CommandDescription& d : c->commands) {
        xml += QStringLiteral("    <method name=\"%1\">\n").arg(escapeXml(d.name));
        bool options = false;
        for (const ArgumentDescription& a : d.arguments) {
            // Optional arguments get no place of their own and are gathered in one dictionary
            // after the required ones. With a required, b optional and c required, the method
            // takes a, c and then the options, although b is declared between them.
            if (a.optional) {
                options = true;
                continue;
            }
            xml += QStringLiteral("      <arg name=\"%1\" type=\"%2\" direction=\"in\"/>\n")
                       .arg(escapeXml(a.name), signatureOf(a.type));
        }
        if (options)
            xml += QStringLiteral("      <arg name=\"%1\" type=\"a{sv}\" direction=\"in\"/>\n")
                       .arg(QString::fromLatin1(kOptionsArgument));
        if (d.result)
            xml += QStringLiteral("      <arg name=\"result\" type=\"%1\" direction=\"out\"/>\n").arg(signatureOf(*d.result));
        xml += QStringLiteral("    </method>\n");
    }
    xml += QStringLiteral("  </interface>\n");
    return xml;
}

// Returns an empty string if the path leads to no object. Past that check the specifier is known
// to be set, because an object can only have come from resolving one.
QString BusAdaptor::introspect(const QString& path) const
{
    const auto specifier = ObjectReference::fromObjectPath(rootPath_, path);
    const ObjectRef object = specifier ? dictionary_.resolve(*specifier) : ObjectRef();
    if (!object)
        return {};
    QString xml = QStringLiteral(
        "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n"
        "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
        "    <method name=\"Introspect\"><arg name=\"xml_data\" type=\"s\" direction=\"out\"/></method>\n"
        "  </interface>\n"
        "  <interface name=\"org.freedesktop.DBus.Properties\">\n"
        "    <method name=\"Get\"><arg name=\"interface_name\" type=\"s\" direction=\"in\"/>"
        "<arg name=\"property_name\" type=\"s\" direction=\"in\"/><arg name=\"value\" type=\"v\" direction=\"out\"/></method>\n"
        "    <method name=\"GetAll\"><arg name=\"interface_name\" type=\"s\" direction=\"in\"/>"
        "<arg name=\"properties\" type=\"a{sv}\" direction=\"out\"/></method>\n"
        "    <method name=\"Set\"><arg name=\"interface_name\" type=\"s\" direction=\"in\"/>"
        "<arg name=\"property_name\" type=\"s\" direction=\"in\"/><arg name=\"value\" type=\"v\" direction=\"in\"/></method>\n"
        "    <signal name=\"PropertiesChanged\"><arg name=\"interface_name\" type=\"s\"/>"
        "<arg name=\"changed_properties\" type=\"a{sv}\"/><arg name=\"invalidated_properties\" type=\"as\"/></signal>\n"
        "  </interface>\n");
    // Only the application object offers the object manager, in step with dispatch(), which
    // answers GetManagedObjects with UnknownMethod anywhere else.
    if (specifier->isApplication())
        xml += QStringLiteral("  <interface name=\"org.freedesktop.DBus.ObjectManager\">\n"
                              "    <method name=\"GetManagedObjects\"><arg name=\"objects\" type=\"a{oa{sa{sv}}}\" "
                              "direction=\"out\"/></method>\n"
                              "  </interface>\n");
    for (const ClassDescription* c : dictionary_.lineage(object.className))
        xml += interfaceXml(c->name);
    // The children, by the form each key names its elements with.
    for (const ElementDescription* e : dictionary_.elements(object.className)) {
        if (!e->list)
            continue;
        const std::vector<ObjectRef> list = e->list(object);
        for (size_t i = 0; i < list.size(); ++i) {
            // Elements are named by name where the key can supply one, otherwise by their index in
            // the list. Node names of children are relative, so the path is built on an empty root
            // and mid(1) cuts its leading slash.
            const ObjectReference child = e->nameOf ? ObjectReference().byName(e->key, e->nameOf(list[i]))
                                                    : ObjectReference().byIndex(e->key, int(i));
            xml += QStringLiteral("  <node name=\"%1\"/>\n").arg(child.objectPath(QString()).mid(1));
        }
    }
    xml += QStringLiteral("</node>\n");
    return xml;
}

// Decides by the user id the bus daemon reports for the sender, not by anything in the message.
// The answer is remembered per unique name, so the query to the daemon is made once for each
// sender and a refusal is logged once, not at every call.
bool BusAdaptor::senderAllowed(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QString sender = message.service();
    // A message without a sender name gives nothing to ask the bus about, so it is refused.
    if (sender.isEmpty())
        return false;
    auto it = senders_.constFind(sender);
    if (it != senders_.constEnd())
        return it.value();
    bool allowed = false;
    if (QDBusConnectionInterface* bus = connection.interface()) {
        const QDBusReply<uint> uid = bus->serviceUid(sender);
        // Without a bus interface, or when the lookup fails, the answer stays false: a sender
        // whose user cannot be established is refused.
        allowed = uid.isValid() && uid.value() == acceptedUid_;
    }
    // Unique names are never reused within a bus's life.
    senders_.insert(sender, allowed);
    if (!allowed)
        log(QStringLiteral("Scripting call refused: %1 is not this user's").arg(sender));
    return allowed;
}

void BusAdaptor::handle(const QDBusMessage& message, const QDBusConnection& connection)
{
    QDBusConnection bus(connection);
    QDBusMessage reply;
    if (!senderAllowed(message, connection))
        reply = message.createErrorReply(QString::fromLatin1(kAccessDeniedError),
                                         QStringLiteral("Scripting is open to this user's own programs only"));
    else
        reply = dispatch(message);
    // A caller may ask for no reply. The command has still run by then; only its answer is
    // dropped.
    if (message.isReplyRequired())
        bus.send(reply);
}

// The path is resolved before anything else, so a stale path is reported as such whatever method
// was called on it. The standard interfaces come next, and the class's own commands last.
QDBusMessage BusAdaptor::dispatch(const QDBusMessage& message)
{
    const QString path = message.path();
    const QString interface = message.interface();
    const QString member = message.member();
    const QList<QVariant> args = message.arguments();
    const auto specifier = ObjectReference::fromObjectPath(rootPath_, path);
    const ObjectRef object = specifier ? dictionary_.resolve(*specifier) : ObjectRef();
    if (!object)
        return message.createErrorReply(
            QString::fromLatin1(kNoSuchObjectError),
            QStringLiteral("No object at %1: it was removed, renamed or moved, or never existed").arg(path));

    auto invalid = [&](const QString& text) { return message.createErrorReply(QDBusError::InvalidArgs, text); };
    const auto lineage = dictionary_.lineage(object.className);
    // D-Bus lets a caller leave the interface out, so an empty name passes. A given name must
    // belong to a class in the object's lineage, but it does not narrow the search: properties and
    // commands are then looked up on the object's class whichever of those interfaces was named.
    auto interfaceKnown = [&](const QString& name) {
        if (name.isEmpty())
            return true;
        for (const ClassDescription* c : lineage)
            if (interfaceName(c->name) == name)
                return true;
        return false;
    };
    auto errorReply = [&](Dictionary::Error error, const QString& what) {
        switch (error) {
        case Dictionary::Error::NoSuchProperty:
            return message.createErrorReply(QDBusError::UnknownProperty, QStringLiteral("No property %1").arg(what));
        case Dictionary::Error::ReadOnly:
            return message.createErrorReply(QDBusError::PropertyReadOnly,
                                            QStringLiteral("The property %1 is read-only").arg(what));
        case Dictionary::Error::InvalidValue:
            return invalid(QStringLiteral("The value was not accepted for %1").arg(what));
        case Dictionary::Error::NoSuchObject:
            return message.createErrorReply(QString::fromLatin1(kNoSuchObjectError),
                                            QStringLiteral("No object at %1").arg(path));
        case Dictionary::Error::NoSuchCommand:
            return message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No method %1").arg(what));
        // These have no standard D-Bus error, so they share the general failure, with the text
        // passed in as the whole message. For a command that text is the reason it gave, if it
        // gave one.
        case Dictionary::Error::Refused:
        case Dictionary::Error::Failed:
        case Dictionary::Error::None:
            break;
        }
        return message.createErrorReply(QString::fromLatin1(kFailedError), what);
    };

    if (interface == QLatin1String(kIntrospectable) && member == QLatin1String("Introspect"))
        return message.createReply(introspect(path));

    if (interface == QLatin1String(kProperties)) {
        // Checking the signature here is what makes the argument accesses below valid. A Get with
        // other arguments falls through to the UnknownMethod reply at the end of this block.
        if (member == QLatin1String("Get") && message.signature() == QLatin1String("ss")) {
            if (!interfaceKnown(args.at(0).toString()))
                return message.createErrorReply(QDBusError::UnknownInterface, args.at(0).toString());
            const QString name = args.at(1).toString();
            // Properties are tried before element keys, here and in Set, so if both had the same
            // name the property would be the one reached.
            if (const PropertyDescription* p = dictionary_.property(object.className, name)) {
                Dictionary::Error error;
                const QVariant value = dictionary_.getProperty(object, name, &error);
                if (error != Dictionary::Error::None)
                    return errorReply(error, name);
                return message.createReply(QVariant::fromValue(QDBusVariant(toBus(value, p->type))));
            }
            if (const ElementDescription* e = dictionary_.element(object.className, name))
                return message.createReply(QVariant::fromValue(
                    QDBusVariant(QVariant::fromValue(elementPaths(object, dictionary_.specifierFor(object), *e)))));
            return errorReply(Dictionary::Error::NoSuchProperty, name);
        }
        if (member == QLatin1String("GetAll") && message.signature() == QLatin1String("s")) {
            if (!interfaceKnown(args.at(0).toString()))
                return message.createErrorReply(QDBusError::UnknownInterface, args.at(0).toString());
            return message.createReply(allProperties(object, dictionary_.specifierFor(object), false));
        }
        if (member == QLatin1String("Set") && message.signature() == QLatin1String("ssv")) {
            if (!interfaceKnown(args.at(0).toString()))
                return message.createErrorReply(QDBusError::UnknownInterface, args.at(0).toString());
            const QString name = args.at(1).toString();
            const PropertyDescription* p = dictionary_.property(object.className, name);
            // A name that is no property may be an element key, whose whole list is replaced by
            // the objects at the given paths. Keys without a setter are reported as read-only.
            if (!p) {
                const ElementDescription* e = dictionary_.element(object.className, name);
                if (!e)
                    return errorReply(Dictionary::Error::NoSuchProperty, name);
                if (!e->set)
                    return errorReply(Dictionary::Error::ReadOnly, name);
                const auto value = fromBus(args.at(2), ValueType::ObjectList);
                if (!value)
                    return invalid(QStringLiteral("%1 takes a list of object paths that name objects").arg(name));
                const QList<ObjectRef> given = value->value<QList<ObjectRef>>();
                const Dictionary::Error error =
                    dictionary_.setElements(object, name, std::vector<ObjectRef>(given.begin(), given.end()));
                if (error != Dictionary::Error::None)
                    return errorReply(error, name);
                return message.createReply();
            }
            const auto value = fromBus(args.at(2), p->type);
            if (!value)
                return invalid(QStringLiteral("%1 takes a value of type %2").arg(name, signatureOf(p->type)));
            QString reason;
            const Dictionary::Error error = dictionary_.setProperty(object, name, *value, &reason);
            // A refusal carries its own reason, which is sent as the message. Through errorReply()
            // the client would see just the property's name.
            if (error == Dictionary::Error::Refused)
                return message.createErrorReply(QString::fromLatin1(kFailedError), reason);
            if (error != Dictionary::Error::None)
                return errorReply(error, name);
            return message.createReply();
        }
        return message.createErrorReply(QDBusError::UnknownMethod, member);
    }

    if (interface == QLatin1String(kObjectManagerInterface) && member == QLatin1String("GetManagedObjects")) {
        if (!specifier->isApplication())
            return message.createErrorReply(QDBusError::UnknownMethod, member);
        ManagedObjects objects;
        // The root path counts as seen from the start, so the application object gets no entry for
        // itself.
        QSet<QString> seen{rootPath_};
        // Each object once, under its own place; paths follow from the
        // containers', and what is not in memory is not read for the list.
        std::function<void(const ObjectRef&, const ObjectReference&)> walk = [&](const ObjectRef& container,
                                                                                const ObjectReference& at) {
            // For a container whose contents are not held, keys marked readsContents are not
            // followed, so the objects below them are absent from the reply. Alias keys are not
            // followed either, as they would list objects a second time.
            const bool held = dictionary_.contentsHeld(container);
            for (const ElementDescription* e : dictionary_.elements(container.className)) {
                if (!e->list || e->aliases || (!held && e->readsContents))
                    continue;
                const std::vector<ObjectRef> children = e->list(container);
                for (size_t i = 0; i < children.size(); ++i) {
                    const ObjectReference childAt = dictionary_.elementSpecifier(at, *e, children[i], int(i));
                    const QString childPath = childAt.objectPath(rootPath_);
                    // A path that is already listed is passed over with everything below it, so
                    // the first key to reach it supplies the entry.
                    if (seen.contains(childPath))
                        continue;
                    seen.insert(childPath);
                    InterfaceMap interfaces;
                    // Each object is listed under the interface of its own class alone, unlike
                    // introspection, which writes one interface for every class in the lineage.
                    interfaces.insert(interfaceName(children[i].className), allProperties(children[i], childAt, true));
                    objects.insert(QDBusObjectPath(childPath), interfaces);
                    walk(children[i], childAt);
                }
            }
        };
        walk(object, *specifier);
        return message.createReply(QVariant::fromValue(objects));
    }

    // What is left is a command of the class. A call that names no interface also ends up here, so
    // a bare "Get" is looked up as a command and not as a property access.
    if (!interfaceKnown(interface))
        return message.createErrorReply(QDBusError::UnknownInterface, interface);
    const CommandDescription* command = dictionary_.command(object.className, member);
    if (!command)
        return message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No method %1").arg(member));
    QVariantMap named;
    int position = 0;
    bool hasOptions = false;
    // Required arguments are taken by position, skipping the optional ones, and stored by name for
    // the dictionary. With a, optional b and c, the call (1, 2, {b: 3}) gives a = 1 and c = 2 and
    // leaves position at 2, where the options are read.
    for (const ArgumentDescription& a : command->arguments) {
        if (a.optional) {
            hasOptions = true;
            continue;
        }
        if (position >= args.size())
            return invalid(QStringLiteral("missing argument %1").arg(a.name));
        const auto v = fromBus(args.at(position++), a.type);
        if (!v)
            return invalid(QStringLiteral("%1 takes a value of type %2").arg(a.name, signatureOf(a.type)));
        named.insert(a.name, *v);
    }
    if (hasOptions) {
        // Once a command has any optional argument, the dictionary itself is required, even if
        // empty, because the published signature contains it.
        if (position >= args.size())
            return invalid(QStringLiteral("missing the dictionary of options"));
        const QVariant raw = args.at(position++);
        QVariantMap options;
        // The dictionary can arrive still marshalled or already as a map, so both forms are read.
        if (raw.userType() == qMetaTypeId<QDBusArgument>())
            options = qdbus_cast<QVariantMap>(raw.value<QDBusArgument>());
        else
            options = raw.toMap();
        for (auto it = options.constBegin(); it != options.constEnd(); ++it) {
            const ArgumentDescription* a = nullptr;
            for (const ArgumentDescription& candidate : command->arguments)
                if (candidate.optional && candidate.name == it.key())
                    a = &candidate;
            // An unknown option is an error and not ignored, so a misspelt name is noticed instead
            // of the command running without it. Names of required arguments are refused here too,
            // since only optional ones are candidates.
            if (!a)
                return invalid(QStringLiteral("unknown option %1").arg(it.key()));
            const auto v = fromBus(it.value(), a->type);
            if (!v)
                return invalid(QStringLiteral("%1 takes a value of type %2").arg(a->name, signatureOf(a->type)));
            named.insert(a->name, *v);
        }
    }
    // position now counts the arguments used. A command with one required argument and no options
    // that is called with two leaves it at 1 against 2, and nothing has been run yet.
    if (position != args.size())
        return invalid(QStringLiteral("too many arguments"));
    Dictionary::Error error;
    const CommandResult result = dictionary_.runCommand(object, member, named, &error);
    // If the command gave no error text, its name stands in, so the reply still says what failed.
    if (!result.ok)
        return errorReply(error, result.error.isEmpty() ? member : result.error);
    // The declared result type decides the shape of the reply, matching the introspection data. A
    // command that declares none gets an empty reply, whatever value it returned.
    if (command->result)
        return message.createReply(toBus(result.value, *command->result));
    return message.createReply();
}

} // namespace kit::scripting
