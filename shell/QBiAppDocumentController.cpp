/*
 * Runs the library of designs behind one main window: creating, selecting and removing designs and
 * folders, and reading and writing the list that records their order and nesting. Loading takes
 * the listed entries first and then recovers what lies on disk unlisted, handing both to the list
 * controller, which holds the tree. Saving starts the designs' writes before the list's, whose
 * outcome comes back to listWritten. The creation commands and their undo steps register each
 * other with the main window's undo manager. When the last window goes, the list is saved, the
 * documents are dropped and the application is told to terminate.
 */
#include "shell/QBiAppDocumentController.h"

#include "common/QBLocalizedString.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/UndoManager.h"
#include "kit/foundation/WriteQueue.h"
#include "kit/ui/Alert.h"
#include "kit/ui/Application.h"
#include "kit/ui/Menu.h"
#include "kit/ui/Window.h"
#include "kit/ui/WindowController.h"
#include "model/QBDesignDocument.h"
#include "model/services/QBShellServices.h"
#include "shell/QBiAppApplication.h"
#include "shell/QBiAppDocumentViewInterface.h"
#include "shell/QBiAppListController.h"

#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <utility>

// saveDocumentList writes the first of these files. The second is only read, by loadDocumentList,
// when the first gives no usable list.
const QString QBiAppDocumentController::kDocumentListFile = QStringLiteral("docsfolders.plist");
const QString QBiAppDocumentController::kOldDocumentListFile = QStringLiteral("doclist.plist");
const QString QBiAppDocumentController::kWindowDidOpenNotification = QStringLiteral("QBiAppWindowDidOpenNotification");
const QString QBiAppDocumentController::kWindowWillOpenNotification =
    QStringLiteral("QBiAppWindowWillOpenNotification");

namespace {

const QString kSeparator = QStringLiteral("/");
const QString kUntitledKey = QStringLiteral("Untitled");
const QString kMenuNewKey = QStringLiteral("MenuNew");
const QString kErrorAlertTitleKey = QStringLiteral("ErrorAlertTitle");

const QString kFailedToSaveLog = QStringLiteral("Failed to save: %1");
const QString kRecoveringLog = QStringLiteral("Recovering quillmark design: %1");
const QString kFolderLoadLog = QStringLiteral("Unable to retrieve designs in folder: %1");
const QString kDeletedFolderLoadLog = QStringLiteral("Unable to retrieve deleted designs in folder: %1");
const QString kDeletedRootLoadLog = QStringLiteral("Unable to retrieve deleted designs in root folder: %1");

// Either part may be empty, so a top-level name gets no leading separator: "" and "Plans" give
// "Plans", while "Work" and "Plans" give "Work/Plans".
QString joinPath(const QString& a, const QString& b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a + kSeparator + b;
}

bool isRealDirectory(const QString& path)
{
    // A path whose attributes cannot be read counts as no directory, so callers need no separate
    // test for existence.
    const auto attributes = kit::FileManager::defaultManager().attributesOfItemAtPath(path);
    return attributes && attributes->type == kit::FileType::Directory;
}

bool existsNoFollow(const QString& path)
{
    // Any kind of item counts here, not just a directory, so a plain file in the way also makes a
    // name unavailable.
    return kit::FileManager::defaultManager().attributesOfItemAtPath(path).has_value();
}

// The directory of a level of the library ("" is the base folder).
QString levelDirectory(const QString& levelPath)
{
    if (levelPath.isEmpty())
        return QBiAppDocumentController::baseDirectoryName();
    return QBiAppListController::computedFilenameWithName(levelPath);
}

// The directory that holds the folder directories of a level.
QString folderParentDirectory(const QString& levelPath)
{
    // Top-level folders lie one directory deeper than top-level designs, under kMyFoldersFolder.
    // Below the top level, folders and designs share the directory of their level, so this gives
    // the same answer as levelDirectory there.
    if (levelPath.isEmpty())
        return QBiAppDocumentController::baseDirectoryName() + kSeparator + QBiAppListController::kMyFoldersFolder;
    return QBiAppListController::computedFilenameWithName(levelPath);
}

// The names of a directory, sorted; empty when it cannot be read.
QStringList listing(const QString& directory)
{
    if (directory.isEmpty() || !isRealDirectory(directory))
        return {};
    return kit::FileManager::defaultManager().contentsOfDirectoryAtPath(directory).value_or(QStringList());
}

// A package entry's stem, or empty when the entry is no design package.
QString packageStem(const QString& directory, const QString& entry)
{
    // An entry that consists of nothing but the extension also yields an empty stem and so counts
    // as no package.
    if (!entry.endsWith(QBiAppListController::kDesignExtension) || !isRealDirectory(directory + kSeparator + entry))
        return {};
    return entry.chopped(QBiAppListController::kDesignExtension.size());
}

// A folder entry: a directory whose name has no extension.
bool isFolderEntry(const QString& directory, const QString& entry)
{
    // The suffix is whatever follows the last dot, so neither "v1.2" nor a hidden name such as
    // ".tmp" is taken for a folder.
    return QFileInfo(entry).suffix().isEmpty() && isRealDirectory(directory + kSeparator + entry);
}

// Designs that a stopped save or rename left only as hidden copies are put
// back before the library is read, so that loading finds every package and
// takes no leftover copy for a design of its own.
void recoverInterruptedSaves(const QString& base)
{
    if (!isRealDirectory(base))
        return;
    // A failed repair is only logged. Loading goes on with whatever packages can be found.
    const kit::FileResult result = kit::FileManager::defaultManager().recoverInterruptedReplacements(base);
    if (!result.ok())
        kit::log(QStringLiteral("Could not repair interrupted saves in %1: %2").arg(base, result.message()));
}

} // namespace

