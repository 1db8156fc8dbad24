#include "common/QBLocalizedString.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/PropertyList.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

const QByteArray kTable = R"(/* test table */
"Greeting" = "Welcome to quillmark";
"Twice" = "quillmark, quillmark!";
"Capital" = "Quillmark stays";
"Plain" = "Nothing to replace";
)";

// A bundle folder made by the test, installed as the main bundle.
class QBLocalizedStringTest : public ::testing::Test {
protected:
    void useBundle(const std::optional<QString>& name)
    {
        QVariantMap info;
        info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("org.quillmark.test"));
        if (name)
            info.insert(QStringLiteral("CFBundleName"), *name);
        ASSERT_TRUE(kit::PropertyList::writeFile(dir_.filePath(QStringLiteral("Info.plist")), info));
        ASSERT_TRUE(qmtest::writeFile(dir_.filePath(QStringLiteral("English.lproj/Localizable.strings")), kTable));
        auto bundle = kit::Bundle::bundleWithPath(dir_.path());
        ASSERT_TRUE(bundle);
        kit::Bundle::setMainBundle(bundle);
    }
    void TearDown() override { kit::Bundle::setMainBundle(nullptr); }

    QTemporaryDir dir_;
};

TEST_F(QBLocalizedStringTest, ReplacesTheProductWordByTheBundleName)
{
    const struct {
        std::optional<QString> bundleName;
        const char* key;
        const char* expected;
    } cases[] = {
        {QStringLiteral("Quillmark"), "Greeting", "Welcome to Quillmark"},
        {QStringLiteral("Quillmark"), "Twice", "Quillmark, Quillmark!"},
        {QStringLiteral("Label Studio"), "Greeting", "Welcome to Label Studio"},
        {QStringLiteral("Label Studio"), "Capital", "Quillmark stays"},
        {QStringLiteral("Label Studio"), "Plain", "Nothing to replace"},
        // A name that begins with the product word leaves texts alone.
        {QStringLiteral("quillmark"), "Greeting", "Welcome to quillmark"},
        {QStringLiteral("quillmark ZARVO"), "Twice", "quillmark, quillmark!"},
        // No name, or an empty one, leaves texts alone too.
        {std::nullopt, "Greeting", "Welcome to quillmark"},
        {QString(), "Greeting", "Welcome to quillmark"},
        // A missing key answers the key itself, which is replaced the same way.
        {QStringLiteral("Label Studio"), "Missing key", "Missing key"},
        {QStringLiteral("Label Studio"), "About quillmark", "About Label Studio"},
    };
    for (const auto& c : cases) {
        useBundle(c.bundleName);
        EXPECT_EQ(QBLocalizedString(QString::fromUtf8(c.key)), QString::fromUtf8(c.expected))
            << c.key << " with name " << c.bundleName.value_or(QStringLiteral("<none>")).toStdString();
    }
}

// The application's own bundle (the build tree's resources) names the
// edition with a capital letter, so the lower-case product word is replaced.
TEST_F(QBLocalizedStringTest, ApplicationBundleNamesTheEdition)
{
    kit::Bundle::setMainBundle(nullptr);
    const QString name = kit::Bundle::mainBundle()->objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString();
    ASSERT_FALSE(name.isEmpty());
    ASSERT_FALSE(name.startsWith(QStringLiteral("quillmark")));
    EXPECT_EQ(QBLocalizedString(QStringLiteral("No such key in quillmark")), QStringLiteral("No such key in ") + name);
}

} // namespace
