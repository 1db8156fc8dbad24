/*
 * Checks three things the application object answers for: poking a watched folder once per bundle
 * version, the flags set from the system version, and the translation between function numbers and
 * four-character codes. The first two run against a temporary tree with its own bundle, settings
 * and watched folder; a launch is imitated by rewriting the bundle's version and dropping the
 * cached settings. Because a poke leaves no file behind, it is detected by ageing the folder first
 * and looking at its modification time afterwards. The function tests install a fake holder and
 * must take it out again, since the application keeps only one, shared by the whole process.
 */
#include "shell/QBiAppApplication.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/SystemInfo.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

namespace {

// Written into the bundle as its identifier and used again to open the settings by name. The two
// must match, or storedTickledVersion() would read a different settings file.
constexpr char kDomain[] = "org.example.QuillmarkAppTest";

// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
public:
    // The old value is saved before the new one is set, so the destructor can put it back. Objects
    // for the same variable must end in the reverse order of their making, or an outdated value is
    // restored.
    ScopedEnv(const char* name, const QByteArray& value) : name_(name)
    {
        if (qEnvironmentVariableIsSet(name))
            old_ = qgetenv(name);
        qputenv(name, value);
    }
    explicit ScopedEnv(const char* name) : name_(name)
    {
        if (qEnvironmentVariableIsSet(name))
            old_ = qgetenv(name);
        qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            qputenv(name_, *old_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; a literal or a constant does.
    const char* name_;
    // Empty means the variable was not set at all, which is different from set to an empty value;
    // the destructor unsets it in the first case only.
    std::optional<QByteArray> old_;
};

// Puts a folder's modification time far in the past, so that any change to
// its entries shows, however coarse the file-system clock.
void ageFolder(const QString& path)
{
    const struct timeval times[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0) << path.toStdString();
}

// Goes with ageFolder(): adding or removing an entry updates a folder's modification time, so a
// file made and deleted at once still shows. A folder that can't be examined counts as unchanged.
bool folderChanged(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    // 1000 is the second that ageFolder() sets; the two must stay the same.
    return info.st_mtim.tv_sec != 1000;
}

class QBiAppApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree_.activate();
        bundlePath_ = tree_.path("App.bundle");
        watch_ = tree_.path("watch");
        ASSERT_TRUE(QDir().mkpath(bundlePath_));
        ASSERT_TRUE(QDir().mkpath(watch_));
        // Held in an optional so that a test can end this setting early and try an empty or unset
        // variable instead.
        watchEnv_.emplace(kQBSpotlightFolderVariable, QFile::encodeName(watch_));
        useBundleVersion("3.0.0");
    }
    void TearDown() override
    {
        // The settings are dropped on both sides of removing the bundle, so that none tied to this
        // test's bundle stays behind for the next test.
        kit::Defaults::resetStandard();
        kit::Bundle::setMainBundle(nullptr);
        kit::Defaults::resetStandard();
    }

    // A new launch of the application at `version`: its bundle is read again
    // and the settings are read from the file again.
    void useBundleVersion(const QString& version)
    {
        // The property list has to be on disk before bundleWithPath() opens the bundle, otherwise
        // the launch would see the previous version.
        ASSERT_TRUE(kit::PropertyList::writeFile(bundlePath_ + "/Info.plist",
                                                 QVariantMap{{"CFBundleIdentifier", kDomain},
                                                             {"CFBundleVersion", version}}));
        kit::Defaults::resetStandard();
        kit::Bundle::setMainBundle(kit::Bundle::bundleWithPath(bundlePath_));
    }
    // What the settings file holds under the key, read afresh.
    QVariant storedTickledVersion()
    {
        kit::Defaults::resetStandard();
        kit::Defaults fresh(QString::fromLatin1(kDomain));
        return fresh.objectForKey(kQBSpotlightTickledVersionKey);
    }
    QString tickleFile() const { return watch_ + "/" + kQBSpotlightTickleFileName; }

    qmtest::TempTree tree_;
    QString bundlePath_;
    QString watch_;
    std::optional<ScopedEnv> watchEnv_;
};

} // namespace

