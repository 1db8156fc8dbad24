// Template categories in a temporary tree: the table, folders and their
// modes, filling from resources, reading folders, naming, two-step removal.
#include "kit/foundation/Archive.h"
#include "support/WrittenBehind.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/PropertyList.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignTemplate.h"
#include "model/QBTemplateCategory.h"
#include "model/services/QBTemplateViewInterface.h"
#include "model/services/WFCategoryUpdaterInterface.h"
#include "kit/ui/Window.h"
#include "model/services/QBShellServices.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

// Exercises template categories against real folders on disk: a fixture builds packages, bundles
// and categories inside a temporary tree, and the tests check the lists, names, modes and files
// that result. The category table, main bundle, defaults, updater and shell services are
// process-wide, so the fixture and RecordingSources put them back after use. A typical test ships
// an empty bundle, registers categories from number 0 upward, places packages in a category's
// folder and then calls templates(), which reads it. Modes are read with lstat, so a link reports
// its own bits and not its target's, and a path that cannot be examined gives -1.
int modeOf(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// The template updater and a main window whose template view (tag 105)
// counts its reloads.
class FakeTemplateView : public QWidget, public QBTemplateViewInterface {
public:
    // The tag marks this widget as the window's template view. It is set at construction, before
    // RecordingSources puts the view into its window.
    FakeTemplateView() { kit::setWidgetTag(this, kQBTemplateViewTag); }
    // Counts calls whatever the category, so a test can tell no reload from one and from several.
    void reloadDataForCategory(const std::shared_ptr<QBTemplateCategory>&) override { ++reloads; }
    std::shared_ptr<QBDesignDocument> instantiatedDesign() const override { return nullptr; }
    std::shared_ptr<QBDesignDocument> giveOverInstantiatedDesign() override { return nullptr; }
    void setViewType(int) override {}
    void verticalSelectViewDidSelect(QBVerticalSelectView*, int) override {}
    void verticalSelectViewDidOpen(QBVerticalSelectView*, int) override {}
    QStringList namesOfPromisedFilesDroppedAtDestination(const QString&) override { return {}; }
    int reloads = 0;
};

// Lives for one test at a time: construction installs the object as both category updater and
// shared shell services, and destruction clears both slots. Declare it before any call that may
// ask for an update or a window, since it records only what happens during its own lifetime.
class RecordingSources : public WFCategoryUpdaterInterface, public QBShellServices {
public:
    RecordingSources() : view(new FakeTemplateView)
    {
        // The window takes the view as its content; the raw pointer is kept only so that tests can
        // read the counter.
        window.setContentWidget(view);
        setCategoryUpdater(this);
        QBShellServices::setShared(this);
    }
    ~RecordingSources() override
    {
        // Both registrations hold a plain pointer to this object, so they are cleared before its
        // members go away.
        setCategoryUpdater(nullptr);
        QBShellServices::setShared(nullptr);
    }
    bool startLoadTemplate(const QString&, const std::shared_ptr<QBTemplateCategory>&) override { return false; }
    // Records the category ID and starts nothing, so no network work runs. The ID is not the table
    // number: a category made with categoryNo(1, 12, ...) would be recorded as 12.
    void startUpdateCategory(const std::shared_ptr<QBTemplateCategory>& c) override
    {
        updated.push_back(c->categoryID());
    }
    kit::Window* applicationWindow() override { return &window; }
    kit::Window window;
    FakeTemplateView* view;
    std::vector<int> updated;
};

// Gives each test an empty tree, a reset category table and reset defaults. The helpers use fatal
// assertions, and such a failure leaves only the helper, not the test that called it; the test
// then runs on with incomplete files.
class TemplateCategoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.activate();
        // The table outlives a single test, so categories left by an earlier one would shift the
        // numbers that this one relies on.
        QBTemplateCategory::resetForTesting();
        kit::Defaults::resetStandard();
    }
    void TearDown() override
    {
        QBTemplateCategory::resetForTesting();
        // The bundle made by makeBundle lies in this test's tree, so it must not stay the main
        // bundle for the next test.
        kit::Bundle::setMainBundle(nullptr);
        kit::Defaults::resetStandard();
    }
    // Turns a path relative to the temporary tree into a full one.
    QString p(const QString& rel) const { return tree.path(rel); }

    // A template package made from the fixture design.
    void makeTemplate(const QString& path, const QString& title)
    {
        auto doc = std::make_shared<QBDesignDocument>();
        ASSERT_TRUE(doc->loadDataRepresentation(qmtest::readFile(qmtest::fixture("designs/factory.xml")),
                                                QBDesignDocument::kDesignDocumentType)
                        .ok());
        auto t = QBDesignTemplate::designTemplateFromDocument(doc, {{"title", title}});
        // Creates the missing parent folders, so a test may name a category folder that nothing
        // has made yet.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_TRUE(t->saveToFile(path, false));
    }
    void setDate(const QString& path, qint64 secs)
    {
        // Sets access and modification time alike, in seconds since 1970. Adding or removing an
        // entry in a folder changes that folder's modification time again, so date a package only
        // after its contents are final.
        struct utimbuf times{secs, secs};
        ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    }
    // A bundle with a version and `names` as shipped templates of `type`.
    void makeBundle(const QString& version, const QStringList& names, const QString& type)
    {
        const QString folder = p("bundle");
        QDir().mkpath(folder);
        // The version string carries the program's name in front: version 3.1 is written as
        // "Quillmark 3.1", while the tests expect the stored TemplateVersion to be plain "3.1".
        ASSERT_TRUE(kit::PropertyList::writeFile(folder + "/Info.plist",
                                                 QVariantMap{{"CFBundleShortVersionString", "Quillmark " + version}}));
        for (const QString& n : names) {
            // The bundle folder is the same for every call in a test. Removing the old package
            // first keeps files of an earlier version from mixing with the new one; packages not
            // named in this call are left in place.
            QDir(folder + "/" + n + "." + type).removeRecursively();
            makeTemplate(folder + "/" + n + "." + type, n);
        }
        // The bundle object is created after the property list and packages are written, and a
        // second call makes a new one, so a changed version is picked up.
        kit::Bundle::setMainBundle(kit::Bundle::bundleWithPath(folder));
    }
    // Nothing shipped; My Templates, server category 12 (its folder in the
    // shared folder) and the category of a folder the user added.
    void makeServerAndAddedCategories()
    {
        // With no shipped templates, the category folders hold just what the test puts there, and
        // exact counts and titles can be checked.
        makeBundle("3.1", {}, "qmkt");
        // The numbers go 0, 1, 2 in order because a number too far past the end of the table is
        // refused, as TablePlacement shows with 5.
        QBTemplateCategory::categoryNo(0, 0, "Mine", kQBMyTemplatesCategory);
        server = QBTemplateCategory::categoryNo(1, 12, "Server", kQBServerTemplatesCategory);
        // This category has no useful folder yet; a test that reads it calls setDirectoryPath
        // first.
        added = QBTemplateCategory::categoryNo(2, 0, "Added", kQBExternalTemplatesCategory);
        // The last part is the category ID, 12, and not its table number, 1.
        serverFolder = tree.systemDir() + "/Templates/12";
    }
    // Keeps the order of the list, so comparing the result checks sorting as well as content.
    QStringList titlesOf(const QBTemplateCategory::Templates& list)
    {
        QStringList out;
        for (const auto& t : list)
            out << t->title();
        return out;
    }

    qmtest::TempTree tree;
    // Filled by makeServerAndAddedCategories, like added and serverFolder; null in tests that do
    // not call it.
    std::shared_ptr<QBTemplateCategory> server;
    std::shared_ptr<QBTemplateCategory> added;
    QString serverFolder;
};

