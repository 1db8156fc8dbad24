// Scripts against the running main window over a private session bus: the
// Paper panel's sheet printed to a PDF file, one label exported, and the
// shipped example scripts run from the Scripts menu; each checked on the
// file written.
#include "MainWindowFixture.h"

#include "kit/foundation/Bundle.h"
#include "kit/print/PrintOperation.h"
#include "kit/ui/Sheet.h"
#include "model/QBDesignElement.h"
#include "model/QBDesignTemplate.h"
#include "model/QBTemplateCategory.h"
#include "kit/foundation/Paths.h"
#include "printing/WFExportController.h"
#include "printing/WFPrintLabelView.h"
#include "printing/WFPrintLabelViewInterface.h"
#include "printing/WFPrintPaperView.h"
#include "printing/WFPrintShellHooks.h"
#include "shell/QBAppDelegate.h"
#include "kit/ui/DocumentController.h"
#include "shell/QBiAppApplication.h"
#include "shell/QBiAppDocumentController.h"
#include "shell/QBiAppListController.h"
#include "shell/QBOutlineView.h"
#include "shell/QBiAppScriptSuite.h"
#include "shell/QBiAppShellServices.h"
#include "support/BusCall.h"
#include "support/PendingSaves.h"
#include "support/PrivateBus.h"

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QImage>
#include <cmath>
#include <poppler-qt6.h>

namespace {

const QString kBusName = QStringLiteral("org.quillmark.AppScriptTest");
const QString kDiscSheet = QStringLiteral("CD/DVD Labels 2-up (A4)");
const QString kFirstPrinter = QStringLiteral("First Printer");
const QString kSheetPrinter = QStringLiteral("Sheet Printer");

std::unique_ptr<Poppler::Document> readPdf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    return Poppler::Document::loadFromData(f.readAll());
}

// How much of an image is the design's red.
double redShare(const QImage& image)
{
    if (image.isNull())
        return 0;
    qint64 red = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    return double(red) / (double((image.width() + 1) / 2) * ((image.height() + 1) / 2));
}

// One session bus for the whole program: the process's session connection
// is made once and stays with the daemon it first reached.
qmtest::PrivateBus& sharedBus()
{
    static qmtest::PrivateBus bus;
    return bus;
}

// The shell's services with this fixture's main window as the application's.
class WindowServices : public QBiAppShellServices {
public:
    kit::Window* window = nullptr;
    kit::Window* applicationWindow() override { return window; }
};

