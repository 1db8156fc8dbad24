// Scripts against the running main window over a private session bus: the
// Paper panel's sheet printed to a PDF file, one label exported, and the
// shipped example scripts run from the Scripts menu; each checked on the
// file written.
#include "MainWindowFixture.h"

#include "kit/foundation/Bundle.h"
#include "kit/print/PrintOperation.h"
#include "kit/ui/Sheet.h"
#include "model/QBDesignElement.h"
#include "printing/WFExportController.h"
#include "printing/WFPrintLabelView.h"
#include "printing/WFPrintPaperView.h"
#include "shell/QBAppDelegate.h"
#include "shell/QBiAppApplication.h"
#include "shell/QBiAppListController.h"
#include "shell/QBiAppScriptSuite.h"
#include "shell/QBiAppShellServices.h"
#include "support/BusCall.h"
#include "support/PrivateBus.h"

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QImage>
#include <poppler-qt6.h>

namespace {

const QString kBusName = QStringLiteral("org.quillmark.AppScriptTest");
const QString kDiscSheet = QStringLiteral("CD/DVD Labels 2-up (A4)");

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
        // Named connections live as long as the process; the next case
        // connects to a bus of its own.
        QDBusConnection::disconnectFromBus(QStringLiteral("app-script-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("app-script-server"));
        QBShellServices::setShared(nullptr);
        MainWindowFixture::TearDown();
    }
    // The suite on the session bus under our own name, and a client.
    bool connect()
    {
        if (!bus.isRunning())
            return false;
        // The private bus under a name of its own: the process's session
        // bus connection is made once and would stay on the first case's bus.
        QDBusConnection server = QDBusConnection::connectToBus(bus.address(), QStringLiteral("app-script-server"));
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

    qmtest::PrivateBus bus;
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
    // No Paper panel yet: nothing to print with.
    EXPECT_EQ(call(root(), app, QStringLiteral("PrintToFile"), {tree.path(QStringLiteral("out/a.pdf"))}).errorName(),
              QString::fromLatin1(kit::scripting::BusAdaptor::kFailedError));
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
    // An empty sheet: the user is told, the script too.
    auto* page = dynamic_cast<WFPrintPaperView*>(WFPrintController::printController()->printPaperView());
    for (const auto& slot : page->labelViews())
        slot->setDesignDocument(nullptr);
    const QString empty = tree.path(QStringLiteral("out/empty.pdf"));
    EXPECT_EQ(call(root(), app, QStringLiteral("PrintToFile"), {empty}).errorName(),
              QString::fromLatin1(kit::scripting::BusAdaptor::kFailedError));
    EXPECT_FALSE(QFile::exists(empty));
    QWidget* alert = kit::Sheet::attachedSheet(window()->widget());
    ASSERT_TRUE(alert);
    kit::Sheet::endSheet(alert, 1);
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

TEST_F(ScriptingInMainWindowTest, ExampleScriptsFromTheScriptsMenuWriteTheirFiles)
{
    ASSERT_TRUE(bus.isRunning());
    // The running copy owns its bus name, as the single instance makes it.
    const QString name = kit::Bundle::mainBundle()->bundleIdentifier();
    ASSERT_TRUE(QDBusConnection::sessionBus().registerService(name));
    ASSERT_TRUE(sheetWithRed());
    list->selectItem(QBiAppItem(red));

    QBAppDelegate delegate;
    auto menu = kit::Menu::create(QStringLiteral("Scripts"));
    delegate.addScriptsToMenu(*menu, QBAppDelegate::listScriptsFolder(QStringLiteral(QUILLMARK_EXAMPLE_SCRIPTS_DIR)));
    struct Case {
        const char* script;
        const char* written; // in the home folder (no desktop folder here)
        kit::Size page;      // zero: the sheet's paper
    };
    const std::vector<Case> cases = {
        {"Export Current Label as PDF.sh", "Red.pdf", kit::Size(336, 336)},
        {"Print Sheet to PDF.sh", "Quillmark Sheet.pdf", kit::Size()},
    };
    for (const Case& c : cases) {
        auto item = menu->itemWithTitle(QString::fromLatin1(c.script));
        ASSERT_TRUE(item) << c.script;
        ASSERT_TRUE(menu->performActionForItemAtIndex(menu->indexOfItem(item.get()))) << c.script;
        const QString file = QDir::home().filePath(QString::fromLatin1(c.written));
        // The script calls back into this process: the loop runs until the
        // file is whole.
        std::unique_ptr<Poppler::Document> pdf;
        ASSERT_TRUE(qmtest::waitUntil(
            [&] {
                pdf = QFileInfo(file).size() > 0 ? readPdf(file) : nullptr;
                return pdf && pdf->numPages() == 1;
            },
            20000))
            << c.script;
        const QSizeF size = pdf->page(0)->pageSizeF();
        if (c.page.width > 0) {
            EXPECT_NEAR(size.width(), c.page.width, 1.0) << c.script;
            EXPECT_NEAR(size.height(), c.page.height, 1.0) << c.script;
        } else {
            EXPECT_GT(size.width(), 400) << c.script;
        }
        EXPECT_GT(redShare(pdf->page(0)->renderToImage(36, 36)), 0.02) << c.script;
    }
    EXPECT_EQ(QBiAppScriptSuite::busName(), name);
}
