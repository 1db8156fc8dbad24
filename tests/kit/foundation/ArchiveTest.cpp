/*
 * Checks how Archive creates, lists and extracts gzip tar archives and reads single members from
 * them, by comparing the tree on disk or the returned bytes with what is expected. Real packages
 * go through Archive::create and back; handMadeArchive builds member lists of any shape, hostile
 * ones included, and sparseArchive drives libarchive directly to get members with holes. Tables of
 * named cases feed the loops that try refusals and single reads. SetUp fixes the umask and chooses
 * the writer before a case extracts, and TearDown must put both back.
 */
#include "kit/foundation/Archive.h"

#include "support/HandMadeArchive.h"
#include "support/TestEnv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using kit::Archive;
using kit::ArchiveExtractOptions;
using kit::ArchiveLimits;
using kit::FileResult;
using kit::FileType;

namespace {

const QString kTop = QStringLiteral("design");

QByteArray n(const QString& path)
{
    return QFile::encodeName(path);
}

using qmtest::treeOf;

using Member = qmtest::ArchiveMember;
using qmtest::handMadeArchive;

// The write callback of libarchive: out is the pointer given to archive_write_open2, and the
// return value says how many bytes were taken. Returning the full length means nothing is offered
// again.
la_ssize_t appendBytes(archive*, void* out, const void* buffer, size_t length)
{
    static_cast<QByteArray*>(out)->append(static_cast<const char*>(buffer), qsizetype(length));
    return la_ssize_t(length);
}

QStringList paths(const QList<Archive::Entry>& entries)
{
    QStringList out;
    for (const auto& e : entries)
        out << e.path;
    return out;
}

// Runs each case with libarchive's disk writer (false) and with the
// fallback writer (true).
class ArchiveTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // Fixes the modes that the round trip case expects, whatever umask the tests were started
        // with: 0777 becomes 0775 for folders and 0666 becomes 0664 for files.
        oldUmask_ = ::umask(002);
        Archive::setSeparateWorkingFolderUnavailableForTesting(GetParam());
        root_ = tree_.path("ar");
        QDir().mkpath(root_ + "/target");
        // Lies beside the target, not in it. The package's link and one of the hostile links point
        // to this folder, and its content must stay as it is.
        ASSERT_TRUE(qmtest::writeFile(p("outside/keep.txt"), "keep"));
    }
    // The umask and the writer choice belong to the whole process, so without this they would
    // carry over into later tests.
    void TearDown() override
    {
        Archive::setSeparateWorkingFolderUnavailableForTesting(false);
        ::umask(oldUmask_);
    }
    QString p(const QString& relative) const { return root_ + "/" + relative; }

    // Besides ordinary files the package holds two things that create must leave out: the hidden
    // .DS_Store and a link leading outside. An ASSERT failing in here ends only this helper, not
    // the case that called it.
    void makePackage(const QString& folder)
    {
        ASSERT_TRUE(qmtest::writeFile(folder + "/data.xml", "<Design version=\"2.0\"/>"));
        ASSERT_TRUE(qmtest::writeFile(folder + "/image1.jpg", QByteArray(20000, '\x7f')));
        ASSERT_TRUE(qmtest::writeFile(folder + "/sub/trackdata1", "track"));
        ASSERT_TRUE(qmtest::writeFile(folder + "/.DS_Store", "finder"));
        ASSERT_EQ(::symlink(n(p("outside")).constData(), n(folder + "/escape").constData()), 0);
    }

    qmtest::TempTree tree_;
    QString root_;
    mode_t oldUmask_ = 022;
};