// ---- the shared controller and the main window

QBiAppDocumentController* QBiAppDocumentController::shared()
{
    // Null when the shared controller is of another class, which is why the static methods below
    // test the result before using it.
    return dynamic_cast<QBiAppDocumentController*>(&kit::DocumentController::sharedDocumentController());
}

kit::Window* QBiAppDocumentController::applicationWindow()
{
    QBiAppDocumentController* c = shared();
    return c ? c->mainWindow_ : nullptr;
}

kit::WindowController* QBiAppDocumentController::mainApplicationWindowController()
{
    QBiAppDocumentController* c = shared();
    return c ? c->mainWindowController_ : nullptr;
}

// Takes the controller when the main window has been made and null when it has gone. Both branches
// go by windowCount_, so addWindow or removeWindow must have run first: the library is loaded when
// the count is 1, and the run ends when null arrives with no window left.
void QBiAppDocumentController::madeApplicationWindowController(kit::WindowController* controller)
{
    QBiAppDocumentController* c = shared();
    if (!c)
        return;
    if (controller) {
        c->recordMainWindow(controller);
        if (c->windowCount_ == 1)
            c->loadDocumentList();
        return;
    }
    // Fetched before the window is forgotten, because undoManager() goes through mainWindow_ and
    // would return null after the next line.
    kit::UndoManager* undo = c->undoManager();
    c->recordMainWindow(nullptr);
    if (c->windowCount_ > 0)
        return;
    (void)c->saveDocumentList();
    // The undo steps hold shared pointers to designs and folders, so clearing them releases
    // removed items that nothing else keeps.
    if (undo)
        undo->removeAllActions();
    // The run ends: what the user removed cannot come back any more.
    c->listController().purgeRemovedItemsOnceWritten();
    // The front is fetched afresh on each pass, because removeDocument changes the container that
    // an iterator would be walking.
    while (!c->documents().empty())
        c->removeDocument(c->documents().front().get());
    c->retainedLaunchDocument_.reset();
    kit::Application::shared().terminate();
}

void QBiAppDocumentController::applicationWindowControllerGone(kit::WindowController* controller)
{
    if (!controller)
        return;
    // No design keeps naming the window controller once it has gone: the
    // one it shows, which need not be among the controller's documents (a
    // design of the library, or one the thumbnails still hold), and every
    // document of the controller.
    if (auto* shown = dynamic_cast<QBiAppDocument*>(controller->document()))
        shown->removeWindowController(controller);
    QBiAppDocumentController* c = shared();
    if (!c)
        return;
    for (const DocumentPtr& d : c->documents()) {
        if (auto* design = dynamic_cast<QBiAppDocument*>(d.get()))
            design->removeWindowController(controller);
    }
    // The record is cleared only when it names this controller, so the late end of an earlier one
    // cannot wipe out its successor.
    if (c->mainWindowController_ == controller)
        c->recordMainWindow(nullptr);
}

void QBiAppDocumentController::recordMainWindow(kit::WindowController* controller)
{
    // The two members change together, so no window stays recorded without its controller.
    mainWindowController_ = controller;
    mainWindow_ = controller ? controller->window() : nullptr;
}

QString QBiAppDocumentController::baseDirectoryName()
{
    return kit::Paths::userApplicationFolder();
}

QString QBiAppDocumentController::ensureBaseDirectoryExists()
{
    const QString base = baseDirectoryName();
    // Only a missing path is created. The path is returned even when that fails, so callers must
    // be ready for reads and writes below it to fail.
    if (!existsNoFollow(base)) {
        if (const kit::FileResult made =
                kit::FileManager::defaultManager().createDirectoryAtPath(base, true, kit::Paths::kOwnFolderMode);
            !made)
            kit::log(QStringLiteral("Could not create the library folder: %1").arg(made.message()));
    } else if (!isRealDirectory(base)) {
        // Something else holds the library's place: it is left alone, and
        // the library works without files until it is moved away.
        kit::log(QStringLiteral("The library folder %1 is not a folder").arg(base));
    }
    return base;
}

QBiAppDocumentController::QBiAppDocumentController()
{
    setDefaultType(QBDesignDocument::kDesignDocumentType);
    // The requested type is ignored: whichever is asked for, a QBDesignDocument is made.
    setDocumentFactory([](const QString&) { return std::make_shared<QBDesignDocument>(); });
}

QBiAppDocumentController::~QBiAppDocumentController()
{
    *self_ = nullptr;
}

