// The template view: the default template, category loads that overtake
// each other, picking templates, mixing text templates, deleting with undo,
// drag-out names, the download display and design from template.
#include "BrowsersFixture.h"

#include "browsers/QBElementCell.h"
#include "browsers/QBElementsFocusView.h"
#include "browsers/QBFittedLabelPicture.h"
#include "browsers/QBPreviewView.h"
#include "browsers/QBTemplateFunctionView.h"
#include "browsers/QBTemplateView.h"
#include "canvas/QBTextTemplatesInterface.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/UndoManager.h"
#include "kit/ui/Application.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/PopUpButton.h"
#include "model/QBDesignElement.h"
#include "model/QBImageItem.h"
#include "model/QBLabelSpec.h"
#include "model/WFTracks.h"
#include "model/services/QBShellServices.h"
#include "model/services/WFImportControllerInterface.h"

#include <thread>
#include <utime.h>

#include <QCoreApplication>
#include <QLineEdit>

using namespace qmtest;

namespace {

// Stands in for the text templates. Each index gives the same white picture, and the design comes
// from a list that the test fills itself; an index past its end throws.
class FakeTextTemplates : public QBTextTemplatesInterface {
public:
    int count() const override { return int(designs.size()); }
    QImage previewImageForDisplay(int) const override
    {
        QImage image(128, 128, QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    }
    std::shared_ptr<QBDesignDocument> design(int index) override { return designs.at(size_t(index)); }
    std::vector<std::shared_ptr<QBDesignDocument>> designs;
};

// Makes and registers the view only. A test that needs the panel first saves its packages and then
// calls makePanel, which opens on a category and loads it into the view.
class ViewTest : public BrowsersTest {
protected:
    void SetUp() override
    {
        BrowsersTest::SetUp();
        myTemplates = kit::Paths::userApplicationFolder() + "/My Templates";
        view = std::make_unique<QBTemplateView>();
        QBTemplateView::setTemplateViewForTesting(view.get());
        QBTemplateFunctionView::setTemplateViewForTesting(view.get());
    }
    void TearDown() override
    {
        // The panel uses the view and so goes first. The static pointers are cleared once both are
        // gone.
        panel.reset();
        view.reset();
        QBTemplateFunctionView::setFunctionViewForTesting(nullptr);
        QBTemplateView::setTemplateViewForTesting(nullptr);
        // A test's text templates live on its stack and are gone by now, so the pointer must not
        // stay for the next test.
        QBTextTemplatesInterface::setTextTemplates(nullptr);
        BrowsersTest::TearDown();
    }
    // The panel picks its first category by the remembered name, so the name is stored before the
    // panel is constructed.
    void makePanel(const QString& category = "My Templates")
    {
        kit::Defaults::standard()->setObject(category, "last_category_name");
        panel = std::make_unique<QBTemplateFunctionView>();
        QBTemplateFunctionView::setFunctionViewForTesting(panel.get());
        settle();
    }
    // Waits for the strip load to land. As an ASSERT in a helper it cannot end the calling test.
    void settle() { ASSERT_TRUE(waitUntil([this] { return !view->isLoading(); })); }
    // A folder category holding packages titled as given; "net:" makes a
    // network proxy (no data.xml).
    std::shared_ptr<QBTemplateCategory> folderCategory(int number, const QString& name, const QStringList& titles)
    {
        const QString folder = tree.path(name);
        QDir().mkpath(folder);
        for (int i = 0; i < titles.size(); ++i) {
            const bool net = titles[i].startsWith("net:");
            // Files are named by position, not by title, so titles may repeat or hold any
            // character.
            const QString path = QStringLiteral("%1/%2.qmkt").arg(folder).arg(i);
            savePackage(path, net ? titles[i].mid(4) : titles[i]);
            // Removing a file changes its folder's modification time, so this has to come before
            // the time is set below.
            if (net)
                QFile::remove(path + "/data.xml");
            // The category lists by date: packages made within one tick of
            // the file clock would otherwise come in the folder's order.
            const struct utimbuf made{time_t(1000000 + i * 100), time_t(1000000 + i * 100)};
            // EXPECT and not ASSERT, because an ASSERT cannot be used in a function that returns a
            // value.
            EXPECT_EQ(::utime(QFile::encodeName(path).constData(), &made), 0);
        }
        // The number is the place in the static category table, so two categories in one test need
        // different numbers.
        auto c = QBTemplateCategory::categoryNo(number, 0, name, kQBExternalTemplatesCategory);
        c->setDirectoryPath(folder);
        return c;
    }
    QStringList shownTitles() const
    {
        QStringList out;
        for (const auto& t : view->shownTemplates())
            out << t->title();
        return out;
    }

