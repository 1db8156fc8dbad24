/*
 * Runs the design file commands (import, export, duplicate, open, save as template, menu
 * validation) against a QBDesignDocumentController that is installed as the shared controller over
 * the test library. A test usually sets the answer a file panel would give, calls a command, and
 * then reads the list's selection, the fields of the export sheet, the text of the alert sheet or
 * the files on disk. Archives are written behind the caller's back, so a test waits for the writer
 * before it looks at the disk or at a copy read back from it. Where the moment matters, the disk
 * is held in mid-write and then released with success or an error.
 */
#include "LibraryFixture.h"
#include "support/WrittenBehind.h"
#include "support/PendingSaves.h"

#include "kit/ui/MenuItem.h"
#include "model/services/WFExportControllerInterface.h"
#include "model/QBDesignTemplate.h"
#include "model/QBTemplateCategory.h"
#include "kit/ui/Application.h"
#include "shell/QBAppDelegate.h"
#include "shell/QBDesignDocumentController.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLayout>
#include <QLineEdit>
#include <QProcess>

#include <cerrno>
#include <unistd.h>

namespace {

// The localized format marks its slot with %@, which QString::arg does not know, so the name is
// put in by plain text replacement. With a format of "%@ copy", "Label" would become "Label copy".
QString copyOf(const QString& name)
{
    return QBLocalizedString(QStringLiteral("DesignNameCopyFormat")).replace(QStringLiteral("%@"), name);
}

// The library of LibraryTest with the design controller as the shared one.
class FileCommandsTest : public LibraryTest {
protected:
    // The base set-up runs first. Its list controller and document controller are then dropped and
    // the shared slot is cleared before the design controller is constructed, so that no earlier
    // controller holds that slot.
    void SetUp() override
    {
        LibraryTest::SetUp();
        QBiAppListController::resetForTesting();
        controller.reset();
        kit::DocumentController::resetSharedForTesting();
        // Ownership goes to the base's controller member. The raw pointer is taken before the
        // move, because afterwards the local unique_ptr is null.
        auto own = std::make_unique<QBDesignDocumentController>();
        files = own.get();
        controller = std::move(own);
        // The list is made only now that the design controller exists. Its outline view is
        // connected before awakeFromNib, which comes last so that the list wakes with its view in
        // place.
        list = &QBiAppListController::makeListController();
        view = std::make_unique<FakeOutlineView>(list);
        list->setOutlineView(view.get());
        list->addView(view.get());
        list->awakeFromNib();
    }
    void TearDown() override
    {
        // The panel answer is static and would otherwise reach the next test. Clearing it here
        // also covers tests that an ASSERT ended early.
        QBDesignDocumentController::setPanelAnswerForTesting(std::nullopt);
        LibraryTest::TearDown();
    }

    // A compressed design archive named `fileName` in a folder outside the
    // library.
    QString archive(const QString& fileName)
    {
        // Saves an empty design and takes the save's result together with its outcome, so the path
        // is handed back for a written file. The check is an EXPECT because ASSERT returns without
        // a value and cannot stand in a function that returns a QString.
        auto d = std::make_shared<QBDesignDocument>();
        const QString path = outside.filePath(fileName);
        test::WriteOutcome outcome;
        EXPECT_TRUE(test::writtenBehind(QBDesignTemplate::saveDesignDocument(d, path, outcome.done()), outcome));
        return path;
    }
    // Not owned: it is the same object as controller, kept under its own type so that tests can
    // call the design commands without a cast.
    QBDesignDocumentController* files = nullptr;
    QTemporaryDir outside;
};

} // namespace