class ScriptingInMainWindowTest : public apptest::MainWindowFixture {
protected:
    void SetUp() override
    {
        // The session bus of this process and of the scripts it starts.
        bus.activate();
        MainWindowFixture::SetUp();
        // Two printers that write PDF files, listed as the controller loads.
        backend->addPdfFilePrinter(kFirstPrinter, tree.path(QStringLiteral("out/first.pdf")));
        backend->addPdfFilePrinter(kSheetPrinter, tree.path(QStringLiteral("out/printer.pdf")));
        // The page of the sheet is made once a process; each case's print
        // controller is given it.
        WFPrintController::startLoading()->setPrintPaperView(WFPrintPaperView::sharedPage());
        // The library's document controller with this window as the main
        // one: script changes are steps of its undo.
        kit::DocumentController::resetSharedForTesting();
        documents = std::make_unique<QBiAppDocumentController>();
        QBiAppDocumentController::madeApplicationWindowController(controller.get());
        // The sheet places the design selected in the library, as main()
        // has it.
        WFPrintShellHooks::setSelectedDocument([] { return QBiAppApplication::currentDesign(); });
        services.window = window();
        QBShellServices::setShared(&services);
        WFExportController::install();
        list = QBiAppListController::listController();
        ASSERT_TRUE(list);
        // A disc label filled red, selected in the library.
        red = std::make_shared<QBDesignDocument>();
        red->setCurrentNthDesignElementNamed(QStringLiteral("Disc"), 0);
        auto fill = std::make_shared<QBRectItem>(kit::Rect(0, 0, 336, 336));
        fill->setColor(kit::Color::redColor());
        fill->setFill(true);
        red->currentObjectList().push_back(fill);
        ASSERT_TRUE(list->addDocument(red, QStringLiteral("Red"), true));
        // Focused, as the library's selection does: the document host, then
        // the panel.
        controller->focusView()->setDocument(red);
        holder()->setDocument(red);
        QDir().mkpath(tree.path(QStringLiteral("out")));
    }
    void TearDown() override
    {
        QBiAppScriptSuite::withdraw();
        QDBusConnection::sessionBus().unregisterService(kBusName);
        QDBusConnection::sessionBus().unregisterService(kit::Bundle::mainBundle()->bundleIdentifier());
        QDBusConnection::disconnectFromBus(QStringLiteral("app-script-client"));
        documents.reset();
        kit::DocumentController::resetSharedForTesting();
        WFPrintShellHooks::setSelectedDocument(nullptr);
        QBShellServices::setShared(nullptr);
        MainWindowFixture::TearDown();
    }
    // The suite on the session bus under our own name, and a client.
    bool connect()
    {
        if (!bus.isRunning())
            return false;
        QDBusConnection server = QDBusConnection::sessionBus();
        client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("app-script-client"));
        return server.isConnected() && server.registerService(kBusName)
               && QBiAppScriptSuite::makeAvailable(kBusName, server);
    }
    QDBusMessage call(const QString& path, const QString& iface, const QString& member, const QVariantList& args = {})
    {
        return qmtest::busCall(client, kBusName, path, iface, member, args);
    }
    QString root() const { return QBiAppScriptSuite::rootPathFor(kBusName); }
    QString redPath() const { return root() + QStringLiteral("/orderedDocuments_n") + QString::fromLatin1(QByteArray("Red").toHex()); }

    // The Paper function with the red design in the sheet's first slot.
    WFPrintPaperView* sheetWithRed()
    {
        holder()->setCurrentFunction(kQBPaperFunction);
        WFPrintPaperView* page = nullptr;
        const bool ready = qmtest::waitUntil([&] {
            auto* controller = WFPrintController::printController();
            page = controller ? dynamic_cast<WFPrintPaperView*>(controller->printPaperView()) : nullptr;
            return page && page->printPaper() && !page->labelViews().empty();
        });
        if (!ready)
            return nullptr;
        // A two-up disc sheet of the shipped catalogue, chosen as a script
        // chooses it.
        QBiAppApplication::setLabelType(kDiscSheet);
        if (!qmtest::waitUntil([&] { return page->printPaper() && page->printPaper()->name() == kDiscSheet; }))
            return nullptr;
        page->labelViews()[0]->setDesignDocument(red);
        return page->labelViews()[0]->designDocument() == red ? page : nullptr;
    }

    qmtest::PrivateBus& bus = sharedBus();
    std::unique_ptr<QBiAppDocumentController> documents;
    WindowServices services;
    QBiAppListController* list = nullptr;
    std::shared_ptr<QBDesignDocument> red;
    QDBusConnection client{QStringLiteral("none")};
};

} // namespace

TEST_F(ScriptingInMainWindowTest, TheSheetIsPrintedToAPdfFileWithoutAPanel)
{
    ASSERT_TRUE(connect()) << "dbus-daemon is needed (scripts/install-deps.sh)";
    WFPrintPaperView* page = sheetWithRed();
    ASSERT_TRUE(page);
    const QString file = tree.path(QStringLiteral("out/sheet.pdf"));
    const QString app = kBusName + QStringLiteral(".QBiAppApplication");
    const QDBusMessage r = call(root(), app, QStringLiteral("PrintToFile"), {file});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    EXPECT_EQ(kit::print::PrintOperation::printPanelForWindow(window()->widget()), nullptr);

    auto pdf = readPdf(file);
    ASSERT_TRUE(pdf);
    ASSERT_EQ(pdf->numPages(), 1);
    // A sheet of paper, not a label: larger than the disc on both sides.
    EXPECT_GT(pdf->page(0)->pageSizeF().width(), 400);
    EXPECT_GT(pdf->page(0)->pageSizeF().height(), 400);
    // The red disc is on the page, and not all of it: one slot of a sheet.
    const double share = redShare(pdf->page(0)->renderToImage(36, 36));
    EXPECT_GT(share, 0.02);
    EXPECT_LT(share, 0.9);
}

