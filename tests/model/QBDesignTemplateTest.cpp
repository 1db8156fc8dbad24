// Templates on disk: both storage forms read and written, properties and
// preview, proxies, network payloads and the property setters.
#include "kit/foundation/Archive.h"
#include "support/WrittenBehind.h"
#include "kit/foundation/FileFaults.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/PropertyList.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignTemplate.h"
#include "model/QBTemplateCategory.h"
#include "support/PendingSaves.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Builds the design that nearly every test starts from. EXPECT is used because gtest's ASSERT
// macros return without a value and so do not compile in a function that returns one; after a
// failed load the test is marked failed but still gets the document.
std::shared_ptr<QBDesignDocument> sampleDesign()
{
    auto doc = std::make_shared<QBDesignDocument>();
    const QByteArray xml = qmtest::readFile(qmtest::fixture("designs/factory.xml"));
    EXPECT_TRUE(doc->loadDataRepresentation(xml, QBDesignDocument::kDesignDocumentType).ok());
    return doc;
}

// Two designs are compared through their written XML. The error is dropped and a failed write
// gives an empty array, so callers assert that the design exists before comparing.
QByteArray xmlOf(QBDesignDocument& doc)
{
    kit::FileResult error;
    return doc.dataRepresentation(QBDesignDocument::kDesignDocumentType, &error).value_or(QByteArray());
}

// An archive that cannot be listed gives an empty list. Checks with contains() then fail as they
// should, but a loop over the members would pass without looking at anything, so a test that
// relies on such a loop needs a further check on the list.
QStringList memberPaths(const QByteArray& archive)
{
    QStringList out;
    if (auto entries = kit::Archive::listData(archive))
        for (const auto& e : *entries)
            out << e.path;
    return out;
}

// gtest builds a new fixture object for each test, so each one works in its own temporary tree.
// Template categories are reset before and after, because they are made through static calls and
// must not carry over into the next test.
class DesignTemplateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.activate();
        QBTemplateCategory::resetForTesting();
    }
    void TearDown() override { QBTemplateCategory::resetForTesting(); }
    QString p(const QString& rel) const { return tree.path(rel); }

    // Only title and author are passed in, and later tests look for exactly these values. The
    // preview and the designElements entry that show up in saved templates are worked out by the
    // template code from the design.
    QBDesignTemplate::Ptr sampleTemplate()
    {
        QVariantMap props{{"title", "Beach"}, {"author", "Ann"}};
        return QBDesignTemplate::designTemplateFromDocument(sampleDesign(), props);
    }

    qmtest::TempTree tree;
};

TEST_F(DesignTemplateTest, MakesA128PointJpegPreview)
{
    auto t = sampleTemplate();
    ASSERT_FALSE(t->previewData().isEmpty());
    // FF D8 are the two bytes that open a JPEG stream, so this checks the encoding apart from
    // whether Qt can decode it.
    EXPECT_TRUE(t->previewData().startsWith("\xFF\xD8"));
    const QImage preview = t->previewImage();
    EXPECT_EQ(preview.width(), 128);
    EXPECT_EQ(preview.height(), 128);
}

// One combination of storage form, strictness and absent member. The last field is a file name
// inside the package, which the test deletes before reading.
struct RoundTripCase {
    bool compressed;
    bool templateRequired;
    QString missing; // "", "properties.plist" or "preview.jpg"
};

class RoundTripTest : public DesignTemplateTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Writes a package, takes one member away, optionally packs the rest, and reads it back. For
// {true, true, "preview.jpg"} the archive lacks its preview and the strict read must give nothing;
// for {true, false, "preview.jpg"} the same archive must give a template with its design intact.
TEST_P(RoundTripTest, ReadsWhatWasWritten)
{
    const RoundTripCase c = GetParam();
    auto t = sampleTemplate();
    const QString package = p("work/pkg.qmkt");
    ASSERT_TRUE(QDir().mkpath(p("work")));
    // Saved as a folder even for the compressed cases, since a member can only be deleted before
    // packing. The archive is then made by hand below.
    ASSERT_TRUE(t->saveToFile(package, false));
    if (!c.missing.isEmpty()) {
        ASSERT_TRUE(QFile::remove(package + "/" + c.missing));
    }
    QString path = package;
    if (c.compressed) {
        path = p("work/t.qmktz");
        // "design" is the folder the members sit under inside the archive; tests that extract pass
        // the same name to get the files without it.
        ASSERT_TRUE(kit::Archive::create(package, path, "design").ok());
    }
    auto read = QBDesignTemplate::templateWithFile(path, c.compressed, c.templateRequired, false, nullptr);
    // A strict read needs both the properties and the preview, a lenient one does without either.
    // data.xml is present in all the cases, so the design must come back whenever a template does.
    const bool shouldRead = !c.templateRequired || c.missing.isEmpty();
    ASSERT_EQ(bool(read), shouldRead);
    if (read) {
        auto design = read->design();
        ASSERT_TRUE(design);
        EXPECT_EQ(xmlOf(*design), xmlOf(*t->design()));
        EXPECT_EQ(read->hasProperties(), c.missing != "properties.plist");
        // Title and preview are compared only when nothing was removed; the incomplete cases stop
        // at the design and hasProperties.
        if (c.missing.isEmpty()) {
            EXPECT_EQ(read->title(), "Beach");
            EXPECT_EQ(read->previewData(), t->previewData());
        }
    }
    // Reading the design alone has no strictness setting. It must succeed for each compressed
    // case, including those where the strict template read above has just given nothing.
    if (c.compressed) {
        auto doc = QBDesignTemplate::designDocumentFromFile(path);
        ASSERT_TRUE(doc);
        EXPECT_EQ(xmlOf(*doc), xmlOf(*t->design()));
        // The unpacked copy is gone.
        EXPECT_EQ(qmtest::treeOf(kit::Paths::temporaryFolder()).filter("tempdesign").size(), 0);
    }
}