// An import selects the new design and names it after the file without its extension.
// "Summer.qmkdz" gives "Summer", while a file called like one of the two reserved names gets the
// copy format around that name.
TEST_F(FileCommandsTest, ImportKeepsTheFileNameButNeverAReservedOne)
{
    struct Case { QString file; QString name; };
    // The reserved names are looked up in the localization, not spelled out, so the cases hold in
    // whatever language the tests run.
    for (const Case& c : {Case{"Summer.qmkdz", "Summer"},
                          Case{QBLocalizedString("Factory") + ".qmkdz",
                               copyOf(QBLocalizedString("Factory"))},
                          Case{QBLocalizedString("Template mode") + ".qmkdz",
                               copyOf(QBLocalizedString("Template mode"))}}) {
        ASSERT_TRUE(files->importDesignFromFile(archive(c.file))) << c.file.toStdString();
        auto selected = list->selectedDocument();
        ASSERT_TRUE(selected);
        // The expected name goes through canonicalName too, since the same text can be spelled in
        // more than one Unicode form and a plain comparison would tell them apart.
        EXPECT_EQ(selected->displayName(), kit::Paths::canonicalName(c.name));
        // Marked changed, so the library saves it.
        EXPECT_TRUE(selected->isDocumentEdited());
    }
    EXPECT_FALSE(files->importDesignFromFile(outside.filePath(QStringLiteral("missing.qmkdz"))));
}

