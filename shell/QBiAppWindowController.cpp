/*
 * Builds the main window and carries it from start to quit. The constructor sets up the content,
 * the menus, the library list and the named actions; showWindow then brings the window up and runs
 * the start-up checks. Menu items here carry an action name and no target: the name is matched to
 * an action registered in the constructor or to a responder, and validateMenuItem enables and
 * titles some of them. The checks put their questions to a replaceable set of probes and report
 * trouble in sheets, most of which can end the run. Closing the window or quitting stores the list
 * and the panel state.
 */
#include "shell/QBiAppWindowController.h"

#include "common/QBLocalizedString.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/UndoManager.h"
#include "kit/ui/Alert.h"
#include "kit/ui/Application.h"
#include "kit/ui/Event.h"
#include "kit/ui/MainMenu.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/Window.h"
#include "model/QBDesignTemplate.h"
#include "model/QBTemplateCategory.h"
#include "model/QBiAppDocument.h"
#include "model/services/WFPaperFunctionViewInterface.h"
#include "printing/WFPaperPanelHooks.h"
#include "shell/QBFunctionHolderView.h"
#include "shell/QBOutlineView.h"
#include "shell/QBiAppContentView.h"
#include "shell/QBiAppDocumentController.h"
#include "shell/QBiAppListController.h"
#include "shell/QBiAppFocusView.h"
#include "controls/QBHorizontalSplitView.h"
#include "shell/WFPollwiseController.h"
#include "shell/WFPrefsController.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLayout>
#include <QLibrary>
#include <QLibraryInfo>
#include <QMenuBar>
#include <QPushButton>
#include <QStorageInfo>
#include <algorithm>
#include <mutex>
#include <optional>
#include <unistd.h>

// Both names are posted by showWindow with the window as the object, so an observer can pick out
// one window.
const QString QBiAppWindowController::kWindowWillOpenNotification = QStringLiteral("QBiAppWindowWillOpenNotification");
const QString QBiAppWindowController::kWindowDidOpenNotification = QStringLiteral("QBiAppWindowDidOpenNotification");

namespace {

constexpr char kWebStoreBundleName[] = "Vitrine.bundle";
constexpr char kWebEngineLibrary[] = "Qt6WebEngineCore";
constexpr int kWebEngineLibraryMajor = 6;
constexpr char kWebEngineProcessName[] = "QtWebEngineProcess";
constexpr char kWebEngineProcessVariable[] = "QTWEBENGINEPROCESS_PATH";
constexpr char kWebEngineNoSandboxVariable[] = "QTWEBENGINE_DISABLE_SANDBOX";
constexpr char kJapanese[] = "ja";
constexpr char kISOLangCodeKey[] = "ISOLangCode";

// Empty until the first check asks, and empty again after resetProbes; probes() then fills it with
// the system's own set.
std::optional<QBiAppWindowController::Probes> gProbes;
// When set, it is called in place of the application's terminate, so that every way of quitting
// through terminate() can be caught.
std::function<void()> gTerminate;

// The reference points into gProbes, so it must not be kept across setProbes or resetProbes. The
// checks call this anew each time.
QBiAppWindowController::Probes& probes()
{
    if (!gProbes)
        gProbes = QBiAppWindowController::systemProbes();
    return *gProbes;
}

bool prefixOnReadOnlyMedia()
{
    const QString prefix = kit::Paths::applicationPrefix();
    // Both conditions must hold: a path below a mount point for media, and a volume that cannot be
    // written. A copy on a writable stick under /media/ passes, and so does an installation under
    // /usr on a read-only system. The closing slash keeps a folder such as /mediafiles from
    // matching.
    if (!prefix.startsWith(QLatin1String("/media/")) && !prefix.startsWith(QLatin1String("/run/media/")))
        return false;
    const QStorageInfo storage(prefix);
    return storage.isValid() && storage.isReadOnly();
}

bool webStorePresent()
{
    // Worked out on the first call and kept for the run, so a later change to the environment or
    // the files is not noticed. The bundle is asked for last, so it is not loaded when the engine
    // could not run anyway.
    static const bool present = [] {
        if (!QBiAppWindowController::isURLLoadingAvailable() || !QBiAppWindowController::isWebKitAvailable())
            return false;
        // A bundle that does not load is dropped (and logged by the loader).
        return kit::Bundle::builtInPlugIn(QLatin1String(kWebStoreBundleName)) != nullptr;
    }();
    return present;
}

// The engine's helper process, where the engine itself will look for it.
QString webEngineHelperPath()
{
    // A path set in the environment is taken as it stands; there is no falling back to the default
    // place if nothing is found there.
    const QString configured = qEnvironmentVariable(kWebEngineProcessVariable);
    if (!configured.isEmpty())
        return configured;
    return QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QLatin1Char('/') +
           QLatin1String(kWebEngineProcessName);
}

// The tag tells apart items that share one action, as the five function items of the View menu do.
// An empty key leaves the item without a shortcut.
std::shared_ptr<kit::MenuItem> item(const char* titleKey, const char* action, const QString& key = {},
                                    int tag = 0)
{
    auto i = kit::MenuItem::create(QBLocalizedString(QLatin1String(titleKey)), QLatin1String(action), key);
    i->setTag(tag);
    return i;
}

} // namespace

