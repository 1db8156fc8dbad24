// The application's document controller: a single-window program in which
// only the first document gets a window, which then shows whichever design
// the library focuses. It loads the design library from "docsfolders.plist"
// when that window opens, recovers designs and folders found on disk but not
// listed, saves the list with every changed design, owns the untitled design
// counter, the New Design and New Folder commands with their undo, the
// function and view-type menu commands, and the main window lookups
// (applicationWindow) that every part of the program uses.
//
// Main thread only.
#pragma once

#include "kit/ui/DocumentController.h"
#include "model/QBiAppDocument.h"
#include "shell/QBiAppFolder.h"
#include "shell/QBiAppItem.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <vector>

namespace kit {
class UndoManager;
class Window;
class WindowController;
} // namespace kit
class QBiAppDocumentViewInterface;
class QBiAppListController;

class QBiAppDocumentController : public kit::DocumentController {
public:
    // ---- fixed texts
    static const QString kDocumentListFile;    // "docsfolders.plist"
    static const QString kOldDocumentListFile; // "doclist.plist"
    static const QString kWindowDidOpenNotification;  // "QBiAppWindowDidOpenNotification"
    static const QString kWindowWillOpenNotification; // "QBiAppWindowWillOpenNotification"

    // The shared controller when it is of this class, else none.
    static QBiAppDocumentController* shared();

    // ---- class operations: the main window
    // None until the first document's window has loaded.
    static kit::Window* applicationWindow();
    static kit::WindowController* mainApplicationWindowController();
    // Records the main window's controller and its window; with none and
    // no counted window left, saves the list, drops the window's undo
    // actions, unregisters every document and terminates the application.
    static void madeApplicationWindowController(kit::WindowController* controller);
    // The main window's controller is going (the run ends without the
    // window being closed): the window is forgotten, nothing else happens.
    static void applicationWindowControllerGone(kit::WindowController* controller);
    // The base folder of the library (the user's application folder).
    static QString baseDirectoryName();
    // Makes the base folder when it is missing and answers its path.
    static QString ensureBaseDirectoryExists();

    // Clears the fields; the first controller made becomes the shared one.
    QBiAppDocumentController();
    ~QBiAppDocumentController() override;

    // The list controller the library uses (made when missing).
    QBiAppListController& listController() const;

    // ---- documents and windows
    // The base class's current document, or none when it has no name.
    kit::Document* currentDocument() const override;
    int noOfWindows() const { return windowCount_; }
    void clearWindows() { windowCount_ = 0; }
    void addWindow(kit::Window* window);
    void removeWindow(kit::Window* window);
    // For the main window: its controller's current document.
    kit::Document* documentForWindow(const kit::Window* window) const override;
    QBiAppDocumentPtr documentWithDisplayName(const QString& name) const;
    // Registers and remembers the document as the last added.
    void addDocument(const DocumentPtr& document) override;
    QBiAppDocument* documentLastAdded() const { return documentLastAdded_; }
    // Only while there is no main window does a new document get one.
    DocumentPtr openUntitledDocumentOfType(const QString& type, bool display) override;
    // The registered documents that are library documents.
    std::vector<QBiAppDocumentPtr> libraryDocuments() const;

    // ---- commands
    // New Design: the first one makes the main window; later ones add a
    // design to the library, selected and in editing, with undo "MenuNew".
    void newDocument(const kit::Sender& sender);
    void addNewDocument(const QBiAppDocumentPtr& document, const QString& name = {});
    void removeNewDocument(const QBiAppDocumentPtr& document);
    // New Folder in the selected folder (or beside the selection), with undo.
    void newFolder(const kit::Sender& sender);
    void doNewFolder(const QBiAppFolderPtr& folder);
    void undoNewFolder(const QBiAppFolderPtr& folder);
    // Moves the main window's controller to the design (loading it).
    void selectDocument(const QBiAppDocumentPtr& document);
    void updateWindowTitle();
    // The function holder (view tag 102 of the main window), or none.
    QBiAppDocumentViewInterface* functionHolderView() const;
    // The tag 0 to 4 of the sender goes to the function holder.
    void setCurrentFunction(const kit::Sender& sender);
    // The tag 0 or 1 of the sender goes to the function holder.
    void setViewType(const kit::Sender& sender);
    bool validateMenuItem(kit::ValidatedItem& item) override;