QBiAppListController& QBiAppDocumentController::listController() const
{
    return QBiAppListController::makeListController();
}

// ---- documents and windows

kit::Document* QBiAppDocumentController::currentDocument() const
{
    kit::Document* document = kit::DocumentController::currentDocument();
    // A document without a display name is treated as no current document at all.
    return document && !document->displayName().isEmpty() ? document : nullptr;
}

void QBiAppDocumentController::addWindow(kit::Window*)
{
    // The count decides in madeApplicationWindowController when the library is loaded and when the
    // run ends, so each call needs its matching removeWindow.
    ++windowCount_;
}

void QBiAppDocumentController::removeWindow(kit::Window*)
{
    --windowCount_;
}

kit::Document* QBiAppDocumentController::documentForWindow(const kit::Window* window) const
{
    // The main window is shared by the designs, so it belongs to whichever document holds its
    // controller at the moment, as arranged by selectDocument. When none does, the answer is null
    // and the base class is not asked.
    if (window && mainWindowController_ && window->windowController() == mainWindowController_) {
        for (const DocumentPtr& d : documents()) {
            const auto& controllers = d->windowControllers();
            if (std::find(controllers.begin(), controllers.end(), mainWindowController_) != controllers.end())
                return d.get();
        }
        return nullptr;
    }
    return kit::DocumentController::documentForWindow(window);
}

QBiAppDocumentPtr QBiAppDocumentController::documentWithDisplayName(const QString& name) const
{
    // Compares display names and not full names with their folder path. Of several equal ones, the
    // first in the controller's order is returned.
    for (const QBiAppDocumentPtr& d : libraryDocuments())
        if (d->displayName() == name)
            return d;
    return nullptr;
}

void QBiAppDocumentController::addDocument(const DocumentPtr& document)
{
    kit::DocumentController::addDocument(document);
    // Null when the document is of another class. newDocument clears it again once it has dealt
    // with the new design.
    documentLastAdded_ = dynamic_cast<QBiAppDocument*>(document.get());
}

kit::DocumentController::DocumentPtr QBiAppDocumentController::openUntitledDocumentOfType(const QString& type,
                                                                                         bool display)
{
    // The flag is on only while there is no main window, so that later designs go into the
    // existing one. The earlier value is put back afterwards because the setting belongs to the
    // whole controller, not to this call.
    const bool before = shouldCreateUI();
    setShouldCreateUI(mainWindow_ == nullptr);
    DocumentPtr document = kit::DocumentController::openUntitledDocumentOfType(type, display);
    setShouldCreateUI(before);
    return document;
}

std::vector<QBiAppDocumentPtr> QBiAppDocumentController::libraryDocuments() const
{
    std::vector<QBiAppDocumentPtr> result;
    // The result holds its own shared pointers, so a caller can change the controller's documents
    // while going through it.
    for (const DocumentPtr& d : documents())
        if (auto doc = std::dynamic_pointer_cast<QBiAppDocument>(d))
            result.push_back(doc);
    return result;
}

kit::WindowController* QBiAppDocumentController::makeWindowController(QBiAppDocument& document, const QString& nibName)
{
    // Null until a maker has been set, so callers must expect to get no controller.
    return windowControllerMaker_ ? windowControllerMaker_(document, nibName) : nullptr;
}

kit::UndoManager* QBiAppDocumentController::undoManager() const
{
    return mainWindow_ ? mainWindow_->undoManager() : nullptr;
}

// ---- commands

void QBiAppDocumentController::newDocument(const kit::Sender&)
{
    // Read before the document is opened, because opening may create the main window. Afterwards
    // the launch could no longer be told from an ordinary command.
    const bool hadWindow = mainWindow_ != nullptr;
    DocumentPtr made = openUntitledDocumentOfType(defaultType(), true);
    auto document = std::dynamic_pointer_cast<QBiAppDocument>(made);
    if (document) {
        if (hadWindow) {
            addNewDocument(document);
        } else {
            // The launch's document carries the main window only until the
            // first design is shown; it never joins the library. Opening the
            // window may already have shown the stored design, which keeps it.
            retainedLaunchDocument_ = document;
            if (mainWindowController_)
                document->removeWindowController(mainWindowController_);
            updateWindowTitle();
        }
    }
    documentLastAdded_ = nullptr;
}

void QBiAppDocumentController::addNewDocument(const QBiAppDocumentPtr& document, const QString& name)
{
    if (!document)
        return;
    // The first time under the next untitled name, opened for typing one;
    // redone, back in its folder under the name it had when it was undone.
    listController().addDocument(document, name, true, name.isEmpty());
    if (kit::UndoManager* undo = undoManager()) {
        // Undo calls removeNewDocument, which registers addNewDocument in turn, so the pair can go
        // back and forth without end. The captured shared pointer keeps the design alive while it
        // is out of the library.
        undo->registerUndo(this, [this, document] { removeNewDocument(document); });
        undo->setActionName(QBLocalizedString(kMenuNewKey));
    }
}

