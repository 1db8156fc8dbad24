/*
 * Runs FileWrapper against real files under a temporary root: packages are built in memory or laid
 * out on disk, read or written, and then judged by the tree, bytes, modes and inodes found there.
 * Write failures come from a lowered file size limit rather than from permissions. Later tests
 * count syncs and hard links through a hook, and move the clock that file stamps are judged by.
 * The umask, size limit, signal handler, hook and clock offset are process-wide, so each is put
 * back before another test can see it.
 */
#include "kit/foundation/FileWrapper.h"
#include "kit/foundation/FileFaults.h"
#include "kit/foundation/UniqueFd.h"

#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using kit::FileResult;
using kit::FileWrapper;

namespace {

// Gives the bytes POSIX calls take as a path. The result is a temporary that lives until the end
// of the full expression, so constData() may be used inside the call but not kept after it.
QByteArray n(const QString& path)
{
    return QFile::encodeName(path);
}

using qmtest::treeOf;

// Every file write past `bytes` fails with EFBIG while this lives: a real
// write failure that works even for root, who ignores permissions.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // SIGXFSZ ends the process by default. Once it is ignored, the oversized write returns an
        // error that the code under test can handle.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        // Only the soft limit drops. The hard limit keeps its value, so the destructor can raise
        // the soft one again without privileges.
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        // Comes after the limit is restored, so no write can hit the low limit while the default,
        // fatal handler is back in place.
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

// Builds a package in memory with two files, data.xml and image1.jpg, and a folder extras that
// holds trackdata1. Nothing touches the disk until writeToFile.
std::shared_ptr<FileWrapper> makePackage(const QByteArray& data, const QByteArray& picture)
{
    auto package = FileWrapper::directory();
    package->addRegularFile(data, "data.xml");
    package->addRegularFile(picture, "image1.jpg");
    auto tracks = FileWrapper::directory();
    tracks->addRegularFile("t", "trackdata1");
    // addFileWrapper gets no name of its own here, so the folder has to carry the one it will be
    // stored under.
    tracks->setPreferredFilename("extras");
    package->addFileWrapper(tracks);
    return package;
}

class FileWrapperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fixed umask makes the modes checked later independent of the caller's shell: 0777
        // without 002 is 0775, and 0666 without 002 is 0664.
        oldUmask_ = ::umask(002);
        root_ = tree_.path("fw");
        QDir().mkpath(root_);
    }
    void TearDown() override { ::umask(oldUmask_); }
    QString p(const QString& relative) const { return root_ + "/" + relative; }

    qmtest::TempTree tree_;
    QString root_;
    mode_t oldUmask_ = 022;
};

TEST_F(FileWrapperTest, ReadsRegularFilesAndFoldersOnly)
{
    ASSERT_TRUE(qmtest::writeFile(p("pkg/data.xml"), "<Design/>"));
    ASSERT_TRUE(qmtest::writeFile(p("pkg/sub/trackdata1"), "track"));
    ASSERT_TRUE(qmtest::writeFile(p("pkg/.DS_Store"), "hidden"));
    ASSERT_TRUE(qmtest::writeFile(p("outside/secret"), "secret"));
    // One link leads to a folder and one to a file, both outside the package. Following either
    // would pull foreign content into the wrapper.
    ASSERT_EQ(::symlink(n(p("outside")).constData(), n(p("pkg/escape")).constData()), 0);
    ASSERT_EQ(::symlink(n(p("outside/secret")).constData(), n(p("pkg/secret")).constData()), 0);
    // Opening a pipe for reading blocks until a writer appears, so a reader that did not check the
    // type first could hang here.
    ASSERT_EQ(::mkfifo(n(p("pkg/pipe")).constData(), 0644), 0);

    FileResult error;
    const auto wrapper = FileWrapper::initWithPath(p("pkg"), &error);
    ASSERT_TRUE(wrapper) << error.message().toStdString();
    EXPECT_TRUE(wrapper->isDirectory());
    EXPECT_EQ(wrapper->filename(), "pkg");
    QStringList names;
    for (const auto& [name, child] : wrapper->fileWrappers())
        names << name;
    // The hidden file, both links and the pipe are left out without making the whole read fail.
    // Comparing lists fixes the order of the entries too.
    EXPECT_EQ(names, QStringList({"data.xml", "sub"}));
    const auto& sub = wrapper->fileWrappers().at("sub");
    EXPECT_TRUE(sub->isDirectory());
    EXPECT_EQ(sub->fileWrappers().at("trackdata1")->regularFileContents(), "track");
    EXPECT_EQ(sub->fileWrappers().at("trackdata1")->filename(), "trackdata1");
    EXPECT_EQ(wrapper->fileWrappers().at("data.xml")->regularFileContents(), "<Design/>");

    const auto single = FileWrapper::initWithPath(p("pkg/data.xml"));
    ASSERT_TRUE(single);
    EXPECT_TRUE(single->isRegularFile());
    EXPECT_EQ(single->regularFileContents(), "<Design/>");
    EXPECT_FALSE(FileWrapper::initWithPath(p("missing"), &error));
    EXPECT_FALSE(error.ok());
    EXPECT_FALSE(FileWrapper::initWithPath(p("pkg/pipe"))) << "a pipe is neither file nor folder";
}

