// Quillmark's entry point: refuses to run on systems older than 10.4, then
// makes the application object, opens the main window and runs the event
// loop.
//
// QUILLMARK_NONINTERACTIVE=1 (tests, CI) writes the refusal to stderr instead
// of showing it in a modal box that nobody could answer; a started
// application then reports its version and quits as soon as its window has
// opened. QUILLMARK_SCREENSHOT=<file.png> writes a picture of the main window
// once it has opened, then quits (used to make the README's picture).
#include "browsers/QBElementThumbController.h"
#include "browsers/QBFactoryFunctionView.h"
#include "browsers/QBTemplateFunctionView.h"
#include "browsers/QBElementsFocusView.h"
#include "browsers/QBTemplateShellHooks.h"
#include "browsers/QBTemplateView.h"
#include "browsers/WFCategoryUpdater.h"
#include "browsers/WFDotMacController.h"
#include "browsers/WFRendezvousController.h"
#include "canvas/QBCategoryTextTemplates.h"
#include "canvas/QBEditFunctionView.h"
#include "canvas/QBPassThroughView.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/ChildGroups.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/SingleInstance.h"
#include "kit/foundation/StallWatch.h"
#include "shell/QBiAppScriptSuite.h"
#include "kit/foundation/SystemInfo.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/DocumentController.h"
#include "kit/foundation/MainThread.h"
#include "kit/net/HttpClient.h"
#include "kit/ui/Application.h"
#include "kit/ui/Screenshot.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "model/QBGraphicsItem.h"
#include "model/QBImageItem.h"
#include "model/services/QBShellServices.h"
#include "printing/QBEditLabelList.h"
#include "printing/QBLightScribePrinting.h"
#include "printing/WFExportController.h"
#include "printing/WFPaperFunctionView.h"
#include "printing/WFPrintController.h"
#include "printing/WFPrintShellHooks.h"
#include "controls/HVNSCursor.h"
#include "import/QBBookletImportController.h"
#include "import/QBImageFilter.h"
#include "import/QBImageInfoPanel.h"
#include "import/QBMaskImageButton.h"
#include "import/WFImportImagesButton.h"
#include "import/WFImportTracksButton.h"
#include "shell/QBAppDelegate.h"
#include "shell/QBDesignDocumentController.h"
#include "shell/QBiAppApplication.h"
#include "shell/QBiAppDocumentController.h"
#include "shell/QBiAppListController.h"
#include "shell/QBiAppShellServices.h"
#include "shell/WFProductInfo.h"
#include "shell/WFServerSettings.h"
#include "shell/QBiAppWindowController.h"
#include "shell/WFPollwiseController.h"
#include "shell/WFProductInfo.h"
#include "shell/WFServerSettings.h"
#include "text/QBTextMenus.h"
#include "text/QBTextModelHooks.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kRequiresTigerText = "Quillmark 3 requires Mac OS X 10.4 (Tiger) or later.";
constexpr const char* kNonInteractiveVariable = "QUILLMARK_NONINTERACTIVE";
constexpr const char* kShortVersionKey = "CFBundleShortVersionString";
constexpr const char* kVersionOption = "--version";
constexpr const char* kScreenshotVariable = "QUILLMARK_SCREENSHOT";
// Time for the window to lay itself out before its picture is taken.
constexpr int kScreenshotDelayMs = 500;
// How long quitting waits for worker threads; a transfer or helper program
// stops within a second of being told, so this is for a hung library call.
constexpr int kQuitWorkersWaitMs = 10000;
// Within the logout's deadline (8 s from SIGTERM).
constexpr int kQuitWritesWaitMs = 5000;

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

// From just before the event loop starts to the end of the run's tidy: an
// exit() in that time comes from inside Qt.
std::atomic<bool> gRunLive{false};
std::atomic<bool> gTidying{false};

std::function<void()>& endRunAfterDisplayLoss()
{
    static auto* end = new std::function<void()>;
    return *end;
}

