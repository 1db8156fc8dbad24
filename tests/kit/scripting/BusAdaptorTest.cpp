// The dictionary and its bus adaptor over a small model of named boxes,
// on a private bus.
#include "kit/foundation/UndoManager.h"
#include "kit/scripting/BusAdaptor.h"
#include "kit/scripting/Dictionary.h"
#include "support/BusCall.h"
#include "support/PrivateBus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <gtest/gtest.h>

using namespace kit::scripting;

namespace {

// Elements get paths directly below this root. An interface name is the prefix plus the class
// name, as in "org.quillmark.Test.Box".
const QString kRoot = QStringLiteral("/org/quillmark/Test");
const QString kPrefix = QStringLiteral("org.quillmark.Test");
const QString kProps = QStringLiteral("org.freedesktop.DBus.Properties");

// The defaults are the starting values the tests count from, such as a width of 10.
struct Box {
    QString name;
    QStringList colour{"0", "0", "0", "1"};
    double width = 10;
    uint32_t code = 0;
};
// Boxes are held by shared pointer so that object references can point at the same instance and be
// compared by identity. Their order here is the order of their indexes.
struct Shelf {
    std::vector<std::shared_ptr<Box>> boxes;
};

// Describes a model of two boxes, "A" and "B", to a dictionary. Tests of the dictionary alone use
// it directly; those that go over the bus must call connect() first. The description lambdas
// capture the fixture, which works because the dictionary is one of its members.
class BusAdaptorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shelf = std::make_shared<Shelf>();
        for (const char* n : {"A", "B"}) {
            auto b = std::make_shared<Box>();
            b->name = QString::fromLatin1(n);
            shelf->boxes.push_back(b);
        }
        // References are resolved starting from this object, so "boxes" and "first" are looked up
        // on the shelf.
        dictionary.setApplication([this] { return ObjectRef(QStringLiteral("Shelf"), shelf); });
        dictionary.setUndoManagerProvider([this] { return &undo; });
        ClassDescription app;
        app.name = QStringLiteral("Shelf");
        // The list is built from the model on each call, which is why a box erased during a test
        // stops resolving. The second function gives the name used for lookup by name.
        app.elements.push_back({QStringLiteral("boxes"), QStringLiteral("Box"),
                                [](const ObjectRef& o) {
                                    std::vector<ObjectRef> r;
                                    for (const auto& b : o.as<Shelf>()->boxes)
                                        r.emplace_back(QStringLiteral("Box"), b);
                                    return r;
                                },
                                [](const ObjectRef& o) { return o.as<Box>()->name; }, {}, {}});
        // An invalid QVariant stands for "no object" when the shelf is empty, which keeps boxes[0]
        // from being read out of range.
        app.properties.push_back({QStringLiteral("first"), ValueType::Object,
                                  [this](const ObjectRef&) {
                                      return shelf->boxes.empty()
                                                 ? QVariant()
                                                 : QVariant::fromValue(ObjectRef(QStringLiteral("Box"), shelf->boxes[0]));
                                  },
                                  {}, {}});
        dictionary.addClass(app);
        ClassDescription box;
        box.name = QStringLiteral("Box");
        // The setter answers true even when it ignores a short list, so the caller sees no error.
        // The closing text becomes the name of the undo step.
        box.properties.push_back({QStringLiteral("colour"), ValueType::StringList,
                                  [](const ObjectRef& o) { return QVariant(o.as<Box>()->colour); },
                                  [](const ObjectRef& o, const QVariant& v) {
                                      if (v.toStringList().size() < 3)
                                          return true; // ignored, as the model does
                                      o.as<Box>()->colour = v.toStringList();
                                      return true;
                                  },
                                  QStringLiteral("Set Colour")});
        // Here bad input is refused, not ignored: a negative width returns false, which
        // setProperty reports as InvalidValue. Zero is accepted.
        box.properties.push_back({QStringLiteral("width"), ValueType::Number,
                                  [](const ObjectRef& o) { return QVariant(o.as<Box>()->width); },
                                  [](const ObjectRef& o, const QVariant& v) {
                                      if (v.toDouble() < 0)
                                          return false;
                                      o.as<Box>()->width = v.toDouble();
                                      return true;
                                  },
                                  QStringLiteral("Scale")});
        // The box holds a 32-bit number, while callers on the bus write and read it as four
        // characters.
        box.properties.push_back({QStringLiteral("code"), ValueType::Code,
                                  [](const ObjectRef& o) { return QVariant::fromValue(o.as<Box>()->code); },
                                  [](const ObjectRef& o, const QVariant& v) {
                                      o.as<Box>()->code = v.value<uint32_t>();
                                      return true;
                                  },
                                  {}});
        // Leaving out the setter makes the property read-only, so setting it answers ReadOnly.
        box.properties.push_back({QStringLiteral("name"), ValueType::String,
                                  [](const ObjectRef& o) { return QVariant(o.as<Box>()->name); }, {}, {}});
        // The flag after each parameter type marks it as optional: "by" is required, "limit" may
        // be left out.
        box.commands.push_back({QStringLiteral("Grow"),
                                {{QStringLiteral("by"), ValueType::Number, false},
                                 {QStringLiteral("limit"), ValueType::Number, true}},
                                ValueType::Number,
                                [](const ObjectRef& o, const QVariantMap& a) {
                                    auto b = o.as<Box>();
                                    b->width += a.value(QStringLiteral("by")).toDouble();
                                    // The limit caps the resulting width, not the growth: 15 grown
                                    // by 100 would be 115 and is cut to 40. A limit below the
                                    // current width therefore shrinks the box.
                                    if (a.contains(QStringLiteral("limit")))
                                        b->width = std::min(b->width, a.value(QStringLiteral("limit")).toDouble());
                                    return CommandResult{true, {}, b->width};
                                }});
        // Leads back from a box to a reference that finds it. Boxes are matched by identity, not
        // by name, and one that has left the shelf has no reference.
        box.objectSpecifier = [this](const ObjectRef& o) -> std::optional<ObjectReference> {
            for (const auto& b : shelf->boxes)
                if (b == o.as<Box>())
                    return ObjectReference().byName(QStringLiteral("boxes"), b->name);
            return std::nullopt;
        };
        dictionary.addClass(box);
    }

    // Connects a server and a client connection to the private bus.
    bool connect()
    {
        // Answers false when the private bus isn't running, so callers assert on the result before
        // making calls.
        if (!bus.isRunning())
            return false;
        // Client and server are separate connections within one process, so calls travel over the
        // bus. The names identify them to Qt, and TearDown closes them by the same names so that
        // the next test opens new ones.
        server = QDBusConnection::connectToBus(bus.address(), QStringLiteral("scripting-server"));
        client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("scripting-client"));
        adaptor = std::make_unique<BusAdaptor>(dictionary, kRoot, kPrefix);
        return server.isConnected() && client.isConnected() && adaptor->registerOn(server);
    }
    void TearDown() override
    {
        // The adaptor goes first, while the connection it was registered on is still open.
        adaptor.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("scripting-server"));
        QDBusConnection::disconnectFromBus(QStringLiteral("scripting-client"));
    }
    QDBusMessage call(const QString& path, const QString& interface, const QString& member, const QVariantList& args = {})
    {
        // The server is addressed by its unique connection name, so no service name has to be
        // claimed on the bus.
        return qmtest::busCall(client, server.baseService(), path, interface, member, args);
    }
    QVariant get(const QString& path, const QString& name)
    {
        const QDBusMessage r = call(path, kProps, QStringLiteral("Get"), {QString(), name});
        if (r.type() != QDBusMessage::ReplyMessage)
            return {};
        return r.arguments().value(0).value<QDBusVariant>().variant();
    }
    QDBusMessage set(const QString& path, const QString& name, const QVariant& value)
    {
        // Set takes its value as a D-Bus variant, so it is wrapped here, just as get() unwraps the
        // reply.
        return call(path, kProps, QStringLiteral("Set"), {QString(), name, QVariant::fromValue(QDBusVariant(value))});
    }

    std::shared_ptr<Shelf> shelf;
    Dictionary dictionary;
    kit::UndoManager undo;
    qmtest::PrivateBus bus;
    // QDBusConnection has no default constructor, so both start out under a name that connect()
    // never opens and are replaced there.
    QDBusConnection server{QStringLiteral("none")};
    QDBusConnection client{QStringLiteral("none")};
    std::unique_ptr<BusAdaptor> adaptor;
    // A path element is the element key, "_n" and the name in hexadecimal: "A" is 0x41, hence
    // "boxes_n41". Lookup by index uses "_i" instead.
    const QString pathA = kRoot + QStringLiteral("/boxes_n41");
    const QString pathB = kRoot + QStringLiteral("/boxes_n42");
};

} // namespace