void QBiAppDocumentController::removeNewDocument(const QBiAppDocumentPtr& document)
{
    if (!document)
        return;
    // Read at each undo and not at creation, so a later rename survives: a design made as "Plan5",
    // renamed "Poster" and then undone comes back as "Poster".
    const QString name = document->name();
    listController().removeDocument(document, true);
    if (kit::UndoManager* undo = undoManager()) {
        undo->registerUndo(this, [this, document, name] { addNewDocument(document, name); });
        undo->setActionName(QBLocalizedString(kMenuNewKey));
    }
}

void QBiAppDocumentController::newFolder(const kit::Sender&)
{
    doNewFolder(nullptr);
}

// Null comes from the menu command, a folder from redo, which uses only its name. The undo step
// captures the folder that addFolderNamed returned and not the one passed in, since the returned
// one is what stands in the list.
void QBiAppDocumentController::doNewFolder(const QBiAppFolderPtr& folder)
{
    QBiAppListController& list = listController();
    const QBiAppFolderPtr parent = list.parentItemOfSelection(true);
    QBiAppFolderPtr made;
    try {
        made = list.addFolderNamed(folder ? folder->folderName() : QString(), parent, true, true);
    } catch (const QBFolderCreationError& error) {
        if (mainWindow_)
            kit::beginAlertSheet(QBLocalizedString(kErrorAlertTitleKey), QString(), QString(), QString(), mainWindow_,
                                 {}, error.reason());
        else
            kit::log(error.reason());
        // Leaving here skips the registration below, so there is no undo step for a folder that
        // was not made.
        return;
    }
    if (kit::UndoManager* undo = undoManager()) {
        undo->registerUndo(this, [this, made] { undoNewFolder(made); });
        undo->setActionName(QBLocalizedString(kMenuNewKey));
    }
}

void QBiAppDocumentController::undoNewFolder(const QBiAppFolderPtr& folder)
{
    if (!folder)
        return;
    listController().removeItem(folder, true);
    if (kit::UndoManager* undo = undoManager()) {
        undo->registerUndo(this, [this, folder] { doNewFolder(folder); });
        undo->setActionName(QBLocalizedString(kMenuNewKey));
    }
}

void QBiAppDocumentController::selectDocument(const QBiAppDocumentPtr& document)
{
    kit::WindowController* controller = mainWindowController_;
    if (!controller)
        return;
    // Finds the design that holds the main window's controller now. It is looked up among the
    // documents, not remembered, so there is no second record to keep in step.
    QBiAppDocument* owner = nullptr;
    for (const DocumentPtr& d : documents()) {
        const auto& controllers = d->windowControllers();
        if (std::find(controllers.begin(), controllers.end(), controller) != controllers.end())
            owner = dynamic_cast<QBiAppDocument*>(d.get());
    }
    // Choosing the design already shown must change nothing; going on would load it and attach the
    // controller a second time.
    if (document && owner == document.get())
        return;
    if (document) {
        // The contents are loaded before the design gets the window's controller. The previous
        // owner gives the controller up only at the end, so in a change from one design to another
        // it always has a holder. With a null document, the owner is simply detached.
        document->loadIfNecessary();
        document->addWindowController(controller);
    } else {
        updateWindowTitle();
    }
    if (owner && owner != document.get())
        owner->removeWindowController(controller);
}

void QBiAppDocumentController::updateWindowTitle()
{
    if (!mainWindow_)
        return;
    // The main window shows the library and every function at once: its
    // title is the application's name, whichever design is selected.
    mainWindow_->setTitle(QBiAppDocument::applicationNameLocalized());
}

void QBiAppDocumentController::setCurrentFunction(const kit::Sender& sender)
{
    const int tag = sender.tag();
    // The check treats the function constants as one run of numbers from kQBTemplatesFunction to
    // kQBStoreFunction. Tags outside it are ignored.
    if (tag < kQBTemplatesFunction || tag > kQBStoreFunction)
        return;
    if (QBiAppApplication::FunctionHolder* holder = QBiAppApplication::functionHolder())
        holder->setCurrentFunction(tag);
}

void QBiAppDocumentController::setViewType(const kit::Sender& sender)
{
    const int tag = sender.tag();
    // The tag is the view type itself, and only 0 and 1 are passed on.
    if (tag != 0 && tag != 1)
        return;
    if (QBiAppDocumentViewInterface* holder = functionHolderView())
        holder->switchToViewType(tag);
}

QBiAppDocumentViewInterface* QBiAppDocumentController::functionHolderView() const
{
    // Looked up by tag on each call instead of being kept, so no stale pointer can remain. Callers
    // test the result for null.
    return QBShellServices::objectWithTag<QBiAppDocumentViewInterface>(mainWindow_, kQBFunctionHolderTag);
}