TEST_P(ArchiveTest, CreatesAndListsDotSlashAndPlainMembers)
{
    makePackage(p("pkg"));
    ASSERT_TRUE(Archive::create(p("pkg"), p("Beach.qmkdz"), kTop).ok());
    FileResult error;
    const auto listed = Archive::list(p("Beach.qmkdz"), &error);
    ASSERT_TRUE(listed) << error.message().toStdString();
    EXPECT_EQ(paths(*listed), QStringList({"./design/", "./design/data.xml", "./design/image1.jpg",
                                           "./design/sub/", "./design/sub/trackdata1"}));
    EXPECT_EQ(listed->at(0).type, FileType::Directory);
    EXPECT_EQ(listed->at(2).type, FileType::Regular);
    EXPECT_EQ(listed->at(2).size, 20000);

    const auto data = Archive::createData(p("pkg"), "design", Archive::MemberNames::Plain);
    ASSERT_TRUE(data);
    const auto plain = Archive::listData(*data);
    ASSERT_TRUE(plain);
    EXPECT_EQ(paths(*plain).first(), "design/");
    EXPECT_EQ(paths(*plain).last(), "design/sub/trackdata1");

    // Two refusals, a missing folder and a top name leading upwards, that both aim at x.qmkdz; the
    // check after them shows that neither left a file.
    EXPECT_FALSE(Archive::create(p("missing"), p("x.qmkdz"), kTop).ok());
    EXPECT_FALSE(Archive::create(p("pkg"), p("x.qmkdz"), "../up").ok());
    EXPECT_FALSE(QFileInfo::exists(p("x.qmkdz")));
}

TEST_P(ArchiveTest, ArchivesOnlyTheChosenMembers)
{
    makePackage(p("pkg"));
    // Asked for in the order sub, data.xml, yet listed by name; a chosen folder brings what is in
    // it, and the unchosen image1.jpg stays out.
    const auto data = Archive::createDataOfMembers(p("pkg"), "design", {"sub", "data.xml"}, Archive::MemberNames::Plain);
    ASSERT_TRUE(data);
    const auto listed = Archive::listData(*data);
    ASSERT_TRUE(listed);
    EXPECT_EQ(paths(*listed), QStringList({"design/", "design/data.xml", "design/sub/", "design/sub/trackdata1"}));

    FileResult error;
    EXPECT_FALSE(Archive::createDataOfMembers(p("pkg"), "design", {"preview.jpg"}, Archive::MemberNames::Plain, &error));
    EXPECT_FALSE(error.ok());
    // This path leads back to the package folder itself, which exists: it is the form of the name
    // that is refused.
    EXPECT_FALSE(Archive::createDataOfMembers(p("pkg"), "design", {"../pkg"}, Archive::MemberNames::Plain));
    EXPECT_TRUE(Archive::isAvailable());
}