TEST_F(BusAdaptorTest, ResolvesNamesIndexesAndProperties)
{
    EXPECT_EQ(dictionary.resolve(ObjectReference().byName("boxes", "B")).as<Box>(), shelf->boxes[1]);
    EXPECT_EQ(dictionary.resolve(ObjectReference().byIndex("boxes", 0)).as<Box>(), shelf->boxes[0]);
    EXPECT_EQ(dictionary.resolve(ObjectReference().byProperty("first")).as<Box>(), shelf->boxes[0]);
    // Indexes start at 0, so 2 is one past the last of two boxes. What can't be resolved gives an
    // empty reference.
    EXPECT_FALSE(dictionary.resolve(ObjectReference().byIndex("boxes", 2)));
    EXPECT_FALSE(dictionary.resolve(ObjectReference().byName("boxes", "C")));
    EXPECT_FALSE(dictionary.resolve(ObjectReference().byName("crates", "A")));
}

TEST_F(BusAdaptorTest, ValuesAreCheckedAgainstTheirTypes)
{
    using D = Dictionary;
    EXPECT_EQ(D::coerce(QVariant(3), ValueType::Number)->toDouble(), 3.0);
    // Text is not parsed into a number, even when it would read as one.
    EXPECT_FALSE(D::coerce(QVariant(QStringLiteral("3")), ValueType::Number));
    EXPECT_FALSE(D::coerce(QVariant(qQNaN()), ValueType::Number));
    // The first character goes into the highest byte: q, M, K and W are 71, 4d, 4b and 57. Three
    // characters are too few and are refused below.
    EXPECT_EQ(D::coerce(QVariant(QStringLiteral("qMKW")), ValueType::Code)->value<uint32_t>(), 0x714d4b57u);
    EXPECT_FALSE(D::coerce(QVariant(QStringLiteral("qMK")), ValueType::Code));
    // Mixed entries are each turned into text, so a list of numbers can serve as a colour.
    EXPECT_EQ(D::coerce(QVariantList{1, 0.5, QStringLiteral("0")}, ValueType::StringList)->toStringList(),
              QStringList({"1", "0.5", "0"}));
    EXPECT_FALSE(D::coerce(QVariant(1), ValueType::Boolean));
    // A fraction is refused, not cut down to 2.
    EXPECT_FALSE(D::coerce(QVariant(2.5), ValueType::Integer));
}