TEST_F(TemplateCategoryTest, TablePlacement)
{
    // The text category is there straight after a reset, without being registered.
    ASSERT_TRUE(QBTemplateCategory::textTemplates());
    EXPECT_EQ(QBTemplateCategory::textTemplates()->categoryType(), kQBTextTemplatesCategory);
    // Number 5 would leave a gap in the nearly empty table, so no category is made and null comes
    // back.
    EXPECT_FALSE(QBTemplateCategory::categoryNo(5, 5, "far", kQBServerTemplatesCategory));
    auto mine = QBTemplateCategory::categoryNo(0, 0, "Mine", kQBMyTemplatesCategory);
    auto one = QBTemplateCategory::categoryNo(1, 1, "One", kQBServerTemplatesCategory);
    auto ten = QBTemplateCategory::categoryNo(2, 10, "Ten", kQBServerTemplatesCategory);
    ASSERT_TRUE(mine && one && ten);
    // Category number 0 sits at index 1 of the list, so an index into categories() is one higher
    // than the number given to categoryNo.
    EXPECT_EQ(QBTemplateCategory::categories().at(1), mine);
    EXPECT_EQ(QBTemplateCategory::myTemplates(), mine);
    EXPECT_EQ(QBTemplateCategory::categoryByID(10), ten);
    EXPECT_FALSE(QBTemplateCategory::categoryByID(77));
    // Removal closes the gap: Ten was number 2 and becomes number 1, while its ID stays 10. Code
    // that keeps a number across a removal would reach another category.
    QBTemplateCategory::removeCategoryNo(1);
    EXPECT_EQ(QBTemplateCategory::categoryNo(1), ten);
    EXPECT_EQ(QBTemplateCategory::dotExtension(), ".qmkt");
}