TEST_P(ArchiveTest, ExtractsARoundTripIntoTheTarget)
{
    makePackage(p("pkg"));
    ASSERT_TRUE(Archive::create(p("pkg"), p("Beach.qmkdz"), kTop).ok());
    // A changed working folder would shift every relative path in the process, for all threads, so
    // extracting must not leave it changed.
    char before[4096];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);

    // The archive calls its top folder design and the target is Beach.qmkd: the content lands
    // under the target's name.
    const FileResult result = Archive::extract(p("Beach.qmkdz"), p("target/Beach.qmkd"), kTop);
    ASSERT_TRUE(result.ok()) << result.message().toStdString();
    EXPECT_EQ(treeOf(p("target")), QStringList({"Beach.qmkd/", "Beach.qmkd/data.xml", "Beach.qmkd/image1.jpg",
                                                "Beach.qmkd/sub/", "Beach.qmkd/sub/trackdata1"}));
    EXPECT_EQ(qmtest::readFile(p("target/Beach.qmkd/image1.jpg")), QByteArray(20000, '\x7f'));
    struct stat st;
    ASSERT_EQ(::stat(n(p("target/Beach.qmkd")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0775u) << "no longer private once in place";
    ASSERT_EQ(::stat(n(p("target/Beach.qmkd/sub/trackdata1")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);

    char after[4096];
    ASSERT_NE(::getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after) << "the process keeps its working folder";
}

TEST_P(ArchiveTest, AcceptsArchivesMadeByTarAndLeavesOutHiddenMembers)
{
    // As "tar cfzC folder ." writes them: a "./" member first.
    const QByteArray bytes = handMadeArchive({{"./", Member::Folder},
                                           {"./design/", Member::Folder},
                                           {"./design/data.xml", Member::File, "<Design/>"},
                                           {"./design/._data.xml", Member::File, "apple double"},
                                           {"./design/.hidden/", Member::Folder},
                                           {"./design/.hidden/x", Member::File, "x"},
                                           {"./design/pictures/photo.jpg", Member::File, "jpg"}});
    const FileResult result = Archive::extractData(bytes, p("target/Pack.qmkt"), kTop);
    ASSERT_TRUE(result.ok()) << result.message().toStdString();
    // No member stands for pictures/, which has to be made for the photo in it. The hidden members
    // are left out without failing the archive.
    EXPECT_EQ(treeOf(p("target")), QStringList({"Pack.qmkt/", "Pack.qmkt/data.xml", "Pack.qmkt/pictures/",
                                                "Pack.qmkt/pictures/photo.jpg"}));

    // The network form: no leading "./", and another top name.
    const QByteArray plain = handMadeArchive({{"template/preview.jpg", Member::File, "p"},
                                           {"template/properties.plist", Member::File, "<plist/>"}});
    ASSERT_TRUE(Archive::extractData(plain, p("target/Net"), "template").ok());
    EXPECT_EQ(qmtest::readFile(p("target/Net/properties.plist")), "<plist/>");
}

TEST_P(ArchiveTest, ReplacesAnExistingTargetOnlyWhenAskedAndOnlyOnSuccess)
{
    ASSERT_TRUE(qmtest::writeFile(p("target/Beach.qmkd/data.xml"), "old"));
    const QByteArray good = handMadeArchive({{"design/data.xml", Member::File, "new"}});
    // The bad member comes second, so the refusal has to hold even after a good member, and the
    // old target must still be whole.
    const QByteArray bad = handMadeArchive({{"design/data.xml", Member::File, "bad"}, {"design/../x", Member::File, "x"}});

    const FileResult refused = Archive::extractData(good, p("target/Beach.qmkd"), kTop);
    EXPECT_EQ(refused.errorCode(), EEXIST);
    ArchiveExtractOptions replace;
    replace.replaceExisting = true;
    EXPECT_FALSE(Archive::extractData(bad, p("target/Beach.qmkd"), kTop, replace).ok());
    EXPECT_EQ(qmtest::readFile(p("target/Beach.qmkd/data.xml")), "old");

    ASSERT_TRUE(Archive::extractData(good, p("target/Beach.qmkd"), kTop, replace).ok());
    EXPECT_EQ(treeOf(p("target")), QStringList({"Beach.qmkd/", "Beach.qmkd/data.xml"}));
    EXPECT_EQ(qmtest::readFile(p("target/Beach.qmkd/data.xml")), "new");
}

// One archive that must be refused. The name goes into the failure messages, since all cases run
// in one loop; empty limits mean the defaults of ArchiveLimits.
struct HostileCase {
    const char* name;
    std::vector<Member> members;
    ArchiveLimits limits;
};

// The absolute name is built from root, so a member that did get out would land inside the test's
// own tree, where the caller compares before and after.
std::vector<HostileCase> hostileCases(const QString& root)
{
    const std::string outside = QFile::encodeName(root + "/outside").toStdString();
    const std::string absolute = QFile::encodeName(root + "/evil.txt").toStdString();
    std::vector<Member> many;
    for (int i = 0; i < 12; ++i)
        many.push_back({"design/f" + std::to_string(i), Member::File, "x"});
    // Bytes for one member, bytes in all, and the count of members. Each of the last three cases
    // breaks one of them: 5000 is over 1000; three times 900 is 2700, over 2000, though each is
    // under 1000; and 12 members are over 10.
    const ArchiveLimits small{1000, 2000, 10};
    // Several cases put a good member before the bad one, so refusing must also undo or hold back
    // what was already accepted. In the first link case, a link that got made would carry the next
    // member into the outside folder.
    return {
        {"dot-dot inside", {{"design/", Member::Folder}, {"design/../../evil.txt", Member::File, "evil"}}, {}},
        {"dot-dot first", {{"../evil.txt", Member::File, "evil"}}, {}},
        {"dot-dot after good members", {{"design/data.xml", Member::File, "ok"}, {"design/../evil.txt", Member::File, "evil"}}, {}},
        {"absolute name", {{absolute, Member::File, "evil"}}, {}},
        {"symbolic link out", {{"design/escape", Member::Symlink, {}, outside}, {"design/escape/evil.txt", Member::File, "evil"}}, {}},
        {"symbolic link alone", {{"design/passwd", Member::Symlink, {}, "/etc/passwd"}}, {}},
        {"hard link inside", {{"design/data.xml", Member::File, "ok"}, {"design/hard", Member::HardLink, {}, "design/data.xml"}}, {}},
        {"hard link out", {{"design/passwd", Member::HardLink, {}, "/etc/passwd"}}, {}},
        {"device", {{"design/null", Member::Device}}, {}},
        {"pipe", {{"design/pipe", Member::Fifo}}, {}},
        {"member outside the top folder", {{"design/data.xml", Member::File, "ok"}, {"other/evil.txt", Member::File, "evil"}}, {}},
        {"top folder is a file", {{"design", Member::File, "evil"}}, {}},
        {"no top folder at all", {{"./", Member::Folder}}, {}},
        {"empty name component", {{"design//evil.txt", Member::File, "evil"}}, {}},
        {"dot component", {{"design/./evil.txt", Member::File, "evil"}}, {}},
        {"invalid file name", {{"design/a:b", Member::File, "evil"}}, {}},
        {"member inside a file", {{"design/a", Member::File, "a"}, {"design/a/b", Member::File, "b"}}, {}},
        {"member twice", {{"design/a", Member::File, "a"}, {"design/a", Member::File, "b"}}, {}},
        {"huge member", {{"design/big", Member::File, QByteArray(5000, 'b')}}, small},
        {"too much in all", {{"design/a", Member::File, QByteArray(900, 'a')}, {"design/b", Member::File, QByteArray(900, 'b')},
                             {"design/c", Member::File, QByteArray(900, 'c')}}, small},
        {"too many members", many, small},
    };
}

TEST_P(ArchiveTest, RefusesHostileArchivesAndWritesNothing)
{
    // Taken before hostile.tgz is written, which is why that file is removed again before the
    // trees are compared.
    const QStringList before = treeOf(root_);
    for (const HostileCase& c : hostileCases(root_)) {
        const QByteArray bytes = handMadeArchive(c.members);
        ASSERT_TRUE(qmtest::writeFile(p("hostile.tgz"), bytes));
        ArchiveExtractOptions options;
        options.limits = c.limits;
        const FileResult result = Archive::extract(p("hostile.tgz"), p("target/Beach.qmkd"), kTop, options);
        EXPECT_FALSE(result.ok()) << c.name;
        EXPECT_FALSE(result.message().isEmpty()) << c.name;
        QFile::remove(p("hostile.tgz"));
        EXPECT_EQ(treeOf(root_), before) << c.name << ": " << result.message().toStdString();
        EXPECT_EQ(treeOf(p("target")), QStringList()) << c.name;
        EXPECT_EQ(qmtest::readFile(p("outside/keep.txt")), "keep") << c.name;
        // One level above root_, where the comparison of root_ does not look.
        EXPECT_FALSE(QFileInfo::exists(tree_.root() + "/evil.txt")) << c.name;
    }
}

TEST_P(ArchiveTest, RefusesWhatIsNoArchive)
{
    for (const QByteArray& bytes : {QByteArray(), QByteArray("plain text, not gzip"), QByteArray(1000, '\0')}) {
        EXPECT_FALSE(Archive::extractData(bytes, p("target/X"), kTop).ok());
        // No list or an empty list will both do, for a run of zeros can be read as an archive
        // without members.
        EXPECT_FALSE(Archive::listData(bytes).has_value() && !Archive::listData(bytes)->isEmpty());
    }
    // A cut-off archive fails part way and leaves nothing.
    QByteArray noise(100000, '\0');
    for (char& c : noise)
        c = char(QRandomGenerator::global()->bounded(256)); // does not compress
    // Random bytes keep their size under gzip, so half the archive ends about halfway through the
    // 100000 bytes of content. A run of zeros would shrink to almost nothing, and the cut would
    // say little about stopping part way.
    const QByteArray whole = handMadeArchive({{"design/a", Member::File, noise.left(50000)},
                                           {"design/b", Member::File, noise.mid(50000)}});
    EXPECT_FALSE(Archive::extractData(whole.left(whole.size() / 2), p("target/X"), kTop).ok());
    EXPECT_EQ(treeOf(p("target")), QStringList());
    EXPECT_FALSE(Archive::extract(p("missing.qmkdz"), p("target/X"), kTop).ok());
}

TEST_P(ArchiveTest, ListingIsCapped)
{
    std::vector<Member> many;
    for (int i = 0; i < 30; ++i)
        many.push_back({"design/f" + std::to_string(i), Member::File, "x"});
    const QByteArray bytes = handMadeArchive(many);
    FileResult error;
    // 30 members against a cap of 20, with sizes well within the other two caps. Past the cap the
    // list is refused outright, not returned short.
    EXPECT_FALSE(Archive::listData(bytes, &error, ArchiveLimits{1000, 2000, 20}).has_value());
    EXPECT_FALSE(error.ok());
    const auto all = Archive::listData(bytes);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 30);
}

// A gzip tar whose members under "design/" are sparse: each declares
// `size` bytes but stores only `data` at offset 0, the rest a hole.
QByteArray sparseArchive(int members, qint64 size, const QByteArray& data)
{
    QByteArray bytes;
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax(a);
    archive_write_open2(a, &bytes, nullptr, appendBytes, nullptr, nullptr);
    archive_entry* folder = archive_entry_new();
    archive_entry_set_pathname(folder, "design/");
    archive_entry_set_filetype(folder, AE_IFDIR);
    archive_entry_set_perm(folder, 0755);
    archive_write_header(a, folder);
    archive_entry_free(folder);
    for (int i = 0; i < members; ++i) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, ("design/s" + std::to_string(i)).c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, size);
        // With size 300 and ten bytes of data the map reads 10 bytes at offset 0, then an empty
        // piece at 300: the empty piece marks the end, and bytes 10 to 299 are a hole.
        archive_entry_sparse_add_entry(e, 0, data.size());
        archive_entry_sparse_add_entry(e, size, 0);
        archive_write_header(a, e);
        archive_write_data(a, data.constData(), size_t(data.size()));
        archive_entry_free(e);
    }
    // Closing writes the end of the archive and flushes gzip, so bytes is complete only after
    // this.
    archive_write_close(a);
    archive_write_free(a);
    return bytes;
}

