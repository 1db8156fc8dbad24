// The Templates panel: the entry order of the pop-up and the category table,
// list lines of each shape, the remembered category, writing back title and
// description, folders, and the progress count.
#include "BrowsersFixture.h"

#include "browsers/QBTemplateFunctionView.h"
#include "browsers/QBTemplateView.h"
#include "common/WFQuillmarkPrefs.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/Workers.h"
#include "kit/net/AvahiShared.h"
#include "kit/net/LoopbackDirectory.h"
#include "kit/net/NetService.h"
#include "kit/ui/Application.h"
#include "kit/ui/PopUpButton.h"
#include "support/ChildCase.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <cstring>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace qmtest;

namespace {

// Fixture for tests that run the panel against the local test server. Cached lists, folders,
// preferences and server routes have to be in place before makePanel, because the panel fills its
// pop-up while it is being constructed and then asks the server.
class PanelTest : public BrowsersTest {
protected:
    void SetUp() override
    {
        BrowsersTest::SetUp();
        // By default the list is an empty 200 reply, so a test that sets no route of its own sees
        // just the fixed entries. A later route call for the same path takes over.
        server.route("/cgi-bin/category2.pl", Reply(200, ""));
        base = QBTemplateCategory::ensureBaseDirectoryExists();
        myTemplates = kit::Paths::userApplicationFolder() + "/My Templates";
        // Counts each posting of the My Templates change. The write-back test sets the count to
        // zero first and then checks how often saving posts.
        kit::NotificationCenter::defaultCenter().addObserver(this, [this](const kit::Notification&) { ++republished; },
                                                             QLatin1String(WFQuillmarkPrefsDotMacMyTemplatesChanged));
    }
    void TearDown() override
    {
        // The panel works on the view, so it goes first. The static pointers set by makePanel are
        // cleared afterwards, or the next test would find objects that are gone.
        panel.reset();
        view.reset();
        QBTemplateFunctionView::setFunctionViewForTesting(nullptr);
        QBTemplateView::setTemplateViewForTesting(nullptr);
        BrowsersTest::TearDown();
    }
    // The view and the panel, as the main window makes them; the panel
    // builds its pop-up at once.
    void makePanel()
    {
        // The view is registered with both classes before the panel exists, since the panel hands
        // its first category to the view, as LastCategoryName checks right after this call.
        view = std::make_unique<QBTemplateView>();
        QBTemplateView::setTemplateViewForTesting(view.get());
        QBTemplateFunctionView::setTemplateViewForTesting(view.get());
        panel = std::make_unique<QBTemplateFunctionView>();
        QBTemplateFunctionView::setFunctionViewForTesting(panel.get());
        settle();
    }
    // Category loads run on worker threads and land through the event loop, so shown templates may
    // be read only after this. The ASSERT ends this helper alone; the calling test carries on
    // after a failure.
    void settle()
    {
        ASSERT_TRUE(waitUntil([this] { return !view->isLoading(); }));
    }
    QStringList titles() const { return panel->categories()->itemTitles(); }
    // The table in step with the pop-up.
    void expectInStep()
    {
        // Position is the link between the two: entry i of the pop-up must be category i of the
        // table, because setCategoryNo and the tests address both by the same number.
        for (int i = 0; i < panel->categories()->numberOfItems(); ++i) {
            auto c = QBTemplateCategory::categoryNo(i);
            ASSERT_TRUE(c) << i;
            EXPECT_EQ(c->localizedName(), panel->categories()->itemTitleAtIndex(i)) << i;
        }
        // One past the last entry there must be no category, which catches a table row added
        // without its pop-up item.
        EXPECT_FALSE(QBTemplateCategory::categoryNo(panel->categories()->numberOfItems()));
    }