// Two forms, two strictness settings and three states of the package make twelve cases. Four of
// them, the strict ones with a file missing, expect no template.
INSTANTIATE_TEST_SUITE_P(Forms, RoundTripTest,
                         ::testing::Values(RoundTripCase{false, true, ""}, RoundTripCase{false, true, "properties.plist"},
                                           RoundTripCase{false, true, "preview.jpg"}, RoundTripCase{false, false, ""},
                                           RoundTripCase{false, false, "properties.plist"},
                                           RoundTripCase{false, false, "preview.jpg"}, RoundTripCase{true, true, ""},
                                           RoundTripCase{true, true, "properties.plist"},
                                           RoundTripCase{true, true, "preview.jpg"}, RoundTripCase{true, false, ""},
                                           RoundTripCase{true, false, "properties.plist"},
                                           RoundTripCase{true, false, "preview.jpg"}));

// A package is never written over or merged into an existing folder: the save answers false and
// the file already there keeps its content.
TEST_F(DesignTemplateTest, UncompressedSaveNeedsAFreeTarget)
{
    auto t = sampleTemplate();
    ASSERT_TRUE(QDir().mkpath(p("work/taken.qmkt")));
    ASSERT_TRUE(qmtest::writeFile(p("work/taken.qmkt/keep"), "old"));
    EXPECT_FALSE(t->saveToFile(p("work/taken.qmkt"), false));
    EXPECT_EQ(qmtest::readFile(p("work/taken.qmkt/keep")), "old");
    // The same flag is checked after a successful save further down. Both ways out of a save must
    // leave the design with it on.
    EXPECT_TRUE(t->design()->savesTracks());
}

TEST_F(DesignTemplateTest, CompressedSaveCarriesElementsAndTheFirstSize)
{
    auto t = sampleTemplate();
    ASSERT_TRUE(QDir().mkpath(p("work")));
    const QString path = p("work/t.qmktz");
    ASSERT_TRUE(t->saveToFile(path, true));
    const QByteArray bytes = qmtest::readFile(path);
    const QStringList members = memberPaths(bytes);
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(members.isEmpty());
    for (const QString& m : members)
        EXPECT_TRUE(m.startsWith("./design/")) << m.toStdString();
    EXPECT_TRUE(members.contains("./design/data.xml"));
    EXPECT_TRUE(members.contains("./design/preview.jpg"));

    ASSERT_TRUE(kit::Archive::extract(path, p("out"), "design").ok());
    const QVariantMap props = kit::PropertyList::readFile(p("out/properties.plist"))->toMap();
    // Not among the properties given to sampleTemplate(): the save lists the elements it finds in
    // the design.
    EXPECT_EQ(props.value("designElements").toString(), "Disc,DVDCover");
    // The size of the first writing: the second archive differs from it
    // only by the few bytes that the "filesize" entry adds.
    const qint64 recorded = props.value("filesize").toString().toLongLong();
    EXPECT_GT(recorded, 0);
    EXPECT_LE(recorded, bytes.size());
    // Together with the line above this allows a gap of at most 63 bytes. With 10000 recorded, the
    // finished archive may have from 10000 to 10063 bytes.
    EXPECT_GT(recorded, bytes.size() - 64);
    // The template in memory must carry the same figure as the file, not just the copy that was
    // written.
    EXPECT_EQ(t->property("filesize").toLongLong(), recorded);
    EXPECT_TRUE(t->design()->savesTracks());
}