    QString myTemplates;
    std::unique_ptr<QBTemplateView> view;
    std::unique_ptr<QBTemplateFunctionView> panel;
};

// The search goes from the end and skips proxies: for net:A, B, net:C it passes over C and stops
// at B, index 1. An empty list or one with only proxies gives -1.
TEST_F(ViewTest, DefaultIndexIsTheLastTemplateThatIsNotANetworkProxy)
{
    struct Case {
        QStringList titles;
        int index;
    };
    const Case cases[] = {
        {{}, -1},
        {{"A"}, 0},
        {{"A", "B"}, 1},
        {{"A", "net:B"}, 0},
        {{"net:A", "net:B"}, -1},
        {{"net:A", "B", "net:C"}, 1},
    };
    int number = 0;
    for (const Case& c : cases) {
        // Each case gets its own number and folder, or it would also see the packages of the case
        // before.
        auto category = folderCategory(number, QStringLiteral("case%1").arg(number), c.titles);
        ++number;
        EXPECT_EQ(QBTemplateView::defaultIndex(category->templates()), c.index) << c.titles.join(",").toStdString();
    }
}

// A load that was overtaken must not show its result, even if it finishes after the later one.
TEST_F(ViewTest, QuickSwitchesShowOnlyTheLaterCategory)
{
    auto a = folderCategory(0, "A", {"A1", "A2", "A3"});
    auto b = folderCategory(1, "B", {"B1"});
    // Ten switches without a pause leave loads of both categories under way together, and B is
    // always the last one asked for.
    for (int i = 0; i < 5; ++i) {
        view->setCategoryThreaded(a);
        view->setCategoryThreaded(b);
    }
    settle();
    // Gives results of A that were still queued the chance to arrive, before the checks that only
    // B is shown.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(view->category(), b);
    EXPECT_EQ(shownTitles(), QStringList({"B1"}));
    EXPECT_EQ(view->verticalSelectView()->images().size(), 1u);
    EXPECT_EQ(view->verticalSelectView()->selection(), 0);
}

// A category big enough for its previews to be decoded over several threads
// shows every template in order, each with a decoded preview in the strip.
TEST_F(ViewTest, ABigCategoryShowsEveryPreviewInOrder)
{
    QStringList titles;
    // Every third template is a network proxy, 8 of the 24, so whole packages and proxies are
    // mixed across the threads.
    for (int i = 0; i < 24; ++i)
        titles << (i % 3 == 0 ? QStringLiteral("net:T%1") : QStringLiteral("T%1")).arg(i);
    auto category = folderCategory(0, "Big", titles);
    view->setCategoryThreaded(category);
    settle();
    // The titles are compared in order, since previews decoded in parallel may finish in any
    // order.
    QStringList expected;
    for (const QString& t : titles)
        expected << (t.startsWith("net:") ? t.mid(4) : t);
    EXPECT_EQ(shownTitles(), expected);
    const auto images = view->verticalSelectView()->images();
    // An ASSERT, because the loop below uses the same index for the expected titles.
    ASSERT_EQ(images.size(), size_t(titles.size()));
    for (std::size_t i = 0; i < images.size(); ++i)
        EXPECT_FALSE(images[i].isNull()) << expected[int(i)].toStdString();
    // Asks the function that decodes the previews directly, so a gap can be told from a fault in
    // the strip.
    for (const auto& t : QBTemplateView::templatesWithPreviews(category))
        EXPECT_FALSE(t->previewImage().isNull()) << t->title().toStdString();
}

// Each category keeps its own index while another is shown. One that no longer fits falls back to
// the default, the last template that is not a proxy.
TEST_F(ViewTest, RememberedIndexSurvivesSwitchingAndFallsBackPastTheEnd)
{
    auto a = folderCategory(0, "A", {"A1", "A2", "A3"});
    auto b = folderCategory(1, "B", {"B1"});
    view->setCategoryThreaded(a);
    settle();
    // Nothing was chosen yet, so the default applies: A3 at index 2.
    EXPECT_EQ(view->verticalSelectView()->selection(), 2);
    view->verticalSelectView()->select(0);
    view->setCategoryThreaded(b);
    settle();
    view->setCategoryThreaded(a);
    settle();
    EXPECT_EQ(view->verticalSelectView()->selection(), 0);
    // A has three templates, so 9 is past the end and the reload goes back to 2.
    view->setSelectedIndex(9, a);
    view->reloadData();
    settle();
    EXPECT_EQ(view->verticalSelectView()->selection(), 2);
}

// Picking the template already shown keeps its preview document; picking another builds a new one.
// Both clear the undo stack.
TEST_F(ViewTest, PickingTheSameTemplateOnlyClearsUndo)
{
    savePackage(myTemplates + "/0.qmkt", "First");
    savePackage(myTemplates + "/1.qmkt", "Second");
    makePanel();
    ASSERT_EQ(shownTitles(), QStringList({"First", "Second"}));
    // The default selection is the last template, so this is the preview of Second.
    auto shown = view->instantiatedDesign();
    ASSERT_TRUE(shown);
    ASSERT_FALSE(added.empty());
    EXPECT_EQ(added.back().design, shown);
    // While a preview is shown it is listed under this name and not opened for editing. Giving it
    // over as a design changes both, as a later test checks.
    EXPECT_EQ(added.back().name, "Template mode");
    EXPECT_FALSE(added.back().edit);

    kit::UndoManager* undo = view->undoManager();
    int token = 0;
    // An empty action whose target is the address of a local variable. It only makes canUndo true,
    // so that clearing can be seen.
    undo->registerUndo(&token, [] {});
    ASSERT_TRUE(undo->canUndo());
    // Index 1 is the one already shown, so the design stays the same object.
    view->verticalSelectView()->select(1);
    EXPECT_FALSE(undo->canUndo());
    EXPECT_EQ(view->instantiatedDesign(), shown);
    EXPECT_EQ(panel->nameField()->text(), "Second");

    undo->registerUndo(&token, [] {});
    view->verticalSelectView()->select(0);
    EXPECT_FALSE(undo->canUndo());
    EXPECT_NE(view->instantiatedDesign(), shown);
    EXPECT_EQ(panel->nameField()->text(), "First");
    // The replaced preview left the design list.
    ASSERT_FALSE(removed.empty());
    EXPECT_EQ(removed.back(), shown);
}

// Choosing a text template changes only what is mixed in and leaves the preview document alone,
// while choosing none clears it and builds the preview again.
TEST_F(ViewTest, MixingATextTemplateOrNone)
{
    FakeTextTemplates texts;
    auto text = std::make_shared<QBDesignDocument>();
    ASSERT_TRUE(text->loadDataRepresentation(readFile(fixture("designs/factory.xml")),
                                             QBDesignDocument::kDesignDocumentType)
                    .ok());
    texts.designs.push_back(text);
    QBTextTemplatesInterface::setTextTemplates(&texts);
    savePackage(myTemplates + "/0.qmkt", "First");
    makePanel();
    view->loadTextData();
    EXPECT_EQ(view->rightSelectView()->images().size(), 1u);
    // -2 means that nothing has been picked in this strip yet, while -1, selected below, is the
    // choice of no text template.
    EXPECT_EQ(view->rightSelectView()->selection(), -2);
    auto plain = view->instantiatedDesign();
    // The very document from the list becomes the mix-in; it is not copied, as the next check
    // compares pointers.
    view->rightSelectView()->select(0);
    EXPECT_EQ(view->previewView()->mixIn(), text);
    EXPECT_EQ(view->instantiatedDesign(), plain);
    view->rightSelectView()->select(-1);
    EXPECT_FALSE(view->previewView()->mixIn());
    EXPECT_TRUE(view->instantiatedDesign());
    // The new document must differ from the first one, so the preview was made again from the
    // template and not merely redrawn.
    EXPECT_NE(view->instantiatedDesign(), plain);
}

TEST_F(ViewTest, DeleteIsOfferedOnlyWhereItMayAct)
{
    savePackage(myTemplates + "/0.qmkt", "First");
    makePanel();
    // The member's entry follows the four fixed ones, which makes it category 4 in the cases
    // below.
    auto member = panel->addDotMacCategory("friend@example.org");
    struct Case {
        int category;
        bool select;
        bool allowed;
    };
    // Deleting needs My Templates and a selection. Category 0 is tried with and without one; 1 and
    // 4 are refused although something is to be selected.
    const Case cases[] = {{0, true, true}, {0, false, false}, {1, true, false}, {4, true, false}};
    for (const Case& c : cases) {
        panel->setCategoryNo(c.category);
        settle();
        // The member's category has no package to click on, so its index is set directly to show
        // that the category alone forbids deleting.
        if (c.category == 4)
            view->setSelectedIndex(0, member);
        else if (!c.select)
            view->setSelectedIndex(-1, view->category());
        EXPECT_EQ(view->canDelete(), c.allowed) << c.category << " " << c.select;
    }
}

// A delete sets the package aside under another name instead of erasing it, and that is what undo
// moves back.
TEST_F(ViewTest, DeleteAndUndo)
{
    savePackage(myTemplates + "/0.qmkt", "First");
    savePackage(myTemplates + "/1.qmkt", "Second");
    makePanel();
    // The default would be Second at index 1, so First is picked by hand.
    view->verticalSelectView()->select(0);
    auto first = view->selectedTemplate();
    ASSERT_EQ(first->title(), "First");
    view->doDelete(first, view->category());
    // Checked before settle: the selection and the name field are cleared at once and do not wait
    // for the list to be read again.
    EXPECT_EQ(view->selectedIndexForCategory(view->category()), -1);
    EXPECT_EQ(panel->nameField()->text(), "");
    settle();
    EXPECT_EQ(shownTitles(), QStringList({"Second"}));
    // The package 0.qmkt now lies next to its old place as 0.erase.
    EXPECT_TRUE(QFileInfo::exists(myTemplates + "/0.erase"));
    kit::UndoManager* undo = view->undoManager();
    ASSERT_TRUE(undo->canUndo());
    EXPECT_EQ(undo->undoActionName(), "Delete");
    undo->undo();
    settle();
    EXPECT_EQ(shownTitles().size(), 2);
    EXPECT_TRUE(QFileInfo::exists(myTemplates + "/0.qmkt"));
    // Undo brings back the selection as well as the package, so First is selected again and not
    // the default.
    ASSERT_TRUE(view->selectedTemplate());
    EXPECT_EQ(view->selectedTemplate()->title(), "First");
    EXPECT_TRUE(undo->canRedo());
}

TEST_F(ViewTest, AFailedDeleteKeepsTheSelection)
{
    savePackage(myTemplates + "/0.qmkt", "First");
    savePackage(myTemplates + "/1.qmkt", "Second");
    makePanel();
    view->verticalSelectView()->select(1);
    ASSERT_EQ(view->selectedIndexForCategory(view->category()), 1);
    // Index 0 lies before the selected index 1. Had the delete been taken as done, the selection
    // would have moved down to 0.
    auto first = view->category()->templates().at(0);
    // The place the template would be set aside in is taken: it stays.
    ASSERT_TRUE(QDir().mkpath(myTemplates + "/0.erase"));
    view->doDelete(first, view->category());
    settle();
    EXPECT_EQ(view->selectedIndexForCategory(view->category()), 1) << "the index moved for a template still there";
    EXPECT_EQ(shownTitles(), QStringList({"First", "Second"}));
    // An undo step for a delete that did not happen would try to bring back a package that never
    // left.
    EXPECT_FALSE(view->undoManager()->canUndo());
}

// The name is made from the title and must be free in the folder, not hidden, without path
// separators and within the length a file system takes.
TEST_F(ViewTest, DragOutNames)
{
    const QString folder = tree.path("drop");
    QDir().mkpath(folder);
    // Both the plain name and the one with 1 are taken, so the title Taken must come out as
    // Taken2.
    ASSERT_TRUE(writeFile(folder + "/Taken.qmktz", "x"));
    ASSERT_TRUE(writeFile(folder + "/Taken1.qmktz", "x"));
    struct Case {
        QString title;
        QString name;
    };
    // A blank title becomes Untitled. A slash and a leading dot each turn into a dash: in ../up
    // the first dot and the slash are replaced and the second dot stays, which gives -.-up.
    const Case cases[] = {
        {"Free", "Free.qmktz"},
        {"Taken", "Taken2.qmktz"},
        {"", "Untitled.qmktz"},
        {" \t\r\n", "Untitled.qmktz"},
        {"A/B", "A-B.qmktz"},
        {"../up", "-.-up.qmktz"},
        {".hidden", "-hidden.qmktz"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QBTemplateView::promisedFileName(folder, c.title), c.name) << c.title.toStdString();
    // Each of the 400 characters takes two bytes in UTF-8, 800 in all, while a file name may have
    // 255. With the 6 bytes of the suffix, at most 124 of them fit.
    const QString longName = QBTemplateView::promisedFileName(folder, QString(400, QChar(0x00e9)));
    // Measured in UTF-8 bytes, because 255 characters of this kind would still be too long.
    EXPECT_LE(longName.toUtf8().size(), 255);
    EXPECT_TRUE(longName.endsWith(".qmktz"));
}

TEST_F(ViewTest, DragOutWritesACompressedTemplate)
{
    savePackage(myTemplates + "/0.qmkt", "Sunny");
    makePanel();
    const QString folder = tree.path("drop");
    QDir().mkpath(folder);
    // Each call writes a file. The first leaves Sunny.qmktz behind, so the second call has to move
    // on to Sunny1.
    EXPECT_EQ(view->namesOfPromisedFilesDroppedAtDestination(folder), QStringList({"Sunny.qmktz"}));
    EXPECT_EQ(view->namesOfPromisedFilesDroppedAtDestination(folder), QStringList({"Sunny1.qmktz"}));
    // Reads the written file back, which shows that it is a complete template and not just a
    // reserved name.
    auto read = QBDesignTemplate::designTemplateFromFile(folder + "/Sunny1.qmktz");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title(), "Sunny");
}

// While a download is shown the pop-up and the strip are locked. The updater learns of a cancel
// through the return value of its next progress report, and a second cancel closes the display
// without waiting for that.
TEST_F(ViewTest, CancelOnceSetsTheFlagAndTwiceEnds)
{
    makePanel();
    view->startDownload();
    EXPECT_TRUE(view->isDownloadShown());
    EXPECT_FALSE(panel->categories()->isEnabled());
    EXPECT_TRUE(view->verticalSelectView()->isDisabled());
    // False tells the caller to go on; after a cancel the same call returns true.
    EXPECT_FALSE(view->downloadProgressUpdate(0.5));
    // Progress does not run backwards: 0.25 after 0.5 leaves the display at 0.5.
    view->downloadProgressUpdate(0.25);
    EXPECT_DOUBLE_EQ(view->downloadProgress(), 0.5);
    view->cancel();
    // The first cancel only asks, so the display stays until the updater stops or the user cancels
    // again.
    EXPECT_TRUE(view->isDownloadShown());
    EXPECT_TRUE(view->downloadProgressUpdate(0.6));
    view->cancel();
    EXPECT_FALSE(view->isDownloadShown());
    EXPECT_TRUE(panel->categories()->isEnabled());
    EXPECT_FALSE(view->verticalSelectView()->isDisabled());
    // The updater's own end after that changes nothing.
    view->endDownload(false);
    EXPECT_FALSE(view->isDownloadShown());
}

// Selecting a proxy fetches the full template, puts it into the package on disk and then shows it,
// without a second pick.
TEST_F(ViewTest, NetworkProxyIsDownloadedOnSelection)
{
    // The updater does the download. It is registered for this test only and taken out again on
    // the last line.
    WFCategoryUpdater::install();
    const QString folder = tree.path("net");
    QDir().mkpath(folder);
    savePackage(folder + "/full.qmkt", "Full");
    // Without data.xml the package counts as a network proxy, and the download has to bring that
    // file back.
    QFile::remove(folder + "/full.qmkt/data.xml");
    server.route("/cgi-bin/template.pl", Reply(200, fullArchive("Full"), "application/x-gzip"));
    makePanel();
    auto c = QBTemplateCategory::categoryNo(4, 0, "Net", kQBExternalTemplatesCategory);
    c->setDirectoryPath(folder);
    // The category was made directly and not through the panel, so its pop-up item is added by
    // hand to keep number 4 the same in both.
    panel->categories()->addItemWithTitle("Net");
    panel->setCategoryNo(4);
    settle();
    // The only template is a proxy, so there is no default to select and nothing is downloaded
    // unasked.
    EXPECT_EQ(view->verticalSelectView()->selection(), -1);
    EXPECT_FALSE(view->canDragOut());
    view->verticalSelectView()->select(0);
    // Between the pick and the reply there is no design, so the button that would use it must be
    // off.
    EXPECT_FALSE(view->instantiatedDesign());
    EXPECT_FALSE(panel->designFromTemplateButton()->isEnabled());
    // The reply comes over the event loop; once the design is there, the file, the button and the
    // closed display must all be in step.
    ASSERT_TRUE(waitUntil([&] { return view->instantiatedDesign() != nullptr; }));
    EXPECT_TRUE(QFileInfo::exists(folder + "/full.qmkt/data.xml"));
    EXPECT_TRUE(panel->designFromTemplateButton()->isEnabled());
    EXPECT_FALSE(view->isDownloadShown());
    WFCategoryUpdaterInterface::setCategoryUpdater(nullptr);
}

// Opening a template file of another category switches to it and selects
// the template of that name once the category's list has landed, never the
// template that shares its name or place in the category shown before; a
// name the category lacks selects nothing.
TEST_F(ViewTest, ATemplateOpenedByNameIsSelectedWhenItsCategoryLands)
{
    // My Templates gets 0.qmkt to 2.qmkt, so the name 1 exists in both categories, but at
    // different places.
    for (int i = 0; i < 3; ++i)
        savePackage(QStringLiteral("%1/%2.qmkt").arg(myTemplates).arg(i), QStringLiteral("Mine %1").arg(i));
    const QString folder = tree.path("Other");
    // Listed by date in this order: b is at index 1, the place of Mine 1, while 1 is at index 2
    // and shares its file name with Mine 1.
    const QStringList names = {"a", "b", "1", "c"};
    for (int i = 0; i < names.size(); ++i) {
        const QString path = folder + "/" + names[i] + ".qmkt";
        savePackage(path, "Other " + names[i]);
        // Steps of 100 seconds fix the order, which would otherwise depend on how fast the
        // packages were written.
        const struct utimbuf times{time_t(1000000 + i * 100), time_t(1000000 + i * 100)};
        ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    }
    makePanel();
    auto other = QBTemplateCategory::categoryNo(4, 0, "Other", kQBExternalTemplatesCategory);
    other->setDirectoryPath(folder);
    panel->categories()->addItemWithTitle("Other");
    struct Case {
        const char* name;
        const char* title; // none: nothing selected
    };
    // c is last and would also be the default, while 9 does not exist and must not fall back to
    // that default.
    const Case cases[] = {{"1", "Other 1"}, {"b", "Other b"}, {"9", nullptr}, {"c", "Other c"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts again from My Templates, so the category really changes and has to be
        // loaded.
        panel->setCategoryNo(0);
        settle();
        view->verticalSelectView()->select(1); // "Mine 1", at the place of "Other b"
        // The list of the other category is not there yet, so the name has to be kept until the
        // load lands.
        panel->select(QString::fromLatin1(c.name), other);
        settle();
        ASSERT_EQ(view->category(), other);
        const auto selected = view->selectedTemplate();
        if (c.title) {
            ASSERT_TRUE(selected);
            EXPECT_EQ(selected->title(), c.title);
            // The selection and the preview are set separately; both must come from the template
            // that was asked for.
            ASSERT_TRUE(view->previewedBasis());
            EXPECT_EQ(view->previewedBasis()->title(), c.title);
        } else {
            EXPECT_FALSE(selected);
            EXPECT_EQ(view->verticalSelectView()->selection(), -1);
            EXPECT_FALSE(view->instantiatedDesign());
        }
    }
}

// At quit a strip load still reading its category is stopped and waited
// for; nothing of it lands and no load starts after.
TEST_F(ViewTest, QuitStopsTheStripLoadsAndWaitsForThem)
{
    // Three hundred packages take long enough to read that the load is still under way when quit
    // is posted.
    const QString folder = tree.path("Big");
    savePackage(folder + "/0.qmkt", "Big");
    for (int i = 1; i < 300; ++i)
        ASSERT_TRUE(kit::FileManager::defaultManager().copyPath(folder + "/0.qmkt", QStringLiteral("%1/%2.qmkt").arg(folder).arg(i)).ok());
    makePanel();
    auto big = QBTemplateCategory::categoryNo(4, 0, "Big", kQBExternalTemplatesCategory);
    big->setDirectoryPath(folder);
    panel->categories()->addItemWithTitle("Big");
    panel->setCategoryNo(4);
    // If the load had already ended, the rest of the test would prove nothing, so it stops here.
    ASSERT_TRUE(view->isLoading());
    kit::NotificationCenter::defaultCenter().postNotification(
        QString::fromLatin1(kit::ApplicationWillTerminateNotification), nullptr);
    // Checked right after the post: the handler must have waited for the worker itself and not
    // left it to the event loop.
    EXPECT_EQ(view->runningWorkers(), 0);
    EXPECT_FALSE(view->isLoading());
    // A result queued before the stop would land now; the strip must stay empty.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(view->shownTemplates().empty());
    // After quit a change of category is accepted but starts no load, as a new worker would have
    // no one to wait for it.
    panel->setCategoryNo(0);
    EXPECT_FALSE(view->isLoading());
    EXPECT_EQ(view->runningWorkers(), 0);
}

// The preview document itself becomes the new design and is not copied, so the view must let go of
// it.
TEST_F(ViewTest, DesignFromTemplateGivesThePreviewOver)
{
    savePackage(myTemplates + "/0.qmkt", "First");
    makePanel();
    auto preview = view->instantiatedDesign();
    ASSERT_TRUE(preview);
    // Showing the preview has already been recorded here, and only the hand-over is to be counted.
    added.clear();
    auto design = view->giveOverInstantiatedDesign();
    EXPECT_EQ(design, preview);
    EXPECT_FALSE(view->instantiatedDesign());
    ASSERT_EQ(added.size(), 1u);
    // Listed again, this time for editing and without the preview's name.
    EXPECT_TRUE(added[0].edit);
    EXPECT_TRUE(added[0].name.isEmpty());
    // Marked as edited and without a file name, so it counts as a new unsaved design and not as
    // the template's own file.
    EXPECT_TRUE(design->isDocumentEdited());
    EXPECT_TRUE(design->fileName().isEmpty());
    // Nothing to give over now.
    EXPECT_FALSE(view->giveOverInstantiatedDesign());
}

// Inserting replaces the background rather than adding to it, and a pasteboard without a readable
// picture changes nothing.
TEST_F(ViewTest, APictureBecomesTheWholeBackgroundWithTheBleed)
{
    savePackage(myTemplates + "/0.qmkt", "First");
    makePanel();
    auto design = view->instantiatedDesign();
    ASSERT_TRUE(design);
    auto element = view->previewView()->element();
    ASSERT_TRUE(element);
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::red);
    struct Case {
        QString type;
        QByteArray data;
        bool inserted;
    };
    const QString file = tree.path("picture.png");
    ASSERT_TRUE(writeFile(file, encodeImage(picture, "png")));
    // Image data, a list of files, plain text and broken image data. The first two succeed, so the
    // count at the end also shows that the second picture replaced the first.
    const Case cases[] = {
        {kit::NSTIFFPboardType, encodeImage(picture, "tiff"), true},
        {kit::NSFilenamesPboardType, {}, true},
        {kit::NSStringPboardType, "not a picture", false},
        {kit::NSTIFFPboardType, "broken", false},
    };
    for (const Case& c : cases) {
        auto pb = kit::Pasteboard::pasteboardWithUniqueName();
        pb->declareTypes({c.type}, nullptr);
        // The file list begins with a path that does not exist; it has to be passed over in favour
        // of the real picture.
        if (c.type == kit::NSFilenamesPboardType)
            pb->setPropertyList(QVariantList{tree.path("missing.png"), file}, c.type);
        else
            pb->setData(c.data, c.type);
        EXPECT_EQ(view->insertFromPasteboard(pb), c.inserted) << c.type.toStdString();
    }
    // Each picture replaced the layer-0 items: one image item, covering the
    // label and its bleed.
    int images = 0;
    for (const auto& item : element->objectList()) {
        auto image = std::dynamic_pointer_cast<QBImageItem>(item);
        // Text and other items on higher layers stay as they are; only layer 0 is the background.
        if (!image || image->layer() != 0)
            continue;
        ++images;
        const kit::Rect r = image->boundsWithRotation();
        const kit::Size label = element->labelSpec()->size();
        const float bleed = QBLabelSpec::bleed();
        // Half a point is allowed for rounding. With a label 100 wide and a bleed of 9, the left
        // edge must be at -8.5 or less and the right edge at 108.5 or more.
        EXPECT_LE(r.origin.x, -bleed + 0.5f);
        EXPECT_GE(r.origin.x + r.size.width, label.width + bleed - 0.5f);
        EXPECT_GE(r.origin.y + r.size.height, label.height + bleed - 0.5f);
    }
    EXPECT_EQ(images, 1);
}

// Holds one track list as the draft. The view compares the object of a notification with it, so
// the pointer has to stay the same throughout the test.
class FakeImport : public WFImportControllerInterface {
public:
    std::shared_ptr<WFTracks> draftTracks() const override { return tracks; }
    std::shared_ptr<WFTracks> tracks = std::make_shared<WFTracks>();
};

TEST_F(ViewTest, ImportedTracksRedrawThePreviewWhileShown)
{
    FakeImport import;
    WFImportControllerInterface::setImportController(&import);
    savePackage(myTemplates + "/0.qmkt", "First");
    makePanel();
    // The preview fills its cache only when it is drawn, so the view needs a size and must be
    // shown.
    view->resize(600, 400);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return !view->previewView()->displayCache().isNull(); }));
    // Posts directly, so the view has handled the change by the time the call returns.
    const auto post = [](const void* object) {
        kit::NotificationCenter::defaultCenter().postNotification(
            QLatin1String(QBTemplateView::kImportTracksNotification), object);
    };
    // Another list than the draft changes nothing.
    WFTracks other;
    post(&other);
    EXPECT_FALSE(view->previewView()->displayCache().isNull());
    post(import.tracks.get());
    // The cache is dropped at once and filled again by the next drawing, which the wait below lets
    // happen.
    EXPECT_TRUE(view->previewView()->displayCache().isNull());
    ASSERT_TRUE(waitUntil([&] { return !view->previewView()->displayCache().isNull(); }));
    // Out of the window it no longer listens.
    view->hide();
    // The same post that cleared the cache before must now leave it, as the hidden view has
    // stopped observing.
    post(import.tracks.get());
    EXPECT_FALSE(view->previewView()->displayCache().isNull());
    // The controller is a local object, so its pointer must be cleared before the test returns.
    WFImportControllerInterface::setImportController(nullptr);
}

