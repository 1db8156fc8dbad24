// The application's scripting suite on a private bus: specifiers of the
// library's objects, property round trips, undo, commands and refusals.
#include "LibraryFixture.h"

#include "model/QBDesignElement.h"
#include "model/QBDesignTemplate.h"
#include "model/QBTemplateCategory.h"
#include "model/WFTracks.h"
#include "model/QBLineItem.h"
#include "model/QBRectItem.h"
#include "printing/WFPrintControllerInterface.h"
#include "printing/WFPrintLabelViewInterface.h"
#include "printing/WFPrintPaperViewInterface.h"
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

// The root path is the bus name with slashes for dots, and the interface names below are the bus
// name followed by a class name. The three have to change together.
const QString kBusName = QStringLiteral("org.quillmark.ScriptTest");
const QString kRoot = QStringLiteral("/org/quillmark/ScriptTest");
const QString kProps = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

// A D-Bus path element may hold just letters, digits and underscores, so names appear in paths as
// the hexadecimal of their UTF-8 bytes: "F" becomes 46 and "Disc" becomes 44697363.
QString hex(const QString& s)
{
    return QString::fromLatin1(s.toUtf8().toHex());
}

// Builds a small library with a known path for each object. A test that talks over the bus calls
// connect() first; pathOf() asks the dictionary directly and works without a bus. Undo steps and
// alert sheets are read from main.
class ScriptSuiteTest : public LibraryTest {
protected:
    void SetUp() override
    {
        // Each case starts from an empty library folder: what an earlier
        // case saved would come back as the library.
        QDir(base()).removeRecursively();
        LibraryTest::SetUp();
        main = std::make_unique<MainWindowForAlerts>();
        // A design "Disc" with a rectangle and a line, and one "Inner" in
        // folder "F".
        disc = design(QStringLiteral("Disc"));
        // A new design already has an element, and the front one has index 0, which is what
        // elementPath counts on.
        element = disc->designElementsAsArray().front();
        rect = std::make_shared<QBRectItem>(kit::Rect{10, 10, 50, 40});
        line = std::make_shared<QBLineItem>(kit::Point{5, 5}, kit::Point{60, 5});
        // The list is filled directly, not by a script command, so the cases start with nothing to
        // undo. The order matters: the rectangle is item 0 and the line item 1, as in rectPath and
        // linePath.
        element->objectList() = {rect, line};
        // F is made before the design that is added below as "F/Inner", since that name refers to
        // it.
        folderF = folder(QStringLiteral("F"));
        inner = std::make_shared<QBDesignDocument>();
        list->addDocument(inner, QStringLiteral("F/Inner"), false);
    }
    // The order runs opposite to the building: the suite is withdrawn while its connection is
    // still open, then the connections close, and the window and the library go last.
    void TearDown() override
    {
        QBiAppScriptSuite::withdraw();
        // Qt keeps connections by name for the whole process. Without this, connectToBus() in the
        // next case would hand back the connection to this case's bus.
        QDBusConnection::disconnectFromBus(QStringLiteral("suite-server"));
        QDBusConnection::disconnectFromBus(QStringLiteral("suite-client"));
        main.reset();
        LibraryTest::TearDown();
        QDir(base()).removeRecursively();
    }
    // Two connections to one private bus are used, so calls travel over the real bus: the server
    // owns the name and serves the objects, the client asks. The suite is made available just
    // after the name is registered. False means that the bus or one of these steps failed.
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
    // The empty interface name leaves it to the object to find the property. A failed read is not
    // reported: it comes back as an invalid variant, which reads as 0, false or an empty string,
    // so a test that expects an error uses call() or set().
    QVariant get(const QString& path, const QString& name)
    {
        const QDBusMessage r = call(path, kProps, QStringLiteral("Get"), {QString(), name});
        return r.arguments().value(0).value<QDBusVariant>().variant();
    }
    // The value is wrapped in a QDBusVariant because Set takes a variant as its third argument;
    // unwrapped, it would be sent with its own type. The whole reply is returned so that a test
    // can look at its type or its error name.
    QDBusMessage set(const QString& path, const QString& name, const QVariant& value)
    {
        return call(path, kProps, QStringLiteral("Set"), {QString(), name, QVariant::fromValue(QDBusVariant(value))});
    }
    // An object that has no place in the library gives nullopt, which the tests use to show that
    // something was removed.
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
    // No connection is registered under this name, so both members start out unconnected until
    // connect() replaces them.
    QDBusConnection server{QStringLiteral("none")};
    QDBusConnection client{QStringLiteral("none")};
    QStringList topNames() const
    {
        QStringList names;
        for (const QBiAppItem& item : QBiAppApplication::items())
            names << item.ownName();
        return names;
    }
    // These members are initialised in the order they are declared, and later paths are built from
    // earlier ones: discPath, then elementPath, then rectPath and linePath. Moving one up would
    // build it from an empty string.
    const QString app = kBusName + ".QBiAppApplication";
    const QString folderIface = kBusName + ".QBiAppFolder";
    // A path element is a property name followed by "_n" and the name in hexadecimal, or by "_i"
    // and an index. Folders and designs go by name, elements and items by position, so an item's
    // path changes meaning when the list is reordered.
    const QString fPath = kRoot + "/folders_n" + hex("F");
    const QString discPath = kRoot + "/orderedDocuments_n" + hex("Disc");
    const QString elementPath = discPath + "/designElementsAsArray_i0";
    const QString rectPath = elementPath + "/objectListFromScript_i0";
    const QString linePath = elementPath + "/objectListFromScript_i1";
};

} // namespace

// Each object is taken both ways: from object to path, then from path back to the very same
// object. Inner goes through "designs" of its folder, while Disc at the top goes through
// "orderedDocuments".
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
    // The rectangle exists but lies in no element's list, so there is nothing its specifier could
    // start from.
    EXPECT_FALSE(pathOf(ObjectRef(QStringLiteral("QBRectItem"), std::static_pointer_cast<QBGraphicsItem>(loose))));
}

