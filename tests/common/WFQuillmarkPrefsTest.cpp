// Seeding the shared defaults from the bundle's defaults resource.
#include "common/WFQuillmarkPrefs.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/PropertyList.h"
#include "support/TestEnv.h"

#include <QTemporaryDir>

namespace {

// Used both as the test bundle's identifier and as the key in the defaults resource; the seeding
// finds its entry through this match.
constexpr char kDomain[] = "org.quillmark.prefstest";

// Gives each test a bundle directory of its own, whose Info.plist carries the test domain. A test
// calls install to place the resource and make that bundle the main one, and then runs the
// seeding.
class WFQuillmarkPrefsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each case writes the test domain's settings file in a tree of its
        // own, so no case finds what another wrote.
        tree_.activate();
        ASSERT_TRUE(kit::PropertyList::writeFile(dir_.filePath("Info.plist"),
                                                 QVariantMap{{"CFBundleIdentifier", QString(kDomain)}}));
    }
    // The main bundle and the standard defaults are shared by the whole process, so both are reset
    // or the next test would still see this directory and its domain.
    void TearDown() override
    {
        kit::Bundle::setMainBundle(nullptr);
        kit::Defaults::resetStandard();
    }
    // Writes the resource if there is one, then switches the main bundle, then drops the standard
    // defaults, so that the next use of them starts from the new bundle. Without a value no file
    // is written.
    void install(const std::optional<QVariant>& resource)
    {
        if (resource) {
            ASSERT_TRUE(kit::PropertyList::writeFile(dir_.filePath("quillmarkPrefsDefaults.plist"), *resource));
        }
        kit::Bundle::setMainBundle(kit::Bundle::bundleWithPath(dir_.path()));
        kit::Defaults::resetStandard();
    }
    qmtest::TempTree tree_;
    QTemporaryDir dir_;
};

TEST_F(WFQuillmarkPrefsTest, AddsOnlyTheMissingKeys)
{
    install(QVariant(QVariantMap{
        {kDomain, QVariantMap{{"gridlineEvery", 18.0}, {"keyboardIncrement", 1.0}, {"checkfrequency", 7}}},
        {"other.domain", QVariantMap{{"foreign", true}}}}));
    {
        // Stores the user's value through a separate object and synchronises it before the seeding
        // runs, so the seeding meets a key that is already set.
        kit::Defaults user(kDomain);
        user.setFloat(12, "gridlineEvery");
        ASSERT_TRUE(user.synchronize());
    }
    WFQuillmarkPrefsSetupDefaults();
    std::shared_ptr<kit::Defaults> standard = kit::Defaults::standard();
    EXPECT_FLOAT_EQ(standard->floatForKey("gridlineEvery"), 12); // the user's value stays
    EXPECT_FLOAT_EQ(standard->floatForKey("keyboardIncrement"), 1);
    EXPECT_EQ(standard->integerForKey("checkfrequency"), 7);
    // The entry of another domain in the same resource must not leak into this one.
    EXPECT_FALSE(standard->objectForKey("foreign").isValid());
    // Written to the domain on disk, not only in memory.
    kit::Defaults reread(kDomain);
    EXPECT_EQ(reread.integerForKey("checkfrequency"), 7);
}

TEST_F(WFQuillmarkPrefsTest, NoUsableResourceSeedsNothing)
{
    const std::vector<std::pair<const char*, std::optional<QVariant>>> cases = {
        {"no resource", std::nullopt},
        {"not a dictionary", QVariant(QVariantList{1, 2})},
        {"no entry for the domain", QVariant(QVariantMap{{"other.domain", QVariantMap{{"gridlineEvery", 18.0}}}})},
        {"entry not a dictionary", QVariant(QVariantMap{{kDomain, QString("x")}})},
    };
    for (const auto& [label, resource] : cases) {
        SCOPED_TRACE(label);
        // The directory is shared by all rows, so the file of the row before is removed first.
        QFile::remove(dir_.filePath("quillmarkPrefsDefaults.plist"));
        install(resource);
        WFQuillmarkPrefsSetupDefaults();
        // Read through a fresh object for the domain, so that any seeded key would show here.
        kit::Defaults domain(kDomain);
        EXPECT_TRUE(domain.persistentDomain().isEmpty());
    }
}

TEST_F(WFQuillmarkPrefsTest, TheShippedResourceSeedsTheApplicationDomain)
{
    // The application's own bundle and its defaults file.
    kit::Bundle::setMainBundle(nullptr);
    kit::Defaults::resetStandard();
    WFQuillmarkPrefsSetupDefaults();
    std::shared_ptr<kit::Defaults> standard = kit::Defaults::standard();
    // Asks only for positive values, so the shipped numbers can change without breaking the test,
    // while a missing key, read as 0, fails it.
    EXPECT_GT(standard->floatForKey("gridlineEvery"), 0);
    EXPECT_GT(standard->floatForKey("constrainAngle"), 0);
    EXPECT_GT(standard->floatForKey("keyboardIncrement"), 0);
    EXPECT_GT(standard->integerForKey("checkfrequency"), 0);
}

} // namespace