TEST_F(ScriptingInMainWindowTest, APrintThatCannotBeWrittenIsAnErrorNotASuccess)
{
    ASSERT_TRUE(connect());
    const QString app = kBusName + QStringLiteral(".QBiAppApplication");
    ASSERT_TRUE(sheetWithRed());
    struct Case {
        const char* name;
        QString file;
    };
    const std::vector<Case> cases = {
        {"relative path", QStringLiteral("out/b.pdf")},
        {"missing folder", tree.path(QStringLiteral("no/such/folder/c.pdf"))},
        {"a folder", tree.path(QStringLiteral("out"))},
    };
    for (const Case& c : cases) {
        const QDBusMessage r = call(root(), app, QStringLiteral("PrintToFile"), {c.file});
        EXPECT_EQ(r.errorName(), QString::fromLatin1(kit::scripting::BusAdaptor::kFailedError)) << c.name;
        EXPECT_FALSE(QFileInfo(c.file).isFile()) << c.name;
    }
    // An empty sheet: the script is told, and no sheet waits in the window.
    auto* page = dynamic_cast<WFPrintPaperView*>(WFPrintController::printController()->printPaperView());
    for (const auto& slot : page->labelViews())
        slot->setDesignDocument(nullptr);
    const QString empty = tree.path(QStringLiteral("out/empty.pdf"));
    const QDBusMessage r = call(root(), app, QStringLiteral("PrintToFile"), {empty});
    EXPECT_EQ(r.errorName(), QString::fromLatin1(kit::scripting::BusAdaptor::kFailedError));
    EXPECT_FALSE(r.errorMessage().isEmpty());
    EXPECT_FALSE(QFile::exists(empty));
    EXPECT_EQ(kit::Sheet::attachedSheet(window()->widget()), nullptr);
    // The same from the Print command of a user still shows the alert.
    auto* panel = dynamic_cast<WFPaperFunctionView*>(window()->widgetWithTag(WFPaperFunctionView::kTag));
    ASSERT_TRUE(panel);
    panel->printLabels(kit::Sender(static_cast<kit::Responder*>(controller.get())));
    QWidget* alert = kit::Sheet::attachedSheet(window()->widget());
    ASSERT_TRUE(alert);
    kit::Sheet::endSheet(alert, 1);
}

TEST_F(ScriptingInMainWindowTest, TheSheetIsPrintedWhicheverFunctionIsShown)
{
    ASSERT_TRUE(connect());
    ASSERT_TRUE(sheetWithRed());
    const QString app = kBusName + QStringLiteral(".QBiAppApplication");
    for (int function : {kQBEditFunction, kQBTemplatesFunction}) {
        holder()->setCurrentFunction(function);
        ASSERT_EQ(holder()->shownFunction(), function);
        const QString file = tree.path(QStringLiteral("out/sheet-%1.pdf").arg(function));
        const QDBusMessage r = call(root(), app, QStringLiteral("PrintToFile"), {file});
        ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << function << ": " << r.errorMessage().toStdString();
        auto pdf = readPdf(file);
        ASSERT_TRUE(pdf) << function;
        EXPECT_GT(redShare(pdf->page(0)->renderToImage(36, 36)), 0.02) << function;
        // The window stays where the user is.
        EXPECT_EQ(holder()->shownFunction(), function);
        EXPECT_EQ(kit::Sheet::attachedSheet(window()->widget()), nullptr);
    }
}

