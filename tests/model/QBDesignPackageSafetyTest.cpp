// A design package never loses what it holds: packages that cannot be read
// are never replaced, content the reader cannot show is written back, names
// that cannot be stored are refused, and a save or rename that fails or
// stops at any step leaves the old or the new package whole.
#include "kit/foundation/FileFaults.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Paths.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignFiles.h"
#include "model/QBGraphicsItem.h"
#include "kit/graphics/ImageRep.h"
#include "model/QBImageItem.h"
#include "model/QBLabelSpec.h"
#include "model/QBOvalItem.h"
#include "model/QBRectItem.h"
#include "model/services/QBShellServices.h"
#include "support/TestEnv.h"
#include "support/PendingSaves.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <limits>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Ends in a line feed because design() appends the root element straight after it. Several tests
// compare whole files byte for byte, so a change here alters both the file written and the text it
// is compared with.
const QByteArray kPrologue = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE QuillmarkDoc SYSTEM \"quillmarkdoc.dtd\">\n";

// Installs itself as the shared shell for as long as it lives, so a test catches failure notices
// simply by declaring one on the stack. The destructor sets the shared pointer to null and does
// not restore an earlier shell, so two of them must not be nested.
class RecordingShell : public QBShellServices {
public:
    RecordingShell() { QBShellServices::setShared(this); }
    ~RecordingShell() override { QBShellServices::setShared(nullptr); }
    // Both lists grow together, so the same index in each describes one failure.
    void failedToSaveNotify(const QString& name, const QString& reason) override
    {
        failures.push_back(name);
        reasons.push_back(reason);
    }
    std::vector<QString> failures;
    std::vector<QString> reasons;
};

// Poses as an ordinary rectangle through its class name, then throws when it is asked for its
// description. That makes a save fail from inside the writing of the design, without any file
// fault being injected.
class FailingItem : public QBGraphicsItem {
public:
    QString className() const override { return QStringLiteral("QBRectItem"); }
    std::optional<QString> argumentStringRepresentation(QBPackageFiles&) override
    {
        throw std::runtime_error("no description");
    }
};

// Wraps a body in the prologue and the root element. The body has to bring its own line feeds, and
// an empty body gives a design without any element, which the rename tests use as the smallest
// package.
QByteArray design(const QByteArray& body)
{
    return kPrologue + "<Design version=\"2.0\">\n" + body + "</Design>\n";
}

const QByteArray kRect = "<QBRectItem x=\"1.00\" y =\"2.00\" w=\"3.00\" h=\"4.00\" layer=\"1\" color=\"0.000 0.000 0.000 1.000\"/>\n";

class PackageSafetyTest : public ::testing::Test {
protected:
    // The test's tree is activated first, because the library path is asked for afterwards and
    // must lie inside it. The picture class is registered so that a QBImageItem element can be
    // turned into an item on loading.
    void SetUp() override
    {
        tree.activate();
        QBImageItem::registerItemClass();
    }
    // Both settings are static and would outlive the test. A failed ASSERT leaves a test early,
    // and a hook left behind would still refer to counters on that test's finished stack frame, so
    // they are reset here and not only at the end of each test.
    void TearDown() override
    {
        kit::setFileFaultHookForTesting({});
        kit::FileManager::setNoReplaceUnsupportedForTesting(false);
    }

    // Gives the document a name and nothing more. Tests that need what is on disk call
    // loadIfNecessary() themselves.
    static std::shared_ptr<QBDesignDocument> named(const QString& name)
    {
        auto doc = std::make_shared<QBDesignDocument>();
        doc->setName(name);
        return doc;
    }
    // Answers an empty string for a name that cannot be stored, which writePackage() and the name
    // tests check for.
    static QString packagePath(const QString& name) { return QBDesignDocument::computedFilenameWithName(name); }
    // Puts the bytes on disk without going through a document, so a test decides exactly what the
    // reader meets. An existing package is kept and only its data.xml replaced, which is why loops
    // remove the package between rounds. A failed ASSERT in here returns from this helper only;
    // the calling test goes on.
    static void writePackage(const QString& name, const QByteArray& dataXml)
    {
        ASSERT_FALSE(packagePath(name).isEmpty());
        ASSERT_TRUE(QDir().mkpath(packagePath(name)));
        ASSERT_TRUE(qmtest::writeFile(packagePath(name) + "/data.xml", dataXml));
    }
    QString library() const { return kit::Paths::userApplicationFolder(); }
    // Everything in the library, hidden entries included.
    QStringList libraryTree() const { return qmtest::treeOf(library()); }

    qmtest::TempTree tree;
};

// ---- packages that cannot be read whole

TEST_F(PackageSafetyTest, PackageOverACapIsNeverReplacedByAnEmptyDesign)
{
    // Permission bits do not stop root from reading a file, so the unreadable data.xml case cannot
    // be set up when the tests run as root and is skipped.
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        std::function<void(const QString& package)> spoil;
        bool needsNonRoot;
    };
    // Each case spoils a sound package in one way. The first three use sizes one past a round
    // number: 33 folders, 10,001 files, and 2^30 + 1 bytes. In all of them data.xml itself stays
    // well formed, so a refusal must come from the rest of the package or from the permissions.
    const std::vector<Case> cases = {
        {"folders 33 deep",
         [](const QString& package) {
             QString path = package;
             for (int i = 0; i < 33; ++i)
                 path += QStringLiteral("/d");
             ASSERT_TRUE(QDir().mkpath(path));
         },
         false},
        {"10,001 side files",
         [](const QString& package) {
             for (int i = 0; i < 10001; ++i) {
                 const QByteArray p = QFile::encodeName(package + QStringLiteral("/f%1").arg(i));
                 // O_EXCL makes the call fail if the name already exists, so every success stands
                 // for one more distinct file.
                 const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                 ASSERT_GE(fd, 0);
                 ::close(fd);
             }
         },
         false},
        {"a side file over the read cap",
         [](const QString& package) {
             QFile big(package + "/huge.bin");
             ASSERT_TRUE(big.open(QIODevice::WriteOnly));
             // Sparse: cheap to make, 1 GiB and one byte long.
             ASSERT_TRUE(big.resize((qint64(1) << 30) + 1));
         },
         false},
        {"data.xml unreadable by the user",
         [](const QString& package) { ASSERT_TRUE(QFile::setPermissions(package + "/data.xml", {})); },
         true},
    };
    const QByteArray xml = design("<DesignElement type=\"Disc\">\n" + kRect + "</DesignElement>\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsNonRoot && root)
            continue;
        // Created anew in each round, so the count of exactly one failure below belongs to this
        // case alone.
        RecordingShell shell;
        writePackage("Beach", xml);
        c.spoil(packagePath("Beach"));
        // Listed after the spoiling, so the later comparison shows whether the failed save added
        // or removed anything in the spoilt package.
        const QStringList before = qmtest::treeOf(packagePath("Beach"));

        auto doc = named("Beach");
        doc->loadIfNecessary();
        EXPECT_FALSE(doc->loadedFromFile());
        EXPECT_TRUE(doc->packageUnreadable());
        // Marks the document as changed, as a user's edit would. The save that follows then has
        // something to write and has to be refused because of the unreadable package, not skipped
        // for lack of changes.
        doc->updateChangeCount(kit::Document::ChangeDone);
        EXPECT_FALSE(test::savedToDisk(*doc));
        ASSERT_EQ(shell.failures.size(), 1u);
        EXPECT_EQ(shell.failures[0], QStringLiteral("Beach"));
        EXPECT_EQ(qmtest::treeOf(packagePath("Beach")), before);
        // The last case took away all permissions, so the owner's are given back before the
        // content can be read. The tree listing was compared before this; the bytes of data.xml
        // need a check of their own.
        QFile::setPermissions(packagePath("Beach") + "/data.xml", QFile::ReadOwner | QFile::WriteOwner);
        EXPECT_EQ(qmtest::readFile(packagePath("Beach") + "/data.xml"), xml);
        ASSERT_TRUE(QDir(packagePath("Beach")).removeRecursively());
    }
}