TEST_F(FileWrapperTest, ReadingStopsAtTheCaps)
{
    ASSERT_TRUE(qmtest::writeFile(p("pkg/a"), QByteArray(600, 'a')));
    ASSERT_TRUE(qmtest::writeFile(p("pkg/b"), QByteArray(600, 'b')));
    ASSERT_TRUE(qmtest::writeFile(p("pkg/f1/f2/f3/c"), "c"));
    struct Case {
        const char* name;
        kit::FileWrapperReadLimits limits;
        bool readable;
    };
    // The limits stand for items, bytes and depth. The files hold 600 + 600 + 1 = 1201 bytes and
    // the folders f1, f2, f3 need a depth of 3, so a value equal to the cap still passes. The
    // folder pkg itself is not counted as an item.
    const std::vector<Case> cases = {
        {"roomy", {100, 10000, 10}, true},
        {"too many items", {5, 10000, 10}, false},     // a, b, f1, f2, f3, c
        {"exactly enough items", {6, 10000, 10}, true},
        {"too many bytes", {100, 1000, 10}, false},
        {"exactly enough bytes", {100, 1201, 10}, true},
        {"too deep", {100, 10000, 2}, false},
        {"exactly deep enough", {100, 10000, 3}, true},
    };
    for (const Case& c : cases) {
        FileResult error;
        const auto wrapper = FileWrapper::initWithPath(p("pkg"), &error, c.limits);
        EXPECT_EQ(bool(wrapper), c.readable) << c.name;
        // The error has to agree with the result: set when nothing is returned, untouched when the
        // read succeeds.
        EXPECT_EQ(error.ok(), c.readable) << c.name << ": " << error.message().toStdString();
    }
}

