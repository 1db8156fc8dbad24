// The importer's plug-in object as a metadata server meets it: the factory,
// the interface query and the reference count.
#include "SpotlightFixture.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/PlugInInstances.h"
#include "plugins/spotlight/QuillmarkSpotlight.h"

using namespace spotlight;

namespace {

// Calls the importer bundle through its exported C functions, looked up by symbol name, and checks
// what they return, the reference count and the number of live instances. The fixture's loader
// holds one instance of its own, so the tests take the live count at their start and compare
// against that, not against zero. A test that makes an instance releases it until its count is
// zero. The remaining tests compare the bundle's Info.plist with the factory and read the errors
// of a failed load.
kit::PlugInUUID uuid(const char* text)
{
    return *kit::PlugInUUID::fromString(QLatin1String(text));
}

class FactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        importer_ = loadImporter();
        ASSERT_TRUE(importer_);
        // The names are resolved at run time, so a missing export shows up only as a null pointer.
        // The cast takes its signature from the header's declaration, and the assertion at the end
        // of SetUp keeps a test body from calling a null function.
        factory_ = reinterpret_cast<decltype(factory_)>(importer_->symbol("MetadataImporterPluginFactory"));
        query_ = reinterpret_cast<decltype(query_)>(importer_->symbol("MetadataImporterQueryInterface"));
        addRef_ = reinterpret_cast<decltype(addRef_)>(importer_->symbol("MetadataImporterPluginAddRef"));
        release_ = reinterpret_cast<decltype(release_)>(importer_->symbol("MetadataImporterPluginRelease"));
        ASSERT_TRUE(factory_ && query_ && addRef_ && release_);
    }
    // Counts every live instance registered for this factory ID, the loader's own included.
    int liveInstances() const { return kit::PlugInInstances::instanceCountForFactory(uuid(kQuillmarkSpotlightFactoryID)); }

    std::unique_ptr<kit::MDImporter> importer_;
    decltype(&MetadataImporterPluginFactory) factory_ = nullptr;
    decltype(&MetadataImporterQueryInterface) query_ = nullptr;
    decltype(&MetadataImporterPluginAddRef) addRef_ = nullptr;
    decltype(&MetadataImporterPluginRelease) release_ = nullptr;
};

TEST_F(FactoryTest, MakesInstancesOnlyForTheImporterType)
{
    const int before = liveInstances();
    // A well-formed UUID that is simply not the importer type, so the refusal comes from comparing
    // types. The unchanged count below shows that a refused call leaves no instance behind.
    const kit::PlugInUUID other = uuid(kit::kMDImporterInterfaceID);
    EXPECT_EQ(factory_(nullptr, &other), nullptr);
    EXPECT_EQ(factory_(nullptr, nullptr), nullptr);
    EXPECT_EQ(liveInstances(), before);

    const kit::PlugInUUID type = uuid(kit::kMDImporterTypeID);
    auto* instance = static_cast<MetadataImporterPluginType*>(factory_(nullptr, &type));
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->refCount, 1);
    EXPECT_EQ(instance->factoryID, uuid(kQuillmarkSpotlightFactoryID));
    EXPECT_EQ(liveInstances(), before + 1);
    // Release returns the references left, so 0 means the instance is gone and must not be read
    // again.
    EXPECT_EQ(release_(instance), 0u);
    EXPECT_EQ(liveInstances(), before);
}