TEST_F(TemplateCategoryTest, FoldersPerType)
{
    auto mine = QBTemplateCategory::categoryNo(0, 0, "Mine", kQBMyTemplatesCategory);
    auto ten = QBTemplateCategory::categoryNo(1, 10, "Ten", kQBServerTemplatesCategory);
    auto peer = QBTemplateCategory::categoryNo(2, 500, "Peer", kQBBonjourTemplatesCategory);
    // The folder of a peer category comes from its service name, not from its ID 500, so the name
    // is set before the path is asked for.
    peer->setNetService("Ann's Mac");
    EXPECT_EQ(mine->directoryPath(), kit::Paths::userApplicationFolder() + "/My Templates");
    EXPECT_EQ(ten->directoryPath(), tree.systemDir() + "/Templates/10");
    // The apostrophe is written as its percent code, 27 in hexadecimal, while the space stays as
    // it is.
    EXPECT_EQ(peer->directoryPath(), tree.systemDir() + "/Rendezvous/Ann%27s Mac");
    // A system shared folder: sticky and open to all; the user's own: 0775.
    EXPECT_EQ(modeOf(ten->directoryPath()), 01777);
    // The parent is checked too. The sticky bit matters on both levels: without it, any user could
    // rename or delete entries that belong to someone else in a folder open to all.
    EXPECT_EQ(modeOf(tree.systemDir() + "/Templates"), 01777);
    EXPECT_EQ(modeOf(mine->directoryPath()), 0775);
    EXPECT_EQ(QBTemplateCategory::ensureBaseDirectoryExists(), tree.systemDir() + "/Templates");
}

TEST_F(TemplateCategoryTest, PerUserSharedFolderIsNotWorldWritable)
{
    // Without this variable the shared folder is chosen by the normal rules, which may fall back
    // to a Shared folder inside the user's own application folder.
    qunsetenv("QUILLMARK_SYSTEM_DIR");
    const QString shared = kit::Paths::sharedFolder();
    // Only the fallback is of interest here. The check comes before the categories are made, so
    // the test does not go on to set them up in a real system folder.
    if (shared != kit::Paths::userApplicationFolder() + "/Shared")
        GTEST_SKIP() << "a system shared folder is writable here";
    QBTemplateCategory::categoryNo(0, 0, "Mine", kQBMyTemplatesCategory);
    auto ten = QBTemplateCategory::categoryNo(1, 10, "Ten", kQBServerTemplatesCategory);
    ASSERT_EQ(ten->directoryPath(), shared + "/Templates/10");
    // In the user's own area there is no sticky bit and no write permission for others, unlike the
    // 01777 expected in FoldersPerType.
    EXPECT_EQ(modeOf(shared + "/Templates/10"), 0775);
    EXPECT_EQ(modeOf(shared + "/Templates"), 0775);
}