TEST_F(QBiAppApplicationTest, PokesOncePerBundleVersion)
{
    struct Launch {
        const char* version;
        bool pokes;
    };
    // The rows share one settings file and build on each other. What counts is whether the version
    // differs from the one last recorded, not whether it is higher: 3.0.0 pokes again after 3.0.1.
    const std::vector<Launch> launches = {
        {"3.0.0", true},  // first launch
        {"3.0.0", false}, // same version again
        {"3.0.0", false},
        {"3.0.1", true}, // an update
        {"3.0.1", false},
        {"3.0.0", true}, // going back is a change too
    };
    for (size_t i = 0; i < launches.size(); ++i) {
        const Launch& launch = launches[i];
        SCOPED_TRACE(testing::Message() << "launch " << i << " at " << launch.version);
        useBundleVersion(launch.version);
        // Needed before every launch, since an earlier poke leaves a recent time that would pass
        // for a new one.
        ageFolder(watch_);
        EXPECT_EQ(QBiAppApplication::tickleForSpotlight(), launch.pokes);
        EXPECT_EQ(folderChanged(watch_), launch.pokes);
        // The poke file is gone again by the time the call returns; only the folder's time gives
        // it away.
        EXPECT_FALSE(QFileInfo::exists(tickleFile()));
        EXPECT_EQ(storedTickledVersion(), QVariant(QString::fromLatin1(launch.version)));
    }
}

TEST_F(QBiAppApplicationTest, WithoutAFolderNothingIsTouchedButTheVersionIsRecorded)
{
    for (const char* value : std::vector<const char*>{"", nullptr}) {
        SCOPED_TRACE(value ? "empty" : "unset");
        // Has to come before the new setting: ending the fixture's object restores the older value
        // and would overwrite what the loop sets. On the second pass it has nothing left to do.
        watchEnv_.reset();
        std::optional<ScopedEnv> env;
        if (value)
            env.emplace(kQBSpotlightFolderVariable, QByteArray(value));
        else
            env.emplace(kQBSpotlightFolderVariable);
        // Each pass needs a version of its own. With the same one, the second pass would answer
        // false merely because the version was already recorded.
        useBundleVersion(value ? "4.0" : "5.0");
        // Places where a file could end up if an empty folder name were joined to a file name or
        // replaced by a default, the current directory among them.
        const QStringList folders = {tree_.root(), tree_.home(), tree_.dataHome(), tree_.systemDir(), watch_,
                                     QDir::currentPath()};
        for (const QString& folder : folders)
            ageFolder(folder);

        EXPECT_FALSE(QBiAppApplication::tickleForSpotlight());
        for (const QString& folder : folders)
            EXPECT_FALSE(folderChanged(folder)) << folder.toStdString();
        EXPECT_EQ(storedTickledVersion(), QVariant(QString::fromLatin1(value ? "4.0" : "5.0")));
    }
}

