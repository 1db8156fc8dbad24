/*
 * Exercises FileManager on a real file system: moving, copying, removing, creating, replacing,
 * listing and reading, with regular files, folders, symbolic links and pipes. The fixture makes a
 * folder inside a temporary tree and sets a known umask; the tests build small trees there, call
 * the shared default manager and compare the outcome with what lstat, readlink and treeOf report.
 * The umask belongs to the whole process, and the rename switch and fault hook are set through
 * static or free functions, so whatever a test changes has to be put back before the next one
 * runs.
 */
#include "kit/foundation/FileFaults.h"
#include "kit/foundation/FileManager.h"

#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using kit::FileAttributeChanges;
using kit::FileManager;
using kit::FileResult;
using kit::FileType;

namespace {

// Gives the POSIX calls a path in the bytes the file system uses. The result is a temporary, so a
// constData pointer taken from it is valid only to the end of the full expression around it.
QByteArray n(const QString& path)
{
    return QFile::encodeName(path);
}

// lstat examines a link itself and not its target. The mask 07777 keeps the setuid, setgid and
// sticky bits along with the permissions, so 01777 comes back whole. A path that cannot be
// examined gives -1, which equals no real mode.
int modeOf(const QString& path)
{
    struct stat st;
    return ::lstat(n(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

bool isLink(const QString& path)
{
    struct stat st;
    // A dangling link still counts, because lstat does not look at the target. On a missing path
    // the && stops before st is read.
    return ::lstat(n(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

QString linkTarget(const QString& path)
{
    char buffer[4096];
    const ssize_t len = ::readlink(n(path).constData(), buffer, sizeof buffer);
    // readlink adds no terminating NUL, so the returned length has to set the size of the byte
    // array. A failure gives a null string.
    return len < 0 ? QString() : QFile::decodeName(QByteArray(buffer, int(len)));
}

// Every entry under `root` (hidden ones too), relative, sorted, folders with
// a trailing slash: shows exactly what an operation left behind.
using qmtest::treeOf;

class FileManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Under 002 a requested 0777 becomes 0775 and 0666 becomes 0664, the values the mode
        // checks expect.
        oldUmask_ = ::umask(002); // what the application sets
        root_ = tree_.path("fm");
        QDir().mkpath(root_);
    }
    void TearDown() override
    {
        ::umask(oldUmask_);
        // Tests that try the fallback leave the switch on after their last round, and a failed
        // assertion can end them early, so it is turned off here.
        FileManager::setNoReplaceUnsupportedForTesting(false);
    }
    QString p(const QString& relative) const { return root_ + "/" + relative; }

    // src/ with a nested folder, a file with unusual permissions, and a link
    // that points out of the tree.
    void makeSource()
    {
        // The parent folders do not exist yet, so writeFile has to create them. A failed ASSERT
        // returns from this helper alone; the calling test goes on.
        ASSERT_TRUE(qmtest::writeFile(p("src/data.xml"), "<Design/>"));
        ASSERT_TRUE(qmtest::writeFile(p("src/sub/deep.txt"), "deep"));
        ASSERT_TRUE(qmtest::writeFile(p("outside/secret.txt"), "secret"));
        ::chmod(n(p("src/data.xml")).constData(), 0640);
        ::chmod(n(p("src/sub")).constData(), 0750);
        // One link holds an absolute path out of the tree, the other a relative name, so a copy
        // that follows links or rewrites their text is noticed.
        ASSERT_EQ(::symlink(n(p("outside")).constData(), n(p("src/escape")).constData()), 0);
        ASSERT_EQ(::symlink("data.xml", n(p("src/alias")).constData()), 0);
    }

    qmtest::TempTree tree_;
    QString root_;
    mode_t oldUmask_ = 022;
    FileManager& fm_ = FileManager::defaultManager();
};

TEST_F(FileManagerTest, MoveAndCopyRefuseAnExistingDestination)
{
    ASSERT_TRUE(qmtest::writeFile(p("source.txt"), "new"));
    struct Destination {
        const char* name;
        std::function<void(const QString&)> make;
    };
    // The dangling link is the case that a check following links would miss: its target does not
    // exist, yet the name is taken.
    const std::vector<Destination> destinations = {
        {"file", [](const QString& d) { qmtest::writeFile(d, "old"); }},
        {"folder", [](const QString& d) { QDir().mkpath(d); }},
        {"dangling link", [](const QString& d) { ::symlink("/nonexistent/target", n(d).constData()); }},
    };
    // The second round makes the manager do without the no-replace rename, and the refusals must
    // be the same either way.
    for (bool fallback : {false, true}) {
        FileManager::setNoReplaceUnsupportedForTesting(fallback);
        for (const Destination& d : destinations) {
            // The flag prints as 0 or 1 and blanks become hyphens, as in dest-1-dangling-link, so
            // each round gets destinations of its own.
            const QString dest = p(QStringLiteral("dest-%1-%2").arg(fallback).arg(QString::fromLatin1(d.name)).replace(' ', '-'));
            d.make(dest);
            // Taken once the destination exists, so equality afterwards shows that the refused
            // calls added and removed no entry. The snapshot holds names only, which is why the
            // content of the source is read separately.
            const QStringList before = treeOf(root_);
            const FileResult moved = fm_.movePath(p("source.txt"), dest);
            EXPECT_FALSE(moved.ok()) << d.name;
            EXPECT_EQ(moved.errorCode(), EEXIST) << d.name << " " << moved.message().toStdString();
            const FileResult copied = fm_.copyPath(p("source.txt"), dest);
            EXPECT_FALSE(copied.ok()) << d.name;
            EXPECT_EQ(copied.errorCode(), EEXIST) << d.name;
            const FileResult renamed = fm_.renameNoReplace(p("source.txt"), dest);
            EXPECT_EQ(renamed.errorCode(), EEXIST) << d.name << " fallback " << fallback;
            EXPECT_EQ(treeOf(root_), before) << d.name;
            EXPECT_EQ(qmtest::readFile(p("source.txt")), "new");
        }
    }
}

TEST_F(FileManagerTest, RenameNoReplaceMovesFilesAndFoldersWithAndWithoutTheFlag)
{
    for (bool fallback : {false, true}) {
        FileManager::setNoReplaceUnsupportedForTesting(fallback);
        const QString tag = fallback ? "fb" : "native";
        ASSERT_TRUE(qmtest::writeFile(p(tag + "/file"), "f"));
        ASSERT_TRUE(qmtest::writeFile(p(tag + "/folder/inner"), "i"));
        ASSERT_TRUE(fm_.renameNoReplace(p(tag + "/file"), p(tag + "/file2")).ok());
        ASSERT_TRUE(fm_.renameNoReplace(p(tag + "/folder"), p(tag + "/folder2")).ok());
        EXPECT_EQ(treeOf(p(tag)), QStringList({"file2", "folder2/", "folder2/inner"})) << tag.toStdString();
        // A folder cannot move into itself. The inner file must still be at its old place after
        // the refusal.
        const FileResult into = fm_.renameNoReplace(p(tag + "/folder2"), p(tag + "/folder2/sub"));
        EXPECT_FALSE(into.ok());
        EXPECT_TRUE(QFileInfo(p(tag + "/folder2/inner")).exists());
    }
}

TEST_F(FileManagerTest, CopyIsRecursiveKeepsModesAndDatesAndCopiesLinksAsLinks)
{
    makeSource();
    // A fixed date far from the present tells a preserved date from the one a freshly written copy
    // would get.
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1200000000, Qt::UTC);
    ASSERT_TRUE(fm_.setAttributes(FileAttributeChanges{std::nullopt, stamp}, p("src/sub/deep.txt")).ok());

    ASSERT_TRUE(fm_.copyPath(p("src"), p("copy")).ok());
    EXPECT_EQ(treeOf(p("copy")), treeOf(p("src")));
    EXPECT_EQ(qmtest::readFile(p("copy/sub/deep.txt")), "deep");
    // New items made with the usual requests under a mask of 002 would have 0664 and 0775, so 0640
    // and 0750 can only have come from the source.
    EXPECT_EQ(modeOf(p("copy/data.xml")), 0640);
    EXPECT_EQ(modeOf(p("copy/sub")), 0750);
    EXPECT_EQ(fm_.attributesOfItemAtPath(p("copy/sub/deep.txt"))->modificationDate, stamp);
    // Links stay links with their own text; nothing outside was copied.
    EXPECT_TRUE(isLink(p("copy/escape")));
    EXPECT_EQ(linkTarget(p("copy/escape")), p("outside"));
    EXPECT_TRUE(isLink(p("copy/alias")));
    EXPECT_EQ(linkTarget(p("copy/alias")), "data.xml");
    // No temporary sibling is left.
    EXPECT_EQ(treeOf(root_).filter(".tmp"), QStringList());
}

TEST_F(FileManagerTest, CopyRefusesAFolderIntoItselfAndStopsOnSpecialFiles)
{
    makeSource();
    // The destination lies inside the source, where a recursive copy could keep meeting its own
    // output.
    EXPECT_FALSE(fm_.copyPath(p("src"), p("src/sub/again")).ok());
    EXPECT_FALSE(QFileInfo::exists(p("src/sub/again")));

    // A pipe has no stored content to copy, and opening one for reading can block until a writer
    // comes, so the copy has to recognise it by its type.
    ASSERT_EQ(::mkfifo(n(p("src/pipe")).constData(), 0644), 0);
    // Without a handler the first entry that fails ends the whole copy.
    const FileResult stopped = fm_.copyPath(p("src"), p("copy"));
    EXPECT_FALSE(stopped.ok());
    EXPECT_FALSE(QFileInfo::exists(p("copy"))) << "a failed copy leaves nothing";
    EXPECT_EQ(treeOf(root_).filter(".tmp"), QStringList());

    QStringList reported;
    // The handler gets the path that failed, and returning true lets the copy carry on with the
    // remaining entries. The pipe is left out and the rest arrives.
    const FileResult goneOn = fm_.copyPath(p("src"), p("copy"), [&](const QString& path, const QString&) {
        reported << QFileInfo(path).fileName();
        return true;
    });
    EXPECT_FALSE(goneOn.ok()) << "going on is no success";
    EXPECT_EQ(reported, QStringList{"pipe"});
    EXPECT_EQ(qmtest::readFile(p("copy/sub/deep.txt")), "deep");
    EXPECT_FALSE(QFileInfo::exists(p("copy/pipe")));
}

TEST_F(FileManagerTest, RemoveIsRecursiveAndNeverFollowsLinks)
{
    makeSource();
    // src/escape points at outside, so a removal that walked through links would delete
    // secret.txt.
    ASSERT_TRUE(fm_.removeFileAtPath(p("src")).ok());
    EXPECT_FALSE(QFileInfo::exists(p("src")));
    EXPECT_EQ(qmtest::readFile(p("outside/secret.txt")), "secret");

    ASSERT_EQ(::symlink(n(p("outside")).constData(), n(p("link")).constData()), 0);
    // Here the link is the item to remove rather than an entry below it.
    ASSERT_TRUE(fm_.removeFileAtPath(p("link")).ok());
    EXPECT_FALSE(isLink(p("link")));
    EXPECT_EQ(qmtest::readFile(p("outside/secret.txt")), "secret");

    const FileResult missing = fm_.removeFileAtPath(p("missing"));
    EXPECT_EQ(missing.errorCode(), ENOENT);
    // These spellings name the parent folder, the folder itself or nothing at all. Resolving the
    // first would remove the whole test root.
    for (const QString& odd : {p("outside/.."), p("outside/."), p("outside/../"), QString()}) {
        EXPECT_FALSE(fm_.removeFileAtPath(odd).ok()) << odd.toStdString();
        EXPECT_TRUE(QFileInfo::exists(p("outside/secret.txt")));
    }
}

TEST_F(FileManagerTest, MoveKeepsContentsUnderTheNewName)
{
    makeSource();
    ASSERT_TRUE(fm_.movePath(p("src"), p("moved")).ok());
    EXPECT_FALSE(QFileInfo::exists(p("src")));
    EXPECT_EQ(qmtest::readFile(p("moved/sub/deep.txt")), "deep");
    EXPECT_FALSE(fm_.movePath(p("missing"), p("other")).ok());
}

TEST_F(FileManagerTest, CreatesFoldersAndFilesWithTheModeLessTheUmask)
{
    ASSERT_TRUE(fm_.createDirectoryAtPath(p("a/b/c"), true, 0777).ok());
    // Parents made on the way get the mode too: 0777 less 002 is 0775 for a as well as for c.
    EXPECT_EQ(modeOf(p("a")), 0775);
    EXPECT_EQ(modeOf(p("a/b/c")), 0775);
    EXPECT_TRUE(fm_.createDirectoryAtPath(p("a/b/c"), true).ok()) << "an existing folder is fine with intermediates";
    EXPECT_EQ(fm_.createDirectoryAtPath(p("a/b/c"), false).errorCode(), EEXIST);
    EXPECT_FALSE(fm_.createDirectoryAtPath(p("x/y"), false).ok()) << "no parent without intermediates";
    ASSERT_TRUE(qmtest::writeFile(p("file"), "f"));
    // The parent exists but is a regular file, so allowing intermediates does not help.
    EXPECT_EQ(fm_.createDirectoryAtPath(p("file/sub"), true).errorCode(), ENOTDIR);

    ASSERT_TRUE(fm_.createFileAtPath(p("a/new.plist"), "one", 0666).ok());
    EXPECT_EQ(modeOf(p("a/new.plist")), 0664);
    // The second write brings its own mode instead of keeping 0664, and 0600 loses nothing to a
    // mask of 002.
    ASSERT_TRUE(fm_.createFileAtPath(p("a/new.plist"), "two", 0600).ok());
    EXPECT_EQ(qmtest::readFile(p("a/new.plist")), "two");
    EXPECT_EQ(modeOf(p("a/new.plist")), 0600);
    EXPECT_EQ(fm_.createFileAtPath(p("a/b"), "x").errorCode(), EISDIR);
    EXPECT_TRUE(QFileInfo(p("a/b/c")).isDir());
    EXPECT_EQ(treeOf(p("a")).filter(".tmp"), QStringList());
}

TEST_F(FileManagerTest, CreateFileReplacesALinkInsteadOfWritingThroughIt)
{
    ASSERT_TRUE(qmtest::writeFile(p("outside/target.txt"), "keep"));
    ASSERT_EQ(::symlink(n(p("outside/target.txt")).constData(), n(p("settings.plist")).constData()), 0);
    // The link itself gives way to a new regular file. Writing through it would have changed
    // target.txt and left the link in place.
    ASSERT_TRUE(fm_.createFileAtPath(p("settings.plist"), "mine").ok());
    EXPECT_FALSE(isLink(p("settings.plist")));
    EXPECT_EQ(qmtest::readFile(p("settings.plist")), "mine");
    EXPECT_EQ(qmtest::readFile(p("outside/target.txt")), "keep");
}

TEST_F(FileManagerTest, ListsAndDescribesItems)
{
    makeSource();
    // The listing covers one level: sub appears, deep.txt inside it does not.
    EXPECT_EQ(fm_.contentsOfDirectoryAtPath(p("src")).value_or(QStringList()),
              QStringList({"alias", "data.xml", "escape", "sub"}));
    FileResult error;
    EXPECT_FALSE(fm_.contentsOfDirectoryAtPath(p("src/data.xml"), &error).has_value());
    EXPECT_FALSE(error.ok());

    struct Expectation {
        const char* path;
        FileType type;
        qint64 size;
        int mode;
    };
    // A size or mode of -1 is not compared, since folder sizes depend on the file system and link
    // permissions on the platform. The other sizes are byte lengths: 9 for <Design/>, and 8 for
    // the link text data.xml.
    for (const Expectation& e : std::vector<Expectation>{{"src/data.xml", FileType::Regular, 9, 0640},
                                                          {"src/sub", FileType::Directory, -1, 0750},
                                                          {"src/alias", FileType::SymbolicLink, 8, -1}}) {
        const auto attributes = fm_.attributesOfItemAtPath(p(e.path));
        ASSERT_TRUE(attributes.has_value()) << e.path;
        EXPECT_EQ(attributes->type, e.type) << e.path;
        if (e.size >= 0) {
            EXPECT_EQ(attributes->size, e.size) << e.path;
        }
        if (e.mode >= 0) {
            EXPECT_EQ(attributes->posixPermissions, e.mode) << e.path;
        }
        EXPECT_TRUE(attributes->modificationDate.isValid());
    }
    EXPECT_FALSE(fm_.attributesOfItemAtPath(p("missing")).has_value());

    bool isDir = false;
    // Unlike attributesOfItemAtPath, which describes the link itself, this call answers for the
    // target, so a dangling link does not exist for it.
    EXPECT_TRUE(fm_.fileExistsAtPath(p("src/escape"), &isDir));
    EXPECT_TRUE(isDir) << "existence follows a final link";
    EXPECT_TRUE(fm_.fileExistsAtPath(p("src/data.xml"), &isDir));
    EXPECT_FALSE(isDir);
    ASSERT_EQ(::symlink("/nonexistent", n(p("dangling")).constData()), 0);
    EXPECT_FALSE(fm_.fileExistsAtPath(p("dangling")));
}

// Reading a whole small file: the bytes of a regular file (through a link
// too), and a clear refusal of anything else, before anything is read.
TEST_F(FileManagerTest, ContentsAtPathReadsRegularFilesWithinTheirCap)
{
    makeSource();
    const QByteArray big(200000, 'x'); // more than one read's worth of a pipe or page
    ASSERT_TRUE(qmtest::writeFile(p("big.bin"), big));
    ASSERT_TRUE(qmtest::writeFile(p("empty"), QByteArray()));
    ASSERT_EQ(::mkfifo(n(p("fifo")).constData(), 0600), 0);

    // A row without bytes expects a refusal, and an errorCode of 0 a successful read. The empty
    // file yields a value of zero bytes, which is not the same as no value.
    struct Case {
        const char* path;
        qint64 cap;
        std::optional<QByteArray> bytes;
        int errorCode;
    };
    // The cap is inclusive: the nine bytes of data.xml pass with a cap of 9 and fail with 8. The
    // pipe has no writer, so a blocking open for reading would hang the test.
    for (const Case& c : std::vector<Case>{{"src/data.xml", 100, QByteArray("<Design/>"), 0},
                                           {"src/alias", 100, QByteArray("<Design/>"), 0},
                                           {"src/data.xml", 9, QByteArray("<Design/>"), 0},
                                           {"src/data.xml", 8, std::nullopt, EFBIG},
                                           {"big.bin", 1 << 20, big, 0},
                                           {"empty", 10, QByteArray(), 0},
                                           {"src/sub", 100, std::nullopt, EISDIR},
                                           {"fifo", 100, std::nullopt, EINVAL},
                                           {"missing", 100, std::nullopt, ENOENT}}) {
        // Declared inside the loop so that the code of one row cannot pass for the result of the
        // next.
        FileResult error;
        const std::optional<QByteArray> read = fm_.contentsAtPath(p(c.path), c.cap, &error);
        EXPECT_EQ(read.has_value(), c.bytes.has_value()) << c.path << " cap " << c.cap;
        if (read && c.bytes) {
            // On a mismatch this prints only the size, not the bytes, of which big.bin has 200000.
            EXPECT_TRUE(*read == *c.bytes) << c.path << ": " << read->size() << " bytes";
        }
        EXPECT_EQ(error.errorCode(), c.errorCode) << c.path << " cap " << c.cap;
        if (c.errorCode) {
            EXPECT_TRUE(error.message().contains(p(c.path))) << error.message().toStdString();
        }
    }
}

TEST_F(FileManagerTest, SetsPermissionsAndDatesExactly)
{
    makeSource();
    // The value ends in 123 milliseconds, so the dates compare equal only if both setting and
    // reading keep fractions of a second.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1100000000123, Qt::UTC);
    ASSERT_TRUE(fm_.setAttributes(FileAttributeChanges{01777, date}, p("src/sub")).ok());
    // With the mask of 002 applied this would be 01775.
    EXPECT_EQ(modeOf(p("src/sub")), 01777) << "explicit modes are not masked";
    EXPECT_EQ(fm_.attributesOfItemAtPath(p("src/sub"))->modificationDate, date);

    // A link's own date changes; its target is not touched.
    const int targetMode = modeOf(p("outside"));
    // A plain chmod follows links and would put 0700 on outside.
    ASSERT_TRUE(fm_.setAttributes(FileAttributeChanges{0700, date}, p("src/escape")).ok());
    EXPECT_EQ(modeOf(p("outside")), targetMode);
    EXPECT_EQ(fm_.attributesOfItemAtPath(p("src/escape"))->modificationDate, date);
    EXPECT_FALSE(fm_.setAttributes(FileAttributeChanges{0644, std::nullopt}, p("missing")).ok());
}

TEST_F(FileManagerTest, ReplaceItemKeepsTheOldOneUntilTheNewOneIsInPlace)
{
    for (bool fallback : {false, true}) {
        FileManager::setNoReplaceUnsupportedForTesting(fallback);
        const QString tag = fallback ? "fb" : "native";
        ASSERT_TRUE(qmtest::writeFile(p(tag + "/Beach.qmkd/data.xml"), "old"));
        ASSERT_TRUE(qmtest::writeFile(p(tag + "/new/data.xml"), "new"));
        // Both items are folders with a file inside, and a plain rename refuses a destination
        // folder that is not empty. Afterwards the old content and the source name must both be
        // gone.
        ASSERT_TRUE(fm_.replaceItemAtPath(p(tag + "/Beach.qmkd"), p(tag + "/new")).ok());
        EXPECT_EQ(treeOf(p(tag)), QStringList({"Beach.qmkd/", "Beach.qmkd/data.xml"})) << tag.toStdString();
        EXPECT_EQ(qmtest::readFile(p(tag + "/Beach.qmkd/data.xml")), "new");

        // Nothing there yet: a plain move.
        ASSERT_TRUE(qmtest::writeFile(p(tag + "/other/x"), "x"));
        ASSERT_TRUE(fm_.replaceItemAtPath(p(tag + "/fresh"), p(tag + "/other")).ok());
        EXPECT_EQ(qmtest::readFile(p(tag + "/fresh/x")), "x");
        // With nothing to put in its place, the present item has to stay, which the second read of
        // x confirms.
        EXPECT_FALSE(fm_.replaceItemAtPath(p(tag + "/fresh"), p(tag + "/missing")).ok());
        EXPECT_EQ(qmtest::readFile(p(tag + "/fresh/x")), "x");
    }
}

TEST_F(FileManagerTest, TemporarySiblingsAreHiddenFreeAndBesideThePath)
{
    // The call hands out a name and creates nothing. Keeping to the same folder lets the finished
    // item be renamed into place without crossing file systems.
    const QString a = FileManager::temporarySiblingPath(p("Beach.qmkd"));
    const QString b = FileManager::temporarySiblingPath(p("Beach.qmkd"));
    EXPECT_NE(a, b);
    EXPECT_EQ(QFileInfo(a).absolutePath(), root_);
    EXPECT_TRUE(QFileInfo(a).fileName().startsWith("."));
    EXPECT_TRUE(a.endsWith(".tmp"));
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_EQ(FileManager::currentUmask(), 002);
}

} // namespace

TEST_F(FileManagerTest, AnExactModeIgnoresTheUmaskAndAFailedReplaceKeepsTheOldFile)
{
    // This mask strips all rights of group and others, so a masked mode is easy to tell from an
    // exact one.
    const mode_t previous = ::umask(077);
    ASSERT_TRUE(qmtest::writeFile(p("shared/paper.xml"), "old"));
    for (int mode : {0664, 0644, 0600}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(fm_.createFileAtPath(p("shared/paper.xml"), "new", mode, kit::FileManager::ModeUse::Exact).ok());
        EXPECT_EQ(modeOf(p("shared/paper.xml")), mode);
    }
    // The same request without Exact goes through the mask: 0664 less 077 leaves 0600.
    ASSERT_TRUE(fm_.createFileAtPath(p("shared/less.xml"), "x", 0664).ok());
    EXPECT_EQ(modeOf(p("shared/less.xml")), 0600);
    ::umask(previous);

    for (kit::FileStep step : {kit::FileStep::Write, kit::FileStep::Sync, kit::FileStep::Rename}) {
        SCOPED_TRACE(int(step));
        // A non-zero return makes the step fail with that errno, and 0 lets it proceed, so each
        // round breaks just one step of the write.
        kit::setFileFaultHookForTesting([step](kit::FileStep s, const QByteArray&) { return s == step ? EIO : 0; });
        const kit::FileResult result =
            fm_.createFileAtPath(p("shared/paper.xml"), "newer", 0664, kit::FileManager::ModeUse::Exact);
        // Taken out before the checks, so that the fault stays confined to the call under test.
        kit::setFileFaultHookForTesting(nullptr);
        EXPECT_EQ(result.errorCode(), EIO);
        EXPECT_EQ(qmtest::readFile(p("shared/paper.xml")), "new");
        // treeOf lists hidden entries too, so a temporary file left by the failed write would show
        // here.
        EXPECT_EQ(treeOf(p("shared")), (QStringList{"less.xml", "paper.xml"}));
    }
}