TEST_F(DesignTemplateTest, SavingADesignAloneWritesNoProperties)
{
    ASSERT_TRUE(QDir().mkpath(p("work")));
    test::WriteOutcome outcome;
    // The save gives an immediate answer and a later outcome, and the helper takes both. The
    // archive is read straight from its path next, so the write has to be through by then.
    ASSERT_TRUE(test::writtenBehind(QBDesignTemplate::saveDesignDocument(sampleDesign(), p("work/d.qmkdz"), outcome.done()), outcome));
    const QStringList members = memberPaths(qmtest::readFile(p("work/d.qmkdz")));
    EXPECT_TRUE(members.contains("./design/data.xml"));
    EXPECT_FALSE(members.contains("./design/properties.plist"));
    EXPECT_FALSE(members.contains("./design/preview.jpg"));
}

// Payload members are named "design/...", while files written by saveToFile have "./design/...".
// The two prefixes are not interchangeable for whoever looks members up by name.
TEST_F(DesignTemplateTest, PayloadsHavePlainMembers)
{
    auto t = sampleTemplate();
    ASSERT_TRUE(QDir().mkpath(p("cat")));
    ASSERT_TRUE(t->saveToFile(p("cat/0.qmkt"), false));
    auto proxy = QBDesignTemplate::designTemplateProxyFromFile(p("cat/0.qmkt"), nullptr);
    ASSERT_TRUE(proxy);
    EXPECT_TRUE(proxy->isProxy());
    // Without an identity asked for first there is no payload.
    EXPECT_FALSE(proxy->proxy());
    // Asking for the identity is what makes it, so this call is a needed step and not just a
    // check. 36 characters are 32 hex digits and four hyphens.
    const QString id = proxy->uuid().uuidString();
    EXPECT_EQ(id.size(), 36);

    const auto preview = proxy->proxy();
    ASSERT_TRUE(preview);
    // The whole list is compared, so the preview payload must stay free of data.xml. The design
    // travels only in templateForDownload().
    EXPECT_EQ(memberPaths(*preview), QStringList({"design/", "design/preview.jpg", "design/properties.plist"}));
    const auto full = proxy->templateForDownload();
    ASSERT_TRUE(full);
    const QStringList members = memberPaths(*full);
    EXPECT_TRUE(members.contains("design/data.xml"));
    for (const QString& m : members)
        EXPECT_TRUE(m.startsWith("design/")) << m.toStdString();
}

TEST_F(DesignTemplateTest, AHostileIdentityMakesNoPayloadAndWritesNothing)
{
    auto t = sampleTemplate();
    // The value comes before the key. Both are strings, so swapped arguments would still compile.
    t->setProperty("../../../escaped", "uuid");
    ASSERT_TRUE(QDir().mkpath(p("cat")));
    ASSERT_TRUE(t->saveToFile(p("cat/0.qmkt"), false));
    auto proxy = QBDesignTemplate::designTemplateProxyFromFile(p("cat/0.qmkt"), nullptr);
    ASSERT_TRUE(proxy);
    // The stored identity is handed back as it stands, neither rejected nor rewritten. Refusing it
    // is therefore up to the two payload methods, which must not build a path from it.
    EXPECT_EQ(proxy->uuid().uuidString(), "../../../escaped");
    // Listed after the identity has been asked for, so that only the two payload calls lie between
    // this listing and the next.
    const QStringList before = qmtest::treeOf(tree.root());
    EXPECT_FALSE(proxy->proxy());
    EXPECT_FALSE(proxy->templateForDownload());
    EXPECT_EQ(qmtest::treeOf(tree.root()), before);
    EXPECT_FALSE(QFileInfo::exists(p("escaped")));
}

TEST_F(DesignTemplateTest, NetworkProxiesAndTheSizeOnThePreview)
{
    auto t = sampleTemplate();
    // 204800 bytes, which is 200 times 1024. The value only shows on the preview in the second
    // half of the test, once the design is not there locally.
    t->setProperty("204800", "filesize");
    ASSERT_TRUE(QDir().mkpath(p("cat")));
    ASSERT_TRUE(t->saveToFile(p("cat/0.qmkt"), false));
    auto full = QBDesignTemplate::designTemplateProxyFromFile(p("cat/0.qmkt"), nullptr);
    ASSERT_TRUE(full);
    EXPECT_FALSE(full->proxyIsNetworkProxy());
    EXPECT_EQ(full->previewImageForDisplay(), full->previewImage());

    // Removing data.xml is all that turns the package into a network proxy; properties and preview
    // stay.
    ASSERT_TRUE(QFile::remove(p("cat/0.qmkt/data.xml")));
    auto net = QBDesignTemplate::designTemplateProxyFromFile(p("cat/0.qmkt"), nullptr);
    ASSERT_TRUE(net);
    EXPECT_TRUE(net->proxyIsNetworkProxy());
    const QImage shown = net->previewImageForDisplay();
    // Both images go to the same pixel format first, so a difference lies in the picture itself
    // and not in how it is stored.
    EXPECT_NE(shown.convertToFormat(QImage::Format_ARGB32), net->previewImage().convertToFormat(QImage::Format_ARGB32));
    // Without data.xml the design cannot be read (nothing downloads it here).
    EXPECT_FALSE(net->design());
}