// ---- what the reader cannot show survives a save

TEST_F(PackageSafetyTest, UnknownItemElementIsWrittenBackInItsPlace)
{
    // Holds one of each thing that is easily lost: an attribute with an escaped line feed, a child
    // element, text with an entity, and the name of a side file that no known item refers to.
    const QByteArray unknown = "<QBStarItem points=\"5\" name=\"star.bin\" note=\"two&#10;lines\"><Tip a=\"1\"/>"
                               "text &amp; more</QBStarItem>";
    // Unknown content sits at three levels: an item between two known rectangles, an element
    // directly under the root, and a whole design element of an unknown type.
    writePackage("Beach", design("<DesignElement type=\"Disc\">\n" + kRect + unknown + "\n" + kRect
                                 + "</DesignElement>\n<FutureThing kind=\"x\"/>\n"
                                 + "<DesignElement type=\"FutureKind\"><QBRectItem x=\"1\"/></DesignElement>\n"));
    ASSERT_TRUE(qmtest::writeFile(packagePath("Beach") + "/star.bin", "STAR"));

    auto doc = named("Beach");
    doc->loadIfNecessary();
    ASSERT_TRUE(doc->loadedFromFile());
    // Only the two rectangles become items. The unknown element is carried along outside the list,
    // so code that walks the list does not meet it.
    ASSERT_EQ(doc->currentDesignElement()->objectList().size(), 2u);
    // An edit, then a save.
    auto oval = std::make_shared<QBOvalItem>();
    oval->setLayer(1);
    doc->currentDesignElement()->objectList().push_back(oval);
    doc->updateChangeCount(kit::Document::ChangeDone);
    ASSERT_TRUE(test::savedToDisk(*doc));

    const QByteArray saved = qmtest::readFile(packagePath("Beach") + "/data.xml");
    const qsizetype at = saved.indexOf("<QBStarItem");
    ASSERT_GE(at, 0) << saved.toStdString();
    // Between the two rectangles, as it was read.
    EXPECT_GT(at, saved.indexOf("<QBRectItem"));
    EXPECT_LT(at, saved.lastIndexOf("<QBRectItem"));
    // The line feed has to go out as a character reference. An XML parser turns a raw line feed
    // inside an attribute into a blank, so the note would read differently after the next load.
    EXPECT_TRUE(saved.contains("note=\"two&#10;lines\""));
    EXPECT_TRUE(saved.contains("<Tip a=\"1\"/>"));
    EXPECT_TRUE(saved.contains("<FutureThing kind=\"x\"/>"));
    EXPECT_TRUE(saved.contains("<DesignElement type=\"FutureKind\">"));
    // The unknown element is the only thing that names this file, so the save has to keep side
    // files for elements it does not understand.
    EXPECT_EQ(qmtest::readFile(packagePath("Beach") + "/star.bin"), QByteArray("STAR"));

    // Read again and saved again, the same file comes out.
    auto again = named("Beach");
    again->loadIfNecessary();
    ASSERT_TRUE(again->loadedFromFile());
    again->updateChangeCount(kit::Document::ChangeDone);
    ASSERT_TRUE(test::savedToDisk(*again));
    EXPECT_EQ(qmtest::readFile(packagePath("Beach") + "/data.xml").toStdString(), saved.toStdString());
}