TEST_F(FileWrapperTest, AddingChoosesUniqueValidNames)
{
    auto folder = FileWrapper::directory();
    struct Case {
        const char* preferred;
        const char* expected;
    };
    // The cases share one folder, so their order matters: the second image1.jpg becomes "image1
    // 2.jpg" only because the first is already there. The number goes before the extension, or at
    // the end if there is none. An empty result means the name was refused.
    const std::vector<Case> cases = {
        {"image1.jpg", "image1.jpg"},
        {"image1.jpg", "image1 2.jpg"},
        {"image1.jpg", "image1 3.jpg"},
        {"trackdata1", "trackdata1"},
        {"trackdata1", "trackdata1 2"},
        {"../escape", ""},
        {".hidden", ""},
        {"a:b", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(folder->addRegularFile("x", c.preferred), QString::fromUtf8(c.expected)) << c.preferred;
    // Three pictures and two tracks were stored. The four refused names must leave no entry
    // behind.
    EXPECT_EQ(folder->fileWrappers().size(), 5u);

    // Held as a pointer of its own, because the folder's entry disappears below while the wrapper
    // is still needed for the last lookup.
    const auto picture = folder->fileWrappers().at("image1 2.jpg");
    EXPECT_EQ(picture->filename(), "image1 2.jpg");
    EXPECT_EQ(folder->keyForFileWrapper(picture), "image1 2.jpg");
    folder->removeFileWrapper(picture);
    EXPECT_EQ(folder->fileWrappers().count("image1 2.jpg"), 0u);
    EXPECT_EQ(folder->keyForFileWrapper(picture), "");

    auto file = FileWrapper::regularFile("x");
    EXPECT_EQ(file->addRegularFile("y", "z"), "") << "a regular file holds no children";
    // Accepting this would make a cycle of shared pointers, which never frees itself and would
    // send a recursive write round without end.
    EXPECT_EQ(folder->addFileWrapper(folder), "") << "a folder cannot hold itself";

    // Entries with an invalid name or a null child are dropped while the rest are kept. The child
    // was made without a name and takes its key as filename.
    const auto built = FileWrapper::directory({{"ok.txt", FileWrapper::regularFile("1")},
                                               {"../bad", FileWrapper::regularFile("2")},
                                               {"none", nullptr}});
    EXPECT_EQ(built->fileWrappers().size(), 1u);
    EXPECT_EQ(built->fileWrappers().at("ok.txt")->filename(), "ok.txt");
}

TEST_F(FileWrapperTest, WritesAPackageIntoANewFolderAndReadsItBack)
{
    auto package = makePackage("<Design/>", QByteArray(5000, 'p'));
    // The first flag asks for an atomic write. The second lets the wrapper take the target's name
    // on success, which the filename check below relies on.
    ASSERT_TRUE(package->writeToFile(p("Beach.qmkd"), true, true).ok());
    EXPECT_EQ(treeOf(root_), QStringList({"Beach.qmkd/", "Beach.qmkd/data.xml", "Beach.qmkd/extras/",
                                          "Beach.qmkd/extras/trackdata1", "Beach.qmkd/image1.jpg"}));
    EXPECT_EQ(package->filename(), "Beach.qmkd");
    struct stat st;
    ASSERT_EQ(::stat(n(p("Beach.qmkd")).constData(), &st), 0);
    // Guards against modes left over from a temporary: a folder made by mkdtemp, for example,
    // would be 0700 and shut out the group.
    EXPECT_EQ(st.st_mode & 0777, 0775u);
    ASSERT_EQ(::stat(n(p("Beach.qmkd/data.xml")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u);

    const auto back = FileWrapper::initWithPath(p("Beach.qmkd"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fileWrappers().at("image1.jpg")->regularFileContents(), QByteArray(5000, 'p'));
    EXPECT_EQ(back->fileWrappers().at("extras")->fileWrappers().at("trackdata1")->regularFileContents(), "t");
}

TEST_F(FileWrapperTest, AtomicWriteReplacesTheOldPackageWhole)
{
    ASSERT_TRUE(makePackage("old", "old picture")->writeToFile(p("Beach.qmkd"), true, false).ok());
    // Put there behind the wrapper's back, to tell replacing the package from merging into it.
    ASSERT_TRUE(qmtest::writeFile(p("Beach.qmkd/stale.tiff"), "from an older save"));

    auto fresh = FileWrapper::directory();
    fresh->addRegularFile("new", "data.xml");
    ASSERT_TRUE(fresh->writeToFile(p("Beach.qmkd"), true, false).ok());
    // The stale file, the old picture and the extras folder are all gone, since the new package
    // holds only data.xml.
    EXPECT_EQ(treeOf(root_), QStringList({"Beach.qmkd/", "Beach.qmkd/data.xml"}));
    EXPECT_EQ(qmtest::readFile(p("Beach.qmkd/data.xml")), "new");
}

TEST_F(FileWrapperTest, FailedWriteLeavesThePreviousPackageIntact)
{
    ASSERT_TRUE(makePackage("old", "old picture")->writeToFile(p("Beach.qmkd"), true, false).ok());
    const QStringList before = treeOf(root_);

    auto bigger = makePackage("new", QByteArray(64 * 1024, 'n'));
    FileResult result;
    {
        // data.xml fits under 16 KiB and the 64 KiB picture does not, so the write breaks inside
        // the package. The block ends the limit before the checks, so that test output sent to a
        // file is not cut off as well.
        FileSizeLimit limit(16 * 1024);
        result = bigger->writeToFile(p("Beach.qmkd"), true, true);
    }
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.errorCode(), EFBIG) << result.message().toStdString();
    EXPECT_EQ(treeOf(root_), before) << "no temporary folder is left either";
    EXPECT_EQ(qmtest::readFile(p("Beach.qmkd/data.xml")), "old");
    EXPECT_EQ(qmtest::readFile(p("Beach.qmkd/image1.jpg")), "old picture");
    EXPECT_TRUE(bigger->filename().isEmpty()) << "names change only after success";
}

TEST_F(FileWrapperTest, PlainWriteRefusesAnExistingTargetAndCleansUpAfterFailure)
{
    ASSERT_TRUE(qmtest::writeFile(p("Beach.qmkd/data.xml"), "old"));
    auto package = makePackage("new", "pic");
    // Without the atomic flag an existing folder is an error, not something to overwrite.
    EXPECT_FALSE(package->writeToFile(p("Beach.qmkd"), false, false).ok());
    EXPECT_EQ(qmtest::readFile(p("Beach.qmkd/data.xml")), "old");

    auto big = makePackage("new", QByteArray(64 * 1024, 'n'));
    FileResult result;
    {
        FileSizeLimit limit(16 * 1024);
        result = big->writeToFile(p("Other.qmkd"), false, false);
    }
    EXPECT_FALSE(result.ok());
    // The target did not exist before, so whatever was written before the picture failed has to be
    // removed again.
    EXPECT_FALSE(QFileInfo::exists(p("Other.qmkd")));

    // The same wrapper that was refused above can still be written to a free path.
    ASSERT_TRUE(package->writeToFile(p("Third.qmkd"), false, false).ok());
    EXPECT_EQ(qmtest::readFile(p("Third.qmkd/data.xml")), "new");
}

TEST_F(FileWrapperTest, RegularFileWritesAtomically)
{
    ASSERT_TRUE(qmtest::writeFile(p("preview.jpg"), "old"));
    auto file = FileWrapper::regularFile(QByteArray(64 * 1024, 'j'));
    {
        FileSizeLimit limit(16 * 1024);
        EXPECT_FALSE(file->writeToFile(p("preview.jpg"), true, false).ok());
    }
    EXPECT_EQ(qmtest::readFile(p("preview.jpg")), "old");
    // Unlike a folder, a regular file written without the atomic flag may overwrite an existing
    // target.
    ASSERT_TRUE(file->writeToFile(p("preview.jpg"), false, true).ok());
    EXPECT_EQ(qmtest::readFile(p("preview.jpg")).size(), 64 * 1024);
    EXPECT_EQ(file->filename(), "preview.jpg");
    EXPECT_EQ(treeOf(root_), QStringList{"preview.jpg"});
}

} // namespace

namespace {

// Counts the syncs and links of the file code while it lives.
struct StepCount {
    StepCount()
    {
        // Returning 0 lets the step go ahead, so the hook only observes. It captures this, which
        // is why the destructor must clear it before the counters go away.
        kit::setFileFaultHookForTesting([this](kit::FileStep step, const QByteArray&) {
            syncs += step == kit::FileStep::Sync;
            links += step == kit::FileStep::Link;
            return 0;
        });
    }
    ~StepCount() { kit::setFileFaultHookForTesting({}); }
    int syncs = 0;
    int links = 0;
};

// Gives 0 when the path cannot be read by stat, so two missing files would compare as equal.
ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(FileWrapperTest, RewriteLinksUnchangedFilesAndSyncsEachWrittenFileAndFolderOnce)
{
    struct Case {
        const char* name;
        bool changeThePictureOnDisk;
        bool writeElsewhere;
        int syncs;
        // Files taken over by hard link instead of being written: image1.jpg and extras/trackdata1
        // at first, only trackdata1 once the picture differs, and none when the target is not the
        // folder that was read.
        int links;
    };
    // Syncs: each file written, each folder made (the package and "extras")
    // and the folder that receives the package.
    const std::vector<Case> cases = {
        {"over the folder read", false, false, 1 + 3, 2},
        {"the picture changed on disk since", true, false, 2 + 3, 1},
        {"into another folder", false, true, 3 + 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(makePackage("old", "picture bytes")->writeToFile(p("Beach.qmkd"), true, false).ok());
        const auto read = FileWrapper::initWithPath(p("Beach.qmkd"));
        ASSERT_TRUE(read);
        const ino_t pictureInode = inodeOf(p("Beach.qmkd/image1.jpg"));
        // Both texts are 13 bytes long, so the size alone cannot reveal this change.
        if (c.changeThePictureOnDisk)
            ASSERT_TRUE(qmtest::writeFile(p("Beach.qmkd/image1.jpg"), "other bytes!!"));

        // The children are passed on as they were read and still know the files they came from.
        // That is what makes linking possible.
        auto next = FileWrapper::directory(read->fileWrappers());
        // Has to come first: with the old entry still there, the new file would be stored as "data
        // 2.xml".
        next->removeFileWrapper(next->fileWrappers().at("data.xml"));
        next->addRegularFile("new", "data.xml");
        const QString target = c.writeElsewhere ? p("Shore.qmkd") : p("Beach.qmkd");
        {
            // Lives only around this write, so the syncs of the setup above are not counted.
            StepCount count;
            ASSERT_TRUE(next->writeToFile(target, true, false).ok());
            EXPECT_EQ(count.syncs, c.syncs);
            EXPECT_EQ(count.links, c.links);
        }
        EXPECT_EQ(qmtest::readFile(target + "/data.xml"), "new");
        // What was read, whatever the disk held meanwhile.
        EXPECT_EQ(qmtest::readFile(target + "/image1.jpg"), "picture bytes");
        EXPECT_EQ(qmtest::readFile(target + "/extras/trackdata1"), "t");
        // An equal inode proves a link rather than a copy. Only the case with two links includes
        // the picture.
        EXPECT_EQ(inodeOf(target + "/image1.jpg") == pictureInode, c.links == 2);
        // Each case starts from an empty root, or the package of the last one would still be
        // there.
        ASSERT_TRUE(QDir(root_).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(root_));
    }
}

TEST_F(FileWrapperTest, SettledStampStillSeesAFileChangedAfterReading)
{
    struct Case {
        const char* name;
        // Returns void because ASSERT macros need that. A failed one leaves only the lambda, and
        // the test goes on.
        std::function<void(const QString& file)> change;
    };
    const std::vector<Case> cases = {
        {"replaced by another file of the same size",
         [](const QString& file) {
             // The rename puts a different file of the same 11 bytes under the old name, so only
             // its identity or times can tell. The other case shrinks the file to 9 bytes.
             ASSERT_TRUE(qmtest::writeFile(file + ".new", "picture two"));
             ASSERT_EQ(::rename(n(file + ".new").constData(), n(file).constData()), 0);
         }},
        {"rewritten in place", [](const QString& file) { ASSERT_TRUE(qmtest::writeFile(file, "picture 2")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(qmtest::writeFile(p("Beach.qmkd/image1.jpg"), "picture one"));
        // Stamps count as settled at once.
        kit::FileStamp::setClockAheadForTesting(10'000'000'000LL);
        const auto read = FileWrapper::initWithPath(p("Beach.qmkd"));
        // Reset before the assertion, since a failed ASSERT would return and leave the clock ahead
        // for later tests.
        kit::FileStamp::setClockAheadForTesting(0);
        ASSERT_TRUE(read);
        const auto& picture = read->fileWrappers().at("image1.jpg");
        ASSERT_TRUE(picture->source());
        EXPECT_TRUE(picture->source()->stamp.isSettled());
        kit::UniqueFd dir(::open(n(p("Beach.qmkd")).constData(), O_RDONLY | O_DIRECTORY));
        EXPECT_TRUE(picture->isHeldBy(dir.get(), p("Beach.qmkd"), "image1.jpg"));
        c.change(p("Beach.qmkd/image1.jpg"));
        EXPECT_FALSE(picture->isHeldBy(dir.get(), p("Beach.qmkd"), "image1.jpg"));
        // Its bytes again, under another file: compared, and held.
        ASSERT_TRUE(qmtest::writeFile(p("Beach.qmkd/image1.jpg"), "picture one"));
        EXPECT_TRUE(picture->isHeldBy(dir.get(), p("Beach.qmkd"), "image1.jpg"));
    }
}

} // namespace