// Besides enabling items, this sets their check marks: with view type 1 in use, the setViewType:
// item with tag 1 gets state 1 and the one with tag 0 gets state 0. The mark is set even when the
// item is disabled. The three actions handled here need the main window to be the key window; the
// others are left to the base class.
bool QBiAppDocumentController::validateMenuItem(kit::ValidatedItem& item)
{
    const QString action = item.action();
    const bool key = mainWindow_ && mainWindow_->isKeyWindow();
    const int function = QBiAppApplication::currentFunctionAsInt();
    if (action == QLatin1String("newFolder:"))
        return key && (function == kQBEditFunction || function == kQBPaperFunction);
    if (action == QLatin1String("setCurrentFunction:")) {
        item.setState(item.tag() == function ? 1 : 0);
        return key;
    }
    if (action == QLatin1String("setViewType:")) {
        QBiAppDocumentViewInterface* holder = functionHolderView();
        // Without a function holder, view type 0 counts as the current one.
        const int viewType = holder ? holder->viewType() : 0;
        item.setState(item.tag() == viewType ? 1 : 0);
        return key && function != kQBPaperFunction && function != kQBStoreFunction;
    }
    return kit::DocumentController::validateMenuItem(item);
}

// ---- the library file

QString QBiAppDocumentController::getDocumentFilename() const
{
    // Asking for the name also creates the library folder when it is missing, so that a write to
    // the path finds its directory.
    return ensureBaseDirectoryExists() + kSeparator + kDocumentListFile;
}

QString QBiAppDocumentController::getOldDocumentFilename() const
{
    return ensureBaseDirectoryExists() + kSeparator + kOldDocumentListFile;
}

void QBiAppDocumentController::loadDocumentList()
{
    // Once per run: loading again would take the library's own packages
    // for unlisted ones.
    if (libraryLoaded_)
        return;
    // Set before the work starts, so that a load broken off by an exception is not repeated on top
    // of the designs already taken in.
    libraryLoaded_ = true;
    recoverInterruptedSaves(baseDirectoryName());
    // Items a crashed run had set aside were removed by the user and saved
    // out of the list already.
    const QString holding = QBiAppListController::holdingFolder();
    if (isRealDirectory(holding))
        (void)kit::FileManager::defaultManager().removeFileAtPath(holding);

    // The old file is tried when the new one cannot be read or does not hold a list at its top
    // level. If neither is usable, the entries are empty, and loadListedDocuments still recovers
    // the packages on disk.
    std::optional<QVariant> list = kit::PropertyList::readFile(getDocumentFilename());
    if (!list || list->typeId() != QMetaType::QVariantList)
        list = kit::PropertyList::readFile(getOldDocumentFilename());
    const QVariantList entries =
        list && list->typeId() == QMetaType::QVariantList ? list->toList() : QVariantList();
    // The whole tree first, then the source list shown once.
    QBiAppListController& library = listController();
    library.beginLoadingLibrary();
    try {
        loadListedDocuments(entries, QString(), nullptr);
    } catch (...) {
        // The loading state must be ended on this way out too, or the list controller would stay
        // in it after the exception has been passed on.
        library.endLoadingLibrary();
        throw;
    }
    library.endLoadingLibrary();
}

// Takes one design into the library and returns the last part of the name it got, or an empty
// string when it was skipped. The disk name is the one listed or found, which may be spelled
// differently from the canonical name used from here on. A listed design without a package is
// still added; only an existing package is renamed.
QString QBiAppDocumentController::addLoadedDesign(const QString& levelPath, const QString& diskName,
                                                  const QString& levelDir)
{
    QBiAppListController& list = listController();
    if (!QBiAppListController::isValidItemName(diskName, false)) {
        kit::log(QStringLiteral("Skipped a design with an unusable name: %1").arg(diskName));
        return {};
    }
    const QString own = kit::Paths::canonicalName(diskName);
    QString finalName = joinPath(levelPath, own);
    kit::FileManager& fm = kit::FileManager::defaultManager();
    const QString diskPackage = levelDir + kSeparator + diskName + QBiAppListController::kDesignExtension;
    const bool hasPackage = isRealDirectory(diskPackage);
    // A name is taken when the library already uses it, or when the package would have to move to
    // its canonical spelling and something is already there. The second test is left out when the
    // spelling is canonical already, since the item found would then be the design's own package.
    if (list.isNameAlreadyUsed(finalName, nullptr)
        || (hasPackage && diskName != own && existsNoFollow(QBDesignDocument::computedFilenameWithName(finalName)))) {
        // Taken (another case, or the other Unicode spelling of a name):
        // the design gets an untitled name and its package goes with it.
        do
            finalName = joinPath(levelPath, computeUntitledNameFromBaseOrNil(QString()));
        // Both the library and the disk must be free of the name, because a package not yet loaded
        // may own it. Each round raises the count, so the same name is not tried twice.
        while (list.isNameAlreadyUsed(finalName, nullptr)
               || existsNoFollow(QBDesignDocument::computedFilenameWithName(finalName)));
    }
    const QString finalPackage = QBDesignDocument::computedFilenameWithName(finalName);
    if (hasPackage && diskPackage != finalPackage) {
        // The rename does not replace an existing target, so a design that appeared there is not
        // lost. On failure the package stays where it is and the design is left out of the library
        // for this run.
        if (const kit::FileResult moved = fm.renameNoReplace(diskPackage, finalPackage); !moved) {
            kit::log(QStringLiteral("Skipped the design %1: %2").arg(diskPackage, moved.message()));
            return {};
        }
    }
    auto design = std::make_shared<QBDesignDocument>();
    design->setName(finalName);
    list.addDocument(design, finalName, false);
    addDocument(design);
    // Loaded designs move the untitled count on as well. If it starts at 0 and nothing else raises
    // it, twelve loaded designs make 13 the first number tried.
    ++untitledStartingCount_;
    // The caller compares names within one level, so the folder path is cut off: "Work/Plans"
    // gives "Plans".
    return design->name().section(kSeparator, -1);
}