// Duplicating goes through a file that is written and then read back. The test compares the
// temporary folder before and after to see that this file is gone.
TEST_F(FileCommandsTest, DuplicateLeavesNoTemporaryFile)
{
    auto d = design(QStringLiteral("Label"), true);
    MainWindowForAlerts main;
    controller->selectDocument(d);
    ASSERT_EQ(files->currentDesign(), d);
    const QString temporary = kit::Paths::temporaryFolder();
    // Hidden entries are listed as well, so a leftover whose name starts with a dot would also
    // show. Comparing whole lists catches a leftover under any name.
    const QStringList before = QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    files->duplicateDesign({});
    // The copy is read back once it is written.
    ASSERT_TRUE(test::finishFileWrites());
    // The selection must have moved to another object, not merely to a renamed one: the pointers
    // are compared first, then the name built from "Label".
    auto copy = list->selectedDocument();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, d);
    EXPECT_EQ(copy->displayName(), copyOf(QStringLiteral("Label")));
    EXPECT_EQ(QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

// The selected design lists the main window's controller; once that has
// gone, no design may still name it (its going would read freed memory).
TEST_F(FileCommandsTest, DesignsForgetTheMainWindowControllerThatWent)
{
    auto d = design(QStringLiteral("Label"), true);
    kit::Window window;
    kit::WindowController windowController(&window);
    // The window controller is announced before the design is selected, because it is the
    // selection that ties the two together.
    QBiAppDocumentController::madeApplicationWindowController(&windowController);
    controller->selectDocument(d);
    ASSERT_EQ(d->windowControllers(), std::vector<kit::WindowController*>{&windowController});
    // Called while the window controller is still alive on the stack, so both ends of the link can
    // be checked: the design's list of controllers and the controller's own document.
    QBiAppDocumentController::applicationWindowControllerGone(&windowController);
    EXPECT_TRUE(d->windowControllers().empty());
    EXPECT_EQ(windowController.document(), nullptr);
}

// Walks the export sheet through its formats and checks which fields are shown, which extension is
// required, and that the remaining fields do not move.
TEST_F(FileCommandsTest, ExportFieldsFollowTheFormat)
{
    auto d = design(QStringLiteral("Label"), true);
    MainWindowForAlerts main;
    controller->selectDocument(d);
    files->exportDesign({});
    ASSERT_TRUE(files->exportSavePanel());
    EXPECT_EQ(files->exportSavePanel()->requiredFileType(), QStringLiteral("qmkdz"));
    // The "Disc" label is 336 points wide.
    EXPECT_EQ(files->exportWidth()->text(), QStringLiteral("118.533"));
    // The width above is in millimetres: at 72 points to the inch, 336 / 72 * 25.4 = 118.533.
    EXPECT_EQ(files->exportPPI()->currentText(), QStringLiteral("300"));

    // The fields hidden by a format keep their room: the name field and the
    // format pop-up stay where they were.
    kit::SavePanel* panel = files->exportSavePanel();
    QLineEdit* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    // Pending events are run and the layout is activated first, so the positions are those after a
    // format change has taken effect. Both are mapped to the panel, which makes them comparable
    // however deeply the fields are nested.
    const auto place = [&] {
        QCoreApplication::processEvents();
        if (panel->layout())
            panel->layout()->activate();
        return std::make_pair(name->mapTo(panel, QPoint(0, 0)), files->exportFormat()->mapTo(panel, QPoint(0, 0)));
    };
    const auto first = place();
    struct Case { int tag; bool size; bool ppi; const char* extension; };
    // PDF takes a size but no resolution, and the image formats take both. Tag 1 comes last, so
    // the fields are also seen to go away again after they were shown.
    for (const Case& c : {Case{2, true, false, "pdf"}, Case{3, true, true, "tif"}, Case{4, true, true, "tif"},
                          Case{5, true, true, "jpg"}, Case{6, true, true, "jpg"}, Case{7, true, true, "bmp"},
                          Case{1, false, false, "qmkdz"}}) {
        // The tag is stored as item data and is not the row, so the row is looked up before it is
        // selected.
        files->exportFormat()->setCurrentIndex(files->exportFormat()->findData(c.tag, Qt::UserRole));
        EXPECT_EQ(place(), first) << c.tag;
        EXPECT_EQ(files->isInAccessory(files->exportHeight()), c.size) << c.tag;
        EXPECT_EQ(files->isInAccessory(files->exportWidth()), c.size) << c.tag;
        EXPECT_EQ(files->isInAccessory(files->exportPPI()), c.ppi) << c.tag;
        EXPECT_EQ(files->exportSavePanel()->requiredFileType(), QString::fromLatin1(c.extension)) << c.tag;
    }
    // Ending with Cancel closes the sheet without exporting anything.
    kit::Sheet::endSheet(files->exportSavePanel(), kit::NSCancelButton);
}

// Answers a few bytes per format and notes what it was asked for.
class RecordingExporter : public WFExportControllerInterface {
public:
    // Registers itself for as long as it lives. The destructor clears the registration, so no
    // pointer to a dead stack object stays behind for the next test.
    RecordingExporter() { setExportController(this); }
    ~RecordingExporter() override { setExportController(nullptr); }
    // The bytes are no real image; the test only needs something that can be written to a file.
    std::optional<QByteArray> exportElement(QBDesignDocument&, QBDesignElement&, int format, kit::Size size, int ppi,
                                            int, int) override
    {
        formats.push_back(format);
        sizes.push_back(size);
        ppis.push_back(ppi);
        return QByteArray("image");
    }
    // One entry is added to each list per call, so the same index in all three belongs to one
    // request.
    std::vector<int> formats, ppis;
    std::vector<kit::Size> sizes;
};

TEST_F(FileCommandsTest, BMPIsOfferedAndTheSheetRemembersTheLastChoiceWithinARun)
{
    RecordingExporter exporter;
    auto d = design(QStringLiteral("Label"), true);
    MainWindowForAlerts main;
    controller->selectDocument(d);
    files->exportDesign({});
    ASSERT_TRUE(files->exportSavePanel());
    // findData gives -1 when no item carries the tag, which the next check turns into a clear
    // failure before the index is used.
    const int bmp = files->exportFormat()->findData(7, Qt::UserRole);
    ASSERT_GE(bmp, 0);
    EXPECT_EQ(files->exportFormat()->itemText(bmp), QBLocalizedString(QStringLiteral("ExportFormatBMP")));
    files->exportFormat()->setCurrentIndex(bmp);
    // The numbers differ from the label's own size and from the initial resolution of 300, so
    // finding them again later proves that they were remembered.
    files->exportWidth()->setText(QStringLiteral("100"));
    files->exportHeight()->setText(QStringLiteral("50"));
    files->exportPPI()->setEditText(QStringLiteral("150"));
    // The answer must be in place before the sheet ends with OK, as that is when the export asks
    // for its path.
    QBDesignDocumentController::setPanelAnswerForTesting(outside.filePath(QStringLiteral("Label.bmp")));
    kit::Sheet::endSheet(files->exportSavePanel(), kit::NSOKButton);
    // Comparing whole vectors also proves that the exporter was asked exactly once.
    ASSERT_EQ(exporter.formats, std::vector<int>{WFExportControllerInterface::kExportBMP});
    EXPECT_EQ(exporter.ppis, std::vector<int>{150});
    // Written behind: there once the file writer has ended.
    ASSERT_TRUE(test::finishFileWrites());
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("Label.bmp"))));

    // The next export opens on BMP with the size and resolution chosen.
    files->exportDesign({});
    EXPECT_EQ(files->exportFormat()->currentData(Qt::UserRole).toInt(), 7);
    EXPECT_EQ(files->exportSavePanel()->requiredFileType(), QStringLiteral("bmp"));
    EXPECT_TRUE(files->isInAccessory(files->exportPPI()));
    EXPECT_EQ(files->exportWidth()->text(), QStringLiteral("100"));
    EXPECT_EQ(files->exportHeight()->text(), QStringLiteral("50"));
    EXPECT_EQ(files->exportPPI()->currentText(), QStringLiteral("150"));
    kit::Sheet::endSheet(files->exportSavePanel(), kit::NSCancelButton);

    // A label of another size gets its own size, not the remembered one.
    d->setCurrentNthDesignElementNamed(QStringLiteral("CDCover"), 0);
    files->exportDesign({});
    // Only the size depends on the label: the format is still BMP, tag 7, while the width is no
    // longer 100.
    EXPECT_EQ(files->exportFormat()->currentData(Qt::UserRole).toInt(), 7);
    EXPECT_NE(files->exportWidth()->text(), QStringLiteral("100"));
    kit::Sheet::endSheet(files->exportSavePanel(), kit::NSCancelButton);
}