TEST_F(TemplateCategoryTest, ServiceNamesStayUnderRendezvous)
{
    const QString root = tree.systemDir() + "/Rendezvous";
    // Names a peer could announce that do not work as one folder name: a separator, steps to the
    // parent, an embedded NUL at which a C path would end, 300 characters where common file
    // systems stop at 255 bytes, an empty name and a single dot.
    const QString names[] = {"a/b", "..", "../../etc", QString("nul") + QChar(0) + "x", QString(300, 'x'), "", "."};
    for (const QString& name : names) {
        const QString folder = QBTemplateCategory::ensureRendezvousDirectoryExists(name, false);
        ASSERT_FALSE(folder.isEmpty());
        EXPECT_TRUE(kit::Paths::isUnder(folder, root)) << folder.toStdString();
        // Being somewhere under the root is not enough. The folder must be its direct child, so
        // "a/b" has to give one folder and not b inside a.
        EXPECT_EQ(QFileInfo(folder).absolutePath(), root);
        EXPECT_TRUE(kit::Paths::isValidName(QFileInfo(folder).fileName()));
    }
    // Emptying with no service removes the whole cache.
    EXPECT_EQ(QBTemplateCategory::ensureRendezvousDirectoryExists(std::nullopt, true), root);
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_TRUE(QFileInfo::exists(tree.systemDir()));
}

TEST_F(TemplateCategoryTest, NextFreeNameCountsErasedEntries)
{
    const QString folder = p("cat");
    QDir().mkpath(folder + "/0.qmkt");
    QDir().mkpath(folder + "/1.qmkt");
    EXPECT_EQ(QBTemplateCategory::getNextNameInDirectory(folder), folder + "/2.qmkt");
    // An erased entry still owns its number, because undoing the removal renames 2.erase back to
    // 2.qmkt. Handing out 2 again would make the two collide.
    QDir().mkpath(folder + "/2.erase");
    EXPECT_EQ(QBTemplateCategory::getNextNameInDirectory(folder), folder + "/3.qmkt");
    QDir().mkpath(folder + "/4.erase");
    // Number 3 is free at this point, yet 5 is expected: a gap below an existing entry is not
    // filled.
    EXPECT_EQ(QBTemplateCategory::getNextNameInDirectory(folder), folder + "/5.qmkt");
}

TEST_F(TemplateCategoryTest, RemoveUndoAndErase)
{
    auto mine = QBTemplateCategory::categoryNo(0, 0, "Mine", kQBMyTemplatesCategory);
    const QString folder = mine->directoryPath();
    makeTemplate(folder + "/0.qmkt", "A");
    makeTemplate(folder + "/1.qmkt", "B");
    auto list = mine->templates();
    ASSERT_EQ(list.size(), 2u);
    auto victim = list.front();
    // The path is taken before the removal and without its extension, since the package only
    // changes from .qmkt to .erase and back. It also keeps the test independent of which of the
    // two templates comes first.
    const QString base = victim->pathWithoutExtension();
    ASSERT_TRUE(mine->removeTemplate(victim));
    EXPECT_TRUE(QFileInfo::exists(base + ".erase"));
    EXPECT_EQ(mine->templates().size(), 1u);
    // The pending removals are held as paths without extension, in a list shared by the
    // categories.
    EXPECT_EQ(QBTemplateCategory::removeItems(), QStringList{base});
    // Undo reverses all three effects: the file name, the entry in the category's list and the
    // pending removal.
    ASSERT_TRUE(mine->doNotRemoveTemplate(victim));
    EXPECT_TRUE(QFileInfo::exists(base + ".qmkt"));
    EXPECT_EQ(mine->templates().size(), 2u);
    EXPECT_TRUE(QBTemplateCategory::removeItems().isEmpty());

    ASSERT_TRUE(mine->removeTemplate(victim));
    // The second step is final: the renamed package is deleted from the disk, and there is nothing
    // left to undo.
    QBTemplateCategory::eraseRemovedTemplates();
    EXPECT_FALSE(QFileInfo::exists(base + ".erase"));
    EXPECT_FALSE(QFileInfo::exists(base + ".qmkt"));
    EXPECT_EQ(mine->templates().size(), 1u);
}

TEST_F(TemplateCategoryTest, ErasingStaysInsideCategoryFolders)
{
    // The folder already has the .erase name that a real removal leaves, so its location is the
    // only thing that can keep it from being deleted.
    QDir().mkpath(p("elsewhere/x.erase"));
    QBTemplateCategory::doRemove(p("elsewhere/x"));
    QBTemplateCategory::eraseRemovedTemplates();
    EXPECT_TRUE(QFileInfo::exists(p("elsewhere/x.erase")));
    // The refused path must not stay pending either, or a later erase would meet it again.
    EXPECT_TRUE(QBTemplateCategory::removeItems().isEmpty());
}