// Makes the directory on disk match the name the folder will carry, and so must run before the
// folder is added. True also covers the case with nothing to move, such as a listed folder that
// has no directory. On false, callers skip the folder and its directory keeps its old name.
bool QBiAppDocumentController::adoptFolderDirectory(const QString& levelDir, const QString& diskName,
                                                    const QString& finalName)
{
    if (diskName == finalName)
        return true;
    const QString from = levelDir + kSeparator + diskName;
    if (!isRealDirectory(from))
        return true;
    const QString to = levelDir + kSeparator + finalName;
    if (const kit::FileResult moved = kit::FileManager::defaultManager().renameNoReplace(from, to); !moved) {
        kit::log(QStringLiteral("Skipped the folder %1: %2").arg(from, moved.message()));
        return false;
    }
    return true;
}

namespace {

// The name a folder read from disk or the list takes in a list: its own
// (decomposed) name, or an untitled one when that is taken.
QString freeFolderName(QBiAppListController& list, const QString& name, const QBiAppItemList& in)
{
    // Only the given siblings are compared, so the same folder name may occur at different levels.
    // A taken name is first varied from the folder's own; if the result is not a valid name, the
    // untitled one is used instead.
    QString candidate = kit::Paths::canonicalName(name);
    while (QBiAppListController::isFolderNameAlreadyUsed(candidate, in)) {
        candidate = list.computeUntitledFolderNameFromBaseOrNil(kit::Paths::canonicalName(name));
        if (!QBiAppListController::isValidItemName(candidate, true))
            candidate = list.computeUntitledFolderNameFromBaseOrNil(QString());
    }
    return candidate;
}

} // namespace

// Loads one level and calls itself for the folders in it. A string entry is a design, a map is a
// folder, and anything else is skipped. The path and the parent belong together: an empty path
// goes with a null parent, and "Work/Plans" with the folder "Plans" inside "Work". Listed entries
// come first so that they keep their order and have first claim on their names.
void QBiAppDocumentController::loadListedDocuments(const QVariantList& entries, const QString& path,
                                                   const QBiAppFolderPtr& parent)
{
    QBiAppListController& list = listController();
    const QString directory = levelDirectory(path);
    QSet<QString> claimedPackages; // stems of the packages taken in at this level
    QSet<QString> claimedFolders;  // directory names taken in at this level

    for (const QVariant& entry : entries) {
        if (entry.typeId() == QMetaType::QString) {
            const QString name = entry.toString();
            const QString taken = addLoadedDesign(path, name, directory);
            if (!taken.isEmpty()) {
                // Both names are claimed. If a package was moved from its listed name to another,
                // the recovery pass below would otherwise find it under the new one and add the
                // design twice.
                claimedPackages.insert(name);
                claimedPackages.insert(taken);
            }
            continue;
        }
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap folderEntry = entry.toMap();
        const QVariant nameValue = folderEntry.value(QBiAppFolder::kNameKey);
        const QString name = nameValue.typeId() == QMetaType::QString ? nameValue.toString() : QString();
        if (!QBiAppListController::isValidItemName(name, true)) {
            kit::log(QStringLiteral("Skipped a folder with an unusable name: %1").arg(name));
            continue;
        }
        // Claimed before anything can fail, so that a folder skipped below is not brought back by
        // the recovery pass under another name.
        claimedFolders.insert(name);
        const QBiAppItemList& siblings = parent ? parent->folderDocs() : std::as_const(list).orderedDocuments();
        const QString finalName = freeFolderName(list, name, siblings);
        if (!adoptFolderDirectory(folderParentDirectory(path), name, finalName))
            continue;
        claimedFolders.insert(finalName);
        try {
            QBiAppFolderPtr folder = list.addFolderNamed(finalName, parent, false, false);
            if (folderEntry.value(QBiAppFolder::kOpenKey).toBool())
                list.expandFolder(folder);
            const QVariant docs = folderEntry.value(QBiAppFolder::kDocsKey);
            // The call is made even when the folder lists no documents, because it also recovers
            // unlisted packages in the folder's directory. The folder's actual name is used for
            // the path, since it may differ from the listed one.
            loadListedDocuments(docs.typeId() == QMetaType::QVariantList ? docs.toList() : QVariantList(),
                                joinPath(path, folder->folderName()), folder);
        } catch (const QBFolderCreationError&) {
            // Only this folder and its listed contents are passed over; the loop goes on with the
            // next entry.
            kit::log(kFolderLoadLog.arg(joinPath(path, finalName)));
        }
    }

    // Recovery: what lies on disk at this level but is not listed.
    for (const QString& entry : listing(directory)) {
        // The directory was read once before the loop, so packages renamed on the way are not met
        // a second time in it.
        const QString stem = packageStem(directory, entry);
        if (!stem.isEmpty()) {
            if (claimedPackages.contains(stem))
                continue;
            if (path.isEmpty() && QBiAppListController::isReservedName(stem)) {
                // A pseudo-document's leftover; they live at the top level.
                const QString package = directory + kSeparator + entry;
                if (kit::Paths::isUnder(package, baseDirectoryName()))
                    (void)kit::FileManager::defaultManager().removeFileAtPath(package);
                continue;
            }
            kit::log(kRecoveringLog.arg(stem));
            addLoadedDesign(path, stem, directory);
            continue;
        }
        // At the top level, folders are left to the last loop: they lie in kMyFoldersFolder, which
        // itself turns up in this listing and must not become a folder of the library.
        if (path.isEmpty() || claimedFolders.contains(entry) || !isFolderEntry(directory, entry))
            continue;
        if (!QBiAppListController::isValidItemName(entry, true))
            continue;
        const QString finalName =
            freeFolderName(list, entry, parent ? parent->folderDocs() : std::as_const(list).orderedDocuments());
        if (!adoptFolderDirectory(directory, entry, finalName))
            continue;
        try {
            QBiAppFolderPtr folder = list.addFolderNamed(finalName, parent, false, false);
            const QString folderPath = joinPath(path, folder->folderName());
            // A folder missing from the list has no listed contents either, so everything in it is
            // taken in without checking claims.
            loadUnlistedDocuments(listing(levelDirectory(folderPath)), folderPath, folder);
        } catch (const QBFolderCreationError&) {
            kit::log(kDeletedFolderLoadLog.arg(joinPath(path, finalName)));
        }
    }

    // Only the top level goes on from here, because its folders are kept in a directory of their
    // own that the listing above did not look into.
    if (!path.isEmpty())
        return;
    const QString myFolders = baseDirectoryName() + kSeparator + QBiAppListController::kMyFoldersFolder;
    for (const QString& entry : listing(myFolders)) {
        if (claimedFolders.contains(entry) || !isFolderEntry(myFolders, entry)
            || !QBiAppListController::isValidItemName(entry, true))
            continue;
        const QString finalName = freeFolderName(list, entry, std::as_const(list).orderedDocuments());
        if (!adoptFolderDirectory(myFolders, entry, finalName))
            continue;
        try {
            QBiAppFolderPtr folder = list.addFolderNamed(finalName, nullptr, false, false);
            loadUnlistedDocuments(listing(levelDirectory(folder->folderName())), folder->folderName(), folder);
        } catch (const QBFolderCreationError&) {
            kit::log(kDeletedRootLoadLog.arg(finalName));
        }
    }
}