// The calls come from a worker, but the pop-up belongs to the main thread, so its changes have to
// be carried over while the worker still gets its results back.
TEST_F(ViewTest, DotMacEntriesFromAnotherThreadChangeThePopUpOnTheMainThread)
{
    makePanel();
    std::shared_ptr<QBTemplateCategory> made, found;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        made = panel->addDotMacCategory("friend@example.org");
        found = panel->dotMacCategory("friend@example.org");
        panel->removeDotMacCategory("friend@example.org");
        done = true;
    });
    // The main thread turns its event loop until the worker is done and only then joins. Joining
    // first would stop the loop that the worker's calls may be waiting for.
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    worker.join();
    ASSERT_TRUE(made);
    EXPECT_EQ(found, made);
    EXPECT_EQ(made->categoryType(), kQBDotMacTemplatesCategory);
    // The entry was added and removed again, which leaves the four fixed ones.
    EXPECT_EQ(panel->categories()->numberOfItems(), 4);
}

// The Templates function's second view type: the element grid of the
// template picked in the strip.
class TemplatesShell : public QBShellServices {
public:
    // Reports the Templates function as the current one, under which the grid's cells must not
    // offer to remove their elements.
    std::optional<int> currentFunctionAsInt() override { return kQBTemplatesFunction; }
};