// Pins what each pop-up tag stands for. Tags 3 and 4 share a format but differ in compression (1
// and 5) and quality (0 and 100); tags 5 and 6 differ only in quality, 95 against 75.
TEST_F(FileCommandsTest, ExportTableOfFormats)
{
    struct Case { int tag; int format; int compression; int quality; const char* extension; };
    // Tag 8 lies past the highest tag the sheet test selects, 7. It falls back to the archive: all
    // zeros and the extension "qmkdz".
    for (const Case& c : {Case{2, 1, 0, 0, "pdf"}, Case{3, 2, 1, 0, "tif"}, Case{4, 2, 5, 100, "tif"},
                          Case{5, 3, 1, 95, "jpg"}, Case{6, 3, 1, 75, "jpg"}, Case{7, 4, 0, 0, "bmp"},
                          Case{8, 0, 0, 0, "qmkdz"}}) {
        const auto f = QBDesignDocumentController::exportFormatForTag(c.tag);
        EXPECT_EQ(f.format, c.format) << c.tag;
        EXPECT_EQ(f.compression, c.compression) << c.tag;
        EXPECT_EQ(f.quality, c.quality) << c.tag;
        // The extension is a C string, so its text is compared; EXPECT_EQ would compare addresses.
        EXPECT_STREQ(f.extension, c.extension) << c.tag;
    }
}