// Loads a folder that the list does not name, with all folders below it. The entries must be the
// listing of the directory that belongs to the path, as each is looked up there again. There are
// no claimed names to respect, but names are still checked against the siblings, as two spellings
// may become one.
void QBiAppDocumentController::loadUnlistedDocuments(const QStringList& entries, const QString& path,
                                                     const QBiAppFolderPtr& parent)
{
    QBiAppListController& list = listController();
    const QString directory = levelDirectory(path);
    for (const QString& entry : entries) {
        const QString stem = packageStem(directory, entry);
        if (!stem.isEmpty()) {
            addLoadedDesign(path, stem, directory);
            continue;
        }
        if (!isFolderEntry(directory, entry) || !QBiAppListController::isValidItemName(entry, true))
            continue;
        const QString finalName =
            freeFolderName(list, entry, parent ? parent->folderDocs() : std::as_const(list).orderedDocuments());
        if (!adoptFolderDirectory(directory, entry, finalName))
            continue;
        try {
            QBiAppFolderPtr folder = list.addFolderNamed(finalName, parent, false, false);
            const QString folderPath = joinPath(path, folder->folderName());
            loadUnlistedDocuments(listing(levelDirectory(folderPath)), folderPath, folder);
        } catch (const QBFolderCreationError&) {
            kit::log(kDeletedFolderLoadLog.arg(joinPath(path, finalName)));
        }
    }
}

