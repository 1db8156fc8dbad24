// Quillmark's entry point: refuses to run on systems older than 10.4, then
// makes the application object, opens the main window and runs the event
// loop.
//
// QUILLMARK_NONINTERACTIVE=1 (tests, CI) writes the refusal to stderr instead
// of showing it in a modal box that nobody could answer; a started
// application then reports its version and quits as soon as its window has
// opened. QUILLMARK_SCREENSHOT=<file.png> writes a picture of the main window
// once it has opened, then quits (used to make the README's picture).
#include "canvas/QBEditFunctionView.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/MainThread.h"
#include "kit/foundation/SystemInfo.h"
#include "kit/net/HttpClient.h"
#include "kit/ui/Screenshot.h"
#include "kit/ui/Window.h"
#include "model/QBGraphicsItem.h"
#include "model/QBImageItem.h"
#include "model/QBShellServices.h"
#include "printing/WFExportController.h"
#include "printing/WFPaperFunctionView.h"
#include "printing/WFPrintController.h"
#include "shell/HVNSCursor.h"
#include "shell/QBiAppApplication.h"
#include "shell/QBiAppDocumentController.h"
#include "shell/QBiAppShellServices.h"
#include "shell/QBiAppWindowController.h"
#include "shell/WFPollwiseController.h"
#include "text/QBTextModelHooks.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr const char* kRequiresTigerText = "Quillmark 3 requires Mac OS X 10.4 (Tiger) or later.";
constexpr const char* kNonInteractiveVariable = "QUILLMARK_NONINTERACTIVE";
constexpr const char* kShortVersionKey = "CFBundleShortVersionString";
constexpr const char* kVersionOption = "--version";
constexpr const char* kScreenshotVariable = "QUILLMARK_SCREENSHOT";
// Time for the window to lay itself out before its picture is taken.
constexpr int kScreenshotDelayMs = 500;

bool nonInteractive()
{
    return qEnvironmentVariable(kNonInteractiveVariable) == QLatin1String("1");
}

// A box needs a display; without one (a plain terminal) the text goes to stderr.
// The offscreen and minimal platforms draw nowhere, so nobody could answer the
// box there either.
bool hasDisplay()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").section(QLatin1Char(':'), 0, 0);
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return false;
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || !platform.isEmpty();
}

// The stop alert with its OK button, waited on without a time-out. Runs under
// a plain QApplication so that nothing of the application starts.
int refuseToRun(int argc, char** argv)
{
    if (nonInteractive() || !hasDisplay()) {
        std::fprintf(stderr, "%s\n", kRequiresTigerText);
        return 0;
    }
    QApplication app(argc, argv);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Quillmark"), QString::fromUtf8(kRequiresTigerText),
                    QMessageBox::Ok);
    box.exec();
    return 0;
}

QString versionLine()
{
    const QVariant version = kit::Bundle::mainBundle()->objectForInfoDictionaryKey(QLatin1String(kShortVersionKey));
    if (version.typeId() == QMetaType::QString && !version.toString().isEmpty())
        return version.toString();
    return QStringLiteral("Quillmark " QUILLMARK_VERSION);
}

} // namespace

int main(int argc, char** argv)
{
    if (kit::SystemInfo::systemVersion() < kQBTigerSystemVersion)
        return refuseToRun(argc, argv);

    // Answered without the application object, so it works without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], kVersionOption) == 0) {
            std::printf("%s\n", qPrintable(versionLine()));
            return 0;
        }
    }

    QBiAppApplication app(argc, argv);
    // The HTTP client starts before any thread does.
    kit::net::HttpClient::globalStartup();
    WFPollwiseController::init();
    // What the design reader needs of the layers above the model, in place
    // before the first design is read.
    QBImageItem::registerItemClass();
    QBTextModelHooks::install();
    // Export of design elements and the Paper panel's clean-up at termination.
    WFExportController::install();
    WFPaperFunctionView::registerPanel();
    // The Edit function's panel.
    QBEditFunctionView::registerPanel();
    QBGraphicsItem::setCursorProvider([](QBGraphicsItem::HandleCursor which) {
        switch (which) {
        case QBGraphicsItem::HandleCursor::ResizeNWSE:
            return HVNSCursor::nwseCursor();
        case QBGraphicsItem::HandleCursor::ResizeNESW:
            return HVNSCursor::neswCursor();
        case QBGraphicsItem::HandleCursor::Move:
            break;
        }
        return HVNSCursor::nsewCursor();
    });
    // Printers, calibrations and the paper catalogue load on a start-up
    // thread while the rest of the application comes up.
    WFPrintController* printController = WFPrintController::startLoading();

    // The first document controller made is the shared one. The launch's
    // untitled document gets the main window, which loads the library.
    QBiAppDocumentController documentController;
    QBiAppShellServices shellServices;
    QBShellServices::setShared(&shellServices);
    std::unique_ptr<QBiAppWindowController> mainWindow;
    documentController.setWindowControllerMaker(
        [&mainWindow](QBiAppDocument& document, const QString&) -> kit::WindowController* {
            if (mainWindow)
                return nullptr;
            mainWindow = std::make_unique<QBiAppWindowController>();
            document.windowControllerDidLoadNib(mainWindow.get());
            return mainWindow.get();
        });
    documentController.newDocument(kit::Sender());
    if (!mainWindow)
        return 1;
    QBiAppWindowController& mainWindowController = *mainWindow;
    // The scheduled version check, once the main window has opened.
    kit::performOnMainThread([] { WFPollwiseController::pollwiseController()->launchCheckForUpdates(); }, false);

    const QString screenshot = qEnvironmentVariable(kScreenshotVariable);
    if (!screenshot.isEmpty()) {
        QTimer::singleShot(kScreenshotDelayMs, &app, [&] {
            const bool written = kit::renderWidgetToPng(mainWindowController.window()->widget(), screenshot);
            if (!written)
                std::fprintf(stderr, "Cannot write %s\n", qPrintable(screenshot));
            QCoreApplication::exit(written ? 0 : 1);
        });
    } else if (nonInteractive()) {
        std::printf("%s\n", qPrintable(versionLine()));
        std::fflush(stdout);
        QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    }
    const int result = app.exec();
    // Transfers still running are aborted.
    kit::net::HttpClient::globalShutdown();
    // Not left running into the process's exit.
    printController->waitForInitInfo();
    mainWindow.reset();
    QBShellServices::setShared(nullptr);
    return result;
}