    // ---- the library file
    QString getDocumentFilename() const;
    QString getOldDocumentFilename() const;
    // Reads the list (once per run) and recovers what is on disk but not
    // listed.
    void loadDocumentList();
    void loadListedDocuments(const QVariantList& entries, const QString& path, const QBiAppFolderPtr& parent);
    void loadUnlistedDocuments(const QStringList& entries, const QString& path, const QBiAppFolderPtr& parent);
    // Saves every edited design and writes the list, both behind on the
    // file writer, and once the list is on the disk moves what the user
    // removed into the holding folder. Answers the designs that could not
    // be saved now; nothing of theirs is moved. A design whose write fails
    // later reports it itself and stays edited. A failed list write is
    // logged and, once until a write succeeds again, shown to the user.
    virtual std::vector<QBiAppDocumentPtr> saveDocumentList();
    // Whether the last list write that ended failed.
    bool listSaveFailed() const { return listSaveFailed_; }
    // At quit: waits (bounded) for the writes on their way and takes in
    // their outcomes; answers the designs whose save failed or did not end.
    std::vector<QBiAppDocumentPtr> finishPendingSaves(int timeoutMs);
    // The base, or the localized "Untitled", with the next design number.
    QString computeUntitledNameFromBaseOrNil(const QString& base);
    int untitledStartingCount() const { return untitledStartingCount_; }
    QString displayNameForType(const QString& type) const;
    // Quitting never asks about unsaved designs: the list saves them.
    bool hasEditedDocuments() const override { return false; }
    // The error handler of file operations: an application-modal alert
    // with the path; true to go on (the default button).
    bool fileManagerShouldProceedAfterError(const QString& path, const QString& message);
    // Logs "Failed to save: %@".
    virtual void failedToSaveNotify(const QString& name, const QString& reason);
    // Opening files is the design document controller's.
    virtual bool openFile(const QString& path) { return false; }

    // ---- the main window's undo manager (none without a main window)
    kit::UndoManager* undoManager() const;

    // ---- hooks the main window installs
    // Makes the main window's controller for a document.
    using WindowControllerMaker = std::function<kit::WindowController*(QBiAppDocument&, const QString& nibName)>;
    void setWindowControllerMaker(WindowControllerMaker maker) { windowControllerMaker_ = std::move(maker); }
    kit::WindowController* makeWindowController(QBiAppDocument& document, const QString& nibName);

private:
    void recordMainWindow(kit::WindowController* controller);
    // Takes in one design found in the list or on disk; answers its own
    // name, or nothing when it was skipped.
    QString addLoadedDesign(const QString& levelPath, const QString& diskName, const QString& levelDir);
    bool adoptFolderDirectory(const QString& levelDir, const QString& diskName, const QString& finalName);
    // The outcome of a list write whose bytes named none of `outOfList`.
    void listWritten(const kit::FileResult& result, const std::vector<QBiAppItem>& outOfList, const QStringList& keep);

    QBiAppDocument* documentLastAdded_ = nullptr;
    kit::Window* mainWindow_ = nullptr;
    kit::WindowController* mainWindowController_ = nullptr;
    int windowCount_ = 0;
    int untitledStartingCount_ = 0;
    bool libraryLoaded_ = false;
    bool listSaveFailed_ = false;
    QBiAppDocumentPtr retainedLaunchDocument_;
    WindowControllerMaker windowControllerMaker_;
    // What the list writer's outcome reaches; cleared when the controller
    // goes.
    std::shared_ptr<QBiAppDocumentController*> self_ = std::make_shared<QBiAppDocumentController*>(this);
};