// A path inside the library selects the design already there, and a design archive from outside is
// imported as a new one. Two designs named "Label" in different folders show that the whole path
// decides, not the file name.
TEST_F(FileCommandsTest, OpenFileSelectsLibraryDesignsAndImportsOthers)
{
    auto work = folder(QStringLiteral("Work"));
    auto top = design(QStringLiteral("Label"));
    auto inner = design(QStringLiteral("Work/Label"));
    // Both designs are marked changed so that saving the list writes them; the paths opened below
    // must exist on disk.
    top->updateChangeCount(kit::Document::ChangeDone);
    inner->updateChangeCount(kit::Document::ChangeDone);
    test::listSavedToDisk(*controller);
    ASSERT_TRUE(exists(at(QStringLiteral("Label.qmkd"))));
    ASSERT_TRUE(exists(at(QStringLiteral("My Folders/Work/Label.qmkd"))));

    EXPECT_TRUE(files->openFile(at(QStringLiteral("My Folders/Work/Label.qmkd"))));
    EXPECT_EQ(list->selectedDocument(), inner);
    EXPECT_TRUE(files->openFile(at(QStringLiteral("Label.qmkd"))));
    EXPECT_EQ(list->selectedDocument(), top);
    // Inside the library but not one of its designs.
    EXPECT_FALSE(files->openFile(at(QStringLiteral("Nothing.qmkd"))));

    // A sibling folder whose name starts with the library's is outside it.
    const QString sibling = base() + QStringLiteral("2/Label.qmkdz");
    // With a library at /tmp/Lib the sibling is /tmp/Lib2. A bare test for the library's path as a
    // prefix would take the file for one of the library's own.
    ASSERT_TRUE(QDir().mkpath(base() + QStringLiteral("2")));
    test::WriteOutcome written;
    ASSERT_TRUE(test::writtenBehind(
        QBDesignTemplate::saveDesignDocument(std::make_shared<QBDesignDocument>(), sibling, written.done()), written));
    // Counted after the library designs were opened and before either import, so the two imports
    // must bring the count to before + 1 and before + 2.
    const auto before = list->listAllDocuments().size();
    EXPECT_TRUE(files->openFile(sibling));
    EXPECT_EQ(list->listAllDocuments().size(), before + 1);
    EXPECT_TRUE(files->openFile(archive(QStringLiteral("Elsewhere.qmkdz"))));
    EXPECT_EQ(list->listAllDocuments().size(), before + 2);
    // A .txt path is neither a design nor a template, and no such file was written, so it is
    // refused.
    EXPECT_FALSE(files->openFile(outside.filePath(QStringLiteral("notes.txt"))));
}