TEST_F(ScriptingInMainWindowTest, TheSheetIsPrintedFromAWindowThatNeverShowedPaper)
{
    ASSERT_TRUE(connect());
    // The red design on the sheet, while the window has shown Templates and
    // Edit only.
    WFPrintController* printing = WFPrintController::printController();
    ASSERT_TRUE(printing->waitForInitInfo());
    ASSERT_TRUE(printing->paperWithName(kDiscSheet));
    printing->changePrintPaper(printing->paperWithName(kDiscSheet));
    WFPrintPaperView* page = WFPrintPaperView::sharedPage();
    ASSERT_TRUE(page->printPaper() && !page->labelViews().empty());
    page->labelViews()[0]->setDesignDocument(red);
    holder()->setCurrentFunction(kQBEditFunction);
    ASSERT_EQ(window()->widgetWithTag(WFPaperFunctionView::kTag), nullptr);

    const QString file = tree.path(QStringLiteral("out/never-shown.pdf"));
    const QDBusMessage r =
        call(root(), kBusName + QStringLiteral(".QBiAppApplication"), QStringLiteral("PrintToFile"), {file});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    auto pdf = readPdf(file);
    ASSERT_TRUE(pdf);
    EXPECT_GT(redShare(pdf->page(0)->renderToImage(36, 36)), 0.02);
    EXPECT_EQ(holder()->shownFunction(), kQBEditFunction);
}