// The members are functions, so each question is put when a check runs and not when the set is
// made.
QBiAppWindowController::Probes QBiAppWindowController::systemProbes()
{
    Probes p;
    // Here and for the templates folder, an empty string is how the model reports failure.
    p.archiverWorks = [] { return !QBDesignTemplate::tarTaskName().isEmpty(); };
    p.runningFromDiskImage = prefixOnReadOnlyMedia;
    p.webStoreAvailable = webStorePresent;
    p.webStoreBundle = [] { return kit::Bundle::builtInPlugIn(QLatin1String(kWebStoreBundleName)); };
    p.canCreateTemplatesFolders = [] { return !QBTemplateCategory::ensureBaseDirectoryExists().isEmpty(); };
    // The code is read from the localized strings, so it follows the language the interface is
    // shown in.
    p.isoLangCode = [] { return QBLocalizedString(QLatin1String(kISOLangCodeKey)); };
    return p;
}

// Members of the set may be left empty. An empty archiver, disk image or templates probe counts as
// no trouble, but an empty webStoreAvailable counts as no store, and checkStoreAvailable will then
// report it unless the language is Japanese.
void QBiAppWindowController::setProbes(const Probes& p)
{
    gProbes = p;
}

void QBiAppWindowController::resetProbes()
{
    gProbes.reset();
}

void QBiAppWindowController::setTerminateHandler(std::function<void()> handler)
{
    gTerminate = std::move(handler);
}

void QBiAppWindowController::terminate()
{
    if (gTerminate)
        gTerminate();
    else
        kit::Application::shared().terminate();
}

bool QBiAppWindowController::isWebKitAvailable()
{
    // The tests run once and stop at the first failure, so the log gets at most one line about
    // this in a run. A second thread that asks meanwhile waits for the same answer.
    static const bool available = [] {
        // Run by root, the engine ends the whole process unless its sandbox
        // is turned off explicitly.
        if (::geteuid() == 0 && !qEnvironmentVariableIsSet(kWebEngineNoSandboxVariable)) {
            kit::log(QStringLiteral("The web store is off: run as root without %1=1")
                         .arg(QLatin1String(kWebEngineNoSandboxVariable)));
            return false;
        }
        // The helper is a program of its own that the engine starts, so a library that loads does
        // not yet mean pages can be shown. The file must be executable, not merely present.
        const QString helper = webEngineHelperPath();
        if (!QFileInfo(helper).isExecutable()) {
            kit::log(QStringLiteral("The web store is off: %1 is missing").arg(helper));
            return false;
        }
        // On Linux the name and major version lead to libQt6WebEngineCore.so.6. A QLibrary that
        // goes out of scope does not unload what it loaded, so after success the engine stays in
        // the process.
        QLibrary library{QString::fromLatin1(kWebEngineLibrary), kWebEngineLibraryMajor};
        if (!library.load()) {
            kit::log(QStringLiteral("The web store is off: %1").arg(library.errorString()));
            return false;
        }
        return true;
    }();
    return available;
}