// Two threads asking an unread proxy for its design must end up with the same object, not with two
// copies read side by side.
TEST_F(DesignTemplateTest, TwoThreadsReadAProxyOnce)
{
    auto t = sampleTemplate();
    ASSERT_TRUE(QDir().mkpath(p("cat")));
    ASSERT_TRUE(t->saveToFile(p("cat/0.qmkt"), false));
    auto proxy = QBDesignTemplate::designTemplateProxyFromFile(p("cat/0.qmkt"), nullptr);
    ASSERT_TRUE(proxy);
    std::shared_ptr<QBDesignDocument> a, b;
    std::atomic<int> done{0};
    std::thread ta([&] { a = proxy->design(); ++done; });
    std::thread tb([&] { b = proxy->design(); ++done; });
    // An EXPECT on purpose: leaving the test here would destroy threads that are still joinable,
    // and that ends the whole process through std::terminate.
    EXPECT_TRUE(qmtest::waitUntil([&] { return done == 2; }));
    ta.join();
    tb.join();
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    // Holding a design means being no proxy any longer; handing it over below turns the template
    // back into one.
    EXPECT_FALSE(proxy->isProxy());
    // Handed over, the next request reads a fresh copy.
    EXPECT_EQ(proxy->instantiateDesign(), a);
    EXPECT_TRUE(proxy->isProxy());
    auto fresh = proxy->design();
    ASSERT_TRUE(fresh);
    // The variable a still owns the first design, so the fresh one cannot sit at the same address
    // and the pointers do differ.
    EXPECT_NE(fresh, a);
}

// A template made from a document has no file to read again. The first call gives its design away
// and the second has nothing to give, unlike the proxy in the test above.
TEST_F(DesignTemplateTest, NotProxiesAnswerNothingAfterHandingOver)
{
    auto t = sampleTemplate();
    EXPECT_TRUE(t->instantiateDesign());
    EXPECT_FALSE(t->instantiateDesign());
}