TEST_F(ScriptingInMainWindowTest, APrinterIsChosenFromAnyFunctionAndAnUnknownOneRefused)
{
    ASSERT_TRUE(connect());
    ASSERT_TRUE(sheetWithRed());
    // The panel has listed the printers and chosen the first.
    ASSERT_TRUE(qmtest::waitUntil([] { return QBiAppApplication::printer() == QStringLiteral("First Printer"); }));
    holder()->setCurrentFunction(kQBEditFunction);
    auto set = [&](const QString& name) {
        return call(root(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                    {QString(), QStringLiteral("printer"), QVariant::fromValue(QDBusVariant(name))});
    };
    const QDBusMessage refused = set(QStringLiteral("No Such Printer"));
    EXPECT_EQ(refused.errorName(), QString::fromLatin1(kit::scripting::BusAdaptor::kFailedError));
    EXPECT_EQ(QBiAppApplication::printer(), QStringLiteral("First Printer"));
    const QDBusMessage r = set(QStringLiteral("Sheet Printer"));
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    EXPECT_EQ(QBiAppApplication::printer(), QStringLiteral("Sheet Printer"));
    // Print goes to it, from Edit.
    ASSERT_EQ(call(root(), kBusName + QStringLiteral(".QBiAppApplication"), QStringLiteral("Print")).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_TRUE(readPdf(tree.path(QStringLiteral("out/printer.pdf"))));
    EXPECT_FALSE(QFile::exists(tree.path(QStringLiteral("out/first.pdf"))));
}

TEST_F(ScriptingInMainWindowTest, ALibraryBuiltFromNothingOverTheBusPrintsItsSheetFromEdit)
{
    ASSERT_TRUE(connect());
    // Nothing in the library, nothing to undo.
    while (!QBiAppApplication::items().empty())
        list->removeItem(QBiAppApplication::items().front(), true);
    undo()->removeAllActions();
    ASSERT_TRUE(QBiAppApplication::items().empty());
    const QString app = kBusName + QStringLiteral(".QBiAppApplication");
    const QString folderIface = kBusName + QStringLiteral(".QBiAppFolder");
    const QString props = QStringLiteral("org.freedesktop.DBus.Properties");
    auto pathIn = [](const QDBusMessage& m) { return m.arguments().value(0).value<QDBusObjectPath>().path(); };
    auto hex = [](const QString& s) { return QString::fromLatin1(s.toUtf8().toHex()); };
    auto topNames = [] {
        QStringList names;
        for (const QBiAppItem& item : QBiAppApplication::items())
            names << item.ownName();
        return names;
    };
    // Each step is one undo step of the window; undone and redone, the
    // library is as before and after it.
    auto undoAndRedo = [&](const char* step, const QStringList& before, const QStringList& after) {
        ASSERT_TRUE(undo()->canUndo()) << step;
        undo()->undo();
        EXPECT_EQ(topNames(), before) << step;
        undo()->redo();
        EXPECT_EQ(topNames(), after) << step;
    };

    // A new design at the top, named with an apostrophe.
    QDBusMessage r = call(root(), app, QStringLiteral("AddDesign"));
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    const QString untitled = topNames().value(0);
    undoAndRedo("new design", {}, {untitled});
    r = call(pathIn(r), props, QStringLiteral("Set"),
             {QString(), QStringLiteral("name"), QVariant::fromValue(QDBusVariant(QStringLiteral("Bob's Mix")))});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    const QString mixPath = root() + QStringLiteral("/orderedDocuments_n") + hex(QStringLiteral("Bob's Mix"));
    const auto mix = std::dynamic_pointer_cast<QBDesignDocument>(QBiAppApplication::items().front().document());
    ASSERT_TRUE(mix);

    // A folder, the design moved into it, a second design made and removed.
    r = call(root(), app, QStringLiteral("AddFolder"), {QStringLiteral("Mixes")});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    const QString mixes = pathIn(r);
    undoAndRedo("new folder", {"Bob's Mix"}, {"Bob's Mix", "Mixes"});
    r = call(mixes, folderIface, QStringLiteral("AddInItems"), {QVariant::fromValue(QDBusObjectPath(mixPath))});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    EXPECT_EQ(pathIn(r), mixes + QStringLiteral("/designs_n") + hex(QStringLiteral("Bob's Mix")));
    undoAndRedo("move", {"Bob's Mix", "Mixes"}, {"Mixes"});
    EXPECT_EQ(mix->displayName(), QStringLiteral("Mixes/Bob's Mix"));
    r = call(root(), app, QStringLiteral("AddDesign"));
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    const QString scratch = topNames().value(1);
    r = call(root(), app, QStringLiteral("RemoveFromItems"), {QVariant::fromValue(QDBusObjectPath(pathIn(r)))});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    undoAndRedo("removal", {"Mixes", scratch}, {"Mixes"});
    // The source list shows the library as it is.
    const auto rows = [&] {
        QStringList names;
        for (int row = 0; row < controller->sourceList()->numberOfRows(); ++row)
            names << list->objectValueForItem(controller->sourceList()->itemAtRow(row)).toString();
        return names;
    };
    EXPECT_EQ(rows().value(0), QStringLiteral("Mixes"));

    // The user draws a red disc; the design is chosen, its slot filled in
    // Paper, and the sheet printed from Edit.
    mix->setCurrentNthDesignElementNamed(QStringLiteral("Disc"), 0);
    auto fill = std::make_shared<QBRectItem>(kit::Rect(0, 0, 336, 336));
    fill->setColor(kit::Color::redColor());
    fill->setFill(true);
    mix->currentObjectList().push_back(fill);
    const QString mixNow = mixes + QStringLiteral("/designs_n") + hex(QStringLiteral("Bob's Mix"));
    ASSERT_EQ(call(root(), props, QStringLiteral("Set"),
                   {QString(), QStringLiteral("currentDesign"), QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusObjectPath(mixNow))))})
                  .type(),
              QDBusMessage::ReplyMessage);
    auto setFunction = [&](const char* code) {
        return call(root(), props, QStringLiteral("Set"),
                    {QString(), QStringLiteral("currentFunction"), QVariant::fromValue(QDBusVariant(QString::fromLatin1(code)))});
    };
    ASSERT_EQ(setFunction("qMK}").type(), QDBusMessage::ReplyMessage);
    ASSERT_EQ(call(root(), props, QStringLiteral("Set"),
                   {QString(), QStringLiteral("labelType"), QVariant::fromValue(QDBusVariant(kDiscSheet))})
                  .type(),
              QDBusMessage::ReplyMessage);
    ASSERT_TRUE(qmtest::waitUntil([&] {
        const auto sheetSlots = QBiAppApplication::printLabels();
        return !sheetSlots.empty() && sheetSlots.front()->designDocument() == mix;
    }));
    ASSERT_EQ(setFunction("qMK{").type(), QDBusMessage::ReplyMessage);
    ASSERT_EQ(holder()->shownFunction(), kQBEditFunction);
    const QString file = tree.path(QStringLiteral("out/from-nothing.pdf"));
    r = call(root(), app, QStringLiteral("PrintToFile"), {file});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    auto pdf = readPdf(file);
    ASSERT_TRUE(pdf);
    EXPECT_GT(pdf->page(0)->pageSizeF().width(), 400);
    EXPECT_GT(redShare(pdf->page(0)->renderToImage(36, 36)), 0.02);
}