TEST_F(TemplateCategoryTest, SaveAddsToALoadedList)
{
    RecordingSources sources;
    auto mine = QBTemplateCategory::categoryNo(0, 0, "Mine", kQBMyTemplatesCategory);
    // This call loads the list while the folder is empty, so the new template can appear later
    // only if saving adds it to the loaded list or has it read again.
    EXPECT_TRUE(mine->templates().empty());
    auto doc = std::make_shared<QBDesignDocument>();
    auto t = QBDesignTemplate::designTemplateFromDocument(doc, {{"title", "New"}});
    test::WriteOutcome outcome;
    // A true return from saveDesignTemplate says only that the save was accepted; the write
    // happens afterwards and reports through the outcome, which is waited for here before the disk
    // is checked.
    ASSERT_TRUE(test::writtenBehind(mine->saveDesignTemplate(t, outcome.done()), outcome));
    EXPECT_TRUE(QFileInfo(mine->directoryPath() + "/0.qmkt").isDir());
    const auto list = mine->templates();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front()->title(), "New");
    // The template view hears of it later, on the main thread.
    EXPECT_EQ(sources.view->reloads, 0);
    EXPECT_TRUE(qmtest::waitUntil([&] { return sources.view->reloads == 1; }));
    // My Templates is no network category.
    EXPECT_TRUE(sources.updated.empty());
}

// Two saves queued before either is on the disk take two names, and a link
// planted at a free-looking name is passed over, never written through.
TEST_F(TemplateCategoryTest, SavesOnTheirWayAndPlantedLinksTakeTheirNames)
{
    RecordingSources sources;
    auto mine = QBTemplateCategory::categoryNo(0, 0, "Mine", kQBMyTemplatesCategory);
    ASSERT_TRUE(mine->templates().empty());
    const QString folder = mine->directoryPath();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(qmtest::writeFile(tree.path("victim"), "precious"));
    // The link takes the first name a save into an empty folder would use, 0.qmkt, and leads to a
    // file outside the category.
    ASSERT_EQ(::symlink(QFile::encodeName(tree.path("victim")).constData(),
                        QFile::encodeName(folder + "/0.qmkt").constData()),
              0);
    test::WriteOutcome first, second;
    // Neither outcome is waited for between the two saves, so the second has to avoid a name that
    // may not exist on the disk yet. With 0 taken by the link, A gets 1 and B gets 2.
    ASSERT_TRUE(mine->saveDesignTemplate(
        QBDesignTemplate::designTemplateFromDocument(std::make_shared<QBDesignDocument>(), {{"title", "A"}}),
        first.done()));
    ASSERT_TRUE(mine->saveDesignTemplate(
        QBDesignTemplate::designTemplateFromDocument(std::make_shared<QBDesignDocument>(), {{"title", "B"}}),
        second.done()));
    ASSERT_TRUE(test::finishFileWrites());
    EXPECT_TRUE(first.succeeded());
    EXPECT_TRUE(second.succeeded());
    // Both halves are needed: the link must not be replaced by a package, and the file it leads to
    // must keep its content.
    EXPECT_TRUE(QFileInfo(folder + "/0.qmkt").isSymLink());
    EXPECT_EQ(qmtest::readFile(tree.path("victim")), QByteArray("precious"));
    QStringList titles;
    for (const QString& name : {QStringLiteral("1.qmkt"), QStringLiteral("2.qmkt")}) {
        // Read straight from the files and not through the category, so the check covers what was
        // written and not what is held in memory.
        const auto read = QBDesignTemplate::templateWithFile(folder + "/" + name, false, true, false, nullptr);
        ASSERT_TRUE(read) << name.toStdString();
        titles << read->title();
    }
    EXPECT_EQ(titles, (QStringList{"A", "B"}));
}