    QString base;
    QString myTemplates;
    int republished = 0;
    // Declared before the panel, so that even without TearDown the panel would be destroyed first.
    std::unique_ptr<QBTemplateView> view;
    std::unique_ptr<QBTemplateFunctionView> panel;
};

// The entries at positions 0 to 3. An entry added by a test therefore lands at 4, the number many
// tests below pass to setCategoryNo.
const QStringList kFixed = {"My Templates", "Quillmark Templates", "More Templates", "Basic Templates"};

// Follows the four sources in their order: fixed entries, the cached list, the folders from the
// preferences, and last the fetched list, which arrives when the pop-up is already built.
TEST_F(PanelTest, EntriesComeInOrderAndMoveInStepWithTheTable)
{
    // Both accepted line shapes: name and ID for a plain category, and name, ID, link, price and
    // product ID for a pack.
    ASSERT_TRUE(writeFile(base + "/.categories", "Jazz\t12\nPacks\t13\thttps://example.org/p\t1.99\tP13\n"));
    kit::Defaults::standard()->setObject(QVariantList{tree.path("Folder A")},
                                         QLatin1String(WFQuillmarkPrefsExternalTemplates));
    QDir().mkpath(tree.path("Folder A"));
    // Jazz with ID 12 is known from the cache, so only Rock is new. It goes to the end, behind
    // Folder A.
    server.route("/cgi-bin/category2.pl", Reply(200, "Rock\t14\nJazz\t12\n"));
    makePanel();
    // Eight is 4 fixed, 2 cached, 1 folder and Rock; the last one needs the server's reply, hence
    // the wait.
    ASSERT_TRUE(waitUntil([this] { return titles().size() == 8; }));
    EXPECT_EQ(titles(), kFixed + QStringList({"Jazz", "Packs", "Folder A", "Rock"}));
    expectInStep();
    // Both arrays run parallel to the titles above. Position 5, for example, is Packs with type 6
    // and ID 13, and position 6 is Folder A with type 5 and ID 0, as folders carry no server ID.
    const int types[] = {1, 3, 3, 2, 3, 6, 5, 3};
    const int ids[] = {0, 1, 10, 99, 12, 13, 0, 14};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(QBTemplateCategory::categoryNo(i)->categoryType(), types[i]) << i;
        EXPECT_EQ(QBTemplateCategory::categoryNo(i)->categoryID(), ids[i]) << i;
    }
    EXPECT_EQ(QBTemplateCategory::categoryNo(5)->additionalInfo().value("productid").toString(), "P13");
    EXPECT_EQ(QBTemplateCategory::categoryNo(6)->directoryPath(), tree.path("Folder A"));
    // The good reply went into the user's own cache; the shared list stays.
    EXPECT_EQ(readFile(QBTemplateFunctionView::categoriesCachePath()), QByteArray("Rock\t14\nJazz\t12\n"));
    EXPECT_EQ(readFile(base + "/.categories"), QByteArray("Jazz\t12\nPacks\t13\thttps://example.org/p\t1.99\tP13\n"));
}