TEST_P(ArchiveTest, SparseMembersCountWithTheirHoles)
{
    // Five members of 300 bytes each under a 1000-byte cap, though only
    // ten bytes of each are stored.
    const QByteArray bytes = sparseArchive(5, 300, "0123456789");
    ASSERT_FALSE(bytes.isEmpty());
    const auto listed = Archive::listData(bytes);
    ASSERT_TRUE(listed);
    ArchiveExtractOptions options;
    // Each member passes the cap of 400, but five times 300 is 1500, over 1000. Counted by stored
    // bytes they would come to 50 and slip through.
    options.limits = ArchiveLimits{400, 1000, 100};
    EXPECT_FALSE(Archive::extractData(bytes, p("target/X"), kTop, options).ok());
    EXPECT_EQ(treeOf(p("target")), QStringList());

    // Within the caps, both writers unpack a sparse member to its declared
    // size, holes included.
    const QByteArray one = sparseArchive(1, 300, "0123456789");
    ASSERT_TRUE(Archive::extractData(one, p("target/Y"), kTop, options).ok());
    const QByteArray unpacked = qmtest::readFile(p("target/Y/s0"));
    ASSERT_EQ(unpacked.size(), 300);
    EXPECT_EQ(unpacked.left(10), QByteArray("0123456789"));
    EXPECT_EQ(unpacked.mid(10), QByteArray(290, '\0'));
}