TEST_F(BusAdaptorTest, PropertyChangesAreOneUndoStepEach)
{
    const ObjectRef a(QStringLiteral("Box"), shelf->boxes[0]);
    EXPECT_EQ(dictionary.setProperty(a, "width", 20), Dictionary::Error::None);
    EXPECT_EQ(dictionary.setProperty(a, "colour", QStringList({"1", "0", "0", "1"})), Dictionary::Error::None);
    EXPECT_EQ(dictionary.setProperty(a, "width", -1), Dictionary::Error::InvalidValue);
    EXPECT_EQ(dictionary.setProperty(a, "name", QStringLiteral("Z")), Dictionary::Error::ReadOnly);
    // The two refused calls above recorded no step, so the colour change is still on top of the
    // undo stack.
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Set Colour"));
    undo.undo();
    EXPECT_EQ(shelf->boxes[0]->colour, QStringList({"0", "0", "0", "1"}));
    // Undoing the colour leaves the width at 20, since each change is a step of its own.
    EXPECT_EQ(shelf->boxes[0]->width, 20);
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Scale"));
    undo.undo();
    EXPECT_EQ(shelf->boxes[0]->width, 10);
    undo.redo();
    EXPECT_EQ(shelf->boxes[0]->width, 20);
    // An ignored change records nothing.
    undo.removeAllActions();
    // Two entries are below the setter's minimum of three, yet it answers true, so there is no
    // error to report.
    EXPECT_EQ(dictionary.setProperty(a, "colour", QStringList({"1", "0"})), Dictionary::Error::None);
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(BusAdaptorTest, PropertiesRoundTripOverTheBus)
{
    ASSERT_TRUE(connect()) << "dbus-daemon is needed (scripts/install-deps.sh)";
    EXPECT_EQ(get(pathA, "width").toDouble(), 10.0);
    EXPECT_EQ(set(pathA, "width", 12.5).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(shelf->boxes[0]->width, 12.5);
    // Integers are numbers too.
    EXPECT_EQ(set(pathA, "width", 7).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(shelf->boxes[0]->width, 7);
    EXPECT_EQ(set(pathB, "colour", QStringList({"1", "0", "0"})).type(), QDBusMessage::ReplyMessage);
    // Three entries are enough for the setter, which stores them as they are without adding a
    // fourth.
    EXPECT_EQ(shelf->boxes[1]->colour, QStringList({"1", "0", "0"}));
    EXPECT_EQ(set(pathB, "code", QStringLiteral("qMKZ")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(get(pathB, "code").toString(), QStringLiteral("qMKZ"));
    // Wrong types and read-only properties change nothing.
    const std::vector<std::tuple<QString, QVariant, QString>> refused = {
        {"width", QStringLiteral("wide"), "org.freedesktop.DBus.Error.InvalidArgs"},
        {"width", -3.0, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"code", QStringLiteral("toolong"), "org.freedesktop.DBus.Error.InvalidArgs"},
        {"name", QStringLiteral("Z"), "org.freedesktop.DBus.Error.PropertyReadOnly"},
        {"nothing", 1, "org.freedesktop.DBus.Error.UnknownProperty"},
    };
    // Callers tell refusals apart by the D-Bus error name. "toolong" fails because a code has
    // exactly four characters, and -3.0 has the right type but is turned down by the width setter.
    for (const auto& [name, value, error] : refused) {
        const QDBusMessage r = set(pathB, name, value);
        EXPECT_EQ(r.errorName(), error) << name.toStdString();
    }
    // Only box A's width was changed above, so B must still have its default.
    EXPECT_EQ(shelf->boxes[1]->width, 10);
    EXPECT_EQ(shelf->boxes[1]->name, QStringLiteral("B"));
    // An object property answers the object's path; the element key lists them.
    EXPECT_EQ(get(kRoot, "first").value<QDBusObjectPath>().path(), pathA);
    const QVariant boxes = get(kRoot, "boxes");
    QList<QDBusObjectPath> paths;
    // The array arrives still marshalled as a QDBusArgument and has to be streamed into the list.
    boxes.value<QDBusArgument>() >> paths;
    ASSERT_EQ(paths.size(), 2);
    EXPECT_EQ(paths[1].path(), pathB);
}

TEST_F(BusAdaptorTest, StaleAndForeignPathsAnswerAClearError)
{
    ASSERT_TRUE(connect());
    shelf->boxes.erase(shelf->boxes.begin()); // A is gone
    // The four paths fail for different reasons: a removed box, an index past the end, an unknown
    // element key and a name that isn't hexadecimal.
    for (const QString& path : {pathA, kRoot + QStringLiteral("/boxes_i5"), kRoot + QStringLiteral("/crates_n41"),
                                kRoot + QStringLiteral("/boxes_nzz")}) {
        const QDBusMessage r = call(path, kProps, QStringLiteral("Get"), {QString(), QStringLiteral("width")});
        EXPECT_EQ(r.errorName(), QString::fromLatin1(BusAdaptor::kNoSuchObjectError)) << path.toStdString();
        EXPECT_TRUE(r.errorMessage().contains(path));
    }
    // B has moved from index 1 to 0, but its path goes by name and still reaches it.
    EXPECT_EQ(get(pathB, "width").toDouble(), 10.0);
}

TEST_F(BusAdaptorTest, CommandsTakeRequiredArgumentsAndOptions)
{
    ASSERT_TRUE(connect());
    const QString iface = kPrefix + QStringLiteral(".Box");
    // Required arguments come first, each in its own place; the optional ones share a map at the
    // end, which is sent even when empty. 10 grown by 5 gives 15.
    QDBusMessage r = call(pathA, iface, "Grow", {5.0, QVariantMap()});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    EXPECT_EQ(r.arguments().value(0).toDouble(), 15.0);
    r = call(pathA, iface, "Grow", {100.0, QVariantMap{{"limit", 40}}});
    EXPECT_EQ(r.arguments().value(0).toDouble(), 40.0);
    // An option the command doesn't describe is an error and isn't silently dropped.
    EXPECT_EQ(call(pathA, iface, "Grow", {1.0, QVariantMap{{"colour", 1}}}).errorName(),
              QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    EXPECT_EQ(call(pathA, iface, "Grow", {QStringLiteral("x"), QVariantMap()}).errorName(),
              QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    EXPECT_EQ(call(pathA, iface, "Shrink", {}).errorName(), QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));
    // The width is still the 40 left by the capped call, so none of the refused calls ran the
    // command.
    EXPECT_EQ(shelf->boxes[0]->width, 40.0);
}

TEST_F(BusAdaptorTest, IntrospectionAndObjectManagerFollowTheDescriptions)
{
    ASSERT_TRUE(connect());
    const QDBusMessage r = call(pathA, QStringLiteral("org.freedesktop.DBus.Introspectable"), "Introspect");
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage);
    const QString xml = r.arguments().value(0).toString();
    EXPECT_TRUE(xml.contains("<interface name=\"org.quillmark.Test.Box\">"));
    EXPECT_TRUE(xml.contains("<property name=\"colour\" type=\"as\" access=\"readwrite\"/>"));
    EXPECT_TRUE(xml.contains("<property name=\"name\" type=\"s\" access=\"read\"/>"));
    // The optional "limit" doesn't show up as an argument of its own but is folded into the
    // options map.
    EXPECT_TRUE(xml.contains("<arg name=\"options\" type=\"a{sv}\" direction=\"in\"/>"));
    // Only the root offers the object manager, so a box must not announce it.
    EXPECT_FALSE(xml.contains("ObjectManager"));
    const QString rootXml = call(kRoot, QStringLiteral("org.freedesktop.DBus.Introspectable"), "Introspect")
                                .arguments().value(0).toString();
    EXPECT_TRUE(rootXml.contains("<node name=\"boxes_n42\"/>"));
    EXPECT_TRUE(rootXml.contains("org.freedesktop.DBus.ObjectManager"));

    const QDBusMessage m = call(kRoot, QString::fromLatin1(BusAdaptor::kObjectManagerInterface), "GetManagedObjects");
    ASSERT_EQ(m.type(), QDBusMessage::ReplyMessage) << m.errorMessage().toStdString();
    // The reply nests three levels: object path, then interface name, then property name with its
    // value.
    QMap<QDBusObjectPath, QMap<QString, QVariantMap>> objects;
    m.arguments().value(0).value<QDBusArgument>() >> objects;
    // The two entries are the boxes; the root doesn't list itself.
    ASSERT_EQ(objects.size(), 2);
    EXPECT_EQ(objects.value(QDBusObjectPath(pathB)).value("org.quillmark.Test.Box").value("width").toDouble(), 10.0);
}

TEST_F(BusAdaptorTest, CallsFromAnotherUserAreRefused)
{
    ASSERT_TRUE(connect());
    // Accepting a uid one above our own makes this process count as another user. The adaptor
    // exists only after connect(), so this has to follow it.
    adaptor->setAcceptedUidForTesting(uint(::getuid()) + 1);
    const QDBusMessage r = set(pathA, "width", 99.0);
    EXPECT_EQ(r.errorName(), QString::fromLatin1(BusAdaptor::kAccessDeniedError));
    // The refusal must come before the setter runs, so the width is unchanged.
    EXPECT_EQ(shelf->boxes[0]->width, 10);
}