std::shared_ptr<kit::Bundle> QBiAppWindowController::webBundle()
{
    // Availability is asked first, so the bundle probe is not called when there is no store.
    // Callers have one case to handle: null.
    if (!probes().webStoreAvailable || !probes().webStoreAvailable())
        return nullptr;
    return probes().webStoreBundle ? probes().webStoreBundle() : nullptr;
}

void QBiAppWindowController::installStoreHooks()
{
    // The hooks capture nothing and look the holder up at each call, so they stay usable when the
    // window that was there at installation has gone.
    WFPaperPanelHooks::setWebHost([] { return QBFunctionHolderView::storeWebHost(); });
    WFPaperPanelHooks::setShowInStore([](const QUrl& url) {
        // A missing holder, one of another class, or one without a web view all answer false,
        // which tells the caller that the page was not shown here.
        auto* holder = dynamic_cast<QBFunctionHolderView*>(QBiAppApplication::functionHolder());
        if (!holder || !holder->webView())
            return false;
        holder->showInStore(url);
        return true;
    });
}

// The order of the steps matters. functionHolder() and connectLibrary() reach their views through
// content_, and buildMenus needs the window's widget, so content and window must be in place
// before them. undoManager_ is made before the window that hands it out.
QBiAppWindowController::QBiAppWindowController()
    : undoManager_(std::make_unique<kit::UndoManager>()),
      window_(std::make_unique<kit::Window>(kit::Rect(0, 0, 1000, 700)))
{
    // The manager is fetched at each request and not copied into the window. It must therefore
    // live as long as the window does, which the destructor sees to.
    window_->setUndoManagerProvider([this] { return undoManager_.get(); });
    content_ = new QBiAppContentView;
    window_->setContentWidget(content_);
    window_->setTitle(windowTitleForDocumentDisplayName({}));
    window_->setMinSize(kit::Size(640, 480));
    // Until a saved frame is restored: centred, and all of it on the screen.
    window_->center();
    window_->constrainFrameToScreen();
    setWindow(window_.get());
    buildMenus();
    functionHolder()->awakeFromNib();
    connectLibrary();

    registerAction(QStringLiteral("setCurrentFunction:"), [this](const kit::Sender& s) {
        const int tag = s.tag();
        // These are the tags of the View menu's function items. A sender with any other tag, such
        // as 5 or -1, is ignored, so a new function needs this range widened as well as a menu
        // item.
        if (tag >= 0 && tag <= 4)
            functionHolder()->setCurrentFunction(tag);
    });
    registerAction(QStringLiteral("setViewType:"), [this](const kit::Sender& s) {
        const int tag = s.tag();
        // 0 is the canvas and 1 the grid, as in the View menu.
        if (tag == 0 || tag == 1)
            functionHolder()->switchToViewType(tag);
    });
    registerAction(QStringLiteral("undo:"), [this](const kit::Sender&) {
        // Asked here as well as in validateMenuItem, since an action can be sent without its menu
        // item having been validated first.
        if (kit::UndoManager* u = window_->undoManager(); u && u->canUndo())
            u->undo();
    });
    registerAction(QStringLiteral("redo:"), [this](const kit::Sender&) {
        if (kit::UndoManager* u = window_->undoManager(); u && u->canRedo())
            u->redo();
    });
    // Goes through the static terminate(), so a handler set with setTerminateHandler also catches
    // the Quit command.
    registerAction(QStringLiteral("terminate:"), [](const kit::Sender&) { terminate(); });
    // The library's commands belong to the shared document controller.
    registerAction(QStringLiteral("newDocument:"), [](const kit::Sender& s) {
        if (QBiAppDocumentController* controller = QBiAppDocumentController::shared())
            controller->newDocument(s);
    });
    registerAction(QStringLiteral("newFolder:"), [](const kit::Sender& s) {
        if (QBiAppDocumentController* controller = QBiAppDocumentController::shared())
            controller->newFolder(s);
    });
    // Preferences and the interactive version check.
    registerAction(QStringLiteral("doPreferences:"),
                   [](const kit::Sender& s) { WFPrefsController::init()->preferences(s); });
    registerAction(QStringLiteral("doCheckForUpdate:"),
                   [](const kit::Sender& s) { WFPollwiseController::init()->performCheck(s); });
    // Print and Page Setup act in the Paper function; elsewhere they first
    // switch to it, so the user sees the sheet that would be printed.
    registerAction(QStringLiteral("print:"), [this](const kit::Sender&) {
        if (WFPaperFunctionViewInterface* panel = paperPanelIfShowing())
            panel->printLabels(kit::Sender(static_cast<kit::Responder*>(this)));
    });
    registerAction(QStringLiteral("runPageLayout:"), [this](const kit::Sender&) {
        if (WFPaperFunctionViewInterface* panel = paperPanelIfShowing())
            panel->runPageLayout(kit::Sender(static_cast<kit::Responder*>(this)));
    });

    // The window given as the object limits this to notices about this window. The block holds
    // this, so the destructor must take the observer out.
    kit::NotificationCenter::defaultCenter().addObserver(
        this, [this](const kit::Notification&) { functionHolder()->windowWillOpen(); }, kWindowWillOpenNotification,
        window_.get());
    // The window is the context object: the connection ends when the window is destroyed, before
    // the views and members the block uses can be gone from under it.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, window_.get(), [this] {
        functionHolder()->applicationWillTerminate();
    });
}