// ---- one member into memory

struct MemberCase {
    const char* name;
    std::vector<Member> members;
    // No value means that the read must fail with an error; empty bytes mean that it succeeds on
    // an empty member.
    std::optional<QByteArray> expected;
    kit::ArchiveMemberReadOptions options = {};
};

std::vector<MemberCase> memberCases()
{
    const QByteArray xml = "<Design version=\"2.0\"/>";
    // One folder and 12 files make 13 members before data.xml: within the default count, and over
    // the 10 that fewPassed allows.
    std::vector<Member> manyBefore{{"design/", Member::Folder}};
    for (int i = 0; i < 12; ++i)
        manyBefore.push_back({"design/a" + std::to_string(i), Member::File, "x"});
    manyBefore.push_back({"design/data.xml", Member::File, xml});
    kit::ArchiveMemberReadOptions fewPassed;
    fewPassed.maxMembersPassed = 10;
    kit::ArchiveMemberReadOptions small;
    // The cap is inclusive: 100 bytes are read, 101 are refused.
    small.maxSize = 100;
    kit::ArchiveMemberReadOptions expired;
    // Has run out the moment it is made, so the outcome does not depend on the speed of the
    // machine.
    expired.deadline = QDeadlineTimer(0);
    // The wanted member is good in some of the refused cases: a name leading out or a link before
    // it is enough to refuse the archive. A link in its place, hard or symbolic, is not followed
    // either, even when its target is inside.
    return {
        {"dot-slash names", {{"./", Member::Folder}, {"./design/", Member::Folder}, {"./design/image1.jpg", Member::File, "jpg"},
                             {"./design/data.xml", Member::File, xml}}, xml},
        {"plain names", {{"design/", Member::Folder}, {"design/data.xml", Member::File, xml}}, xml},
        {"hidden members passed over", {{"design/.DS_Store", Member::File, "x"}, {"design/data.xml", Member::File, xml}}, xml},
        {"an empty member", {{"design/data.xml", Member::File, ""}}, QByteArray("")},
        {"within the count of members passed", manyBefore, xml, {}},
        {"the member is missing", {{"design/", Member::Folder}, {"design/preview.jpg", Member::File, "jpg"}}, std::nullopt},
        {"only a nested member of that name", {{"design/sub/data.xml", Member::File, xml}}, std::nullopt},
        {"outside the top folder", {{"other/data.xml", Member::File, xml}}, std::nullopt},
        {"a name leading out before it", {{"design/../x", Member::File, "x"}, {"design/data.xml", Member::File, xml}}, std::nullopt},
        {"a symbolic link", {{"design/data.xml", Member::Symlink, {}, "/etc/passwd"}}, std::nullopt},
        {"a hard link", {{"design/x", Member::File, xml}, {"design/data.xml", Member::HardLink, {}, "design/x"}}, std::nullopt},
        {"a link elsewhere before it", {{"design/l", Member::Symlink, {}, "/etc"}, {"design/data.xml", Member::File, xml}}, std::nullopt},
        {"a folder of that name", {{"design/data.xml", Member::Folder}}, std::nullopt},
        {"a pipe of that name", {{"design/data.xml", Member::Fifo}}, std::nullopt},
        {"larger than the cap", {{"design/data.xml", Member::File, QByteArray(101, 'x')}}, std::nullopt, small},
        {"exactly the cap", {{"design/data.xml", Member::File, QByteArray(100, 'x')}}, QByteArray(100, 'x'), small},
        {"too many members before it", manyBefore, std::nullopt, fewPassed},
        {"past the deadline", {{"design/data.xml", Member::File, xml}}, std::nullopt, expired},
    };
}