// Someone who could write in the cache folder put a link where the list is
// kept: the fetched list replaces the link and leaves its target alone.
TEST_F(PanelTest, TheFetchedListReplacesALinkPlantedInTheCache)
{
    const QString victim = tree.path("someone-elses-file");
    ASSERT_TRUE(writeFile(victim, "not yours"));
    const QString cache = QBTemplateFunctionView::categoriesCachePath();
    // symlink does not create parent folders, and the link must be there before the panel fetches.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(cache).path()));
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(cache).constData()), 0);
    server.route("/cgi-bin/category2.pl", Reply(200, "Rock\t14\n"));
    makePanel();
    // The list is kept before the panel shows it.
    ASSERT_TRUE(waitUntil([this] { return titles().contains("Rock"); }));
    EXPECT_EQ(readFile(victim), QByteArray("not yours"));
    struct stat st;
    // lstat looks at the entry itself. stat would follow a link that was still there and report
    // the regular file behind it, so the test would pass wrongly.
    ASSERT_EQ(::lstat(QFile::encodeName(cache).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readFile(cache), QByteArray("Rock\t14\n"));
    // The mask keeps the bits for group and others: 0600 leaves 0 and passes, 0644 leaves 044 and
    // fails.
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

// A category asked for by number before the panel exists must be taken over by the panel, not
// doubled.
TEST_F(PanelTest, MyTemplatesMadeBeforeThePanelIsListedOnce)
{
    auto mine = QBTemplateCategory::categoryNo(0, 0, "My Templates", kQBMyTemplatesCategory);
    makePanel();
    EXPECT_EQ(titles(), kFixed);
    // Compares shared pointers, so it must be the very same object and not an equal one.
    EXPECT_EQ(QBTemplateCategory::categoryNo(0), mine);
    expectInStep();
}

// Feeds the parser directly, without the server. Only lines with two or five fields and a numeric
// ID make an entry, and an ID seen before updates its category instead of adding one.
TEST_F(PanelTest, ListLinesOfEachShape)
{
    makePanel();
    // A last line without a line break still counts.
    panel->processInternetTemplates("Jazz\t12");
    EXPECT_EQ(titles(), kFixed + QStringList({"Jazz"}));
    auto jazz = QBTemplateCategory::categoryByID(12);
    ASSERT_TRUE(jazz);
    EXPECT_EQ(jazz->categoryType(), kQBServerTemplatesCategory);
    panel->processInternetTemplates("Jazz\t12\n");
    EXPECT_EQ(titles().size(), 5);
    // ID 12 is known, so the new title is not listed and the type stays, but the extra fields are
    // stored on the existing object: jazz, fetched earlier, now has the price.
    panel->processInternetTemplates("Jazz again\t12\thttps://example.org\t2.50\tJ12");
    EXPECT_EQ(titles().size(), 5);
    EXPECT_EQ(jazz->categoryType(), kQBServerTemplatesCategory);
    EXPECT_EQ(jazz->additionalInfo().value("price").toString(), "2.50");
    // Lines with 1, 3, 4 and 6 fields, one whose ID is not a number, and an empty one. None of
    // them may add an entry, so the count stays at 4 fixed plus Jazz.
    panel->processInternetTemplates("One\nA\t20\tb\nA\t21\tb\tc\nA\t22\tb\tc\td\te\nName\tnot a number\n\n");
    EXPECT_EQ(titles().size(), 5);
    expectInStep();
}

// A cached list of 82,344 lines (about 1 MiB) fills the pop-up with its
// first thousand categories, says so once, and keeps the table in step.
TEST_F(PanelTest, AHugeCachedListIsReadUpToTheCap)
{
    // Without a reachable server the cached file is the only source, and no fetched list can
    // replace it during the test.
    reachable = false;
    QByteArray list;
    // The name is the counter in hex and the ID starts at 1000, so no two lines share a title or
    // an ID and none is left out as a duplicate.
    for (int i = 0; i < 82344; ++i)
        list += QByteArray::number(i, 16) + '\t' + QByteArray::number(1000 + i) + '\n';
    // The list must fit the byte limit, so that it is the cap on entries that cuts it and not its
    // size.
    ASSERT_LE(list.size(), WFCategoryUpdater::kMaxListBytes);
    ASSERT_TRUE(writeFile(QBTemplateFunctionView::categoriesCachePath(), list));
    QStringList logged;
    // The sink writes into a local list, so it has to be replaced before that list goes out of
    // scope. It is put back before the first ASSERT that could leave the test early.
    const kit::LogSink previous = kit::setLogSink([&](const QString& line) { logged << line; });
    makePanel();
    kit::setLogSink(previous);
    // The cap counts entries of the list only; the four fixed ones come on top.
    ASSERT_EQ(titles().size(), kFixed.size() + QBTemplateFunctionView::kMaxCategories);
    EXPECT_EQ(titles().at(kFixed.size()), "0");
    // Entries are numbered from 0, so with a cap of 1000 the last is 999, written 3e7 in hex.
    EXPECT_EQ(titles().last(), QString::number(QBTemplateFunctionView::kMaxCategories - 1, 16));
    EXPECT_EQ(logged.filter("only the first").size(), 1);
    expectInStep();
}

// The pop-up keeps its titles unique; an entry whose title it has already
// is left out rather than put the table and the pop-up out of step.
TEST_F(PanelTest, ATitleThePopUpHasIsLeftOut)
{
    makePanel();
    // Jazz 13 repeats the title of Jazz 12, My Templates 14 that of a fixed entry, and Pack 16
    // that of Pack 15. That leaves Jazz 12 and Pack 15.
    panel->processInternetTemplates("Jazz\t12\nJazz\t13\nMy Templates\t14\nPack\t15\tu\t1\tp\nPack\t16\tu\t2\tq\n");
    EXPECT_EQ(titles(), kFixed + QStringList({"Jazz", "Pack"}));
    // A skipped entry must be missing from the table too; a category without a pop-up item would
    // shift each number behind it.
    EXPECT_FALSE(QBTemplateCategory::categoryByID(13));
    EXPECT_FALSE(QBTemplateCategory::categoryByID(14));
    expectInStep();
}

// Which cached list is read: the user's own first; one in the shared
// folder only when root or this user wrote it.
TEST_F(PanelTest, TheUsersOwnListFirstAndASharedOneOnlyFromATrustedOwner)
{
    // Keeps the fetch out, so the titles show which file was read.
    reachable = false;
    ASSERT_TRUE(writeFile(base + "/.categories", "Shared\t13\n"));
    ASSERT_TRUE(writeFile(QBTemplateFunctionView::categoriesCachePath(), "Own\t12\n"));
    makePanel();
    // Shared is absent as well: the first list found is used alone, and the two are not merged.
    EXPECT_EQ(titles(), kFixed + QStringList({"Own"}));
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    // The category table is static and outlives the panel. Without the reset, Own would still be
    // in it when the second panel is made.
    panel.reset();
    view.reset();
    QBTemplateCategory::resetForTesting();
    ASSERT_TRUE(QFile::remove(QBTemplateFunctionView::categoriesCachePath()));
    // With the user's own list gone, the shared one is the only candidate. User 4242 is neither
    // root nor the user running the test, who is root at this point.
    ASSERT_EQ(::lchown(QFile::encodeName(base + "/.categories").constData(), 4242, 4242), 0);
    makePanel();
    EXPECT_EQ(titles(), kFixed);
}

// At quit the category list fetch is stopped and waited for; nothing of it
// lands afterwards.
TEST_F(PanelTest, QuitStopsTheListFetchAndWaitsForIt)
{
    server.route("/cgi-bin/category2.pl", Reply(200, "Jazz\t12\n"));
    // The server holds its reply back, so the worker is certainly still busy when quit is posted.
    server.hold("/cgi-bin/category2.pl");
    makePanel();
    // Quit must come after the request has reached the server; otherwise there might be no running
    // fetch to stop.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount("/cgi-bin/category2.pl") == 1; }));
    EXPECT_EQ(panel->runningWorkers(), 1);
    // The post returns only after its observers have run, so the count must be zero on the next
    // line, without turning the event loop.
    kit::NotificationCenter::defaultCenter().postNotification(
        QString::fromLatin1(kit::ApplicationWillTerminateNotification), nullptr);
    EXPECT_EQ(panel->runningWorkers(), 0);
    server.release("/cgi-bin/category2.pl");
    // Turns the loop so that a late reply or queued result would show itself. Without this the two
    // checks below would pass too early.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(QBTemplateFunctionView::categoriesCachePath()));
    EXPECT_EQ(titles(), kFixed);
}

TEST_F(PanelTest, TemplatePacksAreAnnounced)
{
    QVariantList announced;
    // Observed before the panel is made, because the reply may land while makePanel is still
    // waiting.
    kit::NotificationCenter::defaultCenter().addObserver(this, [&](const kit::Notification& n) {
        announced = n.userInfo.value("categoryIDs").toList();
    }, QLatin1String(QBTemplateFunctionViewInterface::QBTemplateFunctionViewTemplatePacks));
    server.route("/cgi-bin/category2.pl", Reply(200, "Pack\t30\tu\t1\tp\nJazz\t12\n"));
    makePanel();
    ASSERT_TRUE(waitUntil([&] { return !announced.isEmpty(); }));
    // Only the five-field line is a pack, so ID 30 is announced and Jazz with ID 12 is not.
    EXPECT_EQ(announced, QVariantList({30}));
}

// Two replies that hold no list, an error status and a login page sent with 200, must both leave
// the cached file and the entries read from it as they were.
TEST_F(PanelTest, ErrorPageOrUnreachableServerKeepsTheCache)
{
    const QByteArray cached = "Jazz\t12\n";
    ASSERT_TRUE(writeFile(base + "/.categories", cached));
    server.route("/cgi-bin/category2.pl", Reply(500, "<html><body>Server error</body></html>", "text/html"));
    makePanel();
    ASSERT_TRUE(waitUntil([this] { return server.requestCount("/cgi-bin/category2.pl") > 0; }));
    // A 200 reply without a line of a known shape is no list either.
    panel.reset();
    server.route("/cgi-bin/category2.pl", Reply(200, "<html><body>Login</body></html>", "text/html"));
    // The first panel has already raised the count, so the second request shows only as a rise
    // above this value.
    const int before = server.requestCount("/cgi-bin/category2.pl");
    // Made directly rather than through makePanel, which would replace the view as well.
    panel = std::make_unique<QBTemplateFunctionView>();
    ASSERT_TRUE(waitUntil([&] { return server.requestCount("/cgi-bin/category2.pl") > before; }));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(readFile(base + "/.categories"), cached);
    EXPECT_EQ(titles(), kFixed + QStringList({"Jazz"}));
}

// The request count proves that reachability is checked before the fetch, and the cached list is
// still shown.
TEST_F(PanelTest, AnUnreachableServerIsNotAsked)
{
    reachable = false;
    ASSERT_TRUE(writeFile(base + "/.categories", "Jazz\t12\n"));
    makePanel();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount("/cgi-bin/category2.pl"), 0);
    EXPECT_EQ(titles(), kFixed + QStringList({"Jazz"}));
}