TEST_F(FactoryTest, AnswersTheImporterAndUnknownInterfacesOnly)
{
    const kit::PlugInUUID type = uuid(kit::kMDImporterTypeID);
    void* instance = factory_(nullptr, &type);
    ASSERT_TRUE(instance);
    struct Case {
        const char* name;
        kit::PlugInUUID iid;
        kit::HRESULT result;
        bool answered;
    };
    // The last case asks for the type ID as if it were an interface: the factory accepts that
    // UUID, the interface query must not.
    const Case cases[] = {
        {"importer", uuid(kit::kMDImporterInterfaceID), kit::S_OK, true},
        {"IUnknown", uuid(kit::IUnknownUUID), kit::S_OK, true},
        {"anything else", uuid(kit::kMDImporterTypeID), kit::E_NOINTERFACE, false},
    };
    std::int32_t count = 1;
    for (const Case& c : cases) {
        // Starts as a non-null value, so a refused query passes only if it writes null to the
        // output itself.
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(query_(instance, c.iid, &out), c.result) << c.name;
        EXPECT_EQ(out, c.answered ? instance : nullptr) << c.name;
        // An answered query adds a reference and a refused one does not: the count goes from 1 to
        // 2, then 3, and stays 3 for the last case.
        count += c.answered ? 1 : 0;
        EXPECT_EQ(static_cast<MetadataImporterPluginType*>(instance)->refCount, count) << c.name;
    }
    // Gives back the first reference and the two from the queries; the expected returns are 2, 1
    // and 0.
    while (count > 0)
        EXPECT_EQ(release_(instance), std::uint32_t(--count));
}

TEST_F(FactoryTest, CountsUpAndDownAndFreesAtZero)
{
    const int before = liveInstances();
    const kit::PlugInUUID type = uuid(kit::kMDImporterTypeID);
    void* instance = factory_(nullptr, &type);
    ASSERT_TRUE(instance);
    EXPECT_EQ(addRef_(instance), 2u);
    EXPECT_EQ(addRef_(instance), 3u);
    EXPECT_EQ(release_(instance), 2u);
    EXPECT_EQ(release_(instance), 1u);
    EXPECT_EQ(liveInstances(), before + 1);
    EXPECT_EQ(release_(instance), 0u);
    EXPECT_EQ(liveInstances(), before);

    // The loader's own instance goes when the loader does.
    EXPECT_EQ(before, 1);
    // The count comes from kit, not from the bundle's function pointers, so it can still be read
    // once the importer is gone.
    importer_.reset();
    EXPECT_EQ(liveInstances(), 0);
}

TEST_F(FactoryTest, TheInfoPlistNamesTheFactoryItMakes)
{
    for (const QString& folder : {bundlePath(), QFileInfo(QStringLiteral(QUILLMARK_SPOTLIGHT_INFO_PLIST)).absolutePath()}) {
        SCOPED_TRACE(folder.toStdString());
        const auto bundle = kit::Bundle::bundleWithPath(folder);
        ASSERT_TRUE(bundle);
        const QVariantMap info = bundle->infoDictionary();
        const QVariantMap factories = info.value("CFPlugInFactories").toMap();
        // Must stop the test on failure, because firstKey() and first() below need a map that is
        // not empty.
        ASSERT_EQ(factories.size(), 1);
        EXPECT_EQ(factories.firstKey(), QLatin1String(kQuillmarkSpotlightFactoryID));
        EXPECT_EQ(factories.first().toString(), QStringLiteral("MetadataImporterPluginFactory"));
        EXPECT_EQ(info.value("CFPlugInTypes").toMap().value(kit::kMDImporterTypeID).toStringList(),
                  QStringList(QLatin1String(kQuillmarkSpotlightFactoryID)));
    }
    EXPECT_EQ(importer_->factoryID(), uuid(kQuillmarkSpotlightFactoryID));
}

TEST(MDImporterLoadTest, NamesWhatIsMissing)
{
    qmtest::TempTree tree;
    QString error;
    EXPECT_FALSE(kit::MDImporter::load(tree.path("None.bundle"), &error));
    EXPECT_TRUE(error.contains("no such bundle")) << error.toStdString();
    ASSERT_TRUE(QDir().mkpath(tree.path("Empty.bundle")));
    // The folder exists now, so the load gets past the first check and fails for want of a
    // library, with a different message.
    EXPECT_FALSE(kit::MDImporter::load(tree.path("Empty.bundle"), &error));
    EXPECT_TRUE(error.contains("no library")) << error.toStdString();
}

} // namespace