TEST(ArchiveMemberTest, ReadsOneRegularMemberIntoMemory)
{
    for (const MemberCase& c : memberCases()) {
        const QByteArray bytes = handMadeArchive(c.members);
        FileResult error;
        const std::optional<QByteArray> got = Archive::readMemberData(bytes, kTop, "data.xml", c.options, &error);
        // Comparing optionals tells a missing value from an empty one. The next check ties the
        // error to it, so no failure goes unreported and no success leaves an error.
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(error.ok(), c.expected.has_value()) << c.name << ": " << error.message().toStdString();
    }
}

TEST(ArchiveMemberTest, ReadsFromAFileAndRefusesWhatIsNoArchive)
{
    qmtest::TempTree tree;
    const QString folder = tree.path("Beach");
    ASSERT_TRUE(qmtest::writeFile(folder + "/data.xml", "<Design/>"));
    ASSERT_TRUE(qmtest::writeFile(folder + "/image1.jpg", "jpg"));
    for (Archive::MemberNames names : {Archive::MemberNames::DotSlash, Archive::MemberNames::Plain}) {
        // Both rounds write the same path, so the second also shows create replacing a file
        // already there.
        const QString path = tree.path("Beach.qmkdz");
        ASSERT_TRUE(Archive::create(folder, path, kTop, names).ok());
        EXPECT_EQ(Archive::readMember(path, kTop, "data.xml"), QByteArray("<Design/>"));
    }
    ASSERT_TRUE(qmtest::writeFile(tree.path("plain.qmkdz"), "not an archive at all"));
    FileResult error;
    EXPECT_FALSE(Archive::readMember(tree.path("plain.qmkdz"), kTop, "data.xml", {}, &error));
    EXPECT_FALSE(error.ok());
    EXPECT_FALSE(Archive::readMember(tree.path("missing.qmkdz"), kTop, "data.xml"));
    EXPECT_FALSE(Archive::readMemberData(QByteArray(), kTop, "data.xml"));
}