QBiAppWindowController::~QBiAppWindowController()
{
    // First of all, so that no notice sent during the steps below reaches an object that is half
    // taken apart.
    kit::NotificationCenter::defaultCenter().removeObserver(this);
    // The list controller is shared and may outlast this window, so the pointers connectLibrary
    // gave it are taken back. The view and the splitter are cleared only while they are still this
    // window's; another window may have set its own since.
    if (QBiAppListController* list = QBiAppListController::listController()) {
        list->removeView(sourceList_);
        if (list->outlineView() == sourceList_)
            list->setOutlineView(nullptr);
        if (list->windowSplitter() == content_->librarySplitView())
            list->setWindowSplitter(nullptr);
    }
    // The undo steps go first, while the window is there: they may hold the
    // last reference to a text whose view, as it goes, takes its own actions
    // out of this manager, reached through the main window.
    undoManager_->removeAllActions();
    // Then the window, which nothing may reach through the document
    // controller while it goes; and what its going left in the manager.
    QBiAppDocumentController::applicationWindowControllerGone(this);
    // Reset by hand and not left to the members' own destruction, so that the last clearing of the
    // manager can come after it.
    window_.reset();
    undoManager_->removeAllActions();
}

void QBiAppWindowController::connectLibrary()
{
    // View and controller are tied together before either wakes: the outline view has its
    // controller and Delete button before its awakeFromNib, and the controller has its view and
    // splitter before its own.
    sourceList_ = new QBOutlineView;
    content_->setSourceList(sourceList_);
    QBiAppListController& list = QBiAppListController::makeListController();
    sourceList_->setListController(&list);
    sourceList_->setDeleteButton(content_->deleteButton());
    sourceList_->awakeFromNib();
    // The Delete button is the list's, whatever has the keyboard focus.
    QObject::disconnect(content_->deleteButton(), nullptr, nullptr, nullptr);
    // The disconnect above drops whatever earlier steps tied to the button's signals, so one click
    // asks for one deletion. With the list as context, the connection goes when the list view
    // does.
    QObject::connect(content_->deleteButton(), &QPushButton::clicked, sourceList_,
                     [list = sourceList_] { list->delete_(kit::Sender(static_cast<kit::Responder*>(list))); });
    list.setOutlineView(sourceList_);
    list.setWindowSplitter(content_->librarySplitView());
    list.awakeFromNib();

    auto& center = kit::NotificationCenter::defaultCenter();
    // Limited to this window; a panel or design window that closes does not end the run.
    center.addObserver(
        this, [this](const kit::Notification&) { windowWillClose(); },
        QString::fromLatin1(kit::WindowWillCloseNotification), window_.get());
    // No object is named here, so the notice is taken from any sender.
    center.addObserver(
        this,
        [this](const kit::Notification&) {
            // The panel shown is stored with the rest, before the writes
            // that quit waits for; Qt's quit signal stores it again, then
            // unchanged.
            functionHolder()->applicationWillTerminate();
            applicationWillTerminate();
        },
        QString::fromLatin1(kit::ApplicationWillTerminateNotification));
}