// The choice is stored by name and not by number. A name that is absent, empty or no longer listed
// falls back to position 1.
TEST_F(PanelTest, LastCategoryName)
{
    struct Case {
        // No value means the key is removed, which is a different case from a stored null string.
        std::optional<QString> stored;
        int selected;
    };
    const Case cases[] = {{std::nullopt, 1}, {QString(), 1}, {QString("Gone"), 1}, {QString("Basic Templates"), 3}};
    for (const Case& c : cases) {
        // Each round needs a fresh panel, since the remembered name is read while the panel is
        // made.
        panel.reset();
        view.reset();
        QBTemplateCategory::resetForTesting();
        if (c.stored)
            kit::Defaults::standard()->setObject(*c.stored, "last_category_name");
        else
            kit::Defaults::standard()->removeObjectForKey("last_category_name");
        makePanel();
        EXPECT_EQ(panel->categories()->indexOfSelectedItem(), c.selected) << (c.stored ? c.stored->toStdString() : "none");
        // The view must have been handed the same category, not just the pop-up its selection.
        EXPECT_EQ(view->category(), QBTemplateCategory::categoryNo(c.selected));
    }
    // A user's choice is remembered by its name.
    panel->categories()->chooseItemAtIndex(2);
    EXPECT_EQ(kit::Defaults::standard()->stringForKey("last_category_name"), "More Templates");
}