TEST_F(TemplateCategoryTest, OldestFirstAndTheEntryCountRule)
{
    RecordingSources sources;
    makeBundle("3.1", {}, "qmkt"); // nothing shipped
    QBTemplateCategory::categoryNo(0, 0, "Mine", kQBMyTemplatesCategory);
    auto one = QBTemplateCategory::categoryNo(1, 1, "One", kQBServerTemplatesCategory);
    const QString folder = tree.systemDir() + "/Templates/1";
    makeTemplate(folder + "/0.qmkt", "Newest");
    makeTemplate(folder + "/1.qmkt", "Oldest");
    makeTemplate(folder + "/2.qmkt", "Middle");
    // The dates run against the names: 1.qmkt is oldest, then 2, then 0. Sorting by name would
    // give Newest, Oldest, Middle and fail.
    setDate(folder + "/0.qmkt", 3000000);
    setDate(folder + "/1.qmkt", 1000000);
    setDate(folder + "/2.qmkt", 2000000);
    EXPECT_EQ(titlesOf(one->templates()), QStringList({"Oldest", "Middle", "Newest"}));
    // Reading a server category asks the updater for that category once, here with ID 1. My
    // Templates, which is registered as well, causes no request.
    EXPECT_EQ(sources.updated, std::vector<int>{1});

    // Same count: the loaded list stays, even though an entry changed.
    ASSERT_TRUE(kit::FileManager::defaultManager().removeFileAtPath(folder + "/2.qmkt").ok());
    makeTemplate(folder + "/3.qmkt", "Other");
    one->loadNewTemplates();
    EXPECT_EQ(titlesOf(one->templates()), QStringList({"Oldest", "Middle", "Newest"}));
    // A new count reads again.
    makeTemplate(folder + "/4.qmkt", "Fourth");
    one->loadNewTemplates();
    // The folder now holds 0, 1, 3 and 4. Four entries against three loaded ones trigger the new
    // read, which also brings in Other.
    EXPECT_EQ(one->templates().size(), 4u);
}

// A folder big enough to be read over several threads still lists its
// templates oldest first, each with its own properties and preview, and
// leaves out the packages that cannot be read, wherever they stand.
TEST_F(TemplateCategoryTest, ABigFolderKeepsItsOrderWhenReadInParallel)
{
    RecordingSources sources;
    makeBundle("3.1", {}, "qmkt");
    QBTemplateCategory::categoryNo(0, 0, "Mine", kQBMyTemplatesCategory);
    auto one = QBTemplateCategory::categoryNo(1, 1, "One", kQBServerTemplatesCategory);
    const QString folder = tree.systemDir() + "/Templates/1";
    // The source lies outside the category folder, so it is not counted or listed itself.
    const QString source = p("source.qmkt");
    makeTemplate(source, "Source");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto properties = kit::PropertyList::readFile(source + "/properties.plist");
    ASSERT_TRUE(properties.has_value());
    constexpr int kCount = 60;
    QStringList expected;
    for (int i = 0; i < kCount; ++i) {
        // Names and dates in different orders: the list follows the dates.
        const QString path = QStringLiteral("%1/%2.qmkt").arg(folder).arg((i * 37) % kCount);
        ASSERT_TRUE(kit::FileManager::defaultManager().copyPath(source, path).ok());
        // Hits i = 5, 18, 31, 44 and 57, which spreads the unreadable packages over the folder and
        // leaves 55 expected titles.
        if (i % 13 == 5) {
            ASSERT_TRUE(QFile::remove(path + "/properties.plist")); // unreadable
        } else {
            QVariantMap map = properties->toMap();
            map.insert("title", QStringLiteral("T%1").arg(i));
            ASSERT_TRUE(kit::PropertyList::writeFile(path + "/properties.plist", map));
            expected << QStringLiteral("T%1").arg(i);
        }
        // Comes last because writing or removing the property list changes the package folder's
        // own date. Each date is 100 seconds after the previous one, so the order by date is the
        // order of i.
        setDate(path, 1000000 + i * 100);
    }
    const QBTemplateCategory::Templates list = one->templates();
    EXPECT_EQ(titlesOf(list), expected);
    for (const auto& t : list)
        EXPECT_FALSE(t->previewImage().isNull()) << t->title().toStdString();
}

// A network category brings in at most so many templates, however many
// packages its folder holds; a folder the user added is read whole.
TEST_F(TemplateCategoryTest, ANetworkFolderIsReadUpToTheCap)
{
    RecordingSources sources;
    makeServerAndAddedCategories();
    const QString folder = serverFolder;
    const QString source = p("source.qmkt");
    makeTemplate(source, "Source");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Five more than the cap, so the test still crosses the limit if the constant changes.
    const int count = QBTemplateCategory::kMaxNetworkTemplates + 5;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(kit::FileManager::defaultManager().copyPath(source, QStringLiteral("%1/%2.qmkt").arg(folder).arg(i)).ok());
    EXPECT_EQ(server->templates().size(), size_t(QBTemplateCategory::kMaxNetworkTemplates));
    // The same folder is now read through the added category. Its contents have not changed, so
    // the different count comes from the kind of category alone.
    added->setDirectoryPath(folder);
    EXPECT_EQ(added->templates().size(), size_t(count));
}