TEST_F(ViewTest, ElementGridShowsThePickedTemplatesElements)
{
    TemplatesShell shell;
    QBShellServices::setShared(&shell);
    // Clears the shared shell even when an ASSERT ends the test early. Declared after the shell,
    // it is destroyed before it.
    struct Restore {
        ~Restore() { QBShellServices::setShared(nullptr); }
    } restore;
    // "Both" keeps the fixture's disc and DVD cover; "Disc only" loses the
    // cover.
    savePackage(myTemplates + "/0.qmkt", "Both");
    {
        auto doc = std::make_shared<QBDesignDocument>();
        ASSERT_TRUE(doc->loadDataRepresentation(readFile(fixture("designs/factory.xml")),
                                                QBDesignDocument::kDesignDocumentType)
                        .ok());
        const auto& elements = doc->enumerateDesignElements();
        const auto cover = std::find_if(elements.begin(), elements.end(),
                                        [](const auto& e) { return e->name() == QStringLiteral("DVDCover"); });
        // A missing cover would make the dereference on the next line invalid, so the test must
        // stop here.
        ASSERT_NE(cover, elements.end());
        // Keeps its own pointer, because deleting changes the list that the iterator points into.
        const std::shared_ptr<QBDesignElement> doomed = *cover;
        doc->deleteDesignElement(doomed);
        // The fixture has two elements, so only the disc is left.
        ASSERT_EQ(doc->enumerateDesignElements().size(), 1u);
        ASSERT_TRUE(QBDesignTemplate::designTemplateFromDocument(doc, {{QStringLiteral("title"), "Disc only"}})
                        ->saveToFile(myTemplates + "/1.qmkt", false));
    }
    // Listed by date: the two may be made within one tick of the file clock.
    for (int i = 0; i < 2; ++i) {
        const struct utimbuf times{time_t(1000000 + i * 100), time_t(1000000 + i * 100)};
        ASSERT_EQ(::utime(QFile::encodeName(QStringLiteral("%1/%2.qmkt").arg(myTemplates).arg(i)).constData(), &times), 0);
    }
    makePanel();
    ASSERT_EQ(shownTitles(), QStringList({"Both", "Disc only"}));
    // By default the last template, Disc only, is selected, so Both is picked by hand before the
    // grid is opened.
    view->verticalSelectView()->select(0);
    view->setViewType(1);
    QBElementsFocusView* grid = view->elementsFocusView();
    ASSERT_TRUE(grid);

    // The grid's filled cells are the shown design's elements, in order;
    // none offers to remove its element outside Edit.
    // (Kinds the design lacks show as empty slots.)
    const auto cellElements = [grid] {
        std::vector<std::shared_ptr<QBDesignElement>> out;
        for (QBElementCell* cell : grid->elementCells())
            if (cell->element())
                out.push_back(cell->element());
        return out;
    };
    // Asks the view each time, because every pick replaces the design. Without a design the list
    // is empty.
    const auto shownElements = [this] {
        const std::shared_ptr<QBDesignDocument> design = view->instantiatedDesign();
        return design ? design->enumerateDesignElements() : QBDesignDocument::Elements{};
    };
    ASSERT_EQ(shownElements().size(), 2u);
    // The grid works on the preview's own document, not on a copy.
    EXPECT_EQ(grid->designDocument(), view->instantiatedDesign());
    EXPECT_EQ(cellElements(), shownElements());
    for (QBElementCell* cell : grid->elementCells())
        EXPECT_FALSE(cell->canRemove());

    // Another template refreshes the cells from its own design.
    view->verticalSelectView()->select(1);
    ASSERT_EQ(shownElements().size(), 1u);
    // The grid must have moved to the new design; if it kept the old one, it would still show two
    // elements.
    EXPECT_EQ(grid->designDocument(), view->instantiatedDesign());
    EXPECT_EQ(cellElements(), shownElements());
    EXPECT_EQ(shownElements().front()->name(), QBLabelSpec::disc());

    // And back again.
    view->verticalSelectView()->select(0);
    EXPECT_EQ(cellElements(), shownElements());
}

// The smaller of the two directions decides, and a tenth of the label's size is kept free as a
// margin.
TEST_F(ViewTest, PreviewScaleKeepsAMargin)
{
    struct Case {
        kit::Size label, bounds;
        float scale;
    };
    // 220 for a label of 100 is 220 / 110 = 2. In the second case the width gives 110 / 110 = 1
    // although the height would allow far more, and the third is the same for the height. An empty
    // label gives 10 and not an endless scale.
    const Case cases[] = {
        {{100, 100}, {220, 220}, 2.0f},
        {{100, 50}, {110, 600}, 1.0f},
        {{100, 100}, {1000, 110}, 1.0f},
        {{0, 0}, {100, 100}, 10.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(QBFittedLabelPicture::scale(c.label, c.bounds), c.scale);
}

} // namespace