// The rows run in order on one template and build on each other: the title stays "A" until the
// third row. A null string changes nothing, even where a value exists, while an empty string is a
// value of its own: setting it on the absent email counts as a change.
TEST_F(DesignTemplateTest, SetPropertyTable)
{
    QBDesignTemplate t(nullptr, QVariantMap{{"title", "A"}}, {});
    struct Case {
        QString value;
        QString key;
        bool changed;
    } cases[] = {
        {"A", "title", false}, {QString(), "title", false}, {"B", "title", true},
        {QString(), "email", false}, {"", "email", true}, {"x@y", "email", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(t.setProperty(c.value, c.key), c.changed) << c.key.toStdString() << "=" << c.value.toStdString();
    }
    EXPECT_EQ(t.title(), "B");
    EXPECT_EQ(t.email(), "x@y");
}

// The same proxy is tried in two categories. In the shipped one the setters do nothing at all,
// without notifications; once it is moved to the user's own category they change the value,
// announce it and write it.
TEST_F(DesignTemplateTest, SettersActOnlyInMyTemplates)
{
    auto mine = QBTemplateCategory::categoryNo(0, 0, "Mine", kQBMyTemplatesCategory);
    auto shipped = QBTemplateCategory::categoryNo(1, 1, "Shipped", kQBServerTemplatesCategory);
    ASSERT_TRUE(mine && shipped);
    auto t = sampleTemplate();
    ASSERT_TRUE(QDir().mkpath(p("cat")));
    ASSERT_TRUE(t->saveToFile(p("cat/0.qmkt"), false));
    auto proxy = QBDesignTemplate::designTemplateProxyFromFile(p("cat/0.qmkt"), shipped);
    int will = 0, did = 0;
    auto& center = kit::NotificationCenter::defaultCenter();
    center.addObserver(this, [&](const kit::Notification&) { ++will; }, QBDesignTemplate::kWillChangeNotification);
    center.addObserver(this, [&](const kit::Notification&) { ++did; }, QBDesignTemplate::kDidChangeNotification);

    proxy->setTitle("Other");
    proxy->setAuthor("Bob");
    EXPECT_EQ(will, 0);
    EXPECT_EQ(proxy->title(), "Beach");

    proxy->setCategory(mine);
    proxy->setTitle("Dunes");
    proxy->setTemplateDescription("Sand");
    // Each setter posts one notification before and one after its change. The counts also leave no
    // room for one from setCategory().
    EXPECT_EQ(will, 2);
    EXPECT_EQ(did, 2);
    // Written behind: a reader of the template meanwhile gets the new ones.
    EXPECT_EQ(QBDesignTemplate::designTemplateProxyFromFile(p("cat/0.qmkt"), nullptr)->title(), "Dunes");
    ASSERT_TRUE(test::finishFileWrites());
    const QVariantMap saved = kit::PropertyList::readFile(p("cat/0.qmkt/properties.plist"))->toMap();
    EXPECT_EQ(saved.value("title").toString(), "Dunes");
    EXPECT_EQ(saved.value("description").toString(), "Sand");
    // The observers refer to the counters on this stack frame, so they must be gone before the
    // function returns.
    center.removeObserver(this);
}

// Delete sets a template aside by renaming its package, and Undo brings it
// back, while a change of its properties may still be on its way to the
// disk: the change lands where the package is, and is not lost.
TEST_F(DesignTemplateTest, APropertyWrittenBehindFollowsItsPackageSetAsideAndBack)
{
    struct Case {
        const char* label;
        QStringList renames; // the extensions the package takes in turn
        const char* lands;
    };
    // In the second case the package ends under the name it started with, having been away while
    // the write was held. Either way the title must be found where the last rename left the
    // package.
    const Case cases[] = {
        {"set aside", {"erase"}, "cat/0.erase"},
        {"set aside and back", {"erase", "qmkt"}, "cat/0.qmkt"},
    };
    auto mine = QBTemplateCategory::categoryNo(0, 0, "Mine", kQBMyTemplatesCategory);
    ASSERT_TRUE(mine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The round before may have left a package here, and an uncompressed save needs a free
        // target.
        QDir(p("cat")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(p("cat")));
        ASSERT_TRUE(sampleTemplate()->saveToFile(p("cat/0.qmkt"), false));
        auto proxy = QBDesignTemplate::designTemplateProxyFromFile(p("cat/0.qmkt"), mine);
        ASSERT_TRUE(proxy);
        {
            test::HeldSyncs disk;
            proxy->setTitle("Dunes");
            // The renames must happen while the write is under way. Without this wait they could
            // run before it had begun, and the test would pass without the overlap it is about.
            ASSERT_TRUE(disk.waitUntilHeld());
            for (const QString& extension : c.renames)
                ASSERT_TRUE(proxy->renameWithPathExtension(extension));
            // Let go before waiting for the writes to finish, since they cannot get past a held
            // sync.
            disk.release();
            ASSERT_TRUE(test::finishFileWrites());
        }
        const std::optional<QVariant> saved = kit::PropertyList::readFile(p(c.lands) + "/properties.plist");
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->toMap().value("title").toString(), "Dunes");
        // The author was never changed. Finding it shows that the whole set of properties was
        // written and not only the new title.
        EXPECT_EQ(saved->toMap().value("author").toString(), "Ann");
    }
}

// The first uuid() makes an identity and stores it in the package, later calls repeat it, and only
// clearUUID() makes room for a different one.
TEST_F(DesignTemplateTest, IdentityIsMadeOnceAndCleared)
{
    auto t = sampleTemplate();
    ASSERT_TRUE(QDir().mkpath(p("cat")));
    ASSERT_TRUE(t->saveToFile(p("cat/0.qmkt"), false));
    auto proxy = QBDesignTemplate::designTemplateProxyFromFile(p("cat/0.qmkt"), nullptr);
    proxy->clearUUID(); // nothing made yet: nothing happens
    const QBUUID first = proxy->uuid();
    EXPECT_EQ(proxy->uuid(), first);
    ASSERT_TRUE(test::finishFileWrites());
    EXPECT_EQ(kit::PropertyList::readFile(p("cat/0.qmkt/properties.plist"))->toMap().value("uuid").toString(),
              first.uuidString());
    proxy->clearUUID();
    EXPECT_FALSE(proxy->properties().contains("uuid"));
    const QBUUID second = proxy->uuid();
    EXPECT_NE(second, first);
}