// Starts with the panel open on My Templates and two packages in it, First at 0 and Second at 1.
// Both the packages and the remembered name must exist before makePanel.
class WriteBackTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        savePackage(myTemplates + "/0.qmkt", "First", {{"description", "One"}});
        savePackage(myTemplates + "/1.qmkt", "Second", {{"description", "Two"}});
        // Without this the panel would open on its fallback, position 1, and not on the two
        // packages.
        kit::Defaults::standard()->setObject(QString("My Templates"), "last_category_name");
        makePanel();
        ASSERT_EQ(view->shownTemplates().size(), 2u);
    }
};

// Selecting a template in My Templates also notes it as the one to write back. In another category
// it is shown only, and nothing is noted.
TEST_F(WriteBackTest, FieldsAreEditableOnlyInMyTemplates)
{
    panel->selectTemplateIndex(0);
    EXPECT_EQ(panel->nameField()->text(), "First");
    EXPECT_FALSE(panel->nameField()->isReadOnly());
    EXPECT_TRUE(panel->templateToWrite());
    EXPECT_TRUE(panel->designFromTemplateButton()->isEnabled());
    // Past the end: the last one.
    panel->selectTemplateIndex(7);
    EXPECT_EQ(panel->nameField()->text(), "Second");
    // -1 means no selection: the fields are emptied and disabled, and there is nothing to design
    // from.
    panel->selectTemplateIndex(-1);
    EXPECT_EQ(panel->nameField()->text(), "");
    EXPECT_FALSE(panel->nameField()->isEnabled());
    EXPECT_FALSE(panel->designFromTemplateButton()->isEnabled());
    EXPECT_FALSE(panel->selectedTemplate());

    panel->setCategoryNo(3);
    // The new category's templates arrive through a threaded load, so index 0 means nothing until
    // that has ended.
    settle();
    panel->selectTemplateIndex(0);
    EXPECT_TRUE(panel->nameField()->isReadOnly());
    EXPECT_FALSE(panel->templateToWrite());
}

