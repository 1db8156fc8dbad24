/*
 * Pins down where the application's folders, settings and temporary files live, which names are
 * allowed, and when one path lies under another. Tests that ask for folders first activate a
 * TempTree, so the environment variables read at each call point into a throwaway tree.
 * EnvOverride lays single values over that and puts the old ones back at scope end. Environment,
 * working folder and umask belong to the whole process, so a change that outlived its test would
 * reach the ones after it.
 */
#include "kit/foundation/Paths.h"

#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using kit::Paths;

namespace {

// Sets or unsets one variable for the life of the object.
class EnvOverride {
public:
    // A nullopt unsets the variable, while an empty string leaves it set but empty. The name
    // pointer is kept for the destructor, so it must outlive the object, as a string literal does.
    EnvOverride(const char* name, const std::optional<QString>& value) : name_(name)
    {
        // qgetenv returns an empty array for an unset and for an empty variable alike, so this
        // check is what lets the destructor restore the right one.
        if (qEnvironmentVariableIsSet(name))
            saved_ = qgetenv(name);
        if (value)
            qputenv(name, QFile::encodeName(*value));
        else
            qunsetenv(name);
    }
    ~EnvOverride()
    {
        if (saved_)
            qputenv(name_, *saved_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    std::optional<QByteArray> saved_;
};

class PathsTest : public ::testing::Test {
protected:
    void SetUp() override { tree_.activate(); }
    qmtest::TempTree tree_;
};

} // namespace

TEST_F(PathsTest, FoldersFollowTheEnvironmentAtCallTime)
{
    EXPECT_EQ(Paths::homeFolder(), tree_.home());
    EXPECT_EQ(Paths::configHome(), tree_.configHome());
    EXPECT_EQ(Paths::dataHome(), tree_.dataHome());
    EXPECT_EQ(Paths::userApplicationFolder(), tree_.dataHome() + "/quillmark");
    EXPECT_EQ(Paths::userCacheFolder(), tree_.path("cache") + "/quillmark");
    EXPECT_EQ(Paths::settingsFile("org.example.App"), tree_.configHome() + "/org.example.App.plist");
    EXPECT_EQ(Paths::sharedFolder(), tree_.systemDir());

    // A folder remembered from the calls above would still point into the first tree and fail
    // here.
    qmtest::TempTree other;
    other.activate();
    EXPECT_EQ(Paths::configHome(), other.configHome());
    EXPECT_EQ(Paths::userApplicationFolder(), other.dataHome() + "/quillmark");
    EXPECT_EQ(Paths::sharedFolder(), other.systemDir());
}

TEST_F(PathsTest, XdgFallbacksWhenUnsetOrRelative)
{
    struct Case {
        const char* label;
        std::optional<QString> value;
    };
    const std::vector<Case> cases = {{"unset", std::nullopt}, {"empty", QString()}, {"relative", "rel/dir"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EnvOverride config("XDG_CONFIG_HOME", c.value);
        EnvOverride data("XDG_DATA_HOME", c.value);
        EnvOverride dirs("XDG_DATA_DIRS", c.value);
        EnvOverride cache("XDG_CACHE_HOME", c.value);
        EXPECT_EQ(Paths::configHome(), tree_.home() + "/.config");
        EXPECT_EQ(Paths::cacheHome(), tree_.home() + "/.cache");
        EXPECT_EQ(Paths::dataHome(), tree_.home() + "/.local/share");
        EXPECT_EQ(Paths::userApplicationFolder(), tree_.home() + "/.local/share/quillmark");
        EXPECT_EQ(Paths::dataDirs(), (QStringList{"/usr/local/share", "/usr/share"}));
    }
}

TEST_F(PathsTest, ScriptsFoldersUnderEachDataDir)
{
    // Split at the colons this is /opt/a/, relative, an empty entry and /srv/b. The middle two are
    // skipped as not absolute, the trailing slash is not doubled, and the order is kept.
    EnvOverride dirs("XDG_DATA_DIRS", QStringLiteral("/opt/a/:relative::/srv/b"));
    EXPECT_EQ(Paths::systemScriptsFolders(),
              (QStringList{"/opt/a/quillmark/Scripts", "/srv/b/quillmark/Scripts"}));
}

TEST_F(PathsTest, SharedFolderFallsBackToTheUsersFolder)
{
    EnvOverride system("QUILLMARK_SYSTEM_DIR", std::nullopt);
    const QString shared = Paths::sharedFolder();
    // /var/lib/quillmark only when it exists and is writable here.
    const QByteArray var("/var/lib/quillmark");
    struct stat st;
    // Creating entries in a folder takes both write and search permission. The outcome depends on
    // the machine, so it is worked out here.
    const bool varUsable = stat(var.constData(), &st) == 0 && S_ISDIR(st.st_mode) && access(var.constData(), W_OK | X_OK) == 0;
    EXPECT_EQ(shared, varUsable ? QString("/var/lib/quillmark") : tree_.dataHome() + "/quillmark/Shared");

    // A relative value counts as unset. This object is destroyed before the outer override of the
    // same variable, so the original value is the last one put back.
    EnvOverride relative("QUILLMARK_SYSTEM_DIR", QStringLiteral("not/absolute"));
    EXPECT_EQ(Paths::sharedFolder(), shared);
}

TEST_F(PathsTest, SettingsFileRefusesDomainsThatAreNotNames)
{
    // The domain becomes part of a file name, so a slash or leading dot could lead to another
    // folder or a hidden file.
    for (const char* domain : {"", "../evil", "a/b", ".hidden"})
        EXPECT_TRUE(Paths::settingsFile(domain).isEmpty()) << domain;
}

TEST_F(PathsTest, ResourcesAndPlugInsBesideTheExecutable)
{
    // Test binaries live in <build>/bin, so the prefix is the build folder.
    const QString prefix = Paths::applicationPrefix();
    EXPECT_TRUE(QFileInfo(prefix + "/bin").isDir());
    EXPECT_EQ(Paths::resourcesFolder(), prefix + "/share/quillmark");
    EXPECT_EQ(Paths::builtInPlugInsFolder(), prefix + "/lib/quillmark/PlugIns");
    EXPECT_TRUE(QFileInfo::exists(Paths::resourcesFolder() + "/Info.plist"));
}

TEST_F(PathsTest, TemporaryFolderIsPrivateAndMadeAgain)
{
    const QString folder = Paths::temporaryFolder();
    ASSERT_FALSE(folder.isEmpty());
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(Paths::temporaryFolder(), folder);

    ASSERT_TRUE(QDir(folder).removeRecursively());
    // The folder can vanish while the program runs, so each call has to check that it exists, not
    // just the first.
    const QString again = Paths::temporaryFolder();
    EXPECT_TRUE(QFileInfo(again).isDir());
}

TEST_F(PathsTest, TemporaryPathFillsTemplates)
{
    const QString folder = Paths::temporaryFolder();
    const QString a = Paths::temporaryPath("tempdesign.XXXX");
    const QString b = Paths::temporaryPath("tempdesign.XXXX");
    EXPECT_TRUE(a.startsWith(folder + "/tempdesign."));
    EXPECT_EQ(a.size(), (folder + "/tempdesign.XXXX").size());
    EXPECT_FALSE(a.endsWith("XXXX"));
    EXPECT_NE(a, b);
    // Only a name is handed out; creating the file is left to the caller.
    EXPECT_FALSE(QFileInfo::exists(a));

    EXPECT_EQ(Paths::temporaryPath("0F3A-UUID"), folder + "/0F3A-UUID");
    // Two X characters are too few to make a template and stay as they are.
    EXPECT_EQ(Paths::temporaryPath("short.XX"), folder + "/short.XX");
    EXPECT_TRUE(Paths::temporaryPath("../escape.XXX").isEmpty());
    EXPECT_TRUE(Paths::temporaryPath("").isEmpty());
}

TEST(PathsNames, Validator)
{
    struct Case {
        QString name;
        bool valid;
    };
    // The limit is 255 bytes of UTF-8, not characters, and the decomposed form has to fit too. 127
    // two-byte characters pass with 254 bytes.
    const std::vector<Case> cases = {
        {"Design", true},
        {"My Design 2", true},
        {"caf\u00e9", true},
        {"a.b.c", true},
        {"trailing.", true},
        {"with space ", true},
        {"", false},
        {".", false},
        {"..", false},
        {".hidden", false},
        {"a/b", false},
        {"/", false},
        {"a:b", false},
        {QString("a") + QChar(0) + "b", false},
        {QString(255, 'x'), true},
        {QString(256, 'x'), false},
        // 128 two-byte characters (without decomposition) are 256 bytes of UTF-8.
        {QString(127, QChar(0xdf)), true},
        {QString(128, QChar(0xdf)), false},
        // Fits as given (85 x 3 bytes) but not decomposed (85 x 4 bytes).
        {QString(85, QChar(0x1E09)), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Paths::isValidName(c.name), c.valid) << c.name.left(20).toStdString() << " size " << c.name.size();
}

TEST(PathsNames, CanonicalFormAndComparison)
{
    const QString composed = QStringLiteral("Caf\u00e9");
    const QString decomposed = QStringLiteral("Cafe\u0301");
    EXPECT_EQ(Paths::canonicalName(composed), decomposed);
    EXPECT_EQ(Paths::canonicalName(decomposed), decomposed);

    struct Case {
        QString a, b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {composed, decomposed, true},
        {"CAF\u00c9", decomposed, true},
        {"Design", "design", true},
        {"Design", "Designs", false},
        {"caf\u00e9", "cafe", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Paths::namesEqual(c.a, c.b), c.equal) << c.a.toStdString() << " / " << c.b.toStdString();
    // By character code B (66) comes before a (97), so a comparison that minds case would put
    // Banana first.
    EXPECT_LT(Paths::compareNames("apple", "Banana"), 0);
    EXPECT_GT(Paths::compareNames("cherry", "Banana"), 0);
}

TEST_F(PathsTest, UnderRoot)
{
    const QString root = tree_.path("lib");
    QDir().mkpath(root + "/My Folders/sub");
    QDir().mkpath(tree_.path("outside"));
    QDir().mkpath(tree_.path("libx"));
    // The three links lead out of the root, around within it, and from outside back in. The last
    // has a relative target, read from the folder that holds the link.
    ASSERT_TRUE(QFile::link(tree_.path("outside"), root + "/escape"));
    ASSERT_TRUE(QFile::link(root + "/My Folders", root + "/inner"));
    ASSERT_TRUE(QFile::link("../lib/My Folders", tree_.path("outside/back")));

    struct Case {
        const char* label;
        QString path;
        bool under;
    };
    // The answer follows where a path ends up, not its spelling: outside/back/sub resolves to
    // lib/My Folders/sub and passes, while lib/My Folders/../../outside climbs out and fails.
    // libx/file shares its first letters with lib, so a match has to end at a slash.
    const std::vector<Case> cases = {
        {"child", root + "/My Folders", true},
        {"new file in child", root + "/My Folders/new.qmkd", true},
        {"missing parts", root + "/a/b/c", true},
        {"root itself", root, false},
        {"root with slash", root + "/", false},
        {"dot dot out", root + "/My Folders/../../outside", false},
        {"dot dot stays", root + "/My Folders/../My Folders/sub", true},
        {"dot dot through missing", root + "/missing/../My Folders", true},
        {"prefix trick", tree_.path("libx/file"), false},
        {"prefix trick without slash", root + "x", false},
        {"link out", root + "/escape/file", false},
        {"link in", root + "/inner/sub", true},
        {"link from outside into root", tree_.path("outside/back/sub"), true},
        {"link then dot dot", root + "/inner/../My Folders", true},
        {"parent", tree_.root(), false},
        {"empty", QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Paths::isUnder(c.path, root), c.under) << c.label;

    EXPECT_TRUE(Paths::isUnder(root, root, true));
    EXPECT_TRUE(Paths::isUnder(root + "/./", root, true));
    // The root / already ends in a slash, so adding one more before comparing would match nothing.
    EXPECT_TRUE(Paths::isUnder("/anything", "/"));
}

TEST_F(PathsTest, ResolvedPathHandlesLinkLoops)
{
    const QString a = tree_.path("loop-a");
    const QString b = tree_.path("loop-b");
    ASSERT_TRUE(QFile::link(b, a));
    ASSERT_TRUE(QFile::link(a, b));
    // Each link points at the other, so no resolved path exists and the answer is empty. isUnder
    // must then refuse, although the text starts with the root.
    EXPECT_TRUE(Paths::resolvedPath(a + "/x").isEmpty());
    EXPECT_FALSE(Paths::isUnder(a + "/x", tree_.root()));

    // A relative path resolves against the working folder.
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tree_.home()));
    // Neither x nor y exists, so x/.. cancels by name alone. The canonical home is expected
    // because the tree itself may be reached through a link.
    EXPECT_EQ(Paths::resolvedPath("x/../y"), QFileInfo(tree_.home()).canonicalFilePath() + "/y");
    QDir::setCurrent(cwd);
}

TEST(PathsUserFolders, MadeForTheUserAloneAndNeverWidened)
{
    struct Case {
        const char* name;
        int before;   // the application folder's mode beforehand; -1 for none
        int expected; // afterwards
    };
    // An existing folder loses only the write bits of group and others: 0775 and 0777 become 0755,
    // while 0750 has none to lose and is not raised.
    const std::vector<Case> cases = {
        {"made anew", -1, 0700},
        {"made group-writable before", 0775, 0755},
        {"made writable by all before", 0777, 0755},
        {"the user's own choice stays", 0750, 0750},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qmtest::TempTree tree;
        tree.activate();
        // Under this mask a folder made with 0777 would come out as 0775, so the expected 0700
        // shows that the mode is asked for explicitly.
        const mode_t previous = ::umask(002); // what the application sets
        const QByteArray app = QFile::encodeName(kit::Paths::userApplicationFolder());
        if (c.before >= 0) {
            ASSERT_EQ(::mkdir(app.constData(), 0700), 0);
            ASSERT_EQ(::chmod(app.constData(), mode_t(c.before)), 0);
        }
        // The settings folder, missing here, is made for the user alone.
        ASSERT_TRUE(QDir(tree.configHome()).removeRecursively());
        EXPECT_TRUE(kit::Paths::makeUserFolders());
        ::umask(previous);
        struct stat st;
        ASSERT_EQ(::lstat(app.constData(), &st), 0);
        EXPECT_EQ(int(st.st_mode & 07777), c.expected);
        ASSERT_EQ(::lstat(QFile::encodeName(kit::Paths::userCacheFolder()).constData(), &st), 0);
        EXPECT_EQ(int(st.st_mode & 07777), 0700);
        ASSERT_EQ(::lstat(QFile::encodeName(tree.configHome()).constData(), &st), 0);
        EXPECT_EQ(int(st.st_mode & 07777), 0700);
    }
}

TEST(PathsUserFolders, ALinkAtTheFolderIsNeitherFollowedNorChanged)
{
    qmtest::TempTree tree;
    tree.activate();
    const QString elsewhere = tree.path("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // Had the link been followed, dropping the write bits would leave 0755 here, which the last
    // check would notice.
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0777), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(),
                        QFile::encodeName(kit::Paths::userApplicationFolder()).constData()),
              0);
    kit::Paths::makeUserFolders();
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(elsewhere).constData(), &st), 0);
    EXPECT_EQ(int(st.st_mode & 07777), 0777);
}