// In a shared folder everyone writes into, a package is read only when it
// and what it holds belong to root or this user.
TEST_F(TemplateCategoryTest, PackagesOfOtherUsersInTheSharedFolderAreLeftOut)
{
    // An ordinary user cannot give files away, so the test is skipped unless it runs as root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files to another user needs root";
    constexpr uid_t kOther = 4242;
    makeServerAndAddedCategories();
    const QString folder = serverFolder;
    makeTemplate(folder + "/mine.qmkt", "Mine");
    makeTemplate(folder + "/theirs.qmkt", "Theirs");
    makeTemplate(folder + "/planted.qmkt", "Planted");
    setDate(folder + "/mine.qmkt", 1000000);
    const auto give = [](const QString& path) {
        // lchown changes the entry itself and neither follows a link nor goes into a folder, so
        // theirs.qmkt changes owner while the files inside it keep theirs.
        return ::lchown(QFile::encodeName(path).constData(), kOther, kOther) == 0;
    };
    ASSERT_TRUE(give(folder + "/theirs.qmkt"));
    // Ours, but someone else's picture inside.
    ASSERT_TRUE(give(folder + "/planted.qmkt/preview.jpg"));
    EXPECT_EQ(titlesOf(server->templates()), QStringList({"Mine"}));
}

// A stopped unpack leaves its hidden folder beside the package; the first
// read of a shared category folder after a start takes it away. A folder
// the user added is not cleaned.
TEST_F(TemplateCategoryTest, AnInterruptedUnpackIsClearedAtTheFirstRead)
{
    RecordingSources sources;
    makeServerAndAddedCategories();
    const QString folder = serverFolder;
    makeTemplate(folder + "/m00012.qmkt", "Kept");
    const QString leftover = folder + "/.m00013.qmkt.Ab3dEf9h.tmp";
    // The leftover has real content, so clearing it means removing a folder that is not empty.
    makeTemplate(leftover + "/design", "Half");
    const QString own = p("own");
    makeTemplate(own + "/t.qmkt", "Own");
    // Follows the same naming pattern as the leftover in the shared folder: a dot, the package
    // name, a random part and .tmp. Only the kind of category can explain why one is removed and
    // the other kept.
    const QString notOurs = own + "/.t.qmkt.Ab3dEf9h.tmp";
    ASSERT_TRUE(QDir().mkpath(notOurs));
    added->setDirectoryPath(own);

    EXPECT_EQ(titlesOf(server->templates()), QStringList({"Kept"}));
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_EQ(titlesOf(added->templates()), QStringList({"Own"}));
    EXPECT_TRUE(QFileInfo::exists(notOurs));
}

TEST_F(TemplateCategoryTest, CompressedEntriesAreUnpackedInPlace)
{
    makeBundle("3.1", {}, "qmkt"); // nothing shipped
    QBTemplateCategory::categoryNo(0, 0, "Mine", kQBMyTemplatesCategory);
    auto one = QBTemplateCategory::categoryNo(1, 1, "One", kQBLocalTemplatesCategory);
    const QString folder = tree.systemDir() + "/Templates/1";
    makeTemplate(p("src/t.qmkt"), "Packed");
    QDir().mkpath(folder);
    // The entry starts as a plain archive file carrying the name of a package. Reading the
    // category turns it into a folder under that same name.
    ASSERT_TRUE(kit::Archive::create(p("src/t.qmkt"), folder + "/5.qmkt", "design").ok());
    ASSERT_TRUE(qmtest::writeFile(folder + "/6.qmkt", "not an archive"));
    const auto list = one->templates();
    // Two entries but one template: the file that cannot be unpacked is left out without stopping
    // the read of the other.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front()->title(), "Packed");
    EXPECT_TRUE(QFileInfo(folder + "/5.qmkt").isDir());
    EXPECT_TRUE(QFileInfo(folder + "/5.qmkt/data.xml").isFile());
    // Unpacked files get fixed modes that leave others without write permission, 0775 for the
    // folder and 0664 for a file in it.
    EXPECT_EQ(modeOf(folder + "/5.qmkt"), 0775);
    EXPECT_EQ(modeOf(folder + "/5.qmkt/data.xml"), 0664);
    // The broken one stays as it was.
    EXPECT_TRUE(QFileInfo(folder + "/6.qmkt").isFile());
}

