/*
 * Checks that a registry turns an element name into a fresh graphics item, and gives null when the
 * name is unknown or the item refuses its data. The first two tests use the shared registry, by
 * bare name and through elements parsed from XML. The last two add a further class, once to a
 * local registry and once to the shared one through a Registrar, and both take it out again by
 * registering a null factory.
 */
#include "model/QBItemRegistry.h"

#include "common/QBXMLParser.h"
#include "model/QBLineItem.h"
#include "model/QBOvalItem.h"
#include "model/QBRectItem.h"

#include <gtest/gtest.h>

namespace {

// Plays a class added after the built-in shapes, and records what initialisation was given so that
// a test can read it back.
class CustomItem : public QBGraphicsItem {
public:
    QString className() const override { return QStringLiteral("CustomItem"); }
    bool initWithDictionary(const Attributes& attributes, const QByteArray& content, QBPackageFiles& files) override
    {
        // A false result here reaches the caller of makeItem as a null item, not as a
        // half-initialised one.
        if (content.isEmpty())
            return false; // this kind needs its content
        text = QString::fromUtf8(content);
        // The package files come by reference, so this entry shows up in the caller's own object
        // and proves that the registry passed it through.
        files.files.insert(QStringLiteral("seen"), content);
        setAttributes(attributes);
        return true;
    }
    QString text;
};

TEST(QBItemRegistry, MakesTheShapeItemsByName)
{
    const struct {
        const char* name;
        std::function<bool(const QBGraphicsItemPtr&)> isRightKind;
    } cases[] = {
        {"QBRectItem", [](const QBGraphicsItemPtr& i) { return typeid(*i) == typeid(QBRectItem); }},
        {"QBOvalItem", [](const QBGraphicsItemPtr& i) { return typeid(*i) == typeid(QBOvalItem); }},
        {"QBLineItem", [](const QBGraphicsItemPtr& i) { return typeid(*i) == typeid(QBLineItem); }},
    };
    for (const auto& c : cases) {
        const QBGraphicsItemPtr item = QBItemRegistry::shared().makeItem(QString::fromLatin1(c.name));
        ASSERT_TRUE(item) << c.name;
        EXPECT_TRUE(c.isRightKind(item)) << c.name;
        EXPECT_EQ(item->className(), c.name) << "the element name is the class name";
        EXPECT_NE(item, QBItemRegistry::shared().makeItem(QString::fromLatin1(c.name))) << "a new item each time";
    }
    // Names must match exactly: the base class, a lower-case spelling, an empty name and the
    // enclosing element's name yield null.
    for (const char* unknown : {"QBGraphicsItem", "qbrectitem", "", "DesignElement"})
        EXPECT_FALSE(QBItemRegistry::shared().makeItem(QString::fromLatin1(unknown))) << unknown;
}

TEST(QBItemRegistry, ReadsItemsFromParsedElements)
{
    const QByteArray xml = "<DesignElement type=\"Disc\">"
                           "<QBOvalItem x=\"1.00\" y =\"2.00\" w=\"3.00\" h=\"4.00\" layer=\"1\" "
                           "color=\"1.00, 0.00, 0.00, 1.00\" fill=\"TRUE\"/>"
                           "<QBUnknownItem x=\"1\"/>"
                           "<QBLineItem x1=\"0\" y1=\"0\" x2=\"5\" y2=\"5\" layer=\"0\"/>"
                           "</DesignElement>";
    const auto parser = QBXMLParser::parse(xml);
    ASSERT_TRUE(parser && parser->root());
    QBPackageFiles files;
    std::vector<QBGraphicsItemPtr> items;
    for (int i = 0; i < parser->root()->childCount(); ++i)
        items.push_back(QBItemRegistry::shared().itemFromXMLData(*parser->root()->childAtIndex(i), files));
    ASSERT_EQ(items.size(), 3u);
    ASSERT_TRUE(std::dynamic_pointer_cast<QBOvalItem>(items[0]));
    EXPECT_EQ(items[0]->layer(), 1);
    EXPECT_EQ(items[0]->boundsWithRotation(), kit::Rect(1, 2, 3, 4));
    EXPECT_EQ(std::static_pointer_cast<QBOvalItem>(items[0])->color(), kit::Color::calibratedRGB(1, 0, 0, 1));
    EXPECT_FALSE(items[1]) << "an unknown element makes nothing";
    ASSERT_TRUE(std::dynamic_pointer_cast<QBLineItem>(items[2]));
    EXPECT_EQ(items[2]->points()[1], kit::Point(5, 5));
}

TEST(QBItemRegistry, LaterClassesRegisterThemselves)
{
    QBItemRegistry registry;
    EXPECT_FALSE(registry.isRegistered("CustomItem"));
    registry.registerClass("CustomItem", [] { return std::make_shared<CustomItem>(); });
    EXPECT_TRUE(registry.isRegistered("CustomItem"));
    // A new registry already knows the three shapes. CustomItem was added last but is listed
    // first, so the order is not that of registration.
    EXPECT_EQ(registry.classNames(), QStringList({"CustomItem", "QBLineItem", "QBOvalItem", "QBRectItem"}));

    QBPackageFiles files;
    EXPECT_FALSE(registry.makeItem("CustomItem", {}, QByteArray(), files)) << "an item that cannot be made";
    const QBGraphicsItemPtr item = registry.makeItem("CustomItem", {{"x", "3"}, {"w", "1"}}, "hello", files);
    ASSERT_TRUE(item);
    EXPECT_EQ(static_cast<CustomItem*>(item.get())->text, "hello");
    EXPECT_EQ(item->xPosition(), 3);
    EXPECT_EQ(files.files.value("seen"), "hello") << "the item sees the package files";

    registry.registerClass("CustomItem", nullptr);
    EXPECT_FALSE(registry.isRegistered("CustomItem"));
    EXPECT_FALSE(QBItemRegistry::shared().isRegistered("CustomItem")) << "a private registry stays private";
}

TEST(QBItemRegistry, RegistrarAddsToTheSharedRegistry)
{
    static QBItemRegistry::Registrar registrar("RegistrarItem", [] { return std::make_shared<CustomItem>(); });
    EXPECT_TRUE(QBItemRegistry::shared().makeItem("RegistrarItem"));
    // The shared registry outlives this test, so the extra name is removed to keep it out of other
    // tests.
    QBItemRegistry::shared().registerClass("RegistrarItem", nullptr);
}

} // namespace