void onExitDuringRun()
{
    if (!gRunLive.exchange(false))
        return;
    // Quitting had saved already; its tidy was cut short.
    if (gTidying || !endRunAfterDisplayLoss()) {
        kit::ChildGroups::endAll();
        std::fflush(nullptr);
        ::_exit(1);
    }
    endRunAfterDisplayLoss()();
    ::_exit(1);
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

    // Files and folders are made group-writable, from the start.
    ::umask(002);
    // The web engine, loaded later with the web-store plug-in, shares its
    // GL contexts with the application's; this must be set before the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QBiAppApplication app(argc, argv);
    // Test and road runs watch the main thread for stalls (the environment asks).
    auto stallWatch = kit::StallWatch::startIfAsked();
    // The HTTP client starts before any thread does; the version checker
    // is made once.
    kit::net::HttpClient::globalStartup();
    WFPollwiseController::init();

    // One running copy per user: a later launch hands its files over. Runs
    // that quit by themselves (tests, pictures) stay apart from the user's.
    QStringList launchPaths;
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-')
            launchPaths << QString::fromLocal8Bit(argv[i]);
    QStringList handedOver;
    std::function<void(const QStringList&)> handOver = [&handedOver](const QStringList& paths) { handedOver << paths; };
    if (!nonInteractive() && qEnvironmentVariableIsEmpty(kScreenshotVariable)) {
        const auto role = kit::SingleInstance::claim(kit::Bundle::mainBundle()->bundleIdentifier(), launchPaths,
                                                     [&handOver](const QStringList& paths) { handOver(paths); });
        if (role == kit::SingleInstance::Role::Secondary)
            return 0;
        // The running copy is scriptable under the name it owns.
        if (role == kit::SingleInstance::Role::Primary)
            QBiAppScriptSuite::makeAvailable(kit::Bundle::mainBundle()->bundleIdentifier());
    }

    // The application's singletons, each made once: the shell's answers to
    // the model, the document controller (the first made is the shared
    // one), the delegate.
    QBiAppShellServices shellServices;
    QBShellServices::setShared(&shellServices);
    QBDesignDocumentController documentController;
    QBAppDelegate delegate;
    // What the design reader needs of the layers above the model, in place
    // before the first design is read.
    QBImageItem::registerItemClass();
    // Masks and effects of pictures, and the Edit panel's mask button.
    QBImageFilter::install();
    QBMaskImageButton::install();
    // The track import and the panels' track-source button.
    WFImportTracksButton::install();
    WFImportImagesButton::install();
    // The image information sheet of the scroll containers.
    QBImageInfoPanel::install();
    // Booklet import of PDF pages, which enables Import Booklet.
    QBBookletImportController::install();
    QBTextModelHooks::install();
    // Export of design elements; the Paper panel, its sheet and its clean-up
    // at termination; the design canvas as the Edit editor.
    WFExportController::install();
    // The favourite-paper editor behind the paper menu's edit item, updating
    // from the server-scripts host.
    QBEditLabelList::UpdateServer paperServer;
    paperServer.scriptsHost = [] { return WFServerSettings::serverScriptsHost(); };
    paperServer.version = [] { return WFProductInfo::version(); };
    paperServer.userAgent = [] { return WFProductInfo::userAgent(); };
    QBEditLabelList::install(std::move(paperServer));
    WFPaperFunctionView::registerPanel();
    // Buy More shows the paper shop in the Store function's page, on the
    // same web host as the store.
    QBiAppWindowController::installStoreHooks();
    // The Edit function's panel.
    QBEditFunctionView::registerPanel();
    QBPassThroughView::registerEditor();
    // The text templates listed beside the canvas.
    QBCategoryTextTemplates::install();
    // The Templates function: its panel, its work area, the server updater
    // and what they need of the library and the server settings.
    {
        QBTemplateShellHooks::Hooks hooks;
        hooks.canAccessNet = [] { return QBAppDelegate::canAccessNet(); };
        hooks.serverScriptsHost = [] { return WFServerSettings::serverScriptsHost(); };
        hooks.userAgent = [] { return WFProductInfo::userAgent(); };
        hooks.addDocument = [](const std::shared_ptr<QBDesignDocument>& design, const QString& name, bool select,
                               bool edit) {
            QBiAppListController* list = QBiAppListController::listController();
            return list && list->addDocument(design, name, select, edit);
        };
        hooks.removeDocument = [](const std::shared_ptr<QBDesignDocument>& design) {
            if (QBiAppListController* list = QBiAppListController::listController())
                list->removeDocument(design, false);
        };
        hooks.addToDocumentController = [](const std::shared_ptr<QBDesignDocument>& design) {
            if (QBiAppDocumentController* controller = QBiAppDocumentController::shared())
                controller->addDocument(design);
        };
        hooks.exportTemplate = [](const std::shared_ptr<QBDesignTemplate>& designTemplate) {
            if (QBDesignDocumentController* controller = QBDesignDocumentController::sharedDesignController())
                controller->exportTemplate(designTemplate);
        };
        QBTemplateShellHooks::install(std::move(hooks));
    }
    WFCategoryUpdater::install();
    QBTemplateFunctionView::registerPanel();
    // Sharing with other copies and through the member store.
    WFRendezvousController::init();
    WFDotMacController* dotMac = WFDotMacController::init();
    QBTemplateView::registerEditor();
    // The Factory function: its panel and its canvas.
    QBFactoryFunctionView::registerPanel();
    // The element grid and strip with their thumbnail thread.
    QBElementsFocusView::installElementViews();
    // The sheet places the design selected in the library, and keeps the
    // designs it places loaded.
    WFPrintShellHooks::setSelectedDocument([] {
        QBiAppListController* list = QBiAppListController::listController();
        return list ? std::dynamic_pointer_cast<QBDesignDocument>(list->selectedDocument()) : nullptr;
    });
    WFPrintShellHooks::setMarkDocumentRecentlyUsed([](const std::shared_ptr<QBDesignDocument>& design) {
        if (QBiAppListController* list = QBiAppListController::listController())
            list->markDocumentRecentlyUsed(design);
    });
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

    // The menus and the delegate's start-up work, before any window.
    delegate.awakeFromNib();
    QBiAppApplication::installWindowMenuRules();
    // Before any server request.
    delegate.applicationWillFinishLaunching();
    // A logout or shutdown quits as the Quit command does, saving the
    // library first.
    kit::Application::shared().quitOnTerminationSignals();

    // Quitting goes through the application's terminate (closing the main
    // window ends the run through the document controller).
    QApplication::setQuitOnLastWindowClosed(false);
    std::unique_ptr<QBiAppWindowController> mainWindowControllerOwner;
    documentController.setWindowControllerMaker([&](QBiAppDocument& document, const QString&) -> kit::WindowController* {
        if (mainWindowControllerOwner)
            return nullptr;
        mainWindowControllerOwner = std::make_unique<QBiAppWindowController>();
        document.windowControllerDidLoadNib(mainWindowControllerOwner.get());
        return mainWindowControllerOwner.get();
    });

    // Files given on the command line, and those later launches hand over,
    // are opened once the main window has opened.
    bool didOpen = false;
    QStringList pendingPaths = launchPaths;
    kit::NotificationCenter::defaultCenter().addObserver(
        &didOpen,
        [&](const kit::Notification&) {
            if (didOpen)
                return;
            didOpen = true;
            QTimer::singleShot(0, &app, [&] {
                const QStringList paths = pendingPaths + handedOver;
                pendingPaths.clear();
                handedOver.clear();
                for (const QString& path : paths)
                    delegate.applicationOpenFile(path);
            });
        },
        QBiAppWindowController::kWindowDidOpenNotification);
    handOver = [&](const QStringList& paths) {
        if (!didOpen) {
            handedOver << paths;
            return;
        }
        for (const QString& path : paths)
            delegate.applicationOpenFile(path);
    };

    // The launch's untitled document gives the main window.
    documentController.newDocument({});
    QBiAppWindowController* mainWindowController = mainWindowControllerOwner.get();
    if (!mainWindowController) {
        std::fprintf(stderr, "The main window could not be made\n");
        return 1;
    }
    // The text commands and the font, colour and ruler panels.
    QBTextMenus::install();
    // Launching is done once the loop runs: the member store's jobs start.
    QTimer::singleShot(0, &app, [dotMac] { dotMac->didFinishLaunching(); });

    // The end of the run, however it ended. It is watched like the loop:
    // a logout waits for it too.
    auto endRun = [&](int result, bool displayLost) -> int {
        gTidying = true;
        // The thumbnail worker waits on the main thread now and then: it ends
        // here, before the application object, however the run ended.
        QBElementThumbController::shutdownElementThumbController();
        // The member store's workers end: a running job finishes first.
        WFDotMacController::release();
        kit::NotificationCenter::defaultCenter().removeObserver(&didOpen);
        QBiAppScriptSuite::withdraw();
        kit::SingleInstance::release();
        // Transfers still running are aborted.
        kit::net::HttpClient::globalShutdown();
        // Not left running into the process's exit.
        printController->waitForInitInfo();
        // Every worker thread is told to stop and waited for while the
        // objects it may call back still exist; one stuck inside a library
        // call is not waited for. Settings, designs and lists written
        // behind reach the disk first.
        kit::Defaults::flushPendingWrites(kQuitWritesWaitMs);
        kit::Workers::cancelAndWaitForEvery(kQuitWorkersWaitMs);
        // Scripts end with what they started, also when the process ends
        // with _exit below.
        delegate.endScripts();
        if (!displayLost) {
            mainWindowControllerOwner.reset();
            QBShellServices::setShared(nullptr);
        }
        // The last gap of the main thread is reported.
        stallWatch.reset();
        // A thread still inside a library call can be neither stopped nor
        // joined, and the library's state must not be torn down under it;
        // without a display the rest of exit would lay out menus it no
        // longer has. Everything is saved by now, so the process ends here.
        if (displayLost || QBLightScribePrinting::libraryCallsLeftRunning() > 0 ||
            kit::Workers::runningEverywhere() > 0) {
            std::fflush(nullptr);
            ::_exit(result);
        }
        gRunLive = false;
        return result;
    };

    const QString screenshot = qEnvironmentVariable(kScreenshotVariable);
    if (!screenshot.isEmpty()) {
        QTimer::singleShot(kScreenshotDelayMs, &app, [&] {
            const bool written = kit::renderWidgetToPng(mainWindowController->window()->widget(), screenshot);
            if (!written)
                std::fprintf(stderr, "Cannot write %s\n", qPrintable(screenshot));
            QCoreApplication::exit(written ? 0 : 1);
        });
    } else if (nonInteractive()) {
        std::printf("%s\n", qPrintable(versionLine()));
        std::fflush(stdout);
        QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    }
    // Qt ends the process with exit() from inside the event loop when its
    // display connection breaks (the X server's end, a forced end of the
    // session); the exit handlers would then destroy the menus under a menu
    // bar that has no display. Installed now, after the menus and windows
    // exist, this handler runs first: it saves as the session's end does,
    // ends the workers and leaves without the rest of exit.
    endRunAfterDisplayLoss() = [&] {
        kit::log(QStringLiteral("The display went away: the designs are saved and the application ends"));
        QBAppDelegate::setDisplayGone();
        kit::Application::shared().terminate();
        endRun(1, true);
    };
    std::atexit(onExitDuringRun);
    gRunLive = true;
    const int result = app.exec();
    return endRun(result, false);
}