// Where a template file lies decides what opening it does: outside the category folders it is
// imported into My Templates, inside one it is only to be shown.
TEST_F(FileCommandsTest, OpenFileTemplateOutsideACategoryIsImported)
{
    auto d = std::make_shared<QBDesignDocument>();
    auto t = QBDesignTemplate::designTemplateFromDocument(d, {{QBDesignTemplate::kTitleKey, QStringLiteral("Card")}});
    ASSERT_TRUE(t);
    const QString path = outside.filePath(QStringLiteral("Card.qmktz"));
    ASSERT_TRUE(t->saveToFile(path, true));
    EXPECT_TRUE(files->openFile(path));
    auto myTemplates = QBTemplateCategory::myTemplates();
    ASSERT_TRUE(myTemplates);
    // The import is written behind.
    ASSERT_TRUE(test::finishFileWrites());
    // Checks only that something arrived in the folder; the name the import chose is left open.
    EXPECT_TRUE(QDir(myTemplates->directoryPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() >= 1);

    // A template inside a category folder is shown there, which needs the
    // Templates panel; without one it is not claimed shown.
    const QString inside = myTemplates->directoryPath() + QStringLiteral("/Other.qmktz");
    // Written straight into the category's folder, so opening it takes the path for templates that
    // are already in place.
    ASSERT_TRUE(t->saveToFile(inside, true));
    EXPECT_FALSE(files->openFile(inside));
}

TEST_F(FileCommandsTest, MenuValidationPerCommand)
{
    // Builds an item from the action name alone, as that is what the validation goes by; the title
    // "x" plays no part.
    auto check = [&](const char* action) {
        auto item = kit::MenuItem::create(QStringLiteral("x"), QString::fromLatin1(action));
        return files->validateMenuItem(*item);
    };
    // No current design.
    EXPECT_TRUE(check("importAny:"));
    EXPECT_TRUE(check("newDocument:"));
    EXPECT_FALSE(check("exportAny:"));
    EXPECT_FALSE(check("duplicateDesign:"));
    EXPECT_FALSE(check("saveDocument:"));
    EXPECT_FALSE(check("saveTemplate:"));

    auto d = design(QStringLiteral("Label"), true);
    MainWindowForAlerts main;
    controller->selectDocument(d);
    EXPECT_TRUE(check("exportAny:"));
    EXPECT_TRUE(check("duplicateDesign:"));
    EXPECT_FALSE(check("saveDocument:")); // nothing changed yet
    // One recorded change is all that separates the two answers for saveDocument: with the same
    // design selected, it is off before this line and on after it.
    d->updateChangeCount(kit::Document::ChangeDone);
    EXPECT_TRUE(check("saveDocument:"));
    // The Templates function is current without a function holder.
    EXPECT_FALSE(check("saveTemplate:"));
    // Without the Edit panel and the booklet import nothing claims to zoom
    // or import booklets.
    EXPECT_FALSE(check("zoomIn:"));
    EXPECT_FALSE(check("fitInWindow:"));
    EXPECT_FALSE(check("importBooklet:"));
}

// The file exists but holds no archive, so the import gets as far as reading it. The alert names
// the file alone, without its folder.
TEST_F(FileCommandsTest, FailedImportShowsTheAlert)
{
    MainWindowForAlerts main;
    const QString bad = outside.filePath(QStringLiteral("Broken.qmkdz"));
    ASSERT_TRUE(qmtest::writeFile(bad, "not an archive"));
    QBDesignDocumentController::setPanelAnswerForTesting(bad);
    files->importAny({});
    EXPECT_EQ(main.sheetText(),
              QBDesignDocumentController::failureMessage("ImportFailed", "Design", QStringLiteral("Broken.qmkdz")));
    main.dismiss();
}

TEST_F(FileCommandsTest, UnreadableFilesSayWhyWhicheverWayTheyCome)
{
    // gzip holding no tar archive, plain junk and an empty file: File > Open
    // and a hand-over from a second start both show the failed-import sheet.
    QProcess gzip;
    // The real gzip tool is used so that decompression succeeds and the failure comes only when
    // the content is read as an archive.
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c")});
    ASSERT_TRUE(gzip.waitForStarted());
    gzip.write("just some text, no archive inside\n");
    // gzip reads its input to the end, so it finishes only once the channel is closed; otherwise
    // the wait below would run out.
    gzip.closeWriteChannel();
    ASSERT_TRUE(gzip.waitForFinished());
    const QByteArray gzipped = gzip.readAllStandardOutput();
    // Checks the two bytes that open every gzip stream. If the tool had produced nothing, this
    // case would silently turn into a second empty file.
    ASSERT_TRUE(gzipped.startsWith("\x1f\x8b"));
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {{"Gzip.qmkdz", gzipped}, {"Junk.qmkdz", "not an archive"}, {"Empty.qmkdz", {}}};
    MainWindowForAlerts main;
    QBAppDelegate delegate;
    for (const Case& c : cases) {
        const QString bad = outside.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(qmtest::writeFile(bad, c.bytes));
        const QString expected = QBDesignDocumentController::failureMessage("ImportFailed", "Design",
                                                                             QString::fromLatin1(c.name));
        QBDesignDocumentController::setPanelAnswerForTesting(bad);
        files->openDocument({});
        EXPECT_EQ(main.sheetText().toStdString(), expected.toStdString()) << c.name << " by File > Open";
        // Dismissed before the second way is tried, so its sheet cannot be mistaken for this one,
        // which has the same text.
        main.dismiss();
        // With no panel answer left, the hand-over can only get the path from its argument.
        QBDesignDocumentController::setPanelAnswerForTesting(std::nullopt);
        EXPECT_FALSE(delegate.applicationOpenFile(bad)) << c.name;
        EXPECT_EQ(main.sheetText().toStdString(), expected.toStdString()) << c.name << " handed over";
        main.dismiss();
    }
}

// The notice is called directly, without a failing disk. The system's reason follows the usual
// message after a blank line.
TEST_F(FileCommandsTest, AFailedSaveSaysTheSystemsReason)
{
    MainWindowForAlerts main;
    files->failedToSaveNotify(QStringLiteral("Beach"), QStringLiteral("No space left on device"));
    EXPECT_EQ(main.sheetText(), QBDesignDocumentController::failureMessage("SaveFailed", "Design", QStringLiteral("Beach"))
                                    + QStringLiteral("\n\nNo space left on device"));
    main.dismiss();
}

// Removing a template only renames its file; the next save of the document list deletes it for
// good.
TEST_F(FileCommandsTest, SaveDocumentListErasesRemovedTemplates)
{
    auto myTemplates = QBTemplateCategory::categoryNo(0, 0, QStringLiteral("Mine"), kQBMyTemplatesCategory);
    ASSERT_TRUE(myTemplates);
    auto t = QBDesignTemplate::designTemplateFromDocument(std::make_shared<QBDesignDocument>(),
                                                          {{QBDesignTemplate::kTitleKey, QStringLiteral("Gone")}});
    test::WriteOutcome outcome;
    // The null check comes first in the condition, so a template that could not be made fails the
    // assertion and is not passed on to the save.
    ASSERT_TRUE(t && test::writtenBehind(myTemplates->saveDesignTemplate(t, outcome.done()), outcome));
    const auto stored = myTemplates->templates();
    ASSERT_EQ(stored.size(), 1u);
    // Continues with the category's own entry, whose path names the stored file; the erase path
    // below is built from it.
    t = stored.front();
    ASSERT_TRUE(myTemplates->removeTemplate(t));
    // Set aside under the erase extension until the list is saved.
    const QString erased = t->pathWithoutExtension() + QStringLiteral(".erase");
    ASSERT_TRUE(exists(erased));
    test::listSavedToDisk(*files);
    EXPECT_FALSE(exists(erased));
}

// Goes the way a menu click does: the application looks for a handler, and the command arrives at
// the design controller without the test naming it.
TEST_F(FileCommandsTest, MenuCommandsReachTheControllerThroughTheDelegate)
{
    QBAppDelegate delegate;
    // Set before the action is sent, since the import asks for its file while the command runs.
    QBDesignDocumentController::setPanelAnswerForTesting(archive(QStringLiteral("Sent.qmkdz")));
    auto item = kit::MenuItem::create(QStringLiteral("Import"), QStringLiteral("importAny:"));
    EXPECT_TRUE(kit::Application::shared().validateItem(*item));
    EXPECT_TRUE(kit::Application::shared().sendAction(QStringLiteral("importAny:")));
    auto selected = list->selectedDocument();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->displayName(), QStringLiteral("Sent"));
    // Without a design the export command is disabled.
    auto exportItem = kit::MenuItem::create(QStringLiteral("Export"), QStringLiteral("exportAny:"));
    EXPECT_FALSE(kit::Application::shared().validateItem(*exportItem));
    // Resets the delegate's static state so that later tests do not find traces of this one.
    QBAppDelegate::resetForTesting();
}