TEST_F(DesignTemplateTest, AStoredIdentityIsClearedWithoutBeingAskedForFirst)
{
    // A run that never asked for the identity: it was made by an earlier one.
    auto t = sampleTemplate();
    ASSERT_TRUE(QDir().mkpath(p("cat")));
    ASSERT_TRUE(t->saveToFile(p("cat/0.qmkt"), false));
    // Asking this proxy makes the identity and stores it; the proxy itself is not used again,
    // which stands in for the earlier run.
    const QString stored = QBDesignTemplate::designTemplateProxyFromFile(p("cat/0.qmkt"), nullptr)->uuid().uuidString();
    auto fresh = QBDesignTemplate::designTemplateProxyFromFile(p("cat/0.qmkt"), nullptr);
    // Looked up in the properties and not through uuid(), because the test is about clearing
    // before anyone has asked.
    ASSERT_EQ(fresh->properties().value("uuid").toString(), stored);
    fresh->clearUUID();
    EXPECT_FALSE(fresh->properties().contains("uuid"));
    EXPECT_FALSE(kit::PropertyList::readFile(p("cat/0.qmkt/properties.plist"))->toMap().contains("uuid"))
        << "the next run would read the old identity back";
    EXPECT_NE(fresh->uuid().uuidString(), stored);
    auto nextRun = QBDesignTemplate::designTemplateProxyFromFile(p("cat/0.qmkt"), nullptr);
    // The replacement identity must be what a newly made proxy reads, so it too has to reach the
    // package.
    EXPECT_EQ(nextRun->uuid(), fresh->uuid());
}

// Names are matched whole within the comma-separated list. "CD" is the start of "CDCover" and a
// plain substring search would find it, but it must not count as listed.
TEST_F(DesignTemplateTest, DesignElementsAreListed)
{
    QBDesignTemplate t(nullptr, QVariantMap{{"designElements", "Disc,CDCover"}}, {});
    EXPECT_TRUE(t.hasDesignElement("Disc"));
    EXPECT_TRUE(t.hasDesignElement("CDCover"));
    EXPECT_FALSE(t.hasDesignElement("CD"));
    EXPECT_FALSE(t.hasDesignElement("DVDCover"));
}