void QBiAppWindowController::windowWillClose()
{
    // The main window closing ends the run: the document controller saves
    // the list, drops undo and terminates (whichever design it shows).
    QBiAppDocumentController* controller = QBiAppDocumentController::shared();
    // Closing matters only while this is the registered main window controller. Once another has
    // taken its place, or none is registered, the notice is passed over.
    if (!controller || QBiAppDocumentController::mainApplicationWindowController() != this)
        return;
    // A text still being edited is closed before the controller saves, so that what was typed last
    // is not left out.
    window_->endEditingFor(nullptr);
    controller->removeWindow(window_.get());
    QBiAppDocumentController::madeApplicationWindowController(nullptr);
}

void QBiAppWindowController::applicationWillTerminate()
{
    QBiAppDocumentController* controller = QBiAppDocumentController::shared();
    // With no main window registered, neither the list nor the split is stored and nothing is
    // purged.
    if (!controller || !applicationWindowOrNone())
        return;
    (void)controller->saveDocumentList();
    // Comes after the save on purpose: if removed items were purged first and the run broke off,
    // the stored list could still name them.
    if (QBiAppListController* list = QBiAppListController::listController()) {
        list->storeSplitState();
        // The run ends: what the user removed cannot come back any more.
        list->purgeRemovedItemsOnceWritten();
    }
}

// Asks the document controller and not window_, which exists for the whole life of this object and
// so could not tell whether the main window is still registered.
kit::Window* QBiAppWindowController::applicationWindowOrNone()
{
    return QBiAppDocumentController::applicationWindow();
}


// Null has two meanings: the function was only now switched to Paper, or no panel was found. Print
// chosen in the Edit function thus shows the sheet and prints nothing; chosen again, it reaches
// the panel.
WFPaperFunctionViewInterface* QBiAppWindowController::paperPanelIfShowing()
{
    if (functionHolder()->currentFunction() != kQBPaperFunction) {
        functionHolder()->setCurrentFunction(kQBPaperFunction);
        return nullptr;
    }
    // The search is kept to this window and gives null when it finds no such view, so callers test
    // the result.
    return QBShellServices::objectWithTag<WFPaperFunctionViewInterface>(window_.get(), kQBPaperPanelTag);
}

bool QBiAppWindowController::validateMenuItem(kit::ValidatedItem& item)
{
    const QString action = item.action();
    if (action == QLatin1String("newFolder:") || action == QLatin1String("newDocument:")) {
        QBiAppDocumentController* controller = QBiAppDocumentController::shared();
        // The document controller carries out these two commands, so it also decides whether they
        // are enabled; without one they are disabled.
        return controller && controller->validateMenuItem(item);
    }
    // View > Store goes with the Store's function button.
    if (action == QLatin1String("setCurrentFunction:") && item.tag() == kQBStoreFunction)
        return functionHolder()->showsStoreFunction();
    // Undo and Redo name the step they would take.
    kit::UndoManager* undo = window_->undoManager();
    // The title is set even when the item ends up disabled, so it does not go on naming a step
    // that has since been undone. Without a manager it falls back to the plain localized title.
    if (action == QLatin1String("undo:")) {
        item.setTitle(undo ? undo->undoMenuItemTitle() : QBLocalizedString(QStringLiteral("MenuUndo")));
        return undo && undo->canUndo();
    }
    if (action == QLatin1String("redo:")) {
        item.setTitle(undo ? undo->redoMenuItemTitle() : QBLocalizedString(QStringLiteral("MenuRedo")));
        return undo && undo->canRedo();
    }
    return kit::WindowController::validateMenuItem(item);
}