// Save as Template with the disk held: the command returns at once, the
// template is listed only once it is on the disk, and a failed write is
// said; nothing half-written is left in My Templates.
TEST_F(FileCommandsTest, SaveAsTemplateIsListedOnlyOnceOnTheDiskAndAFailureIsSaid)
{
    auto d = design(QStringLiteral("Label"), true);
    MainWindowForAlerts main;
    controller->selectDocument(d);
    auto myTemplates = QBTemplateCategory::categoryNo(0, 0, QStringLiteral("Mine"), kQBMyTemplatesCategory);
    ASSERT_TRUE(myTemplates);
    struct Case {
        const char* label;
        int failWith;
        size_t added;
    };
    // The first round releases the disk with 0 and expects one more template; the second releases
    // it with EIO and expects the count to stay as it was.
    for (const Case& c : {Case{"written", 0, 1}, Case{"failed", EIO, 0}}) {
        SCOPED_TRACE(c.label);
        // Taken anew in each round, because the first one leaves its template in the category.
        const size_t before = myTemplates->templates().size();
        {
            test::HeldSyncs disk;
            files->saveTemplate({});
            // Once the write is known to be waiting on the disk, the checks that follow really run
            // in mid-write and not before or after it.
            ASSERT_TRUE(disk.waitUntilHeld());
            // Gives a listing or an alert that came too early the chance to appear, so that the
            // next two checks would notice it.
            QCoreApplication::processEvents();
            EXPECT_EQ(myTemplates->templates().size(), before);
            EXPECT_TRUE(main.sheetText().isEmpty());
            disk.release(c.failWith);
            // Waits inside the block, so the released write has ended before the hold on the disk
            // goes away.
            ASSERT_TRUE(test::finishFileWrites());
        }
        EXPECT_EQ(myTemplates->templates().size(), before + c.added);
        // Only the start of the text is compared, because the system's own reason follows it and
        // its wording varies.
        if (c.failWith)
            EXPECT_TRUE(main.sheetText().startsWith(
                QBDesignDocumentController::failureMessage("SaveFailed", "Template", QStringLiteral("Label"))))
                << main.sheetText().toStdString();
        else
            EXPECT_TRUE(main.sheetText().isEmpty());
        main.dismiss();
        // The pattern takes names that start with a dot, the form a half-written file would have
        // here. There must be none after success or failure.
        const QStringList hidden =
            QDir(myTemplates->directoryPath()).entryList(QStringList{QStringLiteral(".*")}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        EXPECT_TRUE(hidden.isEmpty()) << hidden.join(' ').toStdString();
    }
}

// Export Template: a link planted at the chosen path is replaced by the
// archive, its target untouched; a write that fails is said and leaves the
// old file.
TEST_F(FileCommandsTest, ExportTemplateReplacesAPlantedLinkAndSaysAFailure)
{
    MainWindowForAlerts main;
    auto t = QBDesignTemplate::designTemplateFromDocument(std::make_shared<QBDesignDocument>(),
                                                          {{QBDesignTemplate::kTitleKey, QStringLiteral("Out")}});
    ASSERT_TRUE(t);
    const QString victim = outside.filePath(QStringLiteral("victim"));
    const QString path = outside.filePath(QStringLiteral("Out.qmktz"));
    ASSERT_TRUE(qmtest::writeFile(victim, "precious"));
    // The link stands exactly where the export will write. Writing through it would change the
    // victim's content, so that content is compared afterwards.
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(path).constData()), 0);
    QBDesignDocumentController::setPanelAnswerForTesting(path);
    // Calls the panel's end handler directly with OK; the path comes from the panel answer set
    // above.
    files->exportTemplateSavePanelDidEnd(kit::NSOKButton, t);
    ASSERT_TRUE(test::finishFileWrites());
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(qmtest::readFile(victim), QByteArray("precious"));
    // Reading the archive back proves that a whole template was written: its title is still "Out".
    EXPECT_EQ(QBDesignTemplate::templateWithFile(path, true, true, false, nullptr)->title(), QStringLiteral("Out"));
    EXPECT_TRUE(main.sheetText().isEmpty());

    // Keeps the bytes of the good archive, so that after the failing second export the file can be
    // shown to be unchanged.
    const QByteArray written = qmtest::readFile(path);
    {
        test::HeldSyncs disk;
        files->exportTemplateSavePanelDidEnd(kit::NSOKButton, t);
        ASSERT_TRUE(disk.waitUntilHeld());
        EXPECT_TRUE(main.sheetText().isEmpty());
        // The same export to the same path now ends in EIO, so the old archive is in place when
        // the write fails.
        disk.release(EIO);
        ASSERT_TRUE(test::finishFileWrites());
    }
    EXPECT_TRUE(main.sheetText().startsWith(
        QBDesignDocumentController::failureMessage("ExportFailed", "Template", QStringLiteral("Out.qmktz"))))
        << main.sheetText().toStdString();
    main.dismiss();
    EXPECT_EQ(qmtest::readFile(path), written);
    QBDesignDocumentController::setPanelAnswerForTesting(std::nullopt);
}