TEST_F(ScriptSuiteTest, ColourListsStrokeWidthAndSizesRoundTrip)
{
    ASSERT_TRUE(connect()) << "dbus-daemon is needed (scripts/install-deps.sh)";
    // Kept to show that a list of two entries, though answered without an error, leaves the colour
    // as it was.
    const QStringList before = rect->colorFromScript();
    // Two entries are ignored, three are opaque, four keep their alpha.
    EXPECT_EQ(set(rectPath, "color", QStringList({"1", "0"})).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(rect->colorFromScript(), before);
    EXPECT_EQ(set(rectPath, "color", QStringList({"1", "0", "0"})).type(), QDBusMessage::ReplyMessage);
    // Components are read back as text with two decimals. Three entries were set, so the fourth,
    // the alpha, is filled in as 1.00.
    EXPECT_EQ(get(rectPath, "color").toStringList(), QStringList({"1.00", "0.00", "0.00", "1.00"}));
    // Numbers are taken as well as text, and the fourth value, 0.5, comes back as "0.50".
    EXPECT_EQ(set(rectPath, "color", QVariantList{0.0, 0.0, 1.0, 0.5}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(rect->colorFromScript(), QStringList({"0.00", "0.00", "1.00", "0.50"}));
    // Stroke width 0 fills the rectangle.
    EXPECT_EQ(set(rectPath, "strokeWidth", 0.0).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(get(rectPath, "fill").toBool());
    // A line has no size for scripts and ignores one.
    EXPECT_EQ(set(linePath, "width", 30.0).type(), QDBusMessage::ReplyMessage);
    // The set was answered without an error, yet the width still reads 0 and not 30.
    EXPECT_EQ(get(linePath, "width").toDouble(), 0.0);
    // Wrong types change nothing.
    EXPECT_EQ(set(rectPath, "strokeWidth", QStringLiteral("thick")).errorName(), kInvalidArgs);
    // The number 1 does not count as true: the property wants a real boolean.
    EXPECT_EQ(set(rectPath, "fill", 1).errorName(), kInvalidArgs);
    // The line's class has no such property at all, so the error is a different one from that for
    // a wrong type.
    EXPECT_EQ(set(linePath, "fill", true).errorName(), QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"));
}

TEST_F(ScriptSuiteTest, AChangeIsOneUndoStepNamedAsItsMenuCommand)
{
    ASSERT_TRUE(connect());
    const QStringList before = rect->colorFromScript();
    ASSERT_EQ(set(rectPath, "color", QStringList({"1", "0", "0"})).type(), QDBusMessage::ReplyMessage);
    ASSERT_EQ(set(rectPath, "xPosition", 100.0).type(), QDBusMessage::ReplyMessage);
    // The undo name belongs to the latest step. The two sets were made as colour, then position,
    // so the move is on top and the colour shows after one undo.
    EXPECT_EQ(main->undo.undoActionName(), QBLocalizedString(QStringLiteral("MenuMove")));
    main->undo.undo();
    // 10 is the x of the rectangle made in SetUp.
    EXPECT_FLOAT_EQ(rect->xPosition(), 10);
    EXPECT_EQ(main->undo.undoActionName(), QBLocalizedString(QStringLiteral("MenuSetColor")));
    main->undo.undo();
    EXPECT_EQ(rect->colorFromScript(), before);
    // Both steps were undone, and redo goes forward from the oldest, so this brings back the
    // colour and not the move.
    main->undo.redo();
    EXPECT_EQ(rect->colorFromScript(), QStringList({"1.00", "0.00", "0.00", "1.00"}));
}

TEST_F(ScriptSuiteTest, HoleCodesAndTheApplicationsProperties)
{
    ASSERT_TRUE(connect());
    // This is the code a new element answers with, before any script has set one.
    EXPECT_EQ(get(elementPath, "holeSize").toString(), QStringLiteral("qMKW"));
    EXPECT_EQ(set(elementPath, "holeSize", QStringLiteral("qMKZ")).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(QBEqualHoleSize(element->holeSize(), SMALLHOLE));
    // An unknown code of four letters is accepted and reads back as "qMKV", while the seven-letter
    // string after it is refused as an argument.
    EXPECT_EQ(set(elementPath, "holeSize", QStringLiteral("abcd")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(get(elementPath, "holeSize").toString(), QStringLiteral("qMKV"));
    EXPECT_EQ(set(elementPath, "holeSize", QStringLiteral("toolong")).errorName(), kInvalidArgs);
    // Without a main window's functions the code is Templates.
    EXPECT_EQ(get(kRoot, "currentFunction").toString(), QStringLiteral("qMK["));

    // The current design takes a design, not a folder.
    EXPECT_EQ(set(kRoot, "currentDesign", QVariant::fromValue(QDBusObjectPath(discPath))).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(get(kRoot, "currentDesign").value<QDBusObjectPath>().path(), discPath);
    // The 46 at the end is the hexadecimal of "F", so this is the path of an existing folder: it
    // is refused for its kind, not because nothing is there.
    EXPECT_EQ(set(kRoot, "currentDesign", QVariant::fromValue(QDBusObjectPath(kRoot + "/folders_n46"))).errorName(),
              kInvalidArgs);
    // The refused folder has left the design chosen before it in place.
    EXPECT_EQ(QBiAppApplication::currentDesign(), disc);

    // A list of object paths arrives still packed in a QDBusArgument and has to be read out into a
    // list of the right type.
    QList<QDBusObjectPath> designs;
    get(kRoot, "orderedDocuments").value<QDBusArgument>() >> designs;
    // Just Disc is counted: Inner lies in folder F and is not a design of the top level.
    ASSERT_EQ(designs.size(), 1);
    EXPECT_EQ(designs[0].path(), discPath);
}

TEST_F(ScriptSuiteTest, StalePathsAnswerAClearError)
{
    ASSERT_TRUE(connect());
    // The path is used once while the design is there, so the error after the removal comes from
    // the removal and not from a wrong path.
    ASSERT_EQ(get(rectPath, "width").toDouble(), 50.0);
    list->removeItem(QBiAppItem(disc), true);
    const QDBusMessage r = set(rectPath, "width", 10.0);
    EXPECT_EQ(r.errorName(), QString::fromLatin1(BusAdaptor::kNoSuchObjectError));
    // A path that has never named anything gets the same error as one that has gone stale.
    EXPECT_EQ(call(kRoot + "/nothing_i0", kProps, "GetAll", {QString()}).errorName(),
              QString::fromLatin1(BusAdaptor::kNoSuchObjectError));
}

TEST_F(ScriptSuiteTest, FoldersAreAddedRemovedAndReplaced)
{
    ASSERT_TRUE(connect());
    const QString iface = kBusName + ".QBiAppApplication";
    QDBusMessage r = call(kRoot, iface, "AddFolder", {QStringLiteral("G")});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    // The reply carries the new folder's path, so a script can go on with it without a search.
    EXPECT_EQ(r.arguments().value(0).value<QDBusObjectPath>().path(), kRoot + "/folders_n" + hex("G"));
    EXPECT_TRUE(exists(folderDir(QStringLiteral("G"))));
    // Names are data: a name the library refuses makes nothing.
    for (const QString& bad : {QStringLiteral("../x"), QStringLiteral("a/b"), QString(), QStringLiteral(".hidden")})
        EXPECT_EQ(call(kRoot, iface, "AddFolder", {bad}).errorName(),
                  QString::fromLatin1(BusAdaptor::kFailedError)) << bad.toStdString();
    // F from the set-up and G: none of the four refused names has left a folder behind.
    EXPECT_EQ(QBiAppApplication::folders().size(), 2u);

    // Index 0 is F. The new folder comes last and does not take over F's place, so the expected
    // order is G, H.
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
    // No name is given, so the library picks one. The test cannot know it and checks just that the
    // path lies in H's designs.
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
    // The sheet is closed before the next rename, so that the good one starts with no alert open.
    main->dismiss();
    EXPECT_EQ(disc->displayName(), QStringLiteral("Disc"));

    // A good rename moves the design's path with it.
    int posted = 0;
    // The observer writes to a local counter, so it is removed right after the rename. One rename
    // must post the notification exactly once.
    kit::NotificationCenter::defaultCenter().addObserver(
        this, [&](const kit::Notification&) { ++posted; }, QBiAppListController::kDocumentRenamedNotification);
    EXPECT_EQ(set(discPath, "name", QStringLiteral("Disco")).type(), QDBusMessage::ReplyMessage);
    kit::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(get(kRoot + "/orderedDocuments_n" + hex("Disco"), "name").toString(), QStringLiteral("Disco"));
    // The name is part of the path, so after the change from "Disc" to "Disco" the old path names
    // nothing. A script has to use the new one.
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
    // The object manager answers for the whole tree in one call, with the properties of each
    // object, whereas Introspect shows one node and the names of its children.
    const QDBusMessage m = call(kRoot, QString::fromLatin1(BusAdaptor::kObjectManagerInterface), "GetManagedObjects");
    ASSERT_EQ(m.type(), QDBusMessage::ReplyMessage) << m.errorMessage().toStdString();
    // The nesting is object path, then interface name, then property name with its value, so the
    // width below is reached in three steps.
    QMap<QDBusObjectPath, QMap<QString, QVariantMap>> objects;
    m.arguments().value(0).value<QDBusArgument>() >> objects;
    EXPECT_TRUE(objects.contains(QDBusObjectPath(rectPath)));
    EXPECT_TRUE(objects.contains(QDBusObjectPath(kRoot + "/folders_n" + hex("F") + "/designs_n" + hex("Inner"))));
    // 50 is the width given to the rectangle in SetUp.
    EXPECT_EQ(objects.value(QDBusObjectPath(rectPath)).value("org.quillmark.ScriptTest.QBRectItem").value("width"),
              QVariant(50.0));
}

TEST_F(ScriptSuiteTest, TheItemListIsReorderedAndThinnedButTakesNoForeignItems)
{
    ASSERT_TRUE(connect());
    // The list is sent as object paths. Their type is what tells the property that references are
    // meant, since plain strings would go over the bus as a different type.
    auto paths = [](std::initializer_list<QString> list) {
        QList<QDBusObjectPath> r;
        for (const QString& p : list)
            r << QDBusObjectPath(p);
        return QVariant::fromValue(r);
    };
    // Reversed: the line is drawn first now.
    QDBusMessage r = set(elementPath, "objectListFromScript", paths({linePath, rectPath}));
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    // The parentheses are needed because the preprocessor would otherwise take the comma inside
    // the braces as one between the macro's arguments.
    EXPECT_EQ(element->objectList(), (QBObjectList{line, rect}));
    EXPECT_TRUE(disc->isDocumentEdited());
    EXPECT_EQ(main->undo.undoActionName(), QBLocalizedString(QStringLiteral("MenuArrange")));

    // Refused: an item twice, an item of another design, a design.
    inner->setCurrentNthDesignElementNamed(QStringLiteral("Disc"), 0);
    // Inner gets an element and an item of its own, so that innerItem below names something that
    // exists. It is then refused because it belongs to another design, not because the path is
    // dead.
    auto otherElement = inner->currentDesignElement();
    otherElement->objectList() = {std::make_shared<QBRectItem>(kit::Rect{0, 0, 5, 5})};
    const QString innerItem =
        kRoot + "/folders_n" + hex("F") + "/designs_n" + hex("Inner") + "/designElementsAsArray_i0/objectListFromScript_i0";
    // The list was reversed above, so the rectangle is now item 1 and rectPath names the line.
    // From here on the rectangle has to be addressed with this path.
    const QString reversedRect = elementPath + "/objectListFromScript_i1";
    for (const QVariant& bad : {paths({reversedRect, reversedRect}), paths({reversedRect, innerItem}), paths({discPath})})
        EXPECT_EQ(set(elementPath, "objectListFromScript", bad).errorName(), kInvalidArgs);
    // Each list is taken whole or not at all: although reversedRect is a good item, the lists that
    // held it have changed nothing.
    EXPECT_EQ(element->objectList(), (QBObjectList{line, rect}));

    // Only the rectangle stays; undone, both are back in their first order.
    ASSERT_EQ(set(elementPath, "objectListFromScript", paths({reversedRect})).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(element->objectList(), QBObjectList{rect});
    // Two undos lead back to the first order, which also shows that the three refused lists left
    // no steps between the thinning and the reversing.
    main->undo.undo();
    EXPECT_EQ(element->objectList(), (QBObjectList{line, rect}));
    main->undo.undo();
    EXPECT_EQ(element->objectList(), (QBObjectList{rect, line}));
    main->undo.redo();
    EXPECT_EQ(element->objectList(), (QBObjectList{line, rect}));
}

TEST_F(ScriptSuiteTest, TracksRoundTripWithTheirPictureBytes)
{
    ASSERT_TRUE(connect());
    // The value is a byte array and not a string, so the test can see that pictures go through as
    // bytes.
    const QByteArray picture("GIF89a-bytes");
    QList<QVariantMap> records{{{"TRCK", "1"}, {"TIT2", "Opening"}, {"IMAG", picture}}, {{"TRCK", "2"}, {"TIT2", "Close"}}};
    QDBusMessage r = set(discPath, "trackList", QVariant::fromValue(records));
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    // The stored tracks are looked at first, before anything is read over the bus, so a failure
    // shows whether writing or reading went wrong.
    const QList<WFTrack> stored = disc->tracks()->trackListFromScript();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0]->value("TIT2"), QVariant("Opening"));
    EXPECT_EQ(stored[0]->value("IMAG").toByteArray(), picture);
    EXPECT_TRUE(disc->isDocumentEdited());

    // Read back over the bus: text as text, the picture as bytes.
    const QDBusArgument arg = get(discPath, "trackList").value<QDBusArgument>();
    QList<QVariantMap> back;
    arg >> back;
    // A value inside a map may arrive wrapped in a QDBusVariant or already bare. This takes the
    // wrapper off if there is one, so that the checks work for both.
    auto plain = [](const QVariant& v) {
        return v.userType() == qMetaTypeId<QDBusVariant>() ? v.value<QDBusVariant>().variant() : v;
    };
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(plain(back[1].value("TIT2")).toString(), QStringLiteral("Close"));
    EXPECT_EQ(plain(back[0].value("IMAG")).toByteArray(), picture);

    // A number is no tag value, nor bytes under another tag; undo empties it.
    EXPECT_EQ(set(discPath, "trackList", QVariant::fromValue(QList<QVariantMap>{{{"TRCK", 3}}})).errorName(), kInvalidArgs);
    // The same bytes that "IMAG" accepts are refused under "TIT2": which type is allowed depends
    // on the tag.
    EXPECT_EQ(set(discPath, "trackList", QVariant::fromValue(QList<QVariantMap>{{{"TIT2", picture}}})).errorName(),
              kInvalidArgs);
    EXPECT_EQ(disc->tracks()->trackListFromScript().size(), 2);
    // One undo goes from two tracks to none, so the whole list was one step and the two refused
    // lists added nothing.
    main->undo.undo();
    EXPECT_TRUE(disc->tracks()->trackListFromScript().isEmpty());
}

TEST_F(ScriptSuiteTest, AHoleChangeIsUndoneToTheWholeFormerHole)
{
    ASSERT_TRUE(connect());
    // The hole has two values of its own, 12 and 4, besides its kind. An undo that kept just the
    // code a script sees could not bring them back, so the comparison below is of the whole hole.
    const QBHoleSize other{_OTHERHOLE, 12, 4};
    // Set directly, not by a script, so it leaves no step of its own; the document still counts as
    // unedited once the script's change is undone.
    element->setHoleSize(other);
    ASSERT_EQ(set(elementPath, "holeSize", QStringLiteral("qMKZ")).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(QBEqualHoleSize(element->holeSize(), SMALLHOLE));
    EXPECT_TRUE(disc->isDocumentEdited());
    EXPECT_EQ(main->undo.undoActionName(), QBLocalizedString(QStringLiteral("MenuSetHoleSize")));
    main->undo.undo();
    EXPECT_TRUE(QBEqualHoleSize(element->holeSize(), other));
    EXPECT_FALSE(disc->isDocumentEdited());
    main->undo.redo();
    EXPECT_TRUE(QBEqualHoleSize(element->holeSize(), SMALLHOLE));
    // The same hole again is no step.
    main->undo.undo();
    // The redo left over from above is cleared, so the next undo can reach just the steps made
    // from here on.
    main->undo.removeAllActions();
    // An unknown code gives the hole whose code is "qMKV", so the second set asks for the hole
    // already there. A single undo must then reach the former hole; had the second set made a
    // step, that undo would change nothing.
    ASSERT_EQ(set(elementPath, "holeSize", QStringLiteral("abcd")).type(), QDBusMessage::ReplyMessage);
    ASSERT_EQ(set(elementPath, "holeSize", QStringLiteral("qMKV")).type(), QDBusMessage::ReplyMessage);
    main->undo.undo();
    EXPECT_TRUE(QBEqualHoleSize(element->holeSize(), other));
}

TEST_F(ScriptSuiteTest, LibraryChangesAreUndoneAndRedone)
{
    ASSERT_TRUE(connect());
    const QString iface = kBusName + ".QBiAppApplication";
    auto folderNames = [] {
        QStringList names;
        for (const auto& f : QBiAppApplication::folders())
            names << f->folderName();
        return names;
    };
    // The reply is checked before the undo name, since a refused command would leave some other
    // step, or none, on top.
    ASSERT_EQ(call(kRoot, iface, "AddFolder", {QStringLiteral("G")}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(main->undo.undoActionName(), QBLocalizedString(QStringLiteral("MenuNew")));
    main->undo.undo();
    EXPECT_EQ(folderNames(), QStringList({"F"}));
    main->undo.redo();
    EXPECT_EQ(folderNames(), QStringList({"F", "G"}));

    // A removed folder comes back with the design in it.
    QDBusMessage r = call(kRoot, iface, "RemoveFolder", {QVariant::fromValue(QDBusObjectPath(kRoot + "/folders_n" + hex("F")))});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    EXPECT_EQ(folderNames(), QStringList({"G"}));
    EXPECT_EQ(main->undo.undoActionName(), QBLocalizedString(QStringLiteral("MenuClear")));
    main->undo.undo();
    // Just the number of folders and the presence of F are checked here, not the position F comes
    // back to.
    EXPECT_EQ(folderNames().size(), 2);
    EXPECT_TRUE(folderNames().contains("F"));
    // The design must come back in its folder under its old path, so undoing the removal restores
    // the contents along with the folder.
    EXPECT_EQ(pathOf(ObjectRef(QStringLiteral("QBDesignDocument"), inner)),
              kRoot + "/folders_n" + hex("F") + "/designs_n" + hex("Inner"));

    // A design removed from inside a folder, and put back.
    const QString fPath = kRoot + "/folders_n" + hex("F");
    // Index 0 counts the folder's own designs, and F holds just Inner. After the removal Inner has
    // no specifier, and undo gives it the same path again.
    r = call(fPath, kBusName + ".QBiAppFolder", "RemoveFromDesignsAtIndex", {0});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    EXPECT_FALSE(pathOf(ObjectRef(QStringLiteral("QBDesignDocument"), inner)));
    main->undo.undo();
    EXPECT_EQ(pathOf(ObjectRef(QStringLiteral("QBDesignDocument"), inner)), fPath + "/designs_n" + hex("Inner"));
    main->undo.redo();
    EXPECT_FALSE(pathOf(ObjectRef(QStringLiteral("QBDesignDocument"), inner)));
}

TEST_F(ScriptSuiteTest, ATemplateMakesADesignInTheLibrary)
{
    ASSERT_TRUE(connect());
    // A template whose design has a CD cover element with a blue background.
    auto made = std::make_shared<QBDesignDocument>();
    // The element is chosen by name and number and then taken as the current one, so the colour
    // and the item that follow go onto the CD cover and not onto the element a new design starts
    // with.
    made->setCurrentNthDesignElementNamed(QStringLiteral("CDCover"), 0);
    auto cover = made->currentDesignElement();
    cover->setBackgroundColorFromScript({"0", "0", "1"});
    cover->objectList() = {std::make_shared<QBRectItem>(kit::Rect{1, 2, 30, 40})};
    auto designTemplate = std::make_shared<QBDesignTemplate>(made, QVariantMap{{"title", "Blue"}}, QByteArray());
    auto category = QBTemplateCategory::categoryNo(0, 1, QStringLiteral("Mine"), 1);
    ASSERT_TRUE(category);
    category->setDirectoryPath(at(QStringLiteral("Templates-for-test")));
    QDir().mkpath(category->directoryPath());
    // The link is made from both sides: the template learns its category, and the category lists
    // the template. The path below goes through that list.
    designTemplate->setCategory(category);
    category->addTemplateProxy(designTemplate);
    const auto all = QBiAppApplication::categories();
    // The position is looked up because the application's list may hold other categories as well,
    // and the path needs the index in that list.
    const auto index = std::find(all.begin(), all.end(), category) - all.begin();
    const QString templatePath = kRoot + "/categories_i" + QString::number(index) + "/templates_i0";
    EXPECT_EQ(get(templatePath, "title").toString(), QStringLiteral("Blue"));

    // The count and the chosen design are noted before the command, as both are compared
    // afterwards: one more design, and the same one selected.
    const size_t before = QBiAppApplication::orderedDocuments().size();
    const auto selected = QBiAppApplication::currentDesign();
    const QDBusMessage r = call(templatePath, kBusName + ".QBDesignTemplate", "CreateDesign");
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    const QString designPath = r.arguments().value(0).value<QDBusObjectPath>().path();
    const auto designs = QBiAppApplication::orderedDocuments();
    ASSERT_EQ(designs.size(), before + 1);
    // The library gets the very design object the template held, not a copy, which is why a second
    // call has none left to give.
    EXPECT_NE(std::find(designs.begin(), designs.end(), made), designs.end());
    EXPECT_EQ(pathOf(ObjectRef(QStringLiteral("QBDesignDocument"), made)), designPath);
    // Not selected; its label keeps the template's colour and item.
    EXPECT_EQ(QBiAppApplication::currentDesign(), selected);
    const auto elements = made->designElementsAsArray();
    const auto coverIndex = std::find(elements.begin(), elements.end(), cover) - elements.begin();
    // Had the search found nothing, the index would equal the size and the path would name no
    // element, so the test stops here instead.
    ASSERT_LT(size_t(coverIndex), elements.size());
    const QString coverPath = designPath + "/designElementsAsArray_i" + QString::number(coverIndex);
    EXPECT_EQ(get(coverPath, "name").toString(), QStringLiteral("CDCover"));
    EXPECT_EQ(get(coverPath, "backgroundColor").toStringList(), QStringList({"0.00", "0.00", "1.00", "1.00"}));
    // The 40 is the height of the rectangle put on the cover above, read through the new design's
    // path.
    EXPECT_EQ(get(coverPath + "/objectListFromScript_i0", "height").toDouble(), 40.0);
    // One undo step takes it out again.
    EXPECT_EQ(main->undo.undoActionName(), QBLocalizedString(QStringLiteral("MenuNew")));
    main->undo.undo();
    EXPECT_EQ(QBiAppApplication::orderedDocuments().size(), before);
    // The template handed its design over: a second call has none to give.
    EXPECT_EQ(call(templatePath, kBusName + ".QBDesignTemplate", "CreateDesign").errorName(),
              QString::fromLatin1(BusAdaptor::kFailedError));
    // The categories are shared by the whole process, so they are cleared to keep this one out of
    // the cases that follow.
    QBTemplateCategory::resetForTesting();
}

// No library or bus is needed, as the question is put to the class itself. Just the one create
// command is answered by the template; other selectors, even an empty one, are passed on.
TEST(ScriptTemplateForwarding, OnlyTheCreateCommandStaysWithTheTemplate)
{
    EXPECT_FALSE(QBDesignTemplate::willForwardSelector(QStringLiteral("handleCreateDesignCommand:")));
    for (const char* other : {"objectSpecifier", "title", "handleExportCommand:", ""})
        EXPECT_TRUE(QBDesignTemplate::willForwardSelector(QString::fromLatin1(other))) << other;
}

// ---- the library's containers

namespace {

const QString kFailed = QString::fromLatin1(BusAdaptor::kFailedError);

QDBusObjectPath busPath(const QString& path)
{
    return QDBusObjectPath(path);
}

} // namespace

TEST_F(ScriptSuiteTest, AFolderRemovesOnlyWhatItHolds)
{
    ASSERT_TRUE(connect());
    // An empty folder is added so that there is one that cannot hold the thing it is asked to
    // remove.
    auto h = folder(QStringLiteral("H"));
    const QString hPath = kRoot + "/folders_n" + hex("H");
    const QString innerPath = fPath + "/designs_n" + hex("Inner");
    // Each row pairs a folder with an item that exists but is not directly in it, so the refusal
    // is about the place and not about a dead path.
    struct Case {
        const char* what;
        QString folder, item;
    };
    const std::vector<Case> refused = {
        {"a design at the top, from an empty folder", hPath, discPath},
        {"a folder, from itself", fPath, fPath},
        {"a folder at the top, from another", fPath, hPath},
        {"a design of another folder", hPath, innerPath},
    };
    for (const Case& c : refused) {
        const QDBusMessage r = call(c.folder, folderIface, "Remove", {QVariant::fromValue(busPath(c.item))});
        EXPECT_EQ(r.errorName(), kFailed) << c.what;
    }
    // Nothing went anywhere: every path still names its object.
    for (const QString& path : {discPath, fPath, hPath, innerPath})
        EXPECT_EQ(call(path, kProps, "GetAll", {QString()}).type(), QDBusMessage::ReplyMessage) << path.toStdString();
    EXPECT_EQ(QBiAppApplication::orderedDocuments(), (std::vector<std::shared_ptr<QBDesignDocument>>{disc}));
    // Neither the refused commands nor the set-up left a step, so the undo below takes back the
    // one good removal and nothing else.
    EXPECT_FALSE(main->undo.canUndo());

    // What the folder holds goes, as one step.
    const QDBusMessage r = call(fPath, folderIface, "Remove", {QVariant::fromValue(busPath(innerPath))});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    EXPECT_TRUE(folderF->folderDocs().empty());
    main->undo.undo();
    // The same design object is back in the folder, not a new one with its name.
    EXPECT_EQ(folderF->designs(), (std::vector<QBiAppDocumentPtr>{inner}));
    // At the top, the application removes only its own entries too.
    EXPECT_EQ(call(kRoot, app, "RemoveFromItems", {QVariant::fromValue(busPath(innerPath))}).errorName(), kFailed);
    // Inner lies in F, so the application at the top has refused to remove it even though its path
    // is valid.
    EXPECT_EQ(folderF->designs(), (std::vector<QBiAppDocumentPtr>{inner}));
    (void)h;
}

TEST_F(ScriptSuiteTest, NewDesignsAtTheTopAndMovesAreEachOneStep)
{
    ASSERT_TRUE(connect());

    // A new design at the top, not selected, under a fresh name.
    const auto selected = QBiAppApplication::currentDesign();
    // No name is passed; the path in the reply is the way to find out what the design was called.
    QDBusMessage r = call(kRoot, app, "AddDesign");
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    const QString made = r.arguments().value(0).value<QDBusObjectPath>().path();
    EXPECT_TRUE(made.startsWith(kRoot + "/orderedDocuments_n")) << made.toStdString();
    const auto designs = QBiAppApplication::orderedDocuments();
    ASSERT_EQ(designs.size(), 2u);
    const auto fresh = designs.back();
    EXPECT_NE(fresh, disc);
    EXPECT_EQ(QBiAppApplication::currentDesign(), selected);
    EXPECT_EQ(main->undo.undoActionName(), QBLocalizedString(QStringLiteral("MenuNew")));
    main->undo.undo();
    EXPECT_EQ(QBiAppApplication::orderedDocuments().size(), 1u);
    main->undo.redo();
    // Redo puts back the same design object that undo took out, so references to it stay good.
    EXPECT_EQ(QBiAppApplication::orderedDocuments().back(), fresh);

    // Moved into a folder: one step, undone back to the top, redone.
    r = call(fPath, folderIface, "AddInItems", {QVariant::fromValue(busPath(discPath))});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    const QString moved = fPath + "/designs_n" + hex("Disc");
    // The move changes the path, so the command answers with the new one; discPath names nothing
    // from here until the undo.
    EXPECT_EQ(r.arguments().value(0).value<QDBusObjectPath>().path(), moved);
    EXPECT_EQ(disc->displayName(), QStringLiteral("F/Disc"));
    // The rectangle's path is worked out from where its design lies now, so it begins with the
    // folder without any change to the item.
    EXPECT_EQ(pathOf(ObjectRef(QStringLiteral("QBRectItem"), std::static_pointer_cast<QBGraphicsItem>(rect))),
              moved + "/designElementsAsArray_i0/objectListFromScript_i0");
    EXPECT_EQ(main->undo.undoActionName(), QBLocalizedString(QStringLiteral("MenuMove")));
    main->undo.undo();
    EXPECT_EQ(disc->displayName(), QStringLiteral("Disc"));
    // Undo must put Disc back in front of F, where it was, and not at the end of the top level.
    EXPECT_EQ(QBiAppApplication::items().front(), QBiAppItem(disc));
    main->undo.redo();
    EXPECT_EQ(disc->displayName(), QStringLiteral("F/Disc"));

    // And from a folder to the top.
    r = call(kRoot, app, "AddInItems", {QVariant::fromValue(busPath(fPath + "/designs_n" + hex("Inner")))});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    EXPECT_EQ(r.arguments().value(0).value<QDBusObjectPath>().path(), kRoot + "/orderedDocuments_n" + hex("Inner"));
    main->undo.undo();
    EXPECT_EQ(inner->displayName(), QStringLiteral("F/Inner"));

    // A folder never goes inside itself; a taken name stays where it is.
    auto g = folder(QStringLiteral("G"), folderF);
    // Two ways of putting a folder inside itself are tried: F into its own subfolder G, and F
    // straight into F. Either would cut the folder off from the top level.
    const QString gPath = fPath + "/folders_n" + hex("G");
    EXPECT_EQ(call(gPath, folderIface, "AddInItems", {QVariant::fromValue(busPath(fPath))}).errorName(), kFailed);
    EXPECT_EQ(call(fPath, folderIface, "AddInItems", {QVariant::fromValue(busPath(fPath))}).errorName(), kFailed);
    // This design at the top has the same own name as the one in F. They can exist side by side as
    // "Inner" and "F/Inner", but moving the first into F would give both one name.
    auto twin = design(QStringLiteral("Inner"));
    EXPECT_EQ(call(fPath, folderIface, "AddInItems",
                   {QVariant::fromValue(busPath(kRoot + "/orderedDocuments_n" + hex("Inner")))})
                  .errorName(),
              kFailed);
    EXPECT_EQ(twin->displayName(), QStringLiteral("Inner"));
    // G is not listed because it lies inside F; after the refused moves the top level still has F
    // and nothing else.
    EXPECT_EQ(QBiAppApplication::folders(), (std::vector<QBiAppFolderPtr>{folderF}));
    (void)g;
}

TEST_F(ScriptSuiteTest, EntriesAreRemovedAndReplacedByIndexAndUndone)
{
    ASSERT_TRUE(connect());
    // The rows below depend on this start: index 0 is Disc, index 1 is F.
    ASSERT_EQ(topNames(), QStringList({"Disc", "F"}));
    // In the expected order "*" stands for a design whose name the library chose and the test
    // cannot know.
    struct Case {
        const char* what;
        QString path, iface, member;
        QVariantList args;
        QStringList after; // the top level, or the folder's entries
        bool inFolder;
    };
    // An index counts within its own list: folder 0 is F, while item 0 is Disc. A map with
    // "folderName" makes a folder and an empty one makes a design. The new entry goes last, so
    // replacing item 0 with K gives F, K and not K, F.
    const std::vector<Case> cases = {
        {"the top's first folder", kRoot, app, "RemoveFromFoldersAtIndex", {0}, {"Disc"}, false},
        {"the top's first entry", kRoot, app, "RemoveFromItemsAtIndex", {0}, {"F"}, false},
        {"a top entry by path", kRoot, app, "RemoveFromItems", {QVariant::fromValue(busPath(discPath))}, {"F"}, false},
        {"a top entry for a new folder", kRoot, app, "ReplaceInItems", {0, QVariantMap{{"folderName", "K"}}},
         {"F", "K"}, false},
        {"a top entry for a new design", kRoot, app, "ReplaceInItems", {1, QVariantMap()}, {"Disc", "*"}, false},
        {"a folder's entry", fPath, folderIface, "RemoveFromItemsAtIndex", {0}, {}, true},
        {"a folder's entry for a new design", fPath, folderIface, "ReplaceInItems", {0, QVariantMap()}, {"*"}, true},
    };
    for (const Case& c : cases) {
        const QDBusMessage r = call(c.path, c.iface, c.member, c.args);
        ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << c.what << ": " << r.errorMessage().toStdString();
        // The names are put in the form of the table before comparing: "Disc", "Inner" in the
        // folder and one-letter names at the top stay as they are, and a name the library made up
        // becomes "*".
        QStringList now;
        if (c.inFolder)
            for (const QBiAppItem& item : folderF->folderDocs())
                now << (item.ownName() == QStringLiteral("Inner") ? item.ownName() : QStringLiteral("*"));
        else
            for (const QString& name : topNames())
                now << (name == QStringLiteral("Disc") || name.size() == 1 ? name : QStringLiteral("*"));
        EXPECT_EQ(now, c.after) << c.what;
        // One step takes it back, to where it was.
        main->undo.undo();
        // The undo both checks the command and gives the next row its starting state. A
        // replacement removes one entry and adds another, yet a single undo must take back the two
        // together.
        EXPECT_EQ(topNames(), QStringList({"Disc", "F"})) << c.what;
        EXPECT_EQ(folderF->designs(), (std::vector<QBiAppDocumentPtr>{inner})) << c.what;
        EXPECT_EQ(QBiAppApplication::orderedDocuments(), (std::vector<std::shared_ptr<QBDesignDocument>>{disc}))
            << c.what;
    }
    // Past the end, nothing is taken and the script hears so.
    for (const char* member : {"RemoveFromItemsAtIndex", "RemoveFromFoldersAtIndex"})
        EXPECT_EQ(call(kRoot, app, member, {5}).errorName(), kFailed) << member;
    EXPECT_EQ(call(kRoot, app, "ReplaceInItems", {5, QVariantMap()}).errorName(), kFailed);
    // F holds one entry, at index 0, so 1 is the first index past the end.
    EXPECT_EQ(call(fPath, folderIface, "RemoveFromItemsAtIndex", {1}).errorName(), kFailed);
    // The index is good here and just the folder name is not. The old entry must not be gone when
    // the new one cannot be made, which the next check confirms.
    EXPECT_EQ(call(kRoot, app, "ReplaceInItems", {0, QVariantMap{{"folderName", "a/b"}}}).errorName(), kFailed);
    EXPECT_EQ(topNames(), QStringList({"Disc", "F"}));
}

namespace {

// A print sheet of two slots, as the printing layer answers it.
struct Slot : WFPrintLabelViewInterface {
    kit::Rect frame;
    explicit Slot(kit::Rect r) : frame(r) {}
    // The slot answers with no design, as the test reads just its place and size.
    std::shared_ptr<QBDesignDocument> designDocument() const override { return nullptr; }
    float xPosition() const override { return frame.minX(); }
    float yPosition() const override { return frame.minY(); }
    float width() const override { return frame.width(); }
    float height() const override { return frame.height(); }
};
struct Sheet : WFPrintPaperViewInterface {
    // The two frames differ in y alone, 400 and 40, so reading yPosition shows which slot a path
    // leads to.
    std::vector<std::shared_ptr<Slot>> labels{std::make_shared<Slot>(kit::Rect(20, 400, 340, 340)),
                                              std::make_shared<Slot>(kit::Rect(20, 40, 340, 340))};
    std::optional<QString> printPaperName() const override { return QStringLiteral("Two discs"); }
    std::vector<std::shared_ptr<WFPrintLabelViewInterface>> printLabelViews() override
    {
        // The interface wants a vector of base pointers, and a vector of Slot pointers does not
        // convert as a whole. Building it from the two iterators converts each pointer, and the
        // slots stay shared with labels.
        return {labels.begin(), labels.end()};
    }
};
// Stands in for the printing layer. The sheet is a member and is handed out as a plain pointer, so
// it is good for as long as this object lives.
struct Printing : WFPrintControllerInterface {
    Sheet sheet;
    QString printer() const override { return QStringLiteral("Office"); }
    QStringList printerNames() const override { return {QStringLiteral("Office"), QStringLiteral("Lab")}; }
    WFPrintPaperViewInterface* printPaperView() override { return &sheet; }
};

} // namespace

TEST_F(ScriptSuiteTest, TheSlotsOfTheSheetAndTheCurrentLabelAreObjects)
{
    ASSERT_TRUE(connect());
    Printing printing;
    // What is registered is the address of a local object, and the suite reads the sheet through
    // it; it is taken back once the slots have been read.
    WFPrintControllerInterface::setPrintController(&printing);
    QList<QDBusObjectPath> sheetSlots;
    get(kRoot, "printLabels").value<QDBusArgument>() >> sheetSlots;
    ASSERT_EQ(sheetSlots.size(), 2);
    EXPECT_EQ(sheetSlots[1].path(), kRoot + "/printLabels_i1");
    // 40 is the y of the second frame, so index 1 follows the order of the sheet's own list.
    EXPECT_EQ(get(sheetSlots[1].path(), "yPosition").toDouble(), 40.0);
    EXPECT_EQ(get(sheetSlots[0].path(), "width").toDouble(), 340.0);
    // The slots are the sheet's: no script moves them.
    EXPECT_EQ(set(sheetSlots[0].path(), "width", 10.0).errorName(),
              QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"));
    WFPrintControllerInterface::setPrintController(nullptr);

    // The current label of a design, whichever it is.
    disc->setCurrentNthDesignElementNamed(QStringLiteral("CDCover"), 0);
    const auto elements = disc->designElementsAsArray();
    const auto cover = std::find(elements.begin(), elements.end(), disc->currentDesignElement()) - elements.begin();
    // The cover must not be element 0, or an answer that simply named the first element would pass
    // as well.
    ASSERT_GT(cover, 0);
    EXPECT_EQ(get(discPath, "currentDesignElement").value<QDBusObjectPath>().path(),
              discPath + "/designElementsAsArray_i" + QString::number(cover));
    // The property's name also works as a path element, without an index, since it leads to a
    // single object.
    EXPECT_EQ(get(discPath + "/currentDesignElement", "name").toString(), QStringLiteral("CDCover"));
}

TEST_F(ScriptSuiteTest, AValueThatChangesNothingIsAnErrorTheScriptSees)
{
    ASSERT_TRUE(connect());
    Printing printing;
    WFPrintControllerInterface::setPrintController(&printing);
    // The printing layer above knows "Office" and "Lab". The value has the right type, so it is no
    // invalid argument; the command fails because the printer did not change, and the message
    // names the one asked for.
    const QDBusMessage r = set(kRoot, "printer", QStringLiteral("Nowhere"));
    EXPECT_EQ(r.errorName(), kFailed);
    EXPECT_TRUE(r.errorMessage().contains(QStringLiteral("Nowhere"))) << r.errorMessage().toStdString();
    WFPrintControllerInterface::setPrintController(nullptr);

    // Templates outside My Templates keep their values; the script is told.
    auto mine = QBTemplateCategory::categoryNo(0, 1, QStringLiteral("Mine"), 1);
    auto shipped = QBTemplateCategory::categoryNo(1, 10, QStringLiteral("Shipped"), 3);
    ASSERT_TRUE(mine && shipped);
    // Makes a template titled "Before" and ties it to a category that has a directory. The
    // category's number goes into the directory name to keep the two categories apart.
    auto templateIn = [](const QBTemplateCategory::Ptr& category) {
        auto t = std::make_shared<QBDesignTemplate>(std::make_shared<QBDesignDocument>(),
                                                     QVariantMap{{"title", "Before"}}, QByteArray());
        category->setDirectoryPath(LibraryTest::at(QStringLiteral("Templates-") + QString::number(category->categoryNo())));
        QDir().mkpath(category->directoryPath());
        t->setCategory(category);
        category->addTemplateProxy(t);
        return t;
    };
    auto own = templateIn(mine);
    auto other = templateIn(shipped);
    // The list is taken after both categories exist, as pathOfTemplate finds their indexes in it.
    const auto all = QBiAppApplication::categories();
    auto pathOfTemplate = [&](const QBTemplateCategory::Ptr& category) {
        return kRoot + "/categories_i" + QString::number(std::find(all.begin(), all.end(), category) - all.begin())
               + "/templates_i0";
    };
    for (const char* field : {"title", "author", "templateDescription"}) {
        const QDBusMessage refused = set(pathOfTemplate(shipped), field, QStringLiteral("After"));
        EXPECT_EQ(refused.errorName(), kFailed) << field;
        EXPECT_TRUE(refused.errorMessage().contains(QStringLiteral("My Templates"))) << field;
    }
    EXPECT_EQ(other->title(), QStringLiteral("Before"));
    // The same change goes through in the other category, so the refusals above come from where
    // the template lives and not from the value.
    EXPECT_EQ(set(pathOfTemplate(mine), "title", QStringLiteral("After")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(own->title(), QStringLiteral("After"));
    QBTemplateCategory::resetForTesting();
}

// ---- what scripts read loads only what they ask for

namespace {

// A design that counts the readings of its package.
class CountingDesign : public QBDesignDocument {
public:
    int reads = 0;
    kit::FileResult readFromFileWrapper(const kit::FileWrapper& wrapper, const QString& type) override
    {
        // Counted before the reading is tried, so an attempt that fails counts as well; the check
        // on the unreadable design needs that.
        ++reads;
        return QBDesignDocument::readFromFileWrapper(wrapper, type);
    }
};

} // namespace

TEST_F(ScriptSuiteTest, ReadsLoadOnlyTheDesignsAskedFor)
{
    ASSERT_TRUE(connect());
    // Three hundred saved designs that were not read yet; one of them
    // cannot be read at all.
    std::vector<std::shared_ptr<CountingDesign>> saved;
    for (int i = 0; i < 300; ++i) {
        // The number is padded with zeros to three digits, giving D000 to D299, so saved[42] is
        // D042 and saved[7] is D007.
        const QString name = QStringLiteral("D%1").arg(i, 3, 10, QLatin1Char('0'));
        // The package is put on disk first and the design object added without being read, so it
        // has contents to load but has not loaded them.
        makePackage(name);
        auto d = std::make_shared<CountingDesign>();
        ASSERT_TRUE(list->addDocument(d, name, false));
        saved.push_back(d);
    }
    ASSERT_TRUE(qmtest::writeFile(at(QStringLiteral("D007.qmkd/data.xml")), QByteArray("no design here")));
    // Adds up the readings of all the added designs, so one loaded by mistake shows wherever it is
    // in the list.
    auto reads = [&] {
        int n = 0;
        for (const auto& d : saved)
            n += d->reads;
        return n;
    };
    const QString unreadable = kRoot + "/orderedDocuments_n" + hex("D007");

    // The places of items and labels, and the whole tree.
    EXPECT_EQ(pathOf(ObjectRef(QStringLiteral("QBRectItem"), std::static_pointer_cast<QBGraphicsItem>(rect))), rectPath);
    EXPECT_EQ(pathOf(ObjectRef(QStringLiteral("QBLineItem"), std::static_pointer_cast<QBGraphicsItem>(line))), linePath);
    QDBusMessage m = call(kRoot, QString::fromLatin1(BusAdaptor::kObjectManagerInterface), "GetManagedObjects");
    ASSERT_EQ(m.type(), QDBusMessage::ReplyMessage) << m.errorMessage().toStdString();
    QMap<QDBusObjectPath, QMap<QString, QVariantMap>> objects;
    m.arguments().value(0).value<QDBusArgument>() >> objects;
    // Finding the places of two items and listing the whole tree have read none of the three
    // hundred packages.
    EXPECT_EQ(reads(), 0);
    // Every design is listed; the contents of those in memory too.
    EXPECT_TRUE(objects.contains(busPath(kRoot + "/orderedDocuments_n" + hex("D299"))));
    EXPECT_TRUE(objects.contains(busPath(rectPath)));
    // The track list is part of a design's contents, so it is left out for a design that has not
    // been read instead of being loaded for the listing.
    EXPECT_FALSE(objects.value(busPath(unreadable)).value(kBusName + ".QBDesignDocument").contains("trackList"));

    // Asked for, a design is read, once.
    const QString d042 = kRoot + "/orderedDocuments_n" + hex("D042");
    QList<QDBusObjectPath> elements;
    get(d042, "designElementsAsArray").value<QDBusArgument>() >> elements;
    EXPECT_EQ(elements.size(), 1);
    // The first check shows that the right design was read, and the sum after it that no other was
    // read along with it.
    EXPECT_EQ(saved[42]->reads, 1);
    EXPECT_EQ(reads(), 1);
    EXPECT_TRUE(saved[42]->loadedFromFile());

    // The one that cannot be read is tried when asked for, not at every
    // later look at the tree.
    get(unreadable, "designElementsAsArray");
    // The attempt is counted although the package holds no design.
    EXPECT_EQ(saved[7]->reads, 1);
    // Both kinds of look at the tree are repeated, the full listing and the search for an item's
    // place, because either could try the unread designs again.
    for (int i = 0; i < 3; ++i) {
        m = call(kRoot, QString::fromLatin1(BusAdaptor::kObjectManagerInterface), "GetManagedObjects");
        ASSERT_EQ(m.type(), QDBusMessage::ReplyMessage);
        EXPECT_TRUE(pathOf(ObjectRef(QStringLiteral("QBRectItem"), std::static_pointer_cast<QBGraphicsItem>(rect))));
    }
    EXPECT_EQ(saved[7]->reads, 1);
    // Two readings in all, one for D042 and one for D007; the other 298 designs were listed each
    // time and not loaded.
    EXPECT_EQ(reads(), 2);
}