// Returns the designs whose save was refused at once. The result of the list's own write is not
// known yet on return; it goes to listWritten.
std::vector<QBiAppDocumentPtr> QBiAppDocumentController::saveDocumentList()
{
    QBiAppListController& list = listController();
    std::vector<QBiAppDocumentPtr> failed;
    QStringList keep;
    // The designs first: the list's write comes after theirs on the one
    // writer, so that what it moves away once it is written is no longer
    // being written.
    for (const QBiAppDocumentPtr& d : list.listAllDocuments()) {
        // Factory and template items are passed over even when edited, and designs without changes
        // need no write.
        if (!d->isDocumentEdited() || list.isFactoryOrTemplateItem(d))
            continue;
        auto* design = dynamic_cast<QBDesignDocument*>(d.get());
        if (design && !design->saveDocument()) {
            failed.push_back(d);
            // The file names of designs that were not saved travel with the list's write and end
            // up in holdRemovedItems.
            keep.append(d->computedFilename());
        }
    }
    // The list's bytes are taken now; the writer makes them durable.
    const QString path = getDocumentFilename();
    QString error;
    const std::optional<QByteArray> bytes =
        kit::PropertyList::toData(QVariant(list.listDocsForSaving()), kit::PlistFormat::Xml, &error);
    // A list that cannot be turned into bytes is reported like a failed write, so the user gets
    // the same alert. The removed items can be left empty, as they are used only on success.
    if (!bytes) {
        listWritten(kit::FileResult::failure(error), {}, keep);
        return failed;
    }
    // Taken together with the list's bytes, so that it matches what they leave out. Something
    // removed while the write is still waiting is not covered by it and must not be reported as
    // saved.
    const std::vector<QBiAppItem> outOfList = list.removedItemsOutOfTree();
    kit::WriteQueue::files().enqueue(
        {path, [path, bytes = *bytes] { return kit::FileManager::defaultManager().createFileAtPath(path, bytes, 0666); },
         *bytes, true,
         [self = self_, outOfList, keep](const kit::FileResult& result) {
             // The callback shares self_ with the controller, whose destructor sets the pointer
             // inside to null. A write that ends after the controller has gone is therefore
             // ignored.
             if (*self)
                 (*self)->listWritten(result, outOfList, keep);
         }});
    return failed;
}

// Handles the end of the list's write, and also a list that never got that far. Removed items are
// touched only on success. Three failures in a row give three log lines but one alert, and the
// next success makes the alert possible again.
void QBiAppDocumentController::listWritten(const kit::FileResult& result, const std::vector<QBiAppItem>& outOfList,
                                           const QStringList& keep)
{
    QBiAppListController& list = listController();
    if (result) {
        list.removedItemsSavedOut(outOfList);
        listSaveFailed_ = false;
        // The old list still names what was removed when the new one could
        // not be written: then nothing moves.
        list.holdRemovedItems(keep);
        return;
    }
    kit::log(QStringLiteral("Failed to save the design list: %1").arg(result.message()));
    // Told once until a save succeeds again: the list is saved after every
    // change.
    if (!listSaveFailed_)
        list.showAlert(QBLocalizedString(QStringLiteral("ErrorAlertTitle")),
                       QBLocalizedString(QStringLiteral("DesignListSaveFailed")));
    listSaveFailed_ = true;
}

std::vector<QBiAppDocumentPtr> QBiAppDocumentController::finishPendingSaves(int timeoutMs)
{
    // Waits before looking at the designs, so the result reflects saves that ended within the
    // timeout. The check goes on even when time ran out.
    const bool ended = QBDesignDocument::finishPendingSaves(timeoutMs);
    if (!ended)
        kit::log(QStringLiteral("Saves still on their way after %1 ms").arg(timeoutMs));
    std::vector<QBiAppDocumentPtr> failed;
    for (const QBiAppDocumentPtr& d : listController().listAllDocuments()) {
        auto* design = dynamic_cast<QBDesignDocument*>(d.get());
        // Unsaved changes alone do not make a failure: the last save must have failed or still be
        // pending. A design with a pending save counts because its changes are not yet known to be
        // on disk.
        if (design && design->isDocumentEdited() && (design->lastSaveFailed() || design->isSavePending()))
            failed.push_back(d);
    }
    return failed;
}

QString QBiAppDocumentController::computeUntitledNameFromBaseOrNil(const QString& base)
{
    // One count serves all bases and levels and is raised before use: at 4, the base "Plan" gives
    // "Plan5", and a following "Poster" gives "Poster6". Whether the name is free is not checked
    // here, so the caller must do that.
    ++untitledStartingCount_;
    return (base.isEmpty() ? QBLocalizedString(kUntitledKey) : base) + QString::number(untitledStartingCount_);
}

QString QBiAppDocumentController::displayNameForType(const QString&) const
{
    return QBiAppDocument::applicationNameLocalized();
}

bool QBiAppDocumentController::fileManagerShouldProceedAfterError(const QString& path, const QString& message)
{
    // The error, then the path, into the format's two places.
    const QStringList parts = QBLocalizedString(QStringLiteral("FileError")).split(QStringLiteral("%@"));
    // A text with two places splits into three parts, joined as part 0, message, part 1, path,
    // part 2. The order is fixed, so a translation must name the error first. A third place would
    // be filled with an empty string, because value() returns a default beyond the end.
    const QStringList values = {message, path};
    QString text = parts.value(0);
    for (int i = 1; i < parts.size(); ++i)
        text += values.value(i - 1) + parts[i];
    // The proceed button is the default one, and only its answer gives true; every other answer
    // means stop.
    return kit::runAlertPanel(QBiAppDocument::applicationNameLocalized(), text,
                              QBLocalizedString(QStringLiteral("FileErrorButtonProceed")),
                              QBLocalizedString(QStringLiteral("FileErrorButtonStop")), QString())
           == kit::NSAlertDefaultReturn;
}

void QBiAppDocumentController::failedToSaveNotify(const QString& name, const QString& /*reason*/)
{
    // The design logged its reason with its path already.
    kit::log(kFailedToSaveLog.arg(name));
}