TEST_F(WriteBackTest, OnlyAChangeSavesDropsTheIdentityAndPostsOnce)
{
    panel->selectTemplateIndex(0);
    auto shown = panel->selectedTemplate();
    ASSERT_TRUE(shown);
    const QBUUID before = shown->uuid();
    // Clears whatever was counted while the panel was set up, so the numbers below come from the
    // write-back alone.
    republished = 0;
    // The fields match the template, so nothing is posted and the identity stays, yet the template
    // is no longer waiting to be written.
    panel->writeTemplateIfAny();
    EXPECT_EQ(republished, 0);
    EXPECT_EQ(shown->uuid(), before);
    EXPECT_FALSE(panel->templateToWrite());

    // The call above cleared the template to write, so it has to be selected again before an edit
    // can be saved.
    panel->selectTemplateIndex(0);
    panel->nameField()->setText("Renamed");
    panel->descriptionField()->setPlainText("Changed too");
    panel->selectTemplateIndex(1); // writes back first
    // Title and description both changed, but they are saved together and posted once.
    EXPECT_EQ(republished, 1);
    EXPECT_NE(shown->uuid(), before);
    // Reads the package from disk again, because the object in memory would show the new title
    // even if nothing had been saved.
    auto reread = QBDesignTemplate::templateWithFile(myTemplates + "/0.qmkt", false, true, true, nullptr);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->title(), "Renamed");
    EXPECT_EQ(reread->templateDescription(), "Changed too");
    EXPECT_EQ(panel->nameField()->text(), "Second");
}

TEST_F(PanelTest, RemovingTheSelectedFolderSelectsMyTemplates)
{
    const QString a = tree.path("A"), b = tree.path("B");
    QDir().mkpath(a);
    QDir().mkpath(b);
    makePanel();
    panel->folderWasAdded(a);
    panel->folderWasAdded(b);
    // A is at position 4 and B at 5.
    EXPECT_EQ(titles(), kFixed + QStringList({"A", "B"}));
    panel->setCategoryNo(4);
    settle();
    // B lies behind the selected A, so the selection stays at 4. Removing A itself then moves it
    // to My Templates at 0.
    panel->folderWasRemoved(b);
    EXPECT_EQ(panel->categories()->indexOfSelectedItem(), 4);
    panel->folderWasRemoved(a);
    EXPECT_EQ(titles(), kFixed);
    EXPECT_EQ(panel->categories()->indexOfSelectedItem(), 0);
    expectInStep();
}

// A member's entry goes behind the fixed ones, at 4. Asking for it again gives the same object,
// and removing it while selected goes back to My Templates.
TEST_F(PanelTest, DotMacEntries)
{
    makePanel();
    auto member = panel->addDotMacCategory("friend@example.org");
    ASSERT_TRUE(member);
    EXPECT_EQ(member->categoryType(), kQBDotMacTemplatesCategory);
    EXPECT_EQ(panel->dotMacCategory("friend@example.org"), member);
    panel->setCategoryNo(4);
    panel->removeDotMacCategory("friend@example.org");
    EXPECT_EQ(titles(), kFixed);
    EXPECT_EQ(panel->categories()->indexOfSelectedItem(), 0);
    expectInStep();
}

// The indicator follows a count of running jobs: two starts make 2, the first end leaves 1 and
// keeps it shown, and the second brings it to 0.
TEST_F(PanelTest, OverlappingJobsShowTheIndicatorOnce)
{
    makePanel();
    panel->showInternetProgress(true);
    panel->showInternetProgress(true);
    EXPECT_TRUE(panel->isProgressShown());
    panel->showInternetProgress(false);
    EXPECT_TRUE(panel->isProgressShown());
    // The second job ends on a worker thread.
    std::thread([] {
        kit::NotificationCenter::defaultCenter().postNotification(
            QLatin1String(WFCategoryUpdater::QBTemplateFunctionShowInternetProgress), nullptr,
            {{QLatin1String(WFCategoryUpdater::kProgressValueKey), false}});
    }).join();
    // The count is already 0 once the thread is joined, but the indicator is hidden later by the
    // main thread's event loop, hence the wait on the next line.
    EXPECT_EQ(panel->progressCount(), 0);
    ASSERT_TRUE(waitUntil([this] { return !panel->isProgressShown(); }));
}