QBFunctionHolderView* QBiAppWindowController::functionHolder() const
{
    return content_->functionHolderView();
}

QBiAppFocusView* QBiAppWindowController::focusView() const
{
    return content_->focusView();
}

QString QBiAppWindowController::windowTitleForDocumentDisplayName(const QString&) const
{
    // The main window's title is always the application's name.
    return QBiAppDocument::applicationNameLocalized();
}

void QBiAppWindowController::buildMenus()
{
    // Menus the application delegate made before the window (Scripts,
    // Window, Help) stay behind these.
    auto root = kit::MainMenu::mainMenu();
    // Counts only the menus inserted below, so they stand in front in the order they are added.
    // With Scripts, Window and Help there already, File goes to 0, Edit to 1, Arrange to 2 and
    // View to 3, and the bar reads File, Edit, Arrange, View, Scripts, Window, Help.
    int position = 0;
    // A null entry in items stands for a separator.
    auto addMenu = [&](const char* titleKey, std::vector<std::shared_ptr<kit::MenuItem>> items) {
        auto menu = kit::Menu::create(QBLocalizedString(QLatin1String(titleKey)));
        for (auto& i : items) {
            if (i)
                menu->addItem(i);
            else
                menu->addSeparator();
        }
        // A menu the delegate made already (Help) keeps its items and gets
        // the commands it lacks.
        if (const int old = root->indexOfItemWithTitle(menu->title()); old >= 0) {
            // The search goes by the localized title, so the earlier menu is found only if its
            // title comes out the same. Merging leaves out separators and skips an item whose
            // action is there already without a target. The early return leaves position as it
            // was.
            if (auto existing = root->itemAtIndex(old)->submenu()) {
                for (auto& i : items)
                    if (i && existing->indexOfItemWithTarget(nullptr, i->action()) < 0)
                        existing->addItem(i);
                return;
            }
            // An item with this title but no submenu has nothing to keep, so the new menu replaces
            // it.
            root->removeItemAtIndex(old);
        }
        auto top = kit::MenuItem::create(menu->title());
        top->setSubmenu(menu);
        // The minimum keeps the index within the menu: after a removal above, position may be past
        // the end. In an empty root, File goes in at 0 and Edit at 1.
        root->insertItem(top, std::min(position++, root->numberOfItems()));
    };
    // Keys differ by case: n makes a design and N a folder. A new item has to avoid the exact
    // character used by another, in this menu or those below.
    addMenu("MenuFile", {item("MenuNewDesign", "newDocument:", QStringLiteral("n")),
                         item("MenuNewFolder", "newFolder:", QStringLiteral("N")), nullptr,
                         item("MenuOpen", "openDocument:", QStringLiteral("o")),
                         item("MenuImport", "importAny:", QStringLiteral("I")), nullptr,
                         item("MenuClose", "doCloseFrontWindow:", QStringLiteral("w")),
                         item("MenuSave", "saveDocument:", QStringLiteral("s")),
                         item("MenuDuplicateDesign", "duplicateDesign:"),
                         item("MenuSaveTemplate", "saveTemplate:"),
                         item("MenuExport", "exportAny:", QStringLiteral("e")),
                         item("MenuImportBooklet", "importBooklet:"), nullptr,
                         item("MenuPageSetup", "runPageLayout:", QStringLiteral("P")),
                         item("MenuPrint", "print:", QStringLiteral("p")), nullptr,
                         item("MenuQuit", "terminate:", QStringLiteral("q"))});
    // The canvas's commands reach the canvas (or the text it edits) through
    // the responder chain, which also enables them. Delete is the plain key:
    // text fields and the canvas take plain keys before the menu does.
    auto deleteItem = item("MenuDelete", "delete:", QString(QChar(kit::DeleteFunctionKey)));
    deleteItem->setKeyEquivalentModifierMask(0);
    addMenu("MenuEditTitle", {item("MenuUndo", "undo:", QStringLiteral("z")),
                              item("MenuRedo", "redo:", QStringLiteral("Z")), nullptr,
                              deleteItem, item("MenuDuplicate", "duplicate:", QStringLiteral("d")),
                              item("MenuSelectAll", "selectAll:", QStringLiteral("a")),
                              item("MenuClearAll", "clearAll:"), nullptr, item("MenuLock", "lockSelection:"),
                              item("MenuUnlockAll", "unlockAll:"), nullptr,
                              item("MenuPreferences", "doPreferences:", QStringLiteral(","))});
    addMenu("MenuArrange", {item("MenuMoveToFront", "moveToFront:"),
                            item("MenuMoveForward", "moveForward:", QStringLiteral("]")),
                            item("MenuMoveBackward", "moveBackward:", QStringLiteral("[")),
                            item("MenuMoveToBack", "moveToBack:")});
    // The last number is the code sent to setCurrentFunction: or setViewType:, and the key of a
    // function is one more than its code. Key 3, for example, sends 2, the Edit function.
    addMenu("MenuView", {item("FunctionTemplates", "setCurrentFunction:", QStringLiteral("1"), 0),
                         item("FunctionFactory", "setCurrentFunction:", QStringLiteral("2"), 1),
                         item("FunctionEdit", "setCurrentFunction:", QStringLiteral("3"), 2),
                         item("FunctionPaper", "setCurrentFunction:", QStringLiteral("4"), 3),
                         item("FunctionStore", "setCurrentFunction:", QStringLiteral("5"), 4), nullptr,
                         item("ViewTypeCanvas", "setViewType:", {}, 0), item("ViewTypeGrid", "setViewType:", {}, 1),
                         nullptr, item("MenuZoomIn", "zoomIn:", QStringLiteral("=")),
                         item("MenuZoomOut", "zoomOut:", QStringLiteral("-")),
                         item("MenuFitInWindow", "fitInWindow:", QStringLiteral("0")),
                         item("MenuShowGrid", "toggleShowGrid:", QStringLiteral("'")),
                         item("MenuSnapToGrid", "toggleSnapToGrid:", QStringLiteral(";"))});
    addMenu("MenuHelp", {item("MenuCheckForUpdates", "doCheckForUpdate:")});
    QMenuBar* bar = kit::MainMenu::createMenuBar(window_->widget());
    // The layout places the bar above the content and keeps room for it; without this the bar
    // could lie over the content.
    if (QLayout* layout = window_->widget()->layout())
        layout->setMenuBar(bar);
}