TEST_F(ScriptingInMainWindowTest, OneLabelIsExportedAsTheFileAsks)
{
    ASSERT_TRUE(connect());
    const QString element = redPath() + QStringLiteral("/designElementsAsArray_i0");
    const QString iface = kBusName + QStringLiteral(".QBDesignElement");

    // PDF at half the label's size.
    const QString pdfFile = tree.path(QStringLiteral("out/label.pdf"));
    QVariantMap options{{QStringLiteral("format"), QStringLiteral("QMk1")},
                        {QStringLiteral("width"), 168.0},
                        {QStringLiteral("height"), 168.0}};
    QDBusMessage r = call(element, iface, QStringLiteral("Export"), {pdfFile, options});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    auto pdf = readPdf(pdfFile);
    ASSERT_TRUE(pdf);
    ASSERT_EQ(pdf->numPages(), 1);
    EXPECT_NEAR(pdf->page(0)->pageSizeF().width(), 168, 1.0);
    EXPECT_NEAR(pdf->page(0)->pageSizeF().height(), 168, 1.0);
    const QImage rendered = pdf->page(0)->renderToImage(72, 72);
    EXPECT_GT(redShare(rendered), 0.5);

    // No format: JPEG, the label's own size at 144 pixels an inch; a size
    // more than five times the label's keeps the label's.
    const QString jpegFile = tree.path(QStringLiteral("out/label.jpg"));
    options = {{QStringLiteral("ppi"), 144}, {QStringLiteral("width"), 5000.0}, {QStringLiteral("height"), 336.0}};
    r = call(element, iface, QStringLiteral("Export"), {jpegFile, options});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    QFile jpeg(jpegFile);
    ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly));
    const QByteArray bytes = jpeg.readAll();
    EXPECT_TRUE(bytes.startsWith("\xFF\xD8\xFF"));
    const QImage image = QImage::fromData(bytes);
    EXPECT_EQ(image.size(), QSize(672, 672));
    EXPECT_GT(redShare(image), 0.5);
}