// A system bus that takes Avahi's connection and never answers, as a stuck
// one does. The child process makes the panel over it (the bus's address is
// read once per process); the parent holds the bus and lets it go.
class StuckBusChild : public PanelTest {};

TEST_F(StuckBusChild, ThePanelGoesOnWhileAvahiWaitsOnTheBus)
{
    // Does its work only in the child process, where the bus address points to the parent's
    // socket.
    if (childFolder().isEmpty())
        GTEST_SKIP() << "run by PanelTest.AStuckSystemBusNeverHoldsUpThePanel";
    // Takes the loopback directory out so that the search for shared templates goes to Avahi. The
    // preference must be on before the panel is made.
    kit::net::LoopbackDirectory::uninstall();
    kit::Defaults::standard()->setBool(true, QLatin1String(WFQuillmarkPrefsLookForShared));
    makePanel();
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(20);
    // The condition is never true, so this simply turns the event loop for a second; the result is
    // meant to be ignored.
    waitUntil([] { return false; }, 1000);
    // A 20 ms timer fires about 50 times in a second. Half of that leaves room for a slow machine
    // but fails if the loop was blocked.
    EXPECT_GE(ticks, 25) << "the loop turned while Avahi's connection waited";
    EXPECT_EQ(kit::net::AvahiShared::shared().state(), kit::net::AvahiShared::State::Unknown) << "still waiting";
    // The parent closes the bus when it reads this line, so the waiting state must have been
    // checked before.
    tellParent(QStringLiteral("waiting on the bus"));
    ASSERT_TRUE(waitUntil([] {
        return kit::net::AvahiShared::shared().state() == kit::net::AvahiShared::State::NoDaemon;
    }, 20000));
    EXPECT_TRUE(kit::net::NetService::directoryKnownMissing());
    EXPECT_TRUE(kit::Workers::cancelAndWaitForEvery(5000)) << "nothing is left waiting at quit";
    tellParent(QStringLiteral("no daemon"));
}

TEST_F(PanelTest, AStuckSystemBusNeverHoldsUpThePanel)
{
    // In the child process this test must not run, or it would start a child of its own.
    if (!childFolder().isEmpty())
        GTEST_SKIP();
    const QString path = tree.path(QStringLiteral("bus"));
    // Close-on-exec keeps the listening socket out of the child. If the child held a copy, closing
    // it here would not end the bus.
    int bus = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(bus, 0);
    // Closes the socket when an ASSERT leaves early. After the deliberate close below, bus is -1,
    // so the descriptor is not closed twice.
    const auto closeBus = qScopeGuard([&] {
        if (bus >= 0)
            ::close(bus);
    });
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    // Strictly less, so that the zeroed structure keeps at least one zero byte behind the path.
    ASSERT_LT(size_t(encoded.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    ASSERT_EQ(::bind(bus, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(bus, 8), 0);
    // Connections wait in the backlog, never taken, never answered.
    const QByteArray before = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    // qgetenv gives an empty array both for an unset variable and for an empty one; this tells the
    // two apart when restoring.
    const bool had = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");
    // Set only around the start of the child, which inherits it, and put back at once so that
    // later tests in this process see the old value.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + encoded);
    ChildCase child(QStringLiteral("StuckBusChild.ThePanelGoesOnWhileAvahiWaitsOnTheBus"), tree.root());
    if (had)
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", before);
    else
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    ASSERT_TRUE(child.waitForLine(QStringLiteral("waiting on the bus"))) << qPrintable(child.output());
    // A listening socket is readable when a connection waits to be accepted. The zero timeout only
    // looks, as the child has already reported that it is waiting.
    pollfd pending{bus, POLLIN, 0};
    EXPECT_EQ(::poll(&pending, 1, 0), 1) << "Avahi's connection waits on the bus";
    // The bus goes: the waiting connection is reset.
    ::close(bus);
    bus = -1;
    // Longer than the child's own waits together: 1 second of ticks, up to 20 for the state and up
    // to 5 for the workers.
    ASSERT_TRUE(child.waitForExit(40000));
    EXPECT_EQ(child.exitStatus(), 0) << qPrintable(child.output());
    EXPECT_TRUE(child.output().contains(QStringLiteral("no daemon"))) << qPrintable(child.output());
}

} // namespace