// A small archive that inflates far past the cap, as the wanted member and
// as one passed over: refused without inflating it all.
TEST(ArchiveMemberTest, StopsAGzipBombAtTheCapOrTheDeadline)
{
    // 64 MiB of zeros. The check below makes sure they pack into less than 1 MiB, over 64 to 1, or
    // the case would prove nothing.
    const QByteArray zeros(qsizetype(64) << 20, '\0');
    const QByteArray bomb = handMadeArchive({{"design/data.xml", Member::File, zeros}});
    ASSERT_LT(bomb.size(), 1 << 20);
    kit::ArchiveMemberReadOptions options;
    FileResult error;
    // The error code tells a refusal by the cap from an archive that could not be read.
    EXPECT_FALSE(Archive::readMemberData(bomb, kTop, "data.xml", options, &error));
    EXPECT_EQ(error.errorCode(), EPERM) << error.message().toStdString();

    // Here the big member is only passed over, and its size is not held against the cap: the last
    // read, with time without end, succeeds. What stops the first read is the deadline.
    const QByteArray before = handMadeArchive({{"design/a.jpg", Member::File, zeros}, {"design/data.xml", Member::File, "x"}});
    options.deadline = QDeadlineTimer(0);
    EXPECT_FALSE(Archive::readMemberData(before, kTop, "data.xml", options, &error));
    options.deadline = QDeadlineTimer(QDeadlineTimer::Forever);
    EXPECT_EQ(Archive::readMemberData(before, kTop, "data.xml", options), QByteArray("x"));
}

INSTANTIATE_TEST_SUITE_P(Writers, ArchiveTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("FallbackWriter") : std::string("DiskWriter");
                         });

} // namespace
