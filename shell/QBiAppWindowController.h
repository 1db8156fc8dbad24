// The main window's controller: builds the window (content view, menus),
// opens it with the start-up checks, and finds the web-store plug-in.
//
// The start-up checks ask injectable probes, so tests can make each fail:
// - the archiver (for both the gzip and the tar check): libarchive with gzip;
// - the disk image: the installation prefix lies on a read-only file system
//   under /media or /run/media;
// - the store: the "Vitrine.bundle" plug-in with Qt WebEngine's library;
// - the template folders: the shared "Templates" folder can be made.
#pragma once

#include "kit/ui/WindowController.h"

#include <QString>
#include <functional>
#include <memory>

namespace kit {
class Bundle;
class UndoManager;
class Window;
} // namespace kit
class QBiAppContentView;
class QBFunctionHolderView;
class QBiAppFocusView;
class QBOutlineView;
class WFPaperFunctionViewInterface;

class QBiAppWindowController : public kit::WindowController {
public:
    static const QString kWindowWillOpenNotification; // "QBiAppWindowWillOpenNotification"
    static const QString kWindowDidOpenNotification;  // "QBiAppWindowDidOpenNotification"
    // The sheet whose only button is OK.
    static constexpr int kWebStoreSheetContext = 911;

    struct Probes {
        std::function<bool()> archiverWorks;
        std::function<bool()> runningFromDiskImage;
        std::function<bool()> webStoreAvailable;
        // The loaded store bundle, asked only when the store is available;
        // tests that leave it empty get no store views.
        std::function<std::shared_ptr<kit::Bundle>()> webStoreBundle;
        std::function<bool()> canCreateTemplatesFolders;
        std::function<QString()> isoLangCode;
    };
    // The probes of the running system.
    static Probes systemProbes();
    // Tests: replaces the probes (and resets the cached store answer).
    static void setProbes(const Probes& probes);
    static void resetProbes();

    // What Quit on a check sheet does; kit's application terminate by default.
    static void setTerminateHandler(std::function<void()> handler);
    static void terminate();

    QBiAppWindowController();
    ~QBiAppWindowController() override;

    QBiAppContentView* contentView() const { return content_; }
    QBFunctionHolderView* functionHolder() const;
    QBiAppFocusView* focusView() const;
    // The library pane's source list.
    QBOutlineView* sourceList() const { return sourceList_; }
    // The main window's undo manager (every design edit registers there).
    kit::UndoManager* undoManager() const { return undoManager_.get(); }

    // Will-open, show, the checks in order, did-open.
    void showWindow();
    // The window title for a document's display name.
    QString windowTitleForDocumentDisplayName(const QString& displayName) const;

    // The checks; each answers whether it began a sheet.
    bool requiresBSDPackage();
    bool dontRunFromDiskImage();
    bool checkStoreAvailable();
    bool cantCreateTemplatesFolders();
    bool cantFindTar();
    void notifyNoWebStore();
    void removeWebStoreButton();

    static bool isURLLoadingAvailable() { return true; }
    // Qt WebEngine can run here: its library loads, its helper process is
    // installed, and the process is not root's (unless the engine's sandbox
    // is turned off explicitly). Answered once; the reason for a no is logged.
    static bool isWebKitAvailable();
    // The loaded web-store bundle, or none.
    static std::shared_ptr<kit::Bundle> webBundle();

    // The Paper panel's Buy More shows its page in the Store function's
    // page view, on the store's web host.
    static void installStoreHooks();

    // The sheets' end: Quit terminates, except on the store sheet.
    void sheetDidEnd(int returnCode, int context);

    // New Design and New Folder as the document controller allows them;
    // Undo and Redo name the step they would take.
    bool validateMenuItem(kit::ValidatedItem& item) override;
    // Closing the main window ends the run through its document.
    void windowWillClose();
    // Saves the library and lets go of what the user removed in this run.
    static void applicationWillTerminate();

private:
    void buildMenus();
    // The source list in the library pane, driven by the list controller.
    void connectLibrary();
    static kit::Window* applicationWindowOrNone();
    // The Paper panel when Paper shows; otherwise switches to Paper and
    // answers none.
    WFPaperFunctionViewInterface* paperPanelIfShowing();
    void beginCheckSheet(const char* title, const char* message, const char* defaultButton,
                         const char* alternateButton, int context, bool critical);

    std::unique_ptr<kit::UndoManager> undoManager_;
    std::unique_ptr<kit::Window> window_;
    QBiAppContentView* content_ = nullptr;
    QBOutlineView* sourceList_ = nullptr;
};
