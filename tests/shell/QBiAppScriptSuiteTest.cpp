// The application's scripting suite on a private bus: specifiers of the
// library's objects, property round trips, undo, commands and refusals.
#include "LibraryFixture.h"

#include "model/QBDesignElement.h"
#include "model/QBLineItem.h"
#include "model/QBRectItem.h"
#include "shell/QBiAppApplication.h"
#include "shell/QBiAppFolder.h"
#include "shell/QBiAppScriptSuite.h"
#include "support/BusCall.h"
#include "support/PrivateBus.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>

using kit::scripting::BusAdaptor;
using kit::scripting::ObjectRef;

namespace {

const QString kBusName = QStringLiteral("org.quillmark.ScriptTest");
const QString kRoot = QStringLiteral("/org/quillmark/ScriptTest");
const QString kProps = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

QString hex(const QString& s)
{
    return QString::fromLatin1(s.toUtf8().toHex());
}

class ScriptSuiteTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        main = std::make_unique<MainWindowForAlerts>();
        // A design "Disc" with a rectangle and a line, and one "Inner" in
        // folder "F".
        disc = design(QStringLiteral("Disc"));
        element = disc->designElementsAsArray().front();
        rect = std::make_shared<QBRectItem>(kit::Rect{10, 10, 50, 40});
        line = std::make_shared<QBLineItem>(kit::Point{5, 5}, kit::Point{60, 5});
        element->objectList() = {rect, line};
        folderF = folder(QStringLiteral("F"));
        inner = std::make_shared<QBDesignDocument>();
        list->addDocument(inner, QStringLiteral("F/Inner"), false);
    }
    void TearDown() override
    {
        QBiAppScriptSuite::withdraw();
        QDBusConnection::disconnectFromBus(QStringLiteral("suite-server"));
        QDBusConnection::disconnectFromBus(QStringLiteral("suite-client"));
        main.reset();
        LibraryTest::TearDown();
    }
    bool connect()
    {
        if (!bus.isRunning())
            return false;
        server = QDBusConnection::connectToBus(bus.address(), QStringLiteral("suite-server"));
        client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("suite-client"));
        return server.isConnected() && server.registerService(kBusName)
               && QBiAppScriptSuite::makeAvailable(kBusName, server);
    }
    QDBusMessage call(const QString& path, const QString& iface, const QString& member, const QVariantList& args = {})
    {
        return qmtest::busCall(client, kBusName, path, iface, member, args);
    }
    QVariant get(const QString& path, const QString& name)
    {
        const QDBusMessage r = call(path, kProps, QStringLiteral("Get"), {QString(), name});
        return r.arguments().value(0).value<QDBusVariant>().variant();
    }
    QDBusMessage set(const QString& path, const QString& name, const QVariant& value)
    {
        return call(path, kProps, QStringLiteral("Set"), {QString(), name, QVariant::fromValue(QDBusVariant(value))});
    }
    std::optional<QString> pathOf(const ObjectRef& o)
    {
        const auto s = QBiAppScriptSuite::dictionary().specifierFor(o);
        return s ? std::optional<QString>(s->objectPath(kRoot)) : std::nullopt;
    }

    std::unique_ptr<MainWindowForAlerts> main;
    std::shared_ptr<QBDesignDocument> disc, inner;
    QBDesignElementPtr element;
    std::shared_ptr<QBRectItem> rect;
    std::shared_ptr<QBLineItem> line;
    QBiAppFolderPtr folderF;
    qmtest::PrivateBus bus;
    QDBusConnection server{QStringLiteral("none")};
    QDBusConnection client{QStringLiteral("none")};
    const QString discPath = kRoot + "/orderedDocuments_n" + hex("Disc");
    const QString elementPath = discPath + "/designElementsAsArray_i0";
    const QString rectPath = elementPath + "/objectListFromScript_i0";
    const QString linePath = elementPath + "/objectListFromScript_i1";
};

} // namespace

TEST_F(ScriptSuiteTest, SpecifiersNameEachObjectsPlace)
{
    const std::vector<std::pair<ObjectRef, QString>> cases = {
        {ObjectRef(QStringLiteral("QBDesignDocument"), disc), discPath},
        {ObjectRef(QStringLiteral("QBDesignDocument"), inner),
         kRoot + "/folders_n" + hex("F") + "/designs_n" + hex("Inner")},
        {ObjectRef(QStringLiteral("QBiAppFolder"), folderF), kRoot + "/folders_n" + hex("F")},
        {ObjectRef(QStringLiteral("QBDesignElement"), element), elementPath},
        {ObjectRef(QStringLiteral("QBRectItem"), std::static_pointer_cast<QBGraphicsItem>(rect)), rectPath},
        {ObjectRef(QStringLiteral("QBLineItem"), std::static_pointer_cast<QBGraphicsItem>(line)), linePath},
    };
    for (const auto& [object, path] : cases) {
        EXPECT_EQ(pathOf(object), path);
        const auto back = kit::scripting::ObjectReference::fromObjectPath(kRoot, path);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(QBiAppScriptSuite::dictionary().resolve(*back).object, object.object) << path.toStdString();
    }
    // Items resolve as their own class.
    EXPECT_EQ(QBiAppScriptSuite::dictionary().resolve(*kit::scripting::ObjectReference::fromObjectPath(kRoot, linePath))
                  .className,
              QStringLiteral("QBLineItem"));
    // An item in no design of the library has no place.
    auto loose = std::make_shared<QBRectItem>();
    EXPECT_FALSE(pathOf(ObjectRef(QStringLiteral("QBRectItem"), std::static_pointer_cast<QBGraphicsItem>(loose))));
}