TEST_F(QBiAppApplicationTest, LeavesWhatIsAlreadyThereAlone)
{
    const QString outside = tree_.path("outside.txt");
    ASSERT_TRUE(qmtest::writeFile(outside, "precious"));
    struct Case {
        const char* label;
        std::function<void()> plant;
        std::function<void()> check;
    };
    // Each plant puts something in the way under the poke file's name. The last one shows that a
    // link isn't followed: a file appearing at "nowhere" would mean its target had been created
    // through it.
    const std::vector<Case> cases = {
        {"regular file", [&] { ASSERT_TRUE(qmtest::writeFile(tickleFile(), "keep")); },
         [&] { EXPECT_EQ(qmtest::readFile(tickleFile()), QByteArray("keep")); }},
        {"link to a file elsewhere", [&] { ASSERT_TRUE(QFile::link(outside, tickleFile())); },
         [&] {
             EXPECT_TRUE(QFileInfo(tickleFile()).isSymLink());
             EXPECT_EQ(qmtest::readFile(outside), QByteArray("precious"));
         }},
        {"dangling link", [&] { ASSERT_TRUE(QFile::link(tree_.path("nowhere"), tickleFile())); },
         [&] { EXPECT_FALSE(QFileInfo::exists(tree_.path("nowhere"))); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears what the previous case planted. For a link this removes the link itself and
        // leaves its target, so outside.txt survives into the next case.
        QFile::remove(tickleFile());
        c.plant();
        const QString version = QString("6.%1").arg(n++);
        useBundleVersion(version);
        EXPECT_FALSE(QBiAppApplication::tickleForSpotlight());
        c.check();
        // Recorded all the same: the failed attempt is not repeated.
        EXPECT_EQ(storedTickledVersion(), QVariant(version));
        // The same version again, now with nothing in the way: a poke would succeed, so the false
        // answer can only come from the recorded version.
        useBundleVersion(version);
        QFile::remove(tickleFile());
        EXPECT_FALSE(QBiAppApplication::tickleForSpotlight());
    }
}

TEST_F(QBiAppApplicationTest, AMissingFolderIsNotCreated)
{
    const QString missing = tree_.path("no/such/folder");
    ScopedEnv env(kQBSpotlightFolderVariable, QFile::encodeName(missing));
    EXPECT_FALSE(QBiAppApplication::tickleForSpotlight());
    // Looks at the topmost missing part, which proves that no part of the path was made.
    EXPECT_FALSE(QFileInfo::exists(tree_.path("no")));
    EXPECT_EQ(storedTickledVersion(), QVariant(QString("3.0.0")));
}

TEST_F(QBiAppApplicationTest, FlagsFollowTheSystemVersion)
{
    struct Case {
        const char* version;
        bool panther;
        bool tiger;
    };
    // The closing 10.2 follows 10.5 on purpose: the flags must go back to false, not just be
    // switched on.
    const std::vector<Case> cases = {
        {"10.2", false, false}, {"10.2.8", false, false}, {"10.3", true, false}, {"10.3.9", true, false},
        {"10.4", true, true},   {"10.4.11", true, true},  {"10.5", true, true},  {"10.2", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        ScopedEnv env(kit::SystemInfo::kVersionVariable, QByteArray(c.version));
        // Forgets the version recorded by an earlier row, which would otherwise suppress the poke.
        // The removal is written out at once because storedTickledVersion() reads the file.
        kit::Defaults::standard()->removeObjectForKey(kQBSpotlightTickledVersionKey);
        ASSERT_TRUE(kit::Defaults::standard()->synchronize());
        ageFolder(watch_);

        // Without this only the first row would have an effect, as initialize() does its work once
        // per process.
        QBiAppApplication::resetInitializationForTesting();
        QBiAppApplication::initialize();
        EXPECT_EQ(isOnPantherOrAbove, c.panther);
        EXPECT_EQ(isOnTigerOrAbove, c.tiger);
        // Only 10.4 and later poke.
        EXPECT_EQ(folderChanged(watch_), c.tiger);
        // Below 10.4 the version isn't recorded either, so a later launch on 10.4 can still poke.
        EXPECT_EQ(storedTickledVersion().isValid(), c.tiger);
    }
}

TEST_F(QBiAppApplicationTest, InitializeRunsOncePerProcess)
{
    {
        ScopedEnv env(kit::SystemInfo::kVersionVariable, "10.5");
        QBiAppApplication::resetInitializationForTesting();
        QBiAppApplication::initialize();
    }
    ScopedEnv env(kit::SystemInfo::kVersionVariable, "10.2");
    QBiAppApplication::initialize();
    // A second run under 10.2 would have set both flags to false; that they are still true shows
    // the second call did nothing.
    EXPECT_TRUE(isOnPantherOrAbove);
    EXPECT_TRUE(isOnTigerOrAbove);
}

namespace {

// Keeps requests apart from the reported function: setting a function is only logged and doesn't
// change current, so a test controls each side by itself.
class FakeFunctionHolder : public QBiAppApplication::FunctionHolder {
public:
    int currentFunction() const override { return current; }
    void setCurrentFunction(int function) override { selected.push_back(function); }
    int current = 0;
    std::vector<int> selected;
};

class FunctionCodeTest : public ::testing::Test {
protected:
    void SetUp() override { QBiAppApplication::setFunctionHolder(&holder_); }
    // The application holds a bare pointer to a member of this fixture, so it must be cleared
    // before the fixture goes. The test without a holder also relies on finding none.
    void TearDown() override { QBiAppApplication::setFunctionHolder(nullptr); }
    FakeFunctionHolder holder_;
};

} // namespace

TEST_F(FunctionCodeTest, NumbersToCodes)
{
    struct Case {
        qint64 function;
        uint32_t code;
    };
    // The codes spelled as numbers: 'q' 'M' 'K' and the function's character.
    const std::vector<Case> cases = {
        {0, 0x714D4B5B},  {1, 0x714D4B5D},  {2, 0x714D4B7B}, {3, 0x714D4B7D}, {4, 0x714D4B3F},
        {-1, 0x714D4B5B}, {5, 0x714D4B5B},  {99, 0x714D4B5B}, {qint64(1) << 40, 0x714D4B5B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        EXPECT_EQ(QBiAppApplication::functionCodeForNumber(c.function), c.code);
        holder_.current = int(c.function);
        // The holder can only report an int. 1 << 40 doesn't survive the cast, so that row checks
        // the 64-bit translation alone.
        if (qint64(holder_.current) == c.function) {
            EXPECT_EQ(QBiAppApplication::currentFunctionAsInt(), int(c.function));
            EXPECT_EQ(QBiAppApplication::currentFunction(), c.code);
        }
    }
}

TEST_F(FunctionCodeTest, CodesToNumbers)
{
    struct Case {
        qint64 code;
        int function;
    };
    // The last row is the Paper code plus 2 to the 32nd: its low 32 bits match exactly, so the
    // answer 0 shows that the whole 64-bit value is compared.
    const std::vector<Case> cases = {
        {0x714D4B5B, 0}, {0x714D4B5D, 1}, {0x714D4B7B, 2}, {0x714D4B7D, 3}, {0x714D4B3F, 4},
        {0, 0},          {1, 0},          {4, 0}, // function numbers are not codes
        {0x714D4B57, 0}, {-1, 0},         {qint64(0x714D4B7D) + (qint64(1) << 32), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        EXPECT_EQ(QBiAppApplication::functionNumberForCode(c.code), c.function);
    }
}

TEST_F(FunctionCodeTest, SetCurrentFunctionTakesOnlyNumbers)
{
    struct Case {
        const char* label;
        QVariant value;
        // Empty means the holder must not be called at all; 0 means it is called and asked for
        // function 0.
        std::optional<int> selected;
    };
    // Any numeric type is accepted and a fraction is cut off, so the Edit code plus 0.5 still
    // selects 2. Numbers that match no code, infinity and NaN included, select 0, whereas strings,
    // lists, booleans and an empty value make no request.
    const std::vector<Case> cases = {
        {"Paper code", QVariant(int(kQBPaperFunctionCode)), 3},
        {"Store code as unsigned", QVariant(uint(kQBStoreFunctionCode)), 4},
        {"Factory code as 64-bit", QVariant(qint64(kQBFactoryFunctionCode)), 1},
        {"Edit code as a real", QVariant(double(kQBEditFunctionCode)), 2},
        {"Edit code with a fraction", QVariant(double(kQBEditFunctionCode) + 0.5), 2},
        {"zero", QVariant(0), 0},
        {"a function number", QVariant(3), 0},
        {"unknown code", QVariant(int(QBFourCharCode("qMKx"))), 0},
        {"huge unsigned", QVariant(quint64(0xFFFFFFFFFFFFFFFFull)), 0},
        {"infinite", QVariant(std::numeric_limits<double>::infinity()), 0},
        {"not a number", QVariant(std::numeric_limits<double>::quiet_NaN()), 0},
        {"string of the code", QVariant(QString("qMK}")), std::nullopt},
        {"string of a number", QVariant(QString("1917668221")), std::nullopt},
        {"nothing", QVariant(), std::nullopt},
        {"list", QVariant(QVariantList{int(kQBPaperFunctionCode)}), std::nullopt},
        {"boolean", QVariant(true), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        holder_.selected.clear();
        QBiAppApplication::setCurrentFunction(c.value);
        if (c.selected)
            EXPECT_EQ(holder_.selected, std::vector<int>{*c.selected});
        else
            EXPECT_TRUE(holder_.selected.empty());
    }
}

TEST_F(FunctionCodeTest, CodesFromTheProgram)
{
    // Codes given directly as numbers follow the same rule: 7 is no known code, yet it still
    // reaches the holder as a request for 0.
    QBiAppApplication::setCurrentFunction(kQBPaperFunctionCode);
    QBiAppApplication::setCurrentFunction(kQBTemplatesFunctionCode);
    QBiAppApplication::setCurrentFunction(uint32_t(7));
    EXPECT_EQ(holder_.selected, (std::vector<int>{3, 0, 0}));
}

TEST(QBiAppApplicationWithoutHolder, AnswersTemplatesAndIgnoresRequests)
{
    // A precondition, not a result: every earlier test must have removed its holder.
    ASSERT_EQ(QBiAppApplication::functionHolder(), nullptr);
    EXPECT_EQ(QBiAppApplication::currentFunctionAsInt(), 0);
    EXPECT_EQ(QBiAppApplication::currentFunction(), kQBTemplatesFunctionCode);
    QBiAppApplication::setCurrentFunction(kQBPaperFunctionCode); // must not crash
    EXPECT_EQ(QBiAppApplication::shared(), nullptr);            // tests run under a plain QApplication
}