TEST_F(TemplateCategoryTest, FillingFromResourcesFollowsTheTemplateVersion)
{
    makeBundle("3.1", {"Beach", "alps"}, "qmkt");
    QBTemplateCategory::categoryNo(0, 0, "Mine", kQBMyTemplatesCategory);
    auto one = QBTemplateCategory::categoryNo(1, 1, "One", kQBServerTemplatesCategory);
    const QString folder = one->directoryPath();
    // No template was saved here: once the folder's path has been asked for, the shipped packages
    // are in it.
    EXPECT_TRUE(QFileInfo(folder + "/Beach.qmkt/data.xml").isFile());
    EXPECT_TRUE(QFileInfo(folder + "/alps.qmkt/data.xml").isFile());
    EXPECT_EQ(kit::Defaults::standard()->stringForKey("TemplateVersion"), "3.1");

    // Same version: a changed copy stays, a missing one comes back.
    ASSERT_TRUE(qmtest::writeFile(folder + "/Beach.qmkt/marker", "user"));
    ASSERT_TRUE(kit::FileManager::defaultManager().removeFileAtPath(folder + "/alps.qmkt").ok());
    QBTemplateCategory::copyInitialTemplates("qmkt", folder);
    EXPECT_TRUE(QFileInfo::exists(folder + "/Beach.qmkt/marker"));
    EXPECT_TRUE(QFileInfo(folder + "/alps.qmkt/data.xml").isFile());

    // A new version replaces them.
    makeBundle("3.2", {"Beach", "alps"}, "qmkt");
    QBTemplateCategory::copyInitialTemplates("qmkt", folder);
    EXPECT_FALSE(QFileInfo::exists(folder + "/Beach.qmkt/marker"));
    EXPECT_TRUE(QFileInfo(folder + "/Beach.qmkt/data.xml").isFile());
    EXPECT_EQ(kit::Defaults::standard()->stringForKey("TemplateVersion"), "3.2");

    // No stored version counts as new.
    kit::Defaults::standard()->setObject(QVariant(), "TemplateVersion");
    // Asking also stores the current version, so only the first call answers true. A caller that
    // needs the answer twice has to keep it.
    EXPECT_TRUE(QBTemplateCategory::isNewVersionOfApplication());
    EXPECT_FALSE(QBTemplateCategory::isNewVersionOfApplication());
}

TEST_F(TemplateCategoryTest, NothingIsWorldWritable)
{
    // Shipped under another extension, yet the local category's folder is expected to hold the
    // package as Beach.qmkt.
    makeBundle("3.1", {"Beach"}, "qmkt_ls");
    auto mine = QBTemplateCategory::categoryNo(0, 0, "Mine", kQBMyTemplatesCategory);
    QBTemplateCategory::categoryNo(1, 1, "One", kQBServerTemplatesCategory);
    QBTemplateCategory::categoryNo(2, 10, "Ten", kQBServerTemplatesCategory);
    auto local = QBTemplateCategory::categoryNo(3, 99, "Local", kQBLocalTemplatesCategory);
    // Called for its effect: asking for the path makes sure the folder exists for the walk below.
    mine->directoryPath();
    EXPECT_TRUE(QFileInfo(local->directoryPath() + "/Beach.qmkt/data.xml").isFile());
    for (const QString& root : {tree.systemDir(), kit::Paths::userApplicationFolder()}) {
    // Hidden and system entries are included, so leftovers with a leading dot and links are
    // examined as well.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const int mode = modeOf(path);
        // 02 is the write bit for others. An entry that has it passes only as a folder with the
        // sticky bit: 01777 is accepted, while a folder with 0777 or a file with 0666 fails.
        if (mode & 02) {
            EXPECT_TRUE(QFileInfo(path).isDir() && (mode & 01000)) << path.toStdString();
        }
    }
    }
}

} // namespace