void QBiAppWindowController::showWindow()
{
    auto& center = kit::NotificationCenter::defaultCenter();
    // Sent before the window is ordered front, so the function holder, told through the
    // constructor's observer, is ready when the user first sees it.
    center.postNotification(kWindowWillOpenNotification, window_.get());
    window_->makeKeyAndOrderFront();
    // The checks hang sheets on the window, so it has to be up by now. Their answers are not used
    // here: one that finds trouble does not stop the next, and an archiver that does not work is
    // reported both here and by cantFindTar.
    requiresBSDPackage();
    dontRunFromDiskImage();
    checkStoreAvailable();
    cantCreateTemplatesFolders();
    cantFindTar();
    center.postNotification(kWindowDidOpenNotification, window_.get());
}

// The English texts are themselves the keys of the translations, so a wording changed in a check
// must be changed in the string tables too. A null key becomes an empty string, which is how a
// sheet is asked for without an alternate button.
void QBiAppWindowController::beginCheckSheet(const char* title, const char* message, const char* defaultButton,
                                             const char* alternateButton, int context, bool critical)
{
    auto tr = [](const char* key) { return key ? QBLocalizedString(QLatin1String(key)) : QString(); };
    kit::Alert* alert = kit::Alert::alertWithMessageText(tr(title), tr(defaultButton), tr(alternateButton), QString(),
                                                         tr(message));
    alert->setAlertStyle(critical ? kit::CriticalAlertStyle : kit::InformationalAlertStyle);
    // The answer arrives later, in sheetDidEnd; the call does not hand it back. The context number
    // travels with it, so that one method can serve all the checks.
    alert->beginSheetModalForWindow(window_.get(),
                                    [this, context](int returnCode) { sheetDidEnd(returnCode, context); });
}