TEST_F(ScriptingInMainWindowTest, EveryShippedExampleRunsOnADesignNamedWithAnApostrophe)
{
    ASSERT_TRUE(bus.isRunning());
    // The running copy owns its bus name, as the single instance makes it.
    const QString name = kit::Bundle::mainBundle()->bundleIdentifier();
    ASSERT_TRUE(QDBusConnection::sessionBus().registerService(name));
    ASSERT_TRUE(sheetWithRed());
    // Chosen once the panel has listed the printers.
    ASSERT_TRUE(qmtest::waitUntil([] { return QBiAppApplication::setPrinter(QStringLiteral("Sheet Printer")); }));
    // Named with quotes and a backslash, saved, and showing its red CD
    // cover, not its first label.
    const QString mixName = QStringLiteral("Bob's \"Mix\" \\ 2");
    ASSERT_TRUE(list->renameItem(QBiAppItem(red), mixName, false));
    red->setCurrentNthDesignElementNamed(QStringLiteral("CDCover"), 0);
    auto cover = std::make_shared<QBRectItem>(kit::Rect(0, 0, 342, 342));
    cover->setColor(kit::Color::redColor());
    cover->setFill(true);
    red->currentObjectList().push_back(cover);
    ASSERT_NE(red->designElementsAsArray().front(), red->currentDesignElement());
    ASSERT_TRUE(test::savedToDisk(*red));
    list->selectItem(QBiAppItem(red));
    // A template to make a design from.
    auto made = std::make_shared<QBDesignDocument>();
    auto designTemplate = std::make_shared<QBDesignTemplate>(made, QVariantMap{{"title", "Blue"}}, QByteArray());
    ASSERT_TRUE(QBTemplateCategory::categoryNo(0, 1, QStringLiteral("Mine"), 1));
    auto category = QBTemplateCategory::categoryNo(1, 10, QStringLiteral("Shipped"), 3);
    ASSERT_TRUE(category);
    category->setDirectoryPath(tree.path(QStringLiteral("Templates-for-test")));
    QDir().mkpath(category->directoryPath());
    designTemplate->setCategory(category);
    category->addTemplateProxy(designTemplate);
    // What the scripts open is noted, not opened.
    const QString bin = tree.path(QStringLiteral("bin"));
    const QString opened = tree.path(QStringLiteral("out/opened.txt"));
    const QString openedText = tree.path(QStringLiteral("out/opened-text.txt"));
    ASSERT_TRUE(qmtest::writeFile(bin + QStringLiteral("/xdg-open"),
                                  QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n"
                                                 "[ -f \"$1\" ] && cat \"$1\" >> '%2'\nexit 0\n")
                                      .arg(opened, openedText)
                                      .toUtf8()));
    QFile::setPermissions(bin + QStringLiteral("/xdg-open"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ':' + path);

    auto pdfPage = [](const QString& file) -> std::optional<QSizeF> {
        auto pdf = QFileInfo(file).size() > 0 ? readPdf(file) : nullptr;
        if (!pdf || pdf->numPages() != 1 || redShare(pdf->page(0)->renderToImage(36, 36)) < 0.02)
            return std::nullopt;
        return pdf->page(0)->pageSizeF();
    };
    auto readText = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    struct Case {
        const char* script;
        std::function<bool()> done;
    };
    const QString home = QDir::homePath();
    const std::vector<Case> cases = {
        {"Export Current Label as PDF.sh",
         [&] {
             // The cover, 342 points square, under the design's own name.
             const auto size = pdfPage(home + QLatin1Char('/') + mixName + QStringLiteral(".pdf"));
             return size && std::abs(size->width() - 342) < 1 && std::abs(size->height() - 342) < 1;
         }},
        {"List Designs on the Bus.sh",
         [&] { return readText(openedText).split(QLatin1Char('\n')).contains(mixName); }},
        {"List Designs.sh",
         [&] { return readText(openedText).split(QLatin1Char('\n')).contains(mixName + QStringLiteral(".qmkd")); }},
        {"Open Library Folder.sh",
         [&] { return readText(opened).split(QLatin1Char('\n')).contains(kit::Paths::userApplicationFolder()); }},
        {"Print Sheet to PDF.sh",
         [&] {
             const auto size = pdfPage(home + QStringLiteral("/Quillmark Sheet.pdf"));
             return size && size->width() > 400;
         }},
        {"Print Sheet.sh",
         [&] {
             const auto size = pdfPage(tree.path(QStringLiteral("out/printer.pdf")));
             return size && size->width() > 400;
         }},
        // Last: it selects the design it makes.
        {"New Design from First Template.sh", [&] { return QBiAppApplication::currentDesign() == made; }},
    };

    QBAppDelegate delegate;
    auto menu = kit::Menu::create(QStringLiteral("Scripts"));
    const QString examples = QStringLiteral(QUILLMARK_EXAMPLE_SCRIPTS_DIR);
    delegate.addScriptsToMenu(*menu, QBAppDelegate::listScriptsFolder(examples));
    // Every example that ships is run.
    QStringList shipped = QDir(examples).entryList(QDir::Files);
    for (const Case& c : cases)
        shipped.removeAll(QString::fromLatin1(c.script));
    EXPECT_TRUE(shipped.isEmpty()) << "examples no case runs: " << shipped.join(QStringLiteral(", ")).toStdString();
    for (const Case& c : cases) {
        const QString file = QString::fromLatin1(c.script);
        auto item = menu->itemWithTitle(file);
        if (!item)
            item = menu->itemWithTitle(QFileInfo(file).completeBaseName());
        ASSERT_TRUE(item) << c.script;
        ASSERT_TRUE(menu->performActionForItemAtIndex(menu->indexOfItem(item.get()))) << c.script;
        // The script calls back into this process: the loop runs until its
        // result is there.
        EXPECT_TRUE(qmtest::waitUntil(c.done, 20000)) << c.script;
    }
    qputenv("PATH", path);
    EXPECT_EQ(QBiAppScriptSuite::busName(), name);
    QBTemplateCategory::resetForTesting();
}