// The package holds a link to a file outside it. chmod() acts on the target of a link, so a walk
// that did not skip links would open up the outside file from 0600 to 0664.
TEST_F(DesignTemplateTest, PermissionsNeverFollowLinks)
{
    ASSERT_TRUE(QDir().mkpath(p("pkg/sub")));
    ASSERT_TRUE(qmtest::writeFile(p("pkg/sub/f"), "x"));
    ASSERT_TRUE(qmtest::writeFile(p("outside"), "o"));
    ::chmod(QFile::encodeName(p("outside")).constData(), 0600);
    ASSERT_EQ(::symlink(QFile::encodeName(p("outside")).constData(), QFile::encodeName(p("pkg/link")).constData()), 0);
    ASSERT_TRUE(QBDesignTemplate::setPermissionsForPath(p("pkg")));
    struct stat st;
    ::stat(QFile::encodeName(p("pkg/sub")).constData(), &st);
    // The mask drops the file type bits of st_mode and keeps the permission bits. Folders get 0775
    // and files 0664, at any depth reached here from the one path passed in.
    EXPECT_EQ(st.st_mode & 07777, 0775u);
    ::stat(QFile::encodeName(p("pkg/sub/f")).constData(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    ::stat(QFile::encodeName(p("outside")).constData(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // For a folder the sizes of the files in it are added up: here one file of one byte. A path
    // that does not exist gives -1, which keeps it apart from an empty file.
    EXPECT_EQ(QBDesignTemplate::sizeOfFileAtPath(p("pkg/sub")), 1);
    EXPECT_EQ(QBDesignTemplate::sizeOfFileAtPath(p("nothing")), -1);
    EXPECT_EQ(QBDesignTemplate::tarTaskName(), "libarchive");
}

} // namespace

TEST_F(DesignTemplateTest, EveryFailedStepOfASaveAnswersWhatIsOnDisk)
{
    ASSERT_TRUE(QDir().mkpath(p("work")));
    const QString path = p("work/t.qmktz");
    // Each step of the save fails in turn: a true answer means a whole new
    // archive, a false one the old file untouched.
    int steps = 0;
    // No upper bound, since the number of steps is found out by running. If a save takes five
    // steps, rounds 1 to 5 each fail one; in round 6 only five are counted, no fault is raised,
    // and the loop ends.
    for (int failing = 1;; ++failing) {
        SCOPED_TRACE(failing);
        // Put back in each round, because the one before may have replaced it with a new archive.
        ASSERT_TRUE(qmtest::writeFile(path, "old"));
        auto t = sampleTemplate();
        int seen = 0;
        // Called for each file step; zero lets the step go on, anything else is the error it fails
        // with. It refers to locals of this round and must be taken out before the test does file
        // work of its own.
        kit::setFileFaultHookForTesting([&](kit::FileStep, const QByteArray&) { return ++seen == failing ? EIO : 0; });
        const bool saved = t->saveToFile(path, true);
        kit::setFileFaultHookForTesting({});
        if (seen < failing) {
            // Every step has had its turn.
            EXPECT_TRUE(saved);
            // Kept for the check after the loop. If the hook were never called, the first round
            // would end here with zero steps and nothing would have been tested.
            steps = seen;
            break;
        }
        const QByteArray bytes = qmtest::readFile(path);
        // One failed step does not have to fail the whole save, so both answers are accepted as
        // long as the file agrees with them.
        if (saved) {
            EXPECT_TRUE(memberPaths(bytes).contains("./design/data.xml"));
            // The size the properties name is the one of the file, or none.
            ASSERT_TRUE(kit::Archive::extract(path, p(QStringLiteral("out%1").arg(failing)), "design").ok());
            const QVariantMap props =
                kit::PropertyList::readFile(p(QStringLiteral("out%1/properties.plist").arg(failing)))->toMap();
            // Compares file and memory, so a save that went through without recording a size
            // passes when both are empty.
            EXPECT_EQ(props.value("filesize").toString(), t->property("filesize"));
        } else {
            EXPECT_EQ(bytes, QByteArray("old"));
        }
        // Nothing half-written is left beside the target.
        EXPECT_EQ(QDir(p("work")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"t.qmktz"});
    }
    // The package is archived in memory: the steps are those of writing
    // the one file.
    EXPECT_GE(steps, 4);
}

TEST_F(DesignTemplateTest, AnOversizedPreviewIsNeitherReadNorDecoded)
{
    struct Case {
        const char* label;
        QByteArray preview;
        bool kept; // the bytes are read
    };
    QByteArray huge(9 * 1024 * 1024, 'x');
    // The second case claims 20000 by 20000 pixels, 400 million of them or 1.2 GB at three bytes
    // each, in a file of 83 bytes. It passes a limit on bytes, so the pixel count has to be
    // checked before decoding.
    const std::vector<Case> cases = {
        {"past the byte cap", huge, false},
        {"a small file claiming too many pixels", QByteArray("P6\n20000 20000\n255\n") + QByteArray(64, '\0'), true},
        {"a real preview", qmtest::encodeImage(QImage(8, 8, QImage::Format_RGB32), "jpeg"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Named by the size of the preview, which differs between the cases, so each save finds a
        // free target.
        const QString path = p(QStringLiteral("pkg-%1.qmkt").arg(c.preview.size()));
        ASSERT_TRUE(sampleTemplate()->saveToFile(path, false));
        // Replaced after the save, which writes a proper preview of its own.
        ASSERT_TRUE(qmtest::writeFile(path + "/preview.jpg", c.preview));
        // A strict read: a preview that is too large still counts as present, whereas a deleted
        // one makes such a read fail.
        auto read = QBDesignTemplate::templateWithFile(path, false, true, false, nullptr);
        // The template itself is there either way.
        ASSERT_TRUE(read);
        EXPECT_EQ(read->property("title"), "Beach");
        EXPECT_EQ(read->previewData().size(), c.kept ? c.preview.size() : 0);
        // Only the real preview gives a picture. The one with too many pixels keeps its bytes but
        // yields a null image.
        EXPECT_EQ(read->previewImage().isNull(), c.preview.startsWith("P6") || !c.kept);
    }
}

// Saves written behind, the disk held: the main thread has its answer at
// once, a reader of the path gets what is being written, and the outcome
// comes only once the file is on the disk.
struct BehindCase {
    const char* label;
    bool compressed;
    const char* file;
    int failWith; // what the held syncs answer when let go
};

class TemplateWrittenBehindTest : public DesignTemplateTest, public ::testing::WithParamInterface<BehindCase> {};

TEST_P(TemplateWrittenBehindTest, TheMainThreadDoesNotWaitAndTheOutcomeComesOnceOnTheDisk)
{
    const BehindCase& c = GetParam();
    ASSERT_TRUE(QDir().mkpath(p("work")));
    const QString path = p("work/") + c.file;
    // Only the compressed form may replace something. A package needs a free target, so its cases
    // start with nothing there.
    if (c.compressed)
        ASSERT_TRUE(qmtest::writeFile(path, "old"));
    test::WriteOutcome outcome;
    {
        // In place before the save starts, so that its first sync is already caught.
        test::HeldSyncs disk;
        auto t = sampleTemplate();
        ASSERT_TRUE(t->saveToFileBehind(path, c.compressed, outcome.done()));
        // From here on the write is known to be stuck at the disk, so the checks that follow look
        // at a save that has begun and not finished.
        ASSERT_TRUE(disk.waitUntilHeld());
        // Back here with the write held by the disk: not reported yet.
        QCoreApplication::processEvents();
        EXPECT_EQ(outcome.calls, 0);
        // A reader meanwhile gets the template being written, not the old
        // file (nor nothing).
        const auto read = QBDesignTemplate::templateWithFile(path, c.compressed, true, false, nullptr);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->title(), "Beach");
        ASSERT_TRUE(read->design());
        EXPECT_EQ(xmlOf(*read->design()), xmlOf(*t->design()));
        // Zero lets the syncs succeed; an error code makes them fail, and the outcome below has to
        // follow it.
        disk.release(c.failWith);
        ASSERT_TRUE(test::finishFileWrites());
    }
    ASSERT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.result.ok(), c.failWith == 0);
    if (c.failWith == 0) {
        const auto read = QBDesignTemplate::templateWithFile(path, c.compressed, true, false, nullptr);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->title(), "Beach");
    } else if (c.compressed) {
        // A failed write leaves the old file whole.
        EXPECT_EQ(qmtest::readFile(path), QByteArray("old"));
    } else {
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    // Nothing half-written is left beside the target.
    const QStringList left = QDir(p("work")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // A compressed target exists in all cases, as the new file or the old one. For "packageFails"
    // the condition is false and the folder must be empty.
    EXPECT_EQ(left, c.compressed || c.failWith == 0 ? QStringList{c.file} : QStringList{});
}

// The labels become part of the test names, where gtest takes no spaces, hence "compressedFails"
// in one word.
INSTANTIATE_TEST_SUITE_P(Saves, TemplateWrittenBehindTest,
                         ::testing::Values(BehindCase{"compressed", true, "t.qmktz", 0},
                                           BehindCase{"compressedFails", true, "t.qmktz", EIO},
                                           BehindCase{"package", false, "0.qmkt", 0},
                                           BehindCase{"packageFails", false, "0.qmkt", ENOSPC}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(DesignTemplateTest, ALinkPlantedAtTheTargetIsReplacedOrRefusedNeverFollowed)
{
    ASSERT_TRUE(QDir().mkpath(p("work")));
    ASSERT_TRUE(qmtest::writeFile(p("victim"), "precious"));
    struct Case {
        const char* label;
        bool compressed;
        const char* file;
        bool written; // a compressed file replaces the link; a package never goes over it
    };
    for (const Case& c : {Case{"compressed", true, "t.qmktz", true}, Case{"package", false, "0.qmkt", false}}) {
        SCOPED_TRACE(c.label);
        const QString path = p("work/") + c.file;
        ASSERT_EQ(::symlink(QFile::encodeName(p("victim")).constData(), QFile::encodeName(path).constData()), 0);
        test::WriteOutcome outcome;
        // True for the package as well, although it is refused: the link is only reported through
        // the outcome, not in the immediate answer.
        ASSERT_TRUE(sampleTemplate()->saveToFileBehind(path, c.compressed, outcome.done()));
        ASSERT_TRUE(test::finishFileWrites());
        ASSERT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.result.ok(), c.written);
        EXPECT_EQ(qmtest::readFile(p("victim")), QByteArray("precious"));
        // The compressed save leaves a regular file in place of the link; the refused package
        // leaves the link as it was.
        EXPECT_EQ(QFileInfo(path).isSymLink(), !c.written);
        if (c.written)
            EXPECT_TRUE(memberPaths(qmtest::readFile(path)).contains("./design/data.xml"));
        (void)QFile::remove(path);
    }
}

TEST_F(DesignTemplateTest, ACompressedSaveBehindCarriesTheSizeItWasSavedWith)
{
    ASSERT_TRUE(QDir().mkpath(p("work")));
    const QString path = p("work/t.qmktz");
    auto t = sampleTemplate();
    test::WriteOutcome outcome;
    ASSERT_TRUE(test::writtenBehind(t->saveToFileBehind(path, true, outcome.done()), outcome));
    ASSERT_TRUE(kit::Archive::extract(path, p("out"), "design").ok());
    const QVariantMap props = kit::PropertyList::readFile(p("out/properties.plist"))->toMap();
    const qint64 recorded = props.value("filesize").toString().toLongLong();
    const qint64 size = QFileInfo(path).size();
    EXPECT_GT(recorded, 0);
    EXPECT_LE(recorded, size);
    // The same window as for the save that waits: the recorded size lies at most 63 bytes below
    // the size of the file on disk.
    EXPECT_GT(recorded, size - 64);
    // The template in memory learns it once the file is written.
    EXPECT_EQ(t->property("filesize").toLongLong(), recorded);
}