void QBiAppWindowController::sheetDidEnd(int returnCode, int context)
{
    // The default button reads Quit on every check's sheet but the store's, where it reads OK. The
    // store's context must therefore differ from the 0 the others pass, or OK would end the run.
    // Continue is the alternate button and does nothing here.
    if (returnCode == kit::NSAlertDefaultReturn && context != kWebStoreSheetContext)
        terminate();
}

// Like the other checks, answers true when it found trouble and began a sheet, and false when
// there was nothing to report.
bool QBiAppWindowController::requiresBSDPackage()
{
    if (!probes().archiverWorks || probes().archiverWorks())
        return false;
    beginCheckSheet("Quillmark requires BSD Subsystem",
                    "Quillmark requires that you install the \"BSD Subsystem\" package from the Optional Installs "
                    "folder of your Mac OS X Install Disc 1.",
                    "Quit", nullptr, 0, true);
    return true;
}

bool QBiAppWindowController::dontRunFromDiskImage()
{
    // This probe answers true for trouble, while the archiver, store and templates probes answer
    // true when all is well; hence the opposite test.
    if (!probes().runningFromDiskImage || !probes().runningFromDiskImage())
        return false;
    beginCheckSheet("Please copy Quillmark to your disk",
                    "Quillmark is running from its disk image. Please copy Quillmark to your Applications folder or "
                    "wherever you store your applications.",
                    "Quit", "Continue", 0, true);
    return true;
}

bool QBiAppWindowController::checkStoreAvailable()
{
    if (probes().webStoreAvailable && probes().webStoreAvailable())
        return false;
    const QString language = probes().isoLangCode ? probes().isoLangCode() : QString();
    // With the interface in Japanese nothing is said and the Store's button is left alone. False
    // from this check therefore does not prove that there is a store.
    if (language == QLatin1String(kJapanese))
        return false;
    notifyNoWebStore();
    return true;
}

void QBiAppWindowController::notifyNoWebStore()
{
    // The button goes before the sheet is shown and whatever the answer to it, since the sheet
    // only informs.
    removeWebStoreButton();
    beginCheckSheet("Quillmark's web store will not work",
                    "Quillmark requires use of the webkit, available when Safari is installed, in order to use the "
                    "web store",
                    "OK", nullptr, kWebStoreSheetContext, false);
}

void QBiAppWindowController::removeWebStoreButton()
{
    functionHolder()->removeWebStoreButton();
}

bool QBiAppWindowController::cantCreateTemplatesFolders()
{
    // With the system's probes, asking also makes the folder if it can be made, so this check may
    // write to the disk.
    if (!probes().canCreateTemplatesFolders || probes().canCreateTemplatesFolders())
        return false;
    beginCheckSheet("Templates are not fully-functional",
                    "Quillmark can't create folders to store templates. Please ask an administrator to log in and "
                    "run Quillmark once.",
                    "Quit", "Continue", 0, true);
    return true;
}

bool QBiAppWindowController::cantFindTar()
{
    // The same probe as in requiresBSDPackage, asked again. There is no Continue here: the sheet's
    // one button quits.
    if (!probes().archiverWorks || probes().archiverWorks())
        return false;
    beginCheckSheet("Quillmark will not work",
                    "Quillmark requires /usr/bin/gnutar or /usr/bin/tar to be installed in order to run", "Quit",
                    nullptr, 0, true);
    return true;
}