TEST_F(ScriptSuiteTest, ColourListsStrokeWidthAndSizesRoundTrip)
{
    ASSERT_TRUE(connect()) << "dbus-daemon is needed (scripts/install-deps.sh)";
    const QStringList before = rect->colorFromScript();
    // Two entries are ignored, three are opaque, four keep their alpha.
    EXPECT_EQ(set(rectPath, "color", QStringList({"1", "0"})).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(rect->colorFromScript(), before);
    EXPECT_EQ(set(rectPath, "color", QStringList({"1", "0", "0"})).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(get(rectPath, "color").toStringList(), QStringList({"1.00", "0.00", "0.00", "1.00"}));
    EXPECT_EQ(set(rectPath, "color", QVariantList{0.0, 0.0, 1.0, 0.5}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(rect->colorFromScript(), QStringList({"0.00", "0.00", "1.00", "0.50"}));
    // Stroke width 0 fills the rectangle.
    EXPECT_EQ(set(rectPath, "strokeWidth", 0.0).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(get(rectPath, "fill").toBool());
    // A line has no size for scripts and ignores one.
    EXPECT_EQ(set(linePath, "width", 30.0).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(get(linePath, "width").toDouble(), 0.0);
    // Wrong types change nothing.
    EXPECT_EQ(set(rectPath, "strokeWidth", QStringLiteral("thick")).errorName(), kInvalidArgs);
    EXPECT_EQ(set(rectPath, "fill", 1).errorName(), kInvalidArgs);
    EXPECT_EQ(set(linePath, "fill", true).errorName(), QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"));
}

TEST_F(ScriptSuiteTest, AChangeIsOneUndoStepNamedAsItsMenuCommand)
{
    ASSERT_TRUE(connect());
    const QStringList before = rect->colorFromScript();
    ASSERT_EQ(set(rectPath, "color", QStringList({"1", "0", "0"})).type(), QDBusMessage::ReplyMessage);
    ASSERT_EQ(set(rectPath, "xPosition", 100.0).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(main->undo.undoActionName(), QBLocalizedString(QStringLiteral("MenuMove")));
    main->undo.undo();
    EXPECT_FLOAT_EQ(rect->xPosition(), 10);
    EXPECT_EQ(main->undo.undoActionName(), QBLocalizedString(QStringLiteral("MenuSetColor")));
    main->undo.undo();
    EXPECT_EQ(rect->colorFromScript(), before);
    main->undo.redo();
    EXPECT_EQ(rect->colorFromScript(), QStringList({"1.00", "0.00", "0.00", "1.00"}));
}

TEST_F(ScriptSuiteTest, HoleCodesAndTheApplicationsProperties)
{
    ASSERT_TRUE(connect());
    EXPECT_EQ(get(elementPath, "holeSize").toString(), QStringLiteral("qMKW"));
    EXPECT_EQ(set(elementPath, "holeSize", QStringLiteral("qMKZ")).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(QBEqualHoleSize(element->holeSize(), SMALLHOLE));
    EXPECT_EQ(set(elementPath, "holeSize", QStringLiteral("abcd")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(get(elementPath, "holeSize").toString(), QStringLiteral("qMKV"));
    EXPECT_EQ(set(elementPath, "holeSize", QStringLiteral("toolong")).errorName(), kInvalidArgs);
    // Without a main window's functions the code is Templates.
    EXPECT_EQ(get(kRoot, "currentFunction").toString(), QStringLiteral("qMK["));

    // The current design takes a design, not a folder.
    EXPECT_EQ(set(kRoot, "currentDesign", QVariant::fromValue(QDBusObjectPath(discPath))).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(get(kRoot, "currentDesign").value<QDBusObjectPath>().path(), discPath);
    EXPECT_EQ(set(kRoot, "currentDesign", QVariant::fromValue(QDBusObjectPath(kRoot + "/folders_n46"))).errorName(),
              kInvalidArgs);
    EXPECT_EQ(QBiAppApplication::currentDesign(), disc);

    QList<QDBusObjectPath> designs;
    get(kRoot, "orderedDocuments").value<QDBusArgument>() >> designs;
    ASSERT_EQ(designs.size(), 1);
    EXPECT_EQ(designs[0].path(), discPath);
}

TEST_F(ScriptSuiteTest, StalePathsAnswerAClearError)
{
    ASSERT_TRUE(connect());
    ASSERT_EQ(get(rectPath, "width").toDouble(), 50.0);
    list->removeItem(QBiAppItem(disc), true);
    const QDBusMessage r = set(rectPath, "width", 10.0);
    EXPECT_EQ(r.errorName(), QString::fromLatin1(BusAdaptor::kNoSuchObjectError));
    EXPECT_EQ(call(kRoot + "/nothing_i0", kProps, "GetAll", {QString()}).errorName(),
              QString::fromLatin1(BusAdaptor::kNoSuchObjectError));
}

TEST_F(ScriptSuiteTest, FoldersAreAddedRemovedAndReplaced)
{
    ASSERT_TRUE(connect());
    const QString iface = kBusName + ".QBiAppApplication";
    QDBusMessage r = call(kRoot, iface, "AddFolder", {QStringLiteral("G")});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    EXPECT_EQ(r.arguments().value(0).value<QDBusObjectPath>().path(), kRoot + "/folders_n" + hex("G"));
    EXPECT_TRUE(exists(folderDir(QStringLiteral("G"))));
    // Names are data: a name the library refuses makes nothing.
    for (const QString& bad : {QStringLiteral("../x"), QStringLiteral("a/b"), QString(), QStringLiteral(".hidden")})
        EXPECT_EQ(call(kRoot, iface, "AddFolder", {bad}).errorName(),
                  QString::fromLatin1(BusAdaptor::kFailedError)) << bad.toStdString();
    EXPECT_EQ(QBiAppApplication::folders().size(), 2u);

    r = call(kRoot, iface, "ReplaceInFolders", {QStringLiteral("H"), 0});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    QStringList names;
    for (const auto& f : QBiAppApplication::folders())
        names << f->folderName();
    EXPECT_EQ(names, QStringList({"G", "H"}));

    r = call(kRoot, iface, "RemoveFolder", {QVariant::fromValue(QDBusObjectPath(kRoot + "/folders_n" + hex("G")))});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    EXPECT_EQ(QBiAppApplication::folders().size(), 1u);
    // A design is no folder.
    EXPECT_EQ(call(kRoot, iface, "RemoveFolder", {QVariant::fromValue(QDBusObjectPath(discPath))}).errorName(),
              QString::fromLatin1(BusAdaptor::kFailedError));

    // Inside a folder: a new design with a fresh name.
    const QString hPath = kRoot + "/folders_n" + hex("H");
    r = call(hPath, kBusName + ".QBiAppFolder", "AddDesign");
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    EXPECT_TRUE(r.arguments().value(0).value<QDBusObjectPath>().path().startsWith(hPath + "/designs_n"));
}

TEST_F(ScriptSuiteTest, ARefusedRenameShowsItsAlertAndChangesNothing)
{
    ASSERT_TRUE(connect());
    const QDBusMessage r = set(discPath, "name", QStringLiteral("a/b"));
    EXPECT_EQ(r.errorName(), kInvalidArgs);
    EXPECT_EQ(main->sheetText(), QBLocalizedString(QStringLiteral("DesignNameInvalidSolution")));
    main->dismiss();
    EXPECT_EQ(disc->displayName(), QStringLiteral("Disc"));

    // A good rename moves the design's path with it.
    int posted = 0;
    kit::NotificationCenter::defaultCenter().addObserver(
        this, [&](const kit::Notification&) { ++posted; }, QBiAppListController::kDocumentRenamedNotification);
    EXPECT_EQ(set(discPath, "name", QStringLiteral("Disco")).type(), QDBusMessage::ReplyMessage);
    kit::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(get(kRoot + "/orderedDocuments_n" + hex("Disco"), "name").toString(), QStringLiteral("Disco"));
    EXPECT_EQ(call(discPath, kProps, "GetAll", {QString()}).errorName(),
              QString::fromLatin1(BusAdaptor::kNoSuchObjectError));
}

TEST_F(ScriptSuiteTest, IntrospectionShowsTheTree)
{
    ASSERT_TRUE(connect());
    const QString xml =
        call(elementPath, "org.freedesktop.DBus.Introspectable", "Introspect").arguments().value(0).toString();
    EXPECT_TRUE(xml.contains("<interface name=\"org.quillmark.ScriptTest.QBDesignElement\">"));
    EXPECT_TRUE(xml.contains("<method name=\"Export\">"));
    EXPECT_TRUE(xml.contains("<node name=\"objectListFromScript_i1\"/>"));
    const QDBusMessage m = call(kRoot, QString::fromLatin1(BusAdaptor::kObjectManagerInterface), "GetManagedObjects");
    ASSERT_EQ(m.type(), QDBusMessage::ReplyMessage) << m.errorMessage().toStdString();
    QMap<QDBusObjectPath, QMap<QString, QVariantMap>> objects;
    m.arguments().value(0).value<QDBusArgument>() >> objects;
    EXPECT_TRUE(objects.contains(QDBusObjectPath(rectPath)));
    EXPECT_TRUE(objects.contains(QDBusObjectPath(kRoot + "/folders_n" + hex("F") + "/designs_n" + hex("Inner"))));
    EXPECT_EQ(objects.value(QDBusObjectPath(rectPath)).value("org.quillmark.ScriptTest.QBRectItem").value("width"),
              QVariant(50.0));
}