TEST_F(PackageSafetyTest, UndecodablePictureKeepsItsBytesAndName)
{
    // A PNG header claiming a picture far over the pixel cap, and bytes of
    // no picture format at all.
    QByteArray huge = qmtest::encodeImage(QImage(2, 2, QImage::Format_RGB32), "png");
    // A PNG begins with eight signature bytes, then the length and type of the header chunk, four
    // bytes each. The width therefore starts at offset 16 and the height at offset 20, both
    // big-endian: 00 01 00 00 is 65536.
    huge[16] = 0x00, huge[17] = 0x01, huge[18] = 0x00, huge[19] = 0x00; // width 65536
    huge[20] = 0x00, huge[21] = 0x01, huge[22] = 0x00, huge[23] = 0x00; // height 65536
    const QByteArray junk = "not a picture at all";
    // The first and third items share one file, and the second has a name that must be escaped in
    // XML but not on disk. The test can thus tell a kept name from a newly given one, and one
    // shared file from two copies.
    writePackage("Beach", design("<DesignElement type=\"Disc\">\n"
                                 "<QBImageItem x=\"0.00\" y =\"0.00\" w=\"10.00\" h=\"10.00\" layer=\"1\" name=\"7.png\"/>\n"
                                 "<QBImageItem x=\"0.00\" y =\"0.00\" w=\"10.00\" h=\"10.00\" layer=\"1\" name=\"a &amp; b.dat\"/>\n"
                                 "<QBImageItem x=\"5.00\" y =\"0.00\" w=\"10.00\" h=\"10.00\" layer=\"1\" name=\"7.png\"/>\n"
                                 "</DesignElement>\n"));
    ASSERT_TRUE(qmtest::writeFile(packagePath("Beach") + "/7.png", huge));
    ASSERT_TRUE(qmtest::writeFile(packagePath("Beach") + "/a & b.dat", junk));

    auto doc = named("Beach");
    doc->loadIfNecessary();
    ASSERT_TRUE(doc->loadedFromFile());
    const QBObjectList& items = doc->currentDesignElement()->objectList();
    ASSERT_EQ(items.size(), 3u);
    // An item without a picture is still an item: all three are in the list, although none could
    // be decoded.
    for (const auto& item : items)
        EXPECT_FALSE(std::static_pointer_cast<QBImageItem>(item)->imageRep());
    // A copy keeps the kept picture too.
    doc->currentDesignElement()->objectList().push_back(items[1]->copy());
    doc->updateChangeCount(kit::Document::ChangeDone);
    ASSERT_TRUE(test::savedToDisk(*doc));

    const QByteArray saved = qmtest::readFile(packagePath("Beach") + "/data.xml");
    // Two mentions come from the first and third items. The two of the other file come from the
    // second item and its copy, so four items refer to two files.
    EXPECT_EQ(saved.count("name=\"7.png\""), 2) << saved.toStdString();
    EXPECT_EQ(saved.count("name=\"a &amp; b.dat\""), 2);
    EXPECT_FALSE(saved.contains("name=\"\""));
    EXPECT_EQ(qmtest::readFile(packagePath("Beach") + "/7.png"), huge);
    EXPECT_EQ(qmtest::readFile(packagePath("Beach") + "/a & b.dat"), junk);
    // The three files are data.xml and the two pictures. A save that wrote one file per item would
    // leave five.
    EXPECT_EQ(QDir(packagePath("Beach")).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST_F(PackageSafetyTest, LineFeedsAndTabsInAttributesComeBack)
{
    auto doc = named("Beach");
    auto image = std::make_shared<QBImageItem>();
    // A parser replaces raw tabs and line feeds in an attribute with blanks. The value comes back
    // whole only if the writer puts them out as character references, while the two blanks in a
    // row can stand as they are.
    image->setAttributes({{"filter", "mask\tone\ntwo  three"}});
    doc->currentDesignElement()->objectList().push_back(image);
    kit::FileResult error;
    const QByteArray xml = doc->dataRepresentation(QBDesignDocument::kDesignDocumentType, &error).value();
    auto back = std::make_shared<QBDesignDocument>();
    ASSERT_TRUE(back->loadDataRepresentation(xml, QBDesignDocument::kDesignDocumentType).ok());
    auto read = std::static_pointer_cast<QBImageItem>(back->currentDesignElement()->objectList().at(0));
    EXPECT_EQ(read->filterString(), QString("mask\tone\ntwo  three"));
}

// ---- names

TEST_F(PackageSafetyTest, ComposedNameFindsTheDecomposedPackage)
{
    // The composed form holds one code point for the last letter; form D holds a plain e followed
    // by a combining accent. The strings differ although they look alike, so without a common form
    // they would lead to two packages.
    const QString composed = QString::fromUtf8("Caf\u00e9");
    const QString decomposed = composed.normalized(QString::NormalizationForm_D);
    EXPECT_EQ(packagePath(composed), packagePath(decomposed));
    writePackage("Beach", design(""));
    auto doc = named("Beach");
    ASSERT_TRUE(doc->renameDocument(composed));
    // The document takes on the decomposed form and not the string it was given, so its name
    // agrees with the name on disk.
    EXPECT_EQ(doc->name(), decomposed);
    EXPECT_TRUE(QFileInfo::exists(doc->computedFilename() + "/data.xml"));
    doc->updateChangeCount(kit::Document::ChangeDone);
    ASSERT_TRUE(test::savedToDisk(*doc));
    // One package, not a second one under the other form.
    EXPECT_EQ(QDir(library()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QFileInfo(packagePath(decomposed)).fileName()});
}

TEST_F(PackageSafetyTest, RenameIsNotBlockedByAnUnrelatedDesign)
{
    writePackage("Beach", design(""));
    // This is the name a rename to X would run into if it built a temporary name by adding letters
    // to the new one.
    writePackage("XTMP", design(""));
    auto doc = named("Beach");
    EXPECT_TRUE(doc->renameDocument("X"));
    EXPECT_TRUE(QFileInfo::exists(packagePath("X") + "/data.xml"));
    EXPECT_TRUE(QFileInfo::exists(packagePath("XTMP") + "/data.xml"));
}

// Checks that the path computation, the first save and the rename agree on which names can be
// stored, and that a refusal leaves the document's name as it was.
TEST_F(PackageSafetyTest, NamesThatCannotBeStoredAreRefused)
{
    struct Case {
        QString name;
        bool storable;
    };
    const QString cjk80 = QString(80, QChar(0x6F22));
    // The limit counts bytes of the decomposed UTF-8 name, and 236 is the last length accepted.
    // The Chinese character takes three bytes, so 78 of them make 234 and fit, while 80 make 240
    // and do not. One hundred accented letters would be 200 bytes composed but are 300 decomposed.
    // The case with a folder shows that the limit applies to the last part of the name and not to
    // the whole path.
    const std::vector<Case> cases = {
        {QString(236, 'a'), true},
        {QString(237, 'a'), false},
        {QString(251, 'a'), false},
        {QString(255, 'a'), false},
        {cjk80, false},
        {QString(78, QChar(0x6F22)), true},
        {"Folder/" + QString(236, 'b'), true},
        // Decomposed, "e" with an accent takes three bytes.
        {QString(100, QChar(0x00E9)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        EXPECT_EQ(!packagePath(c.name).isEmpty(), c.storable);
        auto doc = named(c.name);
        if (c.storable) {
            EXPECT_TRUE(test::savedToDisk(*doc));
            EXPECT_TRUE(QFileInfo::exists(packagePath(c.name) + "/data.xml"));
            auto other = named("Start");
            ASSERT_TRUE(test::savedToDisk(*other));
            // One more letter tests the limit from the other side. 236 letters become 237 and the
            // rename must be refused; 78 Chinese characters become 235 bytes and it must succeed.
            EXPECT_TRUE(other->renameDocument(c.name + "X") == !packagePath(c.name + "X").isEmpty());
        } else {
            RecordingShell shell;
            EXPECT_FALSE(test::savedToDisk(*doc));
            auto other = named("Start");
            ASSERT_TRUE(test::savedToDisk(*other));
            // The refused rename starts from a package that is already saved, so the only thing
            // wrong is the new name.
            EXPECT_FALSE(other->renameDocument(c.name));
            EXPECT_EQ(other->name(), QStringLiteral("Start"));
        }
        // Each round saves a design called Start, so the library is emptied before the next round
        // does the same.
        ASSERT_TRUE(QDir(library()).removeRecursively());
    }
}

// The save fails because of the item's description and not because of a file fault, so whatever
// folders it made on the way have to be taken away again by its own error handling.
TEST_F(PackageSafetyTest, FailedSaveLeavesNoFoldersBehind)
{
    RecordingShell shell;
    // The library folder is made beforehand so that the listing starts from a folder that exists
    // and the comparison concerns only what the save adds inside it.
    ASSERT_TRUE(QDir().mkpath(library()));
    const QStringList before = libraryTree();
    // The folder part of a name lies under "My Folders" in the library, so this save needs three
    // folders that do not exist yet.
    auto doc = named("Trip/Day one/Beach");
    doc->currentDesignElement()->objectList().push_back(std::make_shared<FailingItem>());
    EXPECT_FALSE(test::savedToDisk(*doc));
    EXPECT_EQ(libraryTree(), before);
    // A folder that was there stays.
    ASSERT_TRUE(QDir().mkpath(library() + "/My Folders/Trip"));
    // Now two of the three folders exist before the save. Only the one it had to add, "Day one",
    // may be gone afterwards; removing every empty parent would take the user's folder too.
    EXPECT_FALSE(test::savedToDisk(*doc));
    EXPECT_EQ(libraryTree(), QStringList({"My Folders/", "My Folders/Trip/"}));
}

// A design's folder may turn out to be a symbolic link that leads out of the library. Renames and
// saves through it have to be refused, and nothing may appear in the folder it points to.
TEST_F(PackageSafetyTest, LinksInTheLibraryAreNeverFollowed)
{
    RecordingShell shell;
    writePackage("Beach", design(""));
    const QString outside = tree.path("outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QDir().mkpath(library() + "/My Folders"));
    ASSERT_TRUE(QFile::link(outside, library() + "/My Folders/Evil"));

    auto doc = named("Beach");
    EXPECT_FALSE(doc->renameDocument("Evil/Beach"));
    // Here a further folder would have to be made behind the link, so the link must be noticed
    // before any folder is created and not only when the package is moved.
    EXPECT_FALSE(doc->renameDocument("Evil/Inner/Beach"));
    EXPECT_EQ(doc->name(), QStringLiteral("Beach"));
    EXPECT_TRUE(QFileInfo::exists(packagePath("Beach") + "/data.xml"));
    EXPECT_TRUE(QDir(outside).isEmpty());

    // A first save takes another way than a rename: there is no package to move, only a new one to
    // write.
    auto planted = named("Evil/Shore");
    EXPECT_FALSE(test::savedToDisk(*planted));
    EXPECT_TRUE(QDir(outside).isEmpty());
}

// ---- failures and stops at every step

TEST_F(PackageSafetyTest, FailedSecondMoveOfARenamePutsThePackageBack)
{
    writePackage("Beach", design(""));
    auto doc = named("Beach");
    int renames = 0;
    // The hook is asked at each file step. An error number makes the step fail and 0 lets it go
    // ahead. The counter rises only at renames, and the test for exactly 2 fails a single one, so
    // the moves that put the package back can succeed.
    kit::setFileFaultHookForTesting([&](kit::FileStep step, const QByteArray&) {
        if (step == kit::FileStep::Rename && ++renames == 2)
            return EIO;
        return 0;
    });
    EXPECT_FALSE(doc->renameDocument("Trip/Shore"));
    kit::setFileFaultHookForTesting({});
    // Shows that the fault was really reached. If the rename came to need a single move, the
    // checks below would no longer test the way back.
    EXPECT_GE(renames, 2);
    EXPECT_EQ(doc->name(), QStringLiteral("Beach"));
    EXPECT_EQ(qmtest::readFile(packagePath("Beach") + "/data.xml"), design(""));
    // Nothing else: no copy, and the folder made for the new name is gone.
    EXPECT_EQ(libraryTree(), QStringList({"Beach.qmkd/", "Beach.qmkd/data.xml"}));
}

// Runs `operation` in a child process that stops for good just before the
// n-th file step (or fails that step), then recovers the library the way
// the library does at start-up. Answers false once n is past the last step.
bool stopsAtStep(int n, bool crash, const std::function<void()>& operation, const QString& library)
{
    // The child gets a copy of the process, including settings made before the fork, while its
    // file changes are real and stay visible here. The hook is set in the child alone, so the
    // recovery in the parent runs without faults.
    const pid_t pid = ::fork();
    if (pid == 0) {
        int seen = 0;
        kit::setFileFaultHookForTesting([&](kit::FileStep, const QByteArray&) {
            if (++seen == n) {
                // Leaves at once, without destructors or clean-up, so the files stay exactly as
                // the earlier steps left them. What was already handed to the system is kept, so
                // this stands for a killed program and not for a power failure.
                if (crash)
                    ::_exit(3);
                return EIO;
            }
            return 0;
        });
        // With a failing step the operation carries on to its end, and the exit code tells whether
        // step n was reached. If an operation has 12 steps, n = 12 gives 3 and n = 13 gives 4. The
        // child has to leave here, or it would go on running the remaining tests as a second copy.
        operation();
        ::_exit(seen >= n ? 3 : 4);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal counts as a test failure. It also makes the answer false, so the
    // caller's loop ends.
    EXPECT_TRUE(WIFEXITED(status));
    (void)kit::FileManager::defaultManager().recoverInterruptedReplacements(library);
    return WIFEXITED(status) && WEXITSTATUS(status) == 3;
}

// Saves the design "Beach" with an oval added, stopped for good or failing
// at each file step in turn, on a package `prepare` writes anew each time;
// `check` then looks at what is left, beside which nothing may lie.
void saveStoppedAtEveryStep(const QString& library, const std::function<void()>& prepare,
                            const std::function<void()>& check)
{
    // The two rounds test different code. After a stop only the recovery at start-up can tidy the
    // library, while after a failed step the operation's own error handling has to do its part
    // first.
    for (bool crash : {true, false}) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(QStringLiteral("crash %1 step %2").arg(crash).arg(n).toStdString());
            prepare();
            // Runs in the child only. The document is built and loaded there, so nothing of it
            // carries over into the next round, and the steps of loading are counted along with
            // those of saving.
            const bool stopped = stopsAtStep(n, crash, [] {
                auto doc = std::make_shared<QBDesignDocument>();
                doc->setName(QStringLiteral("Beach"));
                doc->loadIfNecessary();
                doc->currentDesignElement()->objectList().push_back(std::make_shared<QBOvalItem>());
                doc->updateChangeCount(kit::Document::ChangeDone);
                (void)test::savedToDisk(*doc);
            }, library);
            check();
            // Nothing hidden left beside the package.
            EXPECT_EQ(QDir(library).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                      QStringList{"Beach.qmkd"});
            ASSERT_TRUE(QDir(library).removeRecursively());
            // Comes after the check and the removal, so the last round, in which no step was
            // disturbed, is checked as well and the next series starts with an empty library.
            if (!stopped)
                break;
            // Ends the loop if the answer stays true for good. An operation that grows beyond this
            // many steps needs a higher bound.
            ASSERT_LT(n, 50);
        }
    }
}

TEST_F(PackageSafetyTest, SaveStoppedOrFailingAtAnyStepLeavesOldOrNewWhole)
{
    const QByteArray oldXml = design("<DesignElement type=\"Disc\">\n" + kRect + "</DesignElement>\n");
    for (bool noExchange : {false, true}) {
        SCOPED_TRACE(noExchange ? "without exchange" : "with exchange");
        // Set before the fork, so the child that does the saving inherits it. Both ways of putting
        // the new package in place are thereby stopped at every step.
        kit::FileManager::setNoReplaceUnsupportedForTesting(noExchange);
        saveStoppedAtEveryStep(library(), [&] { writePackage("Beach", oldXml); }, [&] {
            const QByteArray now = qmtest::readFile(packagePath("Beach") + "/data.xml");
            // The old file has to match byte for byte, while the new one is recognised by the
            // added oval. A half-written file without the oval fits neither.
            EXPECT_TRUE(now == oldXml || now.contains("<QBOvalItem")) << now.toStdString();
            EXPECT_TRUE(QDir(packagePath("Beach")).entryList(QDir::Files | QDir::Hidden).size() == 1);
        });
    }
}

// A rename has no new content to look for, so what counts is where the package lies: at the old
// name or the new one, not at both and not lost.
TEST_F(PackageSafetyTest, RenameStoppedOrFailingAtAnyStepLeavesOneWholePackage)
{
    for (bool noReplace : {false, true}) {
        for (bool crash : {true, false}) {
            for (int n = 1;; ++n) {
                SCOPED_TRACE(QStringLiteral("no-replace %1 crash %2 step %3").arg(!noReplace).arg(crash).arg(n).toStdString());
                kit::FileManager::setNoReplaceUnsupportedForTesting(noReplace);
                writePackage("Beach", design(""));
                const bool stopped = stopsAtStep(n, crash, [&] { (void)named("Beach")->renameDocument("Trip/Shore"); },
                                                 library());
                const bool atOld = QFileInfo::exists(packagePath("Beach") + "/data.xml");
                const bool atNew = QFileInfo::exists(packagePath("Trip/Shore") + "/data.xml");
                // Comparing the two flags for inequality fails in both bad cases, a package at
                // both names and a package at neither.
                EXPECT_NE(atOld, atNew);
                const QStringList all = libraryTree();
                // Folders end in a slash in this listing, so their last section is empty and their
                // name is found in the last two. For ".x/" the last two sections give ".x/", and
                // for "Beach.qmkd/.y" the last one gives ".y"; both are caught as hidden
                // leftovers.
                for (const QString& entry : all)
                    EXPECT_FALSE(entry.section('/', -2).startsWith('.') || entry.section('/', -1).startsWith('.'))
                        << entry.toStdString();
                ASSERT_TRUE(QDir(library()).removeRecursively());
                if (!stopped)
                    break;
                ASSERT_LT(n, 50);
            }
        }
    }
}

} // namespace

namespace {

// Covers the three outcomes of making an item from a picture: none without a picture, one scaled
// to cover the given size, and one whose PICT data is kept or turned into a bitmap depending on
// its length.
TEST_F(PackageSafetyTest, ImageItemFromImageRepFillsTheSizeAndFlattensLargePICT)
{
    EXPECT_EQ(QBDesignDocument::imageItemFromImageRep(nullptr, kit::Size(10, 10)), nullptr);

    const auto bitmap = kit::ImageRep::imageRepWithBitmap(QImage(100, 50, QImage::Format_RGB32));
    ASSERT_TRUE(bitmap);
    const float bleed = QBLabelSpec::bleed();
    auto item = QBDesignDocument::imageItemFromImageRep(bitmap, kit::Size(200, 200));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->imageRep(), bitmap);
    // Filled and expanded: the picture covers the whole size with the bleed.
    EXPECT_GE(item->width() + 0.01f, 200 + 2 * bleed);
    // The picture is twice as wide as high, and the area to cover is a square of 200 plus the
    // bleed on both sides. The height therefore decides the scale, and the width comes to at least
    // twice that. The small addition allows for float rounding.
    EXPECT_GE(item->height() + 0.01f, 200 + 2 * bleed);
    EXPECT_NEAR(item->width() / item->height(), 2.0f, 0.01f);

    // PICT bytes: small ones stay, large ones become a bitmap.
    // A version-2 PICT without file header: frame (0, 0, 40, 40).
    QByteArray pict(600, '\0');
    // The frame's numbers are 16-bit big-endian, so setting the low bytes at 7 and 9 is enough for
    // the bottom and right edges. All other bytes of the frame stay zero.
    pict[7] = 40, pict[9] = 40;
    pict[10] = 0x00, pict[11] = 0x11, pict[12] = 0x02, pict[13] = char(0xff);
    if (auto small = kit::ImageRep::imageRepWithData(pict, kit::ImageRep::Kind::PICT)) {
        EXPECT_TRUE(QBDesignDocument::imageItemFromImageRep(small, kit::Size(50, 50))->imageRep()->isPICT());
        // The same picture with zeros added, 60,600 bytes instead of 600. Only the length differs,
        // so the length must be what decides whether it is flattened.
        pict.append(QByteArray(60000, '\0'));
        auto large = kit::ImageRep::imageRepWithData(pict, kit::ImageRep::Kind::PICT);
        ASSERT_TRUE(large);
        auto flattened = QBDesignDocument::imageItemFromImageRep(large, kit::Size(50, 50));
        EXPECT_TRUE(flattened->imageRep()->isBitmap());
    } else {
        // Without this the test would pass without having checked anything about PICT data.
        ADD_FAILURE() << "no PICT representation could be made";
    }
}

} // namespace

namespace {

// Numbers out of range are brought to the nearest valid value and not wrapped, and a file
// corrected in this way has to stay the same from then on.
TEST_F(PackageSafetyTest, LayersAndPageNumbersReadAsTheNearestValidValue)
{
    auto read = [](const QByteArray& xml) {
        auto doc = std::make_shared<QBDesignDocument>();
        EXPECT_TRUE(doc->loadDataRepresentation(xml, QBDesignDocument::kDesignDocumentType).ok());
        return doc;
    };
    auto write = [](QBDesignDocument& doc) {
        kit::FileResult error;
        return doc.dataRepresentation(QBDesignDocument::kDesignDocumentType, &error).value_or(QByteArray());
    };
    // The left page number is 2^32 + 1, which would become 1 if it were merely cut to 32 bits; the
    // right one lies below the 32-bit range. The layers go past both ends of the valid range of 0
    // to 1.
    const QByteArray xml = design("<DesignElement type=\"CDDoubleCover\" leftPageNumber=\"4294967297\" "
                                  "rightPageNumber=\"-99999999999\">\n"
                                  "<QBRectItem x=\"1.00\" y =\"0.00\" w=\"1.00\" h=\"1.00\" layer=\"7\"/>\n"
                                  "<QBOvalItem x=\"2.00\" y =\"0.00\" w=\"1.00\" h=\"1.00\" layer=\"-2\"/>\n"
                                  "<QBRectItem x=\"3.00\" y =\"0.00\" w=\"1.00\" h=\"1.00\" layer=\"1\"/>\n"
                                  "</DesignElement>\n");
    auto doc = read(xml);
    auto element = doc->currentDesignElement();
    EXPECT_EQ(element->leftHalfPageNum(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(element->rightHalfPageNum(), std::numeric_limits<int32_t>::min());
    const QBObjectList& items = element->objectList();
    ASSERT_EQ(items.size(), 3u);
    // Layer -2 becomes 0 and layer 7 becomes 1. The oval, second in the file, therefore comes
    // first in the list, and the two rectangles keep their order behind it.
    EXPECT_EQ(items[0]->layer(), 0);
    EXPECT_EQ(items[1]->layer(), 1);
    EXPECT_EQ(items[2]->layer(), 1);
    EXPECT_EQ(items[0]->className(), QStringLiteral("QBOvalItem"));
    // The order stays the same at every save and open.
    const QByteArray once = write(*doc);
    // Compared with the first output and not with the original text, since the first save has
    // already put the corrected layers, order and page numbers into the file.
    const QByteArray twice = write(*read(once));
    EXPECT_EQ(twice, once);
    EXPECT_EQ(write(*read(twice)), once);
}

} // namespace

// ---- saving over the package that was read

namespace {

// Named as the writer names a JPEG, so that a save keeps the file where it
// is.
const QByteArray kPictureItem =
    "<QBImageItem x=\"0.00\" y =\"0.00\" w=\"10.00\" h=\"10.00\" layer=\"1\" name=\"1.jpg\"/>\n";

// JPEG loses detail, so the tests compare these encoded bytes and not pixels. Equal bytes after a
// save show that the picture was not encoded again.
QByteArray pictureBytes(QRgb colour)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(colour);
    return qmtest::encodeImage(image, "jpeg");
}

// Tells a file that was kept or linked under a new name from a copy with the same content, because
// a copy gets another inode. A missing file gives 0, so callers compare the content as well.
ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

TEST_F(PackageSafetyTest, SaveWithUnchangedPicturesSyncsOnlyDataAndFolder)
{
    writePackage("Beach", design("<DesignElement type=\"Disc\">\n" + kPictureItem + "</DesignElement>\n"));
    const QByteArray picture = pictureBytes(qRgb(200, 10, 10));
    ASSERT_TRUE(qmtest::writeFile(packagePath("Beach") + "/1.jpg", picture));
    // Taken before the document is loaded, so it belongs to the file as it was first written.
    const ino_t pictureInode = inodeOf(packagePath("Beach") + "/1.jpg");

    auto doc = named("Beach");
    doc->loadIfNecessary();
    ASSERT_TRUE(doc->loadedFromFile());
    doc->currentDesignElement()->objectList().push_back(std::make_shared<QBOvalItem>());
    doc->updateChangeCount(kit::Document::ChangeDone);
    int syncs = 0;
    // Set only after loading, so the count covers the save alone. The comparison adds 1 for a sync
    // and 0 for any other step, and each step is let through.
    kit::setFileFaultHookForTesting([&](kit::FileStep step, const QByteArray&) {
        syncs += step == kit::FileStep::Sync;
        return 0;
    });
    ASSERT_TRUE(test::savedToDisk(*doc));
    kit::setFileFaultHookForTesting({});

    // One sync is for data.xml and one for the package folder. A picture that was written again
    // would add a third.
    EXPECT_EQ(syncs, 2);
    EXPECT_TRUE(qmtest::readFile(packagePath("Beach") + "/data.xml").contains("<QBOvalItem"));
    EXPECT_EQ(qmtest::readFile(packagePath("Beach") + "/1.jpg"), picture);
    // The picture's file is the one that was there, not a copy.
    EXPECT_EQ(inodeOf(packagePath("Beach") + "/1.jpg"), pictureInode);
    EXPECT_EQ(QDir(packagePath("Beach")).entryList(QDir::Files | QDir::Hidden), QStringList({"1.jpg", "data.xml"}));
}

// A pasted PNG was once stored under "1.tiff". Such a package still reads
// (pictures are read by content), and its next save names the file by what
// it holds, with the same bytes.
TEST_F(PackageSafetyTest, APictureStoredUnderAnotherTypesNameReadsAndIsSavedUnderItsOwn)
{
    writePackage("Beach", design("<DesignElement type=\"Disc\">\n"
                                 "<QBImageItem x=\"0.00\" y =\"0.00\" w=\"10.00\" h=\"10.00\" layer=\"1\" "
                                 "name=\"1.tiff\"/>\n</DesignElement>\n"));
    // Has partly transparent pixels, which JPEG cannot hold, so the picture has to stay a PNG to
    // come back unchanged.
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(QColor(0, 0, 255, 100));
    const QByteArray png = qmtest::encodeImage(image, "png");
    ASSERT_TRUE(qmtest::writeFile(packagePath("Beach") + "/1.tiff", png));

    auto doc = named("Beach");
    doc->loadIfNecessary();
    ASSERT_TRUE(doc->loadedFromFile());
    const auto picture = std::dynamic_pointer_cast<QBImageItem>(doc->currentDesignElement()->objectList().front());
    ASSERT_TRUE(picture && picture->imageRep());
    EXPECT_EQ(picture->imageRep()->pixelsWide(), 4);
    doc->updateChangeCount(kit::Document::ChangeDone);
    ASSERT_TRUE(test::savedToDisk(*doc));
    // The old name has to be gone as well; otherwise the picture would lie in the package twice.
    EXPECT_EQ(QDir(packagePath("Beach")).entryList(QDir::Files | QDir::Hidden), QStringList({"1.png", "data.xml"}));
    EXPECT_EQ(qmtest::readFile(packagePath("Beach") + "/1.png"), png);
    EXPECT_TRUE(qmtest::readFile(packagePath("Beach") + "/data.xml").contains("name=\"1.png\""));
}

// Photos that already lie in the package are linked under the writer's names and not written
// again. The steps of two saves in a row are counted: the first does the linking, and the second
// must find nothing left to link.
TEST_F(PackageSafetyTest, FirstSaveOfAPackageWrittenElsewhereWritesOnlyWhatChanged)
{
    // Ten photos under names this writer would not give them, and then
    // something more the package should not hold.
    struct Case {
        const char* name;
        std::function<void(const QString& package)> extra;
        int syncs; // each written file, each folder whose entries changed
    };
    // In each sum the first number is data.xml and the second the folders. The name taken in the
    // second case is the one the writer gives the first photo, so that photo cannot simply be
    // linked there while the other bytes stand in its place.
    const std::vector<Case> cases = {
        {"only the names differ", [](const QString&) {}, 1 + 1},
        {"a name the writer takes holds other bytes",
         [](const QString& package) { ASSERT_TRUE(qmtest::writeFile(package + "/1.jpg", "other")); }, 1 + 2},
        {"a folder in the package", [](const QString& package) { ASSERT_TRUE(QDir().mkpath(package + "/Thumbs")); },
         1 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray items;
        std::vector<QByteArray> photos;
        std::vector<ino_t> inodes;
        for (int i = 0; i < 10; ++i)
            items += "<QBImageItem x=\"0.00\" y =\"0.00\" w=\"10.00\" h=\"10.00\" layer=\"1\" name=\"photo "
                     + QByteArray::number(i) + ".jpeg\"/>\n";
        writePackage("Beach", design("<DesignElement type=\"Disc\">\n" + items + "</DesignElement>\n"));
        for (int i = 0; i < 10; ++i) {
            QImage image(6, 6, QImage::Format_RGB32);
            // Each photo gets its own shade, so two photos that changed places would show up in
            // the comparison of their bytes.
            image.fill(qRgb(20 * i, 100, 0));
            photos.push_back(qmtest::encodeImage(image, "jpg"));
            const QString file = packagePath("Beach") + QStringLiteral("/photo %1.jpeg").arg(i);
            ASSERT_TRUE(qmtest::writeFile(file, photos.back()));
            inodes.push_back(inodeOf(file));
        }
        c.extra(packagePath("Beach"));

        auto doc = named("Beach");
        doc->loadIfNecessary();
        ASSERT_TRUE(doc->loadedFromFile());
        // The same document is saved twice, so the second save also shows that the document knows
        // the new names after the first one.
        for (int save = 0; save < 2; ++save) {
            SCOPED_TRACE(save ? "the save after it" : "the first save");
            doc->currentDesignElement()->objectList().push_back(std::make_shared<QBOvalItem>());
            doc->updateChangeCount(kit::Document::ChangeDone);
            int syncs = 0, writes = 0, links = 0;
            kit::setFileFaultHookForTesting([&](kit::FileStep step, const QByteArray&) {
                syncs += step == kit::FileStep::Sync;
                writes += step == kit::FileStep::Write;
                links += step == kit::FileStep::Link;
                return 0;
            });
            ASSERT_TRUE(test::savedToDisk(*doc));
            kit::setFileFaultHookForTesting({});
            // Only data.xml is written; the photos are the files that held
            // them, under the writer's names.
            EXPECT_EQ(syncs, save ? 2 : c.syncs);
            EXPECT_EQ(writes, 1);
            // One link for each photo in the first save. In the second they already carry the
            // writer's names, so there is nothing to link.
            EXPECT_EQ(links, save ? 0 : 10);
            QStringList expected{"data.xml"};
            for (int i = 0; i < 10; ++i) {
                // The writer counts from 1: "photo 0.jpeg" becomes "1.jpg" and "photo 9.jpeg"
                // becomes "10.jpg".
                const QString file = packagePath("Beach") + QStringLiteral("/%1.jpg").arg(i + 1);
                EXPECT_EQ(qmtest::readFile(file), photos[size_t(i)]);
                EXPECT_EQ(inodeOf(file), inodes[size_t(i)]);
                expected.append(QStringLiteral("%1.jpg").arg(i + 1));
            }
            // The listing is in order of names, where "10.jpg" comes before "2.jpg", so the names
            // collected by number have to be sorted first.
            expected.sort();
            EXPECT_EQ(QDir(packagePath("Beach")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                                           QDir::Name),
                      expected);
            EXPECT_EQ(qmtest::readFile(packagePath("Beach") + "/data.xml").count("<QBOvalItem"), save + 1);
        }
        EXPECT_EQ(QDir(library()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{"Beach.qmkd"});
        ASSERT_TRUE(QDir(library()).removeRecursively());
    }
}

// What the document read when it was opened counts, not what lies on disk at the time of the save.
// Reusing a file because of its name alone would keep the other program's picture.
TEST_F(PackageSafetyTest, SaveOverAPackageChangedOnDiskWritesWhatTheDesignHolds)
{
    writePackage("Beach", design("<DesignElement type=\"Disc\">\n" + kPictureItem + "</DesignElement>\n"));
    const QByteArray picture = pictureBytes(qRgb(10, 200, 10));
    ASSERT_TRUE(qmtest::writeFile(packagePath("Beach") + "/1.jpg", picture));
    auto doc = named("Beach");
    doc->loadIfNecessary();
    ASSERT_TRUE(doc->loadedFromFile());

    // Meanwhile another program changed the picture, added a file the design
    // does not name and put a folder into the package.
    ASSERT_TRUE(qmtest::writeFile(packagePath("Beach") + "/1.jpg", pictureBytes(qRgb(0, 0, 255))));
    ASSERT_TRUE(qmtest::writeFile(packagePath("Beach") + "/stray.png", "stray"));
    doc->updateChangeCount(kit::Document::ChangeDone);
    ASSERT_TRUE(test::savedToDisk(*doc));
    EXPECT_EQ(qmtest::readFile(packagePath("Beach") + "/1.jpg"), picture);
    EXPECT_FALSE(QFileInfo::exists(packagePath("Beach") + "/stray.png"));

    // Added after the first save, so the second one starts from a package this document wrote
    // itself and that has changed again since.
    ASSERT_TRUE(QDir().mkpath(packagePath("Beach") + "/folder"));
    doc->updateChangeCount(kit::Document::ChangeDone);
    ASSERT_TRUE(test::savedToDisk(*doc));
    EXPECT_EQ(QDir(packagePath("Beach")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList({"1.jpg", "data.xml"}));
    EXPECT_EQ(qmtest::readFile(packagePath("Beach") + "/1.jpg"), picture);
}

TEST_F(PackageSafetyTest, SaveLinkingPicturesStoppedAtAnyStepLeavesOldOrNewWhole)
{
    // Two photos under names the writer does not give; with a folder in the
    // package the whole package is written anew, else updated where it is.
    const QByteArray items = "<QBImageItem x=\"0.00\" y =\"0.00\" w=\"10.00\" h=\"10.00\" layer=\"1\" name=\"a.jpeg\"/>\n"
                             "<QBImageItem x=\"0.00\" y =\"0.00\" w=\"10.00\" h=\"10.00\" layer=\"1\" name=\"b.jpeg\"/>\n";
    const QByteArray oldXml = design("<DesignElement type=\"Disc\">\n" + items + "</DesignElement>\n");
    // Keyed by the names in the old package, so the same map both lays the files down and says
    // what each must hold afterwards.
    std::map<QString, QByteArray> photos;
    for (const char* name : {"a.jpeg", "b.jpeg"}) {
        QImage image(5, 5, QImage::Format_RGB32);
        image.fill(name[0] == 'a' ? Qt::red : Qt::blue);
        photos[name] = qmtest::encodeImage(image, "jpg");
    }
    for (bool withFolder : {false, true}) {
        SCOPED_TRACE(withFolder ? "written anew" : "updated in place");
        const auto prepare = [&] {
            writePackage("Beach", oldXml);
            for (const auto& [name, bytes] : photos)
                ASSERT_TRUE(qmtest::writeFile(packagePath("Beach") + "/" + name, bytes));
            if (withFolder)
                ASSERT_TRUE(QDir().mkpath(packagePath("Beach") + "/Thumbs"));
        };
        saveStoppedAtEveryStep(library(), prepare, [&] {
            const QByteArray now = qmtest::readFile(packagePath("Beach") + "/data.xml");
            const QString package = packagePath("Beach") + "/";
            // While data.xml is the old one, the photos have to be found under the names it uses.
            // A save therefore must not take away an old name before the new data.xml is in place.
            if (now == oldXml) {
                for (const auto& [name, bytes] : photos)
                    EXPECT_EQ(qmtest::readFile(package + name), bytes);
            } else {
                // The new data.xml names the photos by the writer's numbers, in the order of the
                // items, so both links have to be there before it takes effect. Files left under
                // the old names are not looked at here.
                EXPECT_TRUE(now.contains("<QBOvalItem")) << now.toStdString();
                EXPECT_EQ(qmtest::readFile(package + "1.jpg"), photos["a.jpeg"]);
                EXPECT_EQ(qmtest::readFile(package + "2.jpg"), photos["b.jpeg"]);
            }
        });
    }
}

// Has a loop of its own because the common one adds an oval, while here the save has to bring a
// new file into the package and may drop one that no item names.
TEST_F(PackageSafetyTest, SaveAddingAPictureStoppedAtAnyStepLeavesOldOrNewWhole)
{
    const QByteArray oldXml = design("<DesignElement type=\"Disc\">\n" + kPictureItem + "</DesignElement>\n");
    const QByteArray picture = pictureBytes(qRgb(10, 10, 200));
    for (bool crash : {true, false}) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(QStringLiteral("crash %1 step %2").arg(crash).arg(n).toStdString());
            writePackage("Beach", oldXml);
            ASSERT_TRUE(qmtest::writeFile(packagePath("Beach") + "/1.jpg", picture));
            // No item names this file, so it shows in which order a save works: it may go only
            // once the new data.xml is in place.
            ASSERT_TRUE(qmtest::writeFile(packagePath("Beach") + "/unused.png", "unused"));
            const bool stopped = stopsAtStep(n, crash, [&] {
                auto doc = named("Beach");
                doc->loadIfNecessary();
                QImage other(3, 3, QImage::Format_RGB32);
                other.fill(Qt::yellow);
                auto rep = kit::ImageRep::imageRepWithData(qmtest::encodeImage(other, "png"));
                auto item = std::make_shared<QBImageItem>();
                item->setImageRep(rep);
                item->setRectControlPointsOrigin(kit::Point(0, 0), kit::Point(5, 5));
                doc->currentDesignElement()->objectList().push_back(item);
                doc->updateChangeCount(kit::Document::ChangeDone);
                (void)test::savedToDisk(*doc);
            }, library());
            const QByteArray now = qmtest::readFile(packagePath("Beach") + "/data.xml");
            const QStringList files = QDir(packagePath("Beach")).entryList(QDir::Files | QDir::Hidden);
            // Both the old and the new design name this picture, so it has to be whole whichever
            // of them is found.
            EXPECT_EQ(qmtest::readFile(packagePath("Beach") + "/1.jpg"), picture);
            if (now == oldXml) {
                EXPECT_TRUE(files.contains("unused.png"));
            } else {
                // The new design, with every file it names.
                EXPECT_EQ(now.count("<QBImageItem"), 2) << now.toStdString();
                // Each file must be named by the new design. The unnamed one is let through
                // because the save can be stopped after data.xml was replaced and before that file
                // was removed.
                for (const QString& file : files)
                    EXPECT_TRUE(file == "data.xml" || now.contains("name=\"" + file.toUtf8() + "\"")
                                || file == "unused.png")
                        << file.toStdString();
                // The three files are data.xml, the old picture and the new one. If the unnamed
                // file is still there, four are listed and the subtraction of 1 brings the count
                // back to three.
                EXPECT_EQ(files.size() - files.contains("unused.png"), 3) << files.join(' ').toStdString();
            }
            for (const QString& file : files)
                EXPECT_FALSE(file.startsWith('.')) << file.toStdString();
            ASSERT_TRUE(QDir(library()).removeRecursively());
            if (!stopped)
                break;
            ASSERT_LT(n, 50);
        }
    }
}
