/*
 * Runs the application's life from start-up to quit and carries out its Scripts, Help and Window
 * menu commands. awakeFromNib builds the menus and the about box while a worker reads files, and
 * the results come back to the main thread. Deferred blocks hold a weak reference to alive_ and
 * test it before they touch the delegate. Running scripts stay in scripts_ until they end, and one
 * help download at a time sits in helpURLHandle_. Quitting saves the designs first and stops
 * services only once the user has not objected.
 */
#include "shell/QBAppDelegate.h"
#include "shell/QBDesignDocumentController.h"

#include "common/WFQuillmarkPrefs.h"
#include "shell/QBiAppScriptSuite.h"

#include "model/services/QBTemplateFunctionViewInterface.h"
#include "common/QBLocalizedString.h"
#include "kit/foundation/WriteQueue.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/ChildGroups.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/MainThread.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Paths.h"
#include "kit/graphics/Color.h"
#include "kit/textsystem/ParagraphStyle.h"
#include "kit/textsystem/RTFReader.h"
#include "kit/ui/Application.h"
#include "kit/ui/KeyModifiers.h"
#include "kit/ui/MainMenu.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/RichTextView.h"
#include "kit/ui/Sheet.h"
#include "kit/ui/Window.h"
#include "kit/ui/WindowController.h"
#include "kit/ui/WindowMenu.h"
#include "kit/ui/Workspace.h"
#include "model/QBTemplateCategory.h"
#include "browsers/WFRendezvousControllerInterface.h"
#include "kit/net/HttpClient.h"
#include "kit/ui/Alert.h"
#include "model/services/WFPaperFunctionViewInterface.h"
#include "kit/foundation/Archive.h"
#include "kit/net/Reachability.h"
#include "kit/ui/ProgressSheet.h"
#include "shell/QBNagPanel.h"
#include "shell/WFPollwiseController.h"
#include "shell/WFProductInfo.h"
#include "shell/WFServerSettings.h"
#include "shell/QBiAppDocumentController.h"
#include "shell/QBiAppApplication.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <set>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first delegate constructed takes this place, and its destructor gives it up; a second one
// made meanwhile does not replace it.
QBAppDelegate* gDelegate = nullptr;
// These three are set from outside. While one is empty, the code that uses it falls back to its
// own behaviour.
std::function<kit::Window*()> gSheetWindow;
std::function<std::vector<QWidget*>()> gUtilityPanels;
std::function<bool(const QStringList&)> gQuitQuestion;
bool gDisplayGone = false;

// How long quit waits for the designs and the list written behind, within
// a logout's deadline (8 s from SIGTERM) with room for the settings after.
constexpr int kQuitSaveWaitMs = 4000;
constexpr char kBundleNameKey[] = "CFBundleName";
constexpr char kBundleVersionKey[] = "CFBundleVersion";
constexpr char kBundleGetInfoKey[] = "CFBundleGetInfoString";
constexpr char kAboutTitleKey[] = "About Quillmark ZARVO Edition";
constexpr char kReadMeKey[] = "Read Me! (quillmark)";
constexpr char kLicenseKey[] = "License Agreement";
constexpr char kSupportEmailKey[] = "SupportEmail";
// Already percent-encoded, because supportURL puts it into the address as it is.
constexpr char kSupportSubject[] = "quillmark%20product%20support";
constexpr char kDefaultLicenseType[] = "txt";
constexpr char kTemplatePacksNotification[] = "QBTemplateFunctionViewTemplatePacks";
constexpr char kWindowDidOpenNotification[] = "QBiAppWindowDidOpenNotification";
// Nesting deeper than this in a scripts folder is not followed.
constexpr int kMaxScriptsDepth = 8;
// Entries read from one scripts folder at most.
constexpr int kMaxScriptsPerFolder = 500;
// Entries in one listing (a scripts folder with all it holds) at most.
constexpr int kMaxScriptsInAll = 2000;

QString infoString(const char* key)
{
    const QVariant v = kit::Bundle::mainBundle()->objectForInfoDictionaryKey(QString::fromLatin1(key));
    // A value that is missing or not a string gives an empty text, so the about box shows a blank
    // label.
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// A localized text that is really in the table (a missing key answers the
// key itself, which must not become a file name or an address).
QString localizedOrEmpty(const char* key)
{
    const QString k = QString::fromLatin1(key);
    const QString value = kit::Bundle::mainBundle()->localizedString(k);
    return value == k ? QString() : value;
}

// What one listing has seen: every folder by device and inode, so that a
// link back up the tree is followed once only, and the entries so far.
struct ScriptsListing {
    // The device belongs to the key because inode numbers repeat from one file system to another.
    std::set<std::pair<dev_t, ino_t>> visited;
    int entries = 0;
    bool capped = false;
};

// Answers false for a folder seen before (or that cannot be examined).
bool firstVisit(ScriptsListing& listing, const QString& path)
{
    struct stat st {};
    // stat follows links, so a link and the folder it points to give the same pair and count as
    // one visit.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return listing.visited.insert({st.st_dev, st.st_ino}).second;
}

// Walks the tree depth first. The listing is shared by the whole walk, so the visited folders and
// the total count hold across branches, while the per-folder limit looks at this result alone.
std::vector<QBAppDelegate::ScriptEntry> listFolder(const QString& path, int depth, ScriptsListing& listing)
{
    std::vector<QBAppDelegate::ScriptEntry> result;
    // The top folder has depth 0, so folders down to depth 8 are read; one at depth 9 still
    // appears in the menu, but without entries.
    if (depth > kMaxScriptsDepth)
        return result;
    // The order the file system lists them, as the menu shows them.
    QDir dir(path);
    // The System filter also lets in broken links and special files; runScript refuses those when
    // they are chosen.
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& name : names) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        // Tested before an entry is added, so 500 entries fit in a folder and the next name sets
        // capped, which listScriptsFolder reports in the log.
        if (int(result.size()) >= kMaxScriptsPerFolder || listing.entries >= kMaxScriptsInAll) {
            listing.capped = true;
            break;
        }
        QBAppDelegate::ScriptEntry e;
        e.name = name;
        e.path = dir.absoluteFilePath(name);
        const QFileInfo info(e.path);
        e.isFolder = info.isDir();
        // A link to a folder already listed (its own parent, say) would
        // list the same tree again and again.
        if (e.isFolder && !firstVisit(listing, e.path))
            continue;
        // Counted before the descent, so that a folder's contents are measured against a total
        // that includes the folder.
        ++listing.entries;
        if (e.isFolder)
            e.children = listFolder(e.path, depth + 1, listing);
        result.push_back(std::move(e));
    }
    return result;
}

} // namespace

QBAppDelegate* QBAppDelegate::sharedDelegate()
{
    return gDelegate;
}

// How long a killed script is given to be reaped at the end.
constexpr int kReapMilliseconds = 500;

// A script started from the Scripts menu, until it ends.
struct QBAppDelegate::ScriptRun {
    QString path;
    QProcess process;
    QByteArray errorOutput;
    // The process group it leads, kept for the ways out that end with _exit.
    pid_t group = 0;

    // Reads what the script wrote to its error output, keeping the start.
    void readErrors()
    {
        // Drained even when the kept part is full, so that a talkative script does not pile up
        // output in the process object.
        const QByteArray more = process.readAllStandardError();
        // Only the room left is filled: with 10 bytes free, a chunk of 30 adds its first 10. The
        // lower bound of 0 keeps the length from going negative.
        errorOutput += more.left(std::max<qsizetype>(0, kKeptErrorBytes - errorOutput.size()));
    }
};

QBAppDelegate::QBAppDelegate() : alive_(std::make_shared<bool>(true))
{
    // Files and folders are made group-writable.
    ::umask(002);
    // ... but for the user's own folders, which nobody else may write into.
    kit::Paths::makeUserFolders();
    if (!gDelegate)
        gDelegate = this;
    kit::Application::shared().setDelegate(this);

    // These names are the ones the menu items carry. A name not registered here goes on to the
    // document controller through actionHandler.
    registerAction(QStringLiteral("doScript:"), &QBAppDelegate::doScript);
    registerAction(QStringLiteral("doAboutBox:"), &QBAppDelegate::doAboutBox);
    registerAction(QStringLiteral("doReadMe:"), &QBAppDelegate::doReadMe);
    registerAction(QStringLiteral("doLicenseAgreement:"), &QBAppDelegate::doLicenseAgreement);
    registerAction(QStringLiteral("doEmailSupport:"), &QBAppDelegate::doEmailSupport);
    registerAction(QStringLiteral("doCloseFrontWindow:"), &QBAppDelegate::doCloseFrontWindow);
    registerAction(QStringLiteral("showHelp:"), &QBAppDelegate::showHelp);
    registerAction(QStringLiteral("doHelpWebBrowser:"), &QBAppDelegate::doHelpWebBrowser);
    registerAction(QString::fromLatin1(kit::WindowMenu::kArrangeInFrontAction), &QBAppDelegate::arrangeInFront);
}

// Marks the delegate as gone before anything else, so blocks still queued for the main thread find
// alive_ false and do nothing. Scripts that are still running are ended here too.
QBAppDelegate::~QBAppDelegate()
{
    *alive_ = false;
    kit::NotificationCenter::defaultCenter().removeObserver(this);
    if (kit::Application::shared().delegate() == this)
        kit::Application::shared().setDelegate(nullptr);
    if (gDelegate == this)
        gDelegate = nullptr;
    delete aboutBox_.data();
    delete updateHelpPanel_.data();
    endScripts();
}

void QBAppDelegate::endScripts()
{
    // Scripts still running are ended with the application, with whatever
    // they started (their process groups); a killed script is only reaped.
    for (const auto& run : scripts_) {
        // Without this, waiting below could deliver finished(), and scriptEnded would erase from
        // scripts_ in the middle of this loop.
        QObject::disconnect(&run->process, nullptr, nullptr, nullptr);
        const qint64 pid = run->process.processId();
        // The group call takes along what the script started. It fails when the group does not
        // exist, for example before the child has set it up; then the process alone is killed.
        if (pid > 0 && ::killpg(pid_t(pid), SIGKILL) != 0)
            run->process.kill();
        run->process.waitForFinished(kReapMilliseconds);
        kit::ChildGroups::remove(run->group);
    }
    // Destroys the process objects, which is why each was killed and waited for first.
    scripts_.clear();
}

// Answers 0 for an index outside the list and for a run whose process is not running.
qint64 QBAppDelegate::scriptProcessGroup(int index) const
{
    if (index < 0 || index >= int(scripts_.size()))
        return 0;
    const qint64 pid = scripts_[size_t(index)]->process.processId();
    return pid > 0 ? qint64(::getpgid(pid_t(pid))) : 0;
}

kit::ActionHandler QBAppDelegate::actionHandler(const QString& action)
{
    // The delegate's own actions win; the document controller is asked next, and an empty handler
    // means that neither knows the action.
    if (kit::ActionHandler own = kit::Responder::actionHandler(action))
        return own;
    if (auto* documents = QBiAppDocumentController::shared())
        return documents->actionHandler(action);
    return {};
}

bool QBAppDelegate::validateMenuItem(kit::ValidatedItem& item)
{
    // Follows the same order as actionHandler, so an item is validated by the object that would
    // carry it out.
    if (!kit::Responder::actionHandler(item.action()))
        if (auto* documents = QBiAppDocumentController::shared(); documents && documents->respondsToAction(item.action()))
            return documents->validateMenuItem(item);
    return kit::Responder::validateMenuItem(item);
}

void QBAppDelegate::resetForTesting()
{
    gDelegate = nullptr;
    gSheetWindow = nullptr;
    gUtilityPanels = nullptr;
    gQuitQuestion = nullptr;
}

void QBAppDelegate::setSheetWindowProvider(std::function<kit::Window*()> provider)
{
    gSheetWindow = std::move(provider);
}

// The window on which sheets are shown. An installed provider has the last word, even when it
// answers null; otherwise the document window is preferred to the main window. Callers must expect
// null.
kit::Window* QBAppDelegate::sheetWindow()
{
    if (gSheetWindow)
        return gSheetWindow();
    if (kit::Window* main = QBiAppDocumentController::applicationWindow())
        return main;
    return kit::Application::shared().mainWindow();
}

void QBAppDelegate::setUtilityPanelsProvider(std::function<std::vector<QWidget*>()> provider)
{
    gUtilityPanels = std::move(provider);
}

// ---- start-up

void QBAppDelegate::awakeFromNib()
{
    templatePackData_.reset();
    displayTemplatePack_ = false;
    // Made before the worker starts, because workerFinished adds the scripts to it. The worker's
    // results are queued for the main thread, which is busy here, so the about box is built by
    // then as well.
    scriptsMenu_ = kit::Menu::create(QString::fromLatin1(kScriptsMenuTitle));
    startWorker();
    buildAboutBox();

    auto& center = kit::NotificationCenter::defaultCenter();
    std::weak_ptr<bool> alive = alive_;
    center.addObserver(
        this,
        [this, alive](const kit::Notification& n) {
            // The numbers are taken out on the posting thread, so that plain values cross to the
            // main thread rather than the notification.
            QList<int> ids;
            for (const QVariant& v : n.userInfo.value(QString::fromLatin1(
                                                          QBTemplateFunctionViewInterface::kTemplatePacksCategoryIDsKey))
                                         .toList())
                ids << v.toInt();
            // May arrive on another thread: handled on the main thread.
            kit::performOnMainThread(
                [this, alive, ids] {
                    if (alive.lock() && *alive.lock())
                        advertiseTemplatePacks(ids);
                },
                false);
        },
        QString::fromLatin1(kTemplatePacksNotification));
    center.addObserver(
        this, [this](const kit::Notification&) { mainWindowDidOpen(); },
        QString::fromLatin1(kWindowDidOpenNotification));
    installMenus();
}

// Adds the Scripts, Window and Help menus in that order. A menu whose title is already present is
// removed first, so a repeated call moves it to the end instead of doubling it.
void QBAppDelegate::installMenus()
{
    auto root = kit::MainMenu::mainMenu();
    auto append = [&root](const std::shared_ptr<kit::Menu>& menu) {
        // One of each, also when start-up runs again (tests).
        const int old = root->indexOfItemWithTitle(menu->title());
        if (old >= 0)
            root->removeItemAtIndex(old);
        // The main menu holds items, so each menu is hung under an item with the same title.
        auto top = kit::MenuItem::create(menu->title());
        top->setSubmenu(menu);
        root->addItem(top);
    };
    append(scriptsMenu_);
    append(kit::WindowMenu::create(QBLocalizedString(QStringLiteral("MenuWindow")),
                                   QBLocalizedString(QStringLiteral("MenuBringAllToFront"))));

    auto help = kit::Menu::create(QBLocalizedString(QStringLiteral("MenuHelp")));
    help->addItemWithTitle(QBLocalizedString(QStringLiteral("MenuQuillmarkHelp")), QStringLiteral("showHelp:"),
                           QStringLiteral("?"));
    help->addItemWithTitle(QBLocalizedString(QStringLiteral("MenuHelpInBrowser")),
                           QStringLiteral("doHelpWebBrowser:"));
    help->addSeparator();
    help->addItemWithTitle(QBLocalizedString(QStringLiteral("MenuReadMe")), QStringLiteral("doReadMe:"));
    help->addItemWithTitle(QBLocalizedString(QStringLiteral("MenuLicense")), QStringLiteral("doLicenseAgreement:"));
    help->addItemWithTitle(QBLocalizedString(QStringLiteral("MenuEmailSupport")), QStringLiteral("doEmailSupport:"));
    help->addSeparator();
    // The about item keeps its tag, as the application menu's had it.
    auto about = help->addItemWithTitle(QBLocalizedString(QString::fromLatin1(kAboutTitleKey)),
                                        QStringLiteral("doAboutBox:"));
    about->setTag(1);
    append(help);
}

void QBAppDelegate::startWorker()
{
    // The resource path and the folders are worked out on the main thread and copied into the
    // worker.
    const QString creditsPath =
        kit::Bundle::mainBundle()->pathForResource(QString::fromLatin1(kCreditsResource), QString::fromLatin1(kCreditsType));
    const QStringList folders = scriptsFolders();
    std::weak_ptr<bool> alive = alive_;
    // File work only: the text system and the menus are the main thread's.
    workers_.start([this, alive, creditsPath, folders] {
        QByteArray credits;
        if (!creditsPath.isEmpty()) {
            QFile f(creditsPath);
            // Reads at most 4 * 1024 * 1024 = 4,194,304 bytes, which bounds the memory a wrong
            // credits file can take.
            if (f.open(QIODevice::ReadOnly))
                credits = f.read(4 * 1024 * 1024);
        }
        // Done before the listing, so that on a first start the example scripts are already in the
        // menu.
        copyExampleScriptsIfNeeded();
        std::vector<std::vector<ScriptEntry>> listings;
        for (const QString& folder : folders)
            listings.push_back(listScriptsFolder(folder));
        // The listings travel as plain structures; the menu items are made from them on the main
        // thread.
        kit::performOnMainThread(
            [this, alive, credits, listings] {
                auto a = alive.lock();
                if (a && *a)
                    workerFinished(credits, listings);
            },
            false);
    }, "Start-up files");
}

void QBAppDelegate::workerFinished(const QByteArray& credits, const std::vector<std::vector<ScriptEntry>>& listings)
{
    // Missing or unreadable credits leave the text view as it was built.
    if (!credits.isEmpty())
        setCredits(credits);
    // The listings are added one after another to the same menu, the user's folder before the
    // system ones.
    for (const auto& listing : listings)
        addScriptsToMenu(*scriptsMenu_, listing);
    // Set also when no script was found: it says that the loading is over, not that there are
    // entries.
    scriptsLoaded_ = true;
}

// ---- Scripts menu

QStringList QBAppDelegate::scriptsFolders()
{
    QStringList folders;
    folders << kit::Paths::userApplicationFolder() + QLatin1Char('/') + QLatin1String(kScriptsFolderName);
    folders << kit::Paths::systemScriptsFolders();
    return folders;
}

std::vector<QBAppDelegate::ScriptEntry> QBAppDelegate::listScriptsFolder(const QString& path)
{
    if (!QFileInfo(path).isDir())
        return {};
    // The top folder is entered as visited at once, so a link inside it that leads back to it is
    // not followed.
    ScriptsListing listing;
    (void)firstVisit(listing, path);
    std::vector<ScriptEntry> entries = listFolder(path, 0, listing);
    if (listing.capped)
        kit::log(QStringLiteral("The scripts folder %1 holds too many entries; the menu shows the first %2")
                     .arg(path)
                     .arg(listing.entries));
    return entries;
}

// Makes the user's scripts folder if needed and puts the shipped examples in it. True means that
// this call copied them; false covers both a failure and a folder that was there before.
bool QBAppDelegate::copyExampleScriptsIfNeeded()
{
    auto& fm = kit::FileManager::defaultManager();
    const QString app = kit::Paths::userApplicationFolder();
    const QString scripts = app + QLatin1Char('/') + QLatin1String(kScriptsFolderName);
    if (!fm.createDirectoryAtPath(scripts, true).ok()) {
        kit::log(QStringLiteral("Cannot make the scripts folder: %1").arg(scripts));
        return false;
    }
    // An existence test follows links and misses a dangling one, so the link itself is tested too;
    // its name counts as taken.
    const QString examples = scripts + QLatin1Char('/') + QLatin1String(kExamplesFolderName);
    // Once the folder exists it is the user's, even when emptied.
    if (QFileInfo::exists(examples) || QFileInfo(examples).isSymLink())
        return false;
    const QString shipped = kit::Bundle::mainBundle()->resourcePath() + QLatin1Char('/')
        + QLatin1String(kScriptsFolderName) + QLatin1Char('/') + QLatin1String(kExamplesFolderName);
    if (!QFileInfo(shipped).isDir())
        return false;
    const kit::FileResult copied = fm.copyPath(shipped, examples);
    if (!copied.ok()) {
        kit::log(QStringLiteral("Cannot copy the example scripts to %1").arg(examples));
        return false;
    }
    return true;
}

// Calls itself for folders, which become submenus. A script item is tied to its file by its tag,
// which is an index into scriptPaths_.
void QBAppDelegate::addScriptsToMenu(kit::Menu& menu, const std::vector<ScriptEntry>& entries)
{
    for (const ScriptEntry& e : entries) {
        if (e.isFolder) {
            auto sub = kit::Menu::create(e.name);
            addScriptsToMenu(*sub, e.children);
            auto item = kit::MenuItem::create(e.name);
            item->setSubmenu(sub);
            menu.addItem(item);
        } else {
            auto item = kit::MenuItem::create(e.name, QStringLiteral("doScript:"));
            // Taken before the path is appended: with two paths stored the tag is 2, and the path
            // then lands at index 2. Entries must not be removed or reordered while menu items
            // exist.
            item->setTag(int(scriptPaths_.size()));
            item->setTarget(this);
            scriptPaths_ << e.path;
            menu.addItem(item);
        }
    }
}

void QBAppDelegate::doScript(const kit::Sender& sender)
{
    const int tag = sender.tag();
    // A sender whose tag matches no stored path is ignored.
    if (tag < 0 || tag >= scriptPaths_.size())
        return;
    const QString path = scriptPaths_.at(tag);
    if (kit::currentModifierFlags() != 0) {
        // With a modifier down the script is opened to be read or edited.
        if (!kit::Workspace::openURL(QUrl::fromLocalFile(path)))
            kit::log(QStringLiteral("Cannot open script: %1").arg(path));
        return;
    }
    // The scripting objects are on the bus before the script runs.
    QBiAppScriptSuite::makeAvailable(kit::Bundle::mainBundle()->bundleIdentifier());
    runScript(path);
}

// Starts a script without waiting for it. False means that the file was refused here; true means
// only that a start was tried, and a failed start is reported later through scriptEnded.
bool QBAppDelegate::runScript(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isExecutable()) {
        kit::log(QStringLiteral("Cannot run script (not an executable file): %1").arg(path));
        return false;
    }
    // With an argument vector and no shell, in its own folder; the
    // environment names the bus and the application's object path. What it
    // prints goes nowhere; the start of its error output is kept.
    auto run = std::make_unique<ScriptRun>();
    // The run lives on the heap and does not move when its owner goes into scripts_, so the
    // handlers can hold this pointer.
    ScriptRun* r = run.get();
    r->path = info.absoluteFilePath();
    QProcess& process = r->process;
    process.setProgram(r->path);
    process.setWorkingDirectory(info.absolutePath());
    // The script inherits the application's environment; the two bus variables are added only when
    // the scripting objects are available.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (QBiAppScriptSuite::isAvailable()) {
        environment.insert(QString::fromLatin1(QBiAppScriptSuite::kBusNameVariable), QBiAppScriptSuite::serviceName());
        environment.insert(QString::fromLatin1(QBiAppScriptSuite::kRootPathVariable), QBiAppScriptSuite::rootPath());
    }
    process.setProcessEnvironment(environment);
    // A script that tries to read input gets end of file at once instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    // A group of its own, so that quitting ends what the script started too.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    // The process is sender and context at once, so the connection ends with it and r is not used
    // after the run is gone.
    QObject::connect(&process, &QProcess::readyReadStandardError, &process, [r] { r->readErrors(); });
    QObject::connect(&process, &QProcess::finished, &process, [this, r](int code, QProcess::ExitStatus status) {
        // Fetches what arrived since the last read signal, because scriptEnded copies the error
        // output straight away.
        r->readErrors();
        // An empty status stands for success and shows nothing; the other two cases pass a text
        // for the alert.
        if (status == QProcess::NormalExit && code == 0)
            scriptEnded(r, QString());
        else if (status == QProcess::NormalExit)
            scriptEnded(r, QBLocalizedString(QStringLiteral("ScriptExitStatus")).replace(QLatin1String("%d"),
                                                                                        QString::number(code)));
        else
            scriptEnded(r, QBLocalizedString(QStringLiteral("ScriptStopped")));
    });
    QObject::connect(&process, &QProcess::errorOccurred, &process, [this, r](QProcess::ProcessError error) {
        // A script that started reports its end through finished().
        if (error == QProcess::FailedToStart)
            scriptEnded(r, QBLocalizedString(QStringLiteral("ScriptNotStarted"))
                               .replace(QLatin1String("%@"), r->process.errorString()));
    });
    // Stored before the start, because a failed start may be signalled from within start() and
    // scriptEnded looks the run up in this list. The process stays valid afterwards, as
    // scriptEnded puts off its deletion.
    scripts_.push_back(std::move(run));
    process.start();
    // A positive number means that the child exists. It leads its own group, so its process number
    // is the group number as well.
    if (const qint64 pid = process.processId(); pid > 0) {
        r->group = pid_t(pid);
        kit::ChildGroups::add(r->group);
    }
    return true;
}

// Builds the alert's detail text: the status, then the start of the error output, limited first by
// lines and then by characters.
QString QBAppDelegate::scriptFailureText(const QString& status, const QByteArray& errorOutput)
{
    QStringList lines = QString::fromUtf8(errorOutput).split(QLatin1Char('\n'));
    // Text that ends in a line break splits into a last empty piece: "a\nb\n" gives a, b and an
    // empty one, which is dropped here.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return status;
    // Remembers whether either limit removed something, so that the ellipsis appears only when
    // text is missing.
    bool cut = lines.size() > kShownErrorLines;
    QString start = lines.mid(0, kShownErrorLines).join(QLatin1Char('\n'));
    if (start.size() > kShownErrorCharacters) {
        start.truncate(kShownErrorCharacters);
        cut = true;
    }
    if (cut)
        start += QStringLiteral("…");
    return status + QStringLiteral("\n\n") + QBLocalizedString(QStringLiteral("ScriptErrorOutput"))
        + QLatin1Char('\n') + start;
}

// Takes a finished or unstarted run out of the list, and for a failure shows an alert sheet or,
// without a window, writes to the log.
void QBAppDelegate::scriptEnded(ScriptRun* run, const QString& status)
{
    // Looked up by address; a second report for the same run finds nothing and is ignored.
    auto it = std::find_if(scripts_.begin(), scripts_.end(), [run](const auto& r) { return r.get() == run; });
    if (it == scripts_.end())
        return;
    // The process is inside its own signal: it is deleted once that returns.
    std::unique_ptr<ScriptRun> ended = std::move(*it);
    scripts_.erase(it);
    kit::ChildGroups::remove(ended->group);
    // Copied now, because ownership of the run moves into the timer block a few lines down.
    const QString path = ended->path;
    const QByteArray errorOutput = ended->errorOutput;
    QObject::disconnect(&ended->process, nullptr, nullptr, nullptr);
    // The block does nothing but hold the run until the event loop comes round; the shared pointer
    // keeps the block copyable.
    QTimer::singleShot(0, [gone = std::shared_ptr<ScriptRun>(std::move(ended))] {});
    if (status.isEmpty())
        return;
    const QString name = QFileInfo(path).fileName();
    const QString text = scriptFailureText(status, errorOutput);
    kit::log(QStringLiteral("Script failed: %1: %2").arg(path, status));
    kit::Window* window = sheetWindow();
    const QString title = QBLocalizedString(QStringLiteral("ScriptFailedTitle")).replace(QLatin1String("%@"), name);
    // Logs when there is no window and also when the sheet could not be begun.
    if (!window || !kit::beginCriticalAlertSheet(title, QString(), QString(), QString(), window, [](int) {}, text))
        kit::log(QStringLiteral("No window for the sheet of the failed script %1").arg(name));
}

// ---- about box

void QBAppDelegate::makeLinks(kit::MutableAttributedString& text)
{
    // Turns each <text> into a blue, underlined link without its brackets. Every pass removes two
    // characters, so starting again from the beginning still comes to an end.
    for (;;) {
        const QString& s = text.string();
        const qsizetype open = s.indexOf(QLatin1Char('<'));
        if (open < 0)
            return;
        const qsizetype close = s.indexOf(QLatin1Char('>'), open + 1);
        // An opening bracket without a closing one stays in the text as it is.
        if (close < 0)
            return;
        // Copied out before the edit, since s refers to the string being changed. In "See <abc>
        // now" the bracket opens at 4 and closes at 8, so inner is "abc" and whole covers 5
        // characters from 4.
        const QString inner = s.mid(open + 1, close - open - 1);
        const kit::Range whole(open, close - open + 1);
        text.addAttribute(kit::LinkAttributeName, inner, whole);
        text.addAttribute(kit::ForegroundColorAttributeName, QVariant::fromValue(kit::Color::blueColor()), whole);
        text.addAttribute(kit::UnderlineStyleAttributeName, int(kit::UnderlineStyleSingle), whole);
        // Done last, because whole describes the text with its brackets and no longer fits once
        // they are gone.
        text.replaceCharactersInRange(whole, inner);
    }
}

void QBAppDelegate::setCredits(const QByteArray& rtf)
{
    std::optional<kit::MutableAttributedString> text = kit::RTFReader::read(rtf);
    // Data that cannot be read as RTF leaves the credits unchanged.
    if (!text)
        return;
    makeLinks(*text);
    if (aboutBoxCredits_)
        aboutBoxCredits_->setAttributedString(*text);
    adjustCreditsMargins();
}

void QBAppDelegate::adjustCreditsMargins()
{
    if (!aboutBoxCredits_)
        return;
    kit::MutableAttributedString text = aboutBoxCredits_->attributedString();
    if (text.isEmpty())
        return;
    // The style of the first character is the base for the whole text, so differing paragraph
    // styles further on are replaced by it.
    kit::ParagraphStyle style;
    const QVariant v = text.attributeAtIndex(kit::ParagraphStyleAttributeName, 0);
    if (v.canConvert<kit::ParagraphStyle>())
        style = v.value<kit::ParagraphStyle>();
    // The tail indent is measured from the left edge: in a view 360 wide with a head indent of 20
    // it becomes 340, which leaves 20 on the right.
    style.setTailIndent(float(aboutBoxCredits_->viewport()->width()) - style.headIndent());
    text.addAttribute(kit::ParagraphStyleAttributeName, QVariant::fromValue(style), kit::Range(0, text.length()));
    aboutBoxCredits_->setAttributedString(text);
}

namespace {
// Keeps the credits' margins equal as the about box is resized.
class ResizeWatcher : public QObject {
public:
    ResizeWatcher(QObject* parent, std::function<void()> fn) : QObject(parent), fn_(std::move(fn)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt sends this event after the size has changed, so fn_ reads the new width. The event is
        // then passed on for normal handling.
        if (event->type() == QEvent::Resize)
            fn_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> fn_;
};
} // namespace

// Makes the about box once and leaves it hidden; doAboutBox calls this again in case the box does
// not exist. Child widgets belong to the dialog and go with it.
void QBAppDelegate::buildAboutBox()
{
    if (aboutBox_)
        return;
    auto* box = new QDialog;
    aboutBox_ = box;
    const QString name = infoString(kBundleNameKey);
    box->setWindowTitle(QBLocalizedString(QStringLiteral("AboutBoxTitleFormat")).replace(QStringLiteral("%@"), name));
    auto* layout = new QGridLayout(box);
    aboutBoxIconImage_ = new QLabel(box);
    const QPixmap icon(kit::Bundle::mainBundle()->pathForResource(QStringLiteral("Quillmark"), QStringLiteral("png")));
    // Without the icon file the label stays empty, and the box works all the same.
    if (!icon.isNull())
        aboutBoxIconImage_->setPixmap(icon.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    aboutBoxIconImage_->setAlignment(Qt::AlignCenter);
    aboutBoxApplicationName_ = new QLabel(name, box);
    QFont big = aboutBoxApplicationName_->font();
    // A font of 10 points becomes one of 16.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    aboutBoxApplicationName_->setFont(big);
    aboutBoxApplicationName_->setAlignment(Qt::AlignCenter);
    aboutBoxVersion_ = new QLabel(infoString(kBundleVersionKey), box);
    aboutBoxVersion_->setAlignment(Qt::AlignCenter);
    aboutBoxCopyright_ = new QLabel(infoString(kBundleGetInfoKey), box);
    aboutBoxCopyright_->setAlignment(Qt::AlignCenter);
    aboutBoxCopyright_->setWordWrap(true);
    aboutBoxCredits_ = new kit::RichTextView(box);
    aboutBoxCredits_->setMinimumSize(360, 160);
    layout->addWidget(aboutBoxIconImage_, 0, 0);
    layout->addWidget(aboutBoxApplicationName_, 1, 0);
    layout->addWidget(aboutBoxVersion_, 2, 0);
    layout->addWidget(aboutBoxCredits_, 3, 0);
    layout->addWidget(aboutBoxCopyright_, 4, 0);
    // Watches the viewport and not the text view, because the margins are worked out from the
    // viewport's width. The watcher is a child of the box and is deleted with it.
    aboutBoxCredits_->viewport()->installEventFilter(new ResizeWatcher(box, [this] { adjustCreditsMargins(); }));
}

void QBAppDelegate::doAboutBox(const kit::Sender&)
{
    buildAboutBox();
    aboutBox_->show();
    // Showing a box that is already visible would leave it behind other windows, so it is raised
    // and activated as well.
    aboutBox_->raise();
    aboutBox_->activateWindow();
}

// ---- help

QString QBAppDelegate::installedHelpFolder()
{
    return kit::Paths::userApplicationFolder() + QLatin1Char('/') + QLatin1String(kUserHelpParent) + QLatin1Char('/')
        + QLatin1String(kHelpFolderName);
}

QString QBAppDelegate::helpIndexPath()
{
    // The downloaded help only when it is complete (an unpacked archive is
    // moved into place whole, and must hold the index).
    const QString downloaded = installedHelpFolder() + QLatin1Char('/') + QLatin1String(kHelpIndexFile);
    if (QFileInfo(downloaded).isFile())
        return downloaded;
    // The bundle wants name and type apart, so the part before the first dot is taken: a name such
    // as "a.html" gives "a".
    return kit::Bundle::mainBundle()->pathForResource(QString::fromLatin1(kHelpIndexFile).section(QLatin1Char('.'), 0, 0),
                                                      QStringLiteral("html"), QString::fromLatin1(kHelpFolderName));
}

bool QBAppDelegate::canAccessNet()
{
    const QUrl host(WFServerSettings::serverScriptsHost());
    return kit::net::Reachability::isReachable(host.host());
}

void QBAppDelegate::showHelp(const kit::Sender&)
{
    updatedHelpInWebBrowser_ = false;
    // When a download is under way its end opens the help; otherwise it is opened now, from what
    // is installed.
    if (!updateHelpIfNeeded())
        openHelp();
}

void QBAppDelegate::doHelpWebBrowser(const kit::Sender&)
{
    updatedHelpInWebBrowser_ = true;
    if (!updateHelpIfNeeded())
        openHelp();
}

QString QBAppDelegate::helpDateText(const QDateTime& date)
{
    // Converted to UTC first, so that the fixed +0000 is true: 14:00 at +02:00 is written as
    // 12:00:00 +0000.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
}

// Asks the server for newer help. True means that a download is running and will open the help
// when it ends; false means that nothing was started and the caller must open it.
bool QBAppDelegate::updateHelpIfNeeded()
{
    if (helpURLHandle_)
        return true; // one download at a time; it opens the help when it ends
    if (!canAccessNet())
        return false;
    QString base = WFServerSettings::serverScriptsHost();
    // Trailing slashes go before the script path is appended, so a host written with two of them
    // ends with none.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    auto handle = kit::net::HttpClient::URLHandleUsingCache(QUrl(base + QLatin1String(kHelpScript)), false);
    if (!handle)
        return false;
    handle->setFollowsRedirects(true);
    handle->setUserAgent(WFProductInfo::userAgent());
    handle->setMaximumSize(kMaxHelpBytes);
    kit::net::FormFields fields;
    fields << qMakePair(QStringLiteral("version"), WFProductInfo::version());
    const QVariant updated = kit::Defaults::standard()->objectForKey(QString::fromLatin1(QBAppDelegateHelpUpdatedPrefKey));
    // Sent only once a download has been installed, as helpFinished is what stores the date.
    if (updated.typeId() == QMetaType::QDateTime)
        fields << qMakePair(QStringLiteral("lastupdated"), helpDateText(updated.toDateTime()));
    fields << qMakePair(QStringLiteral("locale"), QBLocalizedString(QStringLiteral("ISOLangCode")));
    handle->setPostDictionary(fields);

    // The panel must exist before the load begins, because helpDataArrived uses it without a test.
    // It is not shown until data comes.
    ensureHelpPanel();
    updateHelpPanel_->setIndeterminate(true);
    helpBytesReceived_ = 0;
    helpData_.clear();
    // Stored before loading starts, since it also marks that a download is under way.
    helpURLHandle_ = std::move(handle);
    std::weak_ptr<bool> alive = alive_;
    kit::net::HttpClient::Callbacks callbacks;
    // The callbacks can come after the delegate is gone, so each checks alive_ before it uses
    // this.
    callbacks.data = [this, alive](kit::net::HttpClient& h, const QByteArray& chunk) {
        if (auto a = alive.lock(); a && *a)
            helpDataArrived(h, chunk);
    };
    callbacks.finished = [this, alive](kit::net::HttpClient& h) {
        if (auto a = alive.lock(); a && *a)
            helpFinished(h);
    };
    callbacks.failed = [this, alive](kit::net::HttpClient&, const QString& reason) {
        if (auto a = alive.lock(); a && *a)
            helpFailed(reason);
    };
    callbacks.cancelled = [this, alive](kit::net::HttpClient&) {
        if (auto a = alive.lock(); a && *a)
            dropHelpDownload();
    };
    helpURLHandle_->loadInBackground(std::move(callbacks));
    return true;
}

void QBAppDelegate::ensureHelpPanel()
{
    // One panel is made and used again for later downloads.
    if (updateHelpPanel_)
        return;
    updateHelpPanel_ = new kit::ProgressSheet;
    updateHelpPanel_->setMessage(QBLocalizedString(QStringLiteral("HelpDownloading")));
    updateHelpPanel_->setCancelTitle(QBLocalizedString(QStringLiteral("Cancel")));
    updateHelpPanel_->setCancelHandler([this] { cancelUpdateHelp({}); });
}

void QBAppDelegate::helpDataArrived(kit::net::HttpClient& handle, const QByteArray& chunk)
{
    // Progress needs the length; an answer without one is not kept.
    bool ok = false;
    const qint64 length = handle.responseHeader("content-length").trimmed().toLongLong(&ok);
    // Such chunks are dropped, so helpData_ stays empty and helpFinished installs nothing.
    if (!ok || length <= 0)
        return;
    // The sheet opens with the first chunk that is kept, so an answer without data does not flash
    // a panel.
    if (!updateHelpPanel_->isSheetVisible())
        updateHelpPanel_->beginSheet(sheetWindow());
    helpData_.append(chunk);
    helpBytesReceived_ += quint32(chunk.size());
    // With a length of 1000 and chunks of 400 and 600, the bar goes to 400 and then to 1000 of
    // 1000.
    updateHelpPanel_->setMaxValue(double(length));
    updateHelpPanel_->setDoubleValue(double(helpBytesReceived_));
}

// Unpacks a downloaded archive into the user's help folder, replacing help that is there. True
// means that the index file is in place afterwards.
bool QBAppDelegate::installHelp(const QByteArray& archive)
{
    auto& fm = kit::FileManager::defaultManager();
    const QString target = installedHelpFolder();
    // Only the parent folder is made here; the help folder itself comes from the extraction.
    if (!fm.createDirectoryAtPath(QFileInfo(target).absolutePath(), true).ok())
        return false;
    kit::Archive::ExtractOptions options;
    options.replaceExisting = true;
    const kit::FileResult result = kit::Archive::extractData(archive, target, QString::fromLatin1(kHelpFolderName), options);
    if (!result.ok()) {
        kit::log(QStringLiteral("Help archive refused: %1").arg(result.message()));
        return false;
    }
    // An archive without an index leaves no usable help: the shipped one is
    // used until a complete one arrives.
    if (!QFileInfo(target + QLatin1Char('/') + QLatin1String(kHelpIndexFile)).isFile()) {
        // Removing the folder makes helpIndexPath fall back to the help in the bundle.
        fm.removeFileAtPath(target).ok();
        return false;
    }
    return true;
}

void QBAppDelegate::helpFinished(kit::net::HttpClient& handle)
{
    if (updateHelpPanel_ && updateHelpPanel_->isSheetVisible())
        updateHelpPanel_->endSheet(0);
    // Tested from left to right, so nothing is unpacked for another status or an empty answer. The
    // date is stored only after a successful install; otherwise the next request sends the former
    // date again.
    if (handle.statusCode() == 200 && !helpData_.isEmpty() && installHelp(helpData_)) {
        auto defaults = kit::Defaults::standard();
        defaults->setObject(QDateTime::currentDateTimeUtc(), QString::fromLatin1(QBAppDelegateHelpUpdatedPrefKey));
        defaults->synchronize();
    }
    dropHelpDownload();
    // Opened in either case, with the new help or with what was there before.
    openHelp();
}

void QBAppDelegate::helpFailed(const QString& reason)
{
    kit::log(QStringLiteral("Help download failed: %1").arg(reason));
    dropHelpDownload();
    // A failed download still ends in open help, taken from the installed or the bundled copy.
    openHelp();
    if (updateHelpPanel_ && updateHelpPanel_->isSheetVisible())
        updateHelpPanel_->endSheet(0);
}

void QBAppDelegate::cancelUpdateHelp(const kit::Sender&)
{
    // Cancelled while the handle is still held. Should the cancelled callback drop the download
    // first, the call below finds no handle and only clears the counters.
    if (helpURLHandle_)
        helpURLHandle_->cancelLoadInBackground();
    dropHelpDownload();
    if (updateHelpPanel_ && updateHelpPanel_->isSheetVisible())
        updateHelpPanel_->endSheet(0);
    openHelp();
}

// Ends the bookkeeping of a download, however it ended. It may be called twice, as the handle is
// tested first.
void QBAppDelegate::dropHelpDownload()
{
    // The handle may be the one whose callback runs: freed on the next pass.
    if (helpURLHandle_) {
        // The member is null from here on, so a new download can begin even before the old handle
        // is deleted.
        kit::net::HttpClient* handle = helpURLHandle_.release();
        QTimer::singleShot(0, [handle] { delete handle; });
    }
    helpData_.clear();
    helpBytesReceived_ = 0;
}

void QBAppDelegate::openHelp()
{
    // Linux has no help viewer: both commands open the index in the browser.
    const QString index = helpIndexPath();
    if (index.isEmpty()) {
        kit::log(QStringLiteral("No help installed"));
        return;
    }
    kit::Workspace::openURL(QUrl::fromLocalFile(index));
}

// ---- the version check

void QBAppDelegate::mainWindowDidOpen()
{
    auto& center = kit::NotificationCenter::defaultCenter();
    // After the first opening only: the main window posts it on every show.
    center.removeObserver(this, QString::fromLatin1(kWindowDidOpenNotification));
    std::weak_ptr<bool> alive = alive_;
    // Registered before the check is launched, so that its end cannot be missed.
    center.addObserver(
        this,
        [this, alive](const kit::Notification&) {
            kit::performOnMainThread(
                [this, alive] {
                    if (auto a = alive.lock(); a && *a) {
                        // Unhooks itself on the first finish, so later checks do not come back
                        // here.
                        kit::NotificationCenter::defaultCenter().removeObserver(
                            this, QString::fromLatin1(WFPollwiseControllerFinishedNotification));
                        pollwiseComplete();
                    }
                },
                false);
        },
        QString::fromLatin1(WFPollwiseControllerFinishedNotification));
    if (WFPollwiseController* checker = WFPollwiseController::pollwiseController())
        QTimer::singleShot(0, [checker] { checker->launchCheckForUpdates(); });
}

// ---- Read Me, licence, support

void QBAppDelegate::openResource(const QString& path)
{
    if (path.isEmpty())
        return;
    kit::Workspace::openURL(QUrl::fromLocalFile(path));
}

void QBAppDelegate::doReadMe(const kit::Sender&)
{
    const QString name = localizedOrEmpty(kReadMeKey);
    if (name.isEmpty())
        return;
    const QFileInfo info(name);
    auto bundle = kit::Bundle::mainBundle();
    const QString type = info.suffix();
    // The localized name may carry a type: "Read Me.rtf" is looked up as "Read Me" of type "rtf",
    // while a name without a suffix is used whole with an empty type.
    const QString base = type.isEmpty() ? name : info.completeBaseName();
    QString path = bundle->pathForResource(base, type);
    // Second try under the canonical form of the name, for a file that is not stored under the
    // localized spelling.
    if (path.isEmpty())
        path = bundle->pathForResource(kit::Paths::canonicalName(base), type);
    openResource(path);
}

void QBAppDelegate::doLicenseAgreement(const kit::Sender&)
{
    const QString name = localizedOrEmpty(kLicenseKey);
    if (name.isEmpty())
        return;
    const QFileInfo info(name);
    // A name without a suffix is taken as plain text, so "License" looks for License.txt.
    const QString type = info.suffix().isEmpty() ? QString::fromLatin1(kDefaultLicenseType) : info.suffix();
    const QString base = info.suffix().isEmpty() ? name : info.completeBaseName();
    openResource(kit::Bundle::mainBundle()->pathForResource(base, type));
}

QUrl QBAppDelegate::supportURL()
{
    const QString address = localizedOrEmpty(kSupportEmailKey);
    // A text with a colon is taken as a complete address with its own scheme and gets no subject.
    if (address.contains(QLatin1Char(':')))
        return QUrl(address);
    // Both values go in through one call, so the percent signs of the encoded subject are not
    // taken for place markers.
    return QUrl(QStringLiteral("mailto:%1?subject=%2").arg(address, QString::fromLatin1(kSupportSubject)));
}

void QBAppDelegate::doEmailSupport(const kit::Sender&)
{
    kit::Workspace::openURL(supportURL());
}

// ---- Close

void QBAppDelegate::doCloseFrontWindow(const kit::Sender&)
{
    // Utility panels and the about box are closed ahead of document windows, so they are collected
    // first and searched for in window order.
    std::vector<QWidget*> panels;
    if (gUtilityPanels)
        panels = gUtilityPanels();
    if (aboutBox_)
        panels.push_back(aboutBox_);
    const std::vector<QWidget*> order = kit::WindowMenu::orderedWindows();
    for (QWidget* w : order) {
        if (std::find(panels.begin(), panels.end(), w) != panels.end() && w->isVisible()) {
            // A widget that belongs to a kit window is closed through it; other widgets, such as a
            // plain dialog, are closed directly.
            if (kit::Window* k = kit::Window::forWidget(w))
                k->performClose();
            else
                w->close();
            return;
        }
    }
    // No panel was visible: the first visible window in the order is closed, and just that one.
    for (QWidget* w : order) {
        if (!w->isVisible())
            continue;
        if (kit::Window* k = kit::Window::forWidget(w))
            k->performClose();
        else
            w->close();
        return;
    }
}

// ---- Window menu

void QBAppDelegate::arrangeInFront(const kit::Sender&)
{
    QBiAppApplication::arrangeInFront();
}

// ---- template-pack announcement

QStringList QBAppDelegate::sortedPackIDs(QStringList ids)
{
    // The numbers are compared as text, so "10" comes before "9". This order decides which new
    // pack counts as the first.
    std::sort(ids.begin(), ids.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return ids;
}

void QBAppDelegate::advertiseTemplatePacks(const QList<int>& categoryIDs)
{
    QStringList ids;
    // Kept as text, because the preference stores the seen packs as a comma-separated string.
    for (int id : categoryIDs)
        ids << QString::number(id);
    displayTemplatePacks(sortedPackIDs(ids));
}

void QBAppDelegate::pollwiseComplete()
{
    // No list at all is the signal that the version check has ended.
    displayTemplatePacks(std::nullopt);
}

// Holds the announcement back until both a pack list and the end of the version check have
// arrived, in either order. A list that comes first is stored and shown by the later call; a check
// that ends first sets the flag, and the list then goes straight on.
void QBAppDelegate::displayTemplatePacks(const std::optional<QStringList>& packs)
{
    if (packs) {
        templatePackData_ = packs;
        if (!displayTemplatePack_)
            return;
    } else {
        // The version check has ended: from now on every pack list may show
        // the sheet, whichever of the two came first.
        displayTemplatePack_ = true;
        if (!templatePackData_)
            return;
    }
    // Stops when every pack has been seen or when a sheet is already up, so two announcements do
    // not overlap.
    if (figureFirstNewTemplatePackIDFromOld() < 0 || sheetShowing_)
        return;
    kit::Window* window = sheetWindow();
    // The list stays stored, so a later call can still show it.
    if (!window)
        return;
    QBNagPanel* panel = QBNagPanel::panel();
    std::weak_ptr<bool> alive = alive_;
    sheetShowing_ = kit::Sheet::beginSheet(panel, window, [this, alive](int code) {
        auto a = alive.lock();
        if (a && *a)
            sheetDidEnd(code);
    });
}

// Answers the first listed pack that is not in the stored preference, or -1 when there is none or
// no list yet. With "3,7" stored and packs 3, 5 and 7 the answer is 5.
int QBAppDelegate::figureFirstNewTemplatePackIDFromOld() const
{
    if (!templatePackData_)
        return -1;
    const QString stored = kit::Defaults::standard()->stringForKey(QString::fromLatin1(QBTemplateCategoriesSeenPrefKey));
    // Splitting an empty text would give a list with one empty entry, so that case is handled
    // apart.
    QStringList seen = stored.isEmpty() ? QStringList() : stored.split(QLatin1Char(','));
    seen = sortedPackIDs(seen);
    for (const QString& id : *templatePackData_)
        if (!seen.contains(id))
            return id.toInt();
    return -1;
}

void QBAppDelegate::storeVisitedPackListPref()
{
    auto defaults = kit::Defaults::standard();
    // Replaces the stored list by the current one instead of merging them, so a pack no longer
    // offered drops out and would count as new if it came back.
    defaults->setObject(templatePackData_ ? templatePackData_->join(QLatin1Char(',')) : QString(),
                        QString::fromLatin1(QBTemplateCategoriesSeenPrefKey));
    defaults->synchronize();
}

void QBAppDelegate::sheetDidEnd(int returnCode)
{
    sheetShowing_ = false;
    if (QBNagPanel* panel = QBNagPanel::panel())
        panel->hide();
    // Nothing is stored for this answer, so the same packs are announced again another time.
    if (returnCode == QBNagPanel::kLaterReturn)
        return;
    if (returnCode == QBNagPanel::kOKReturn) {
        QBiAppApplication::setCurrentFunction(kQBTemplatesFunctionCode);
        // Worked out before the list is stored below; after that these packs count as seen and the
        // answer would be -1.
        const int first = figureFirstNewTemplatePackIDFromOld();
        if (first >= 0) {
            if (auto category = QBTemplateCategory::categoryByID(first))
                if (auto* panel = QBTemplateFunctionViewInterface::templateFunctionView())
                    panel->setCategoryNo(category->categoryNo());
        }
    }
    // Reached for each answer other than the later one, so declining also marks the packs as seen.
    storeVisitedPackListPref();
}

// ---- launching, files, quitting

void QBAppDelegate::applicationWillFinishLaunching()
{
    // The shipped settings hold from the first start on, before any
    // preference pane has been opened (the version check reads them).
    WFQuillmarkPrefsSetupDefaults();
    // A failure is logged and the start goes on, so the application still opens without the
    // network.
    if (!kit::net::HttpClient::globalStartup())
        kit::log(QStringLiteral("The HTTP client could not be started"));
}

void QBAppDelegate::doMainApplicationWindow(const kit::Sender& sender)
{
    // An existing window is brought to the front; a new document, and with it a window, is asked
    // for only when there is no controller.
    if (kit::WindowController* controller = QBiAppDocumentController::mainApplicationWindowController()) {
        if (kit::Window* window = controller->window())
            window->makeKeyAndOrderFront();
        return;
    }
    if (auto* documents = QBiAppDocumentController::shared())
        documents->newDocument(sender);
}

bool QBAppDelegate::applicationOpenFile(const QString& path)
{
    // The window is brought up first, so that the file, or an alert about it, has somewhere to
    // appear.
    doMainApplicationWindow({});
    auto* documents = QBiAppDocumentController::shared();
    // A file handed over by a second start or the file manager says why it
    // did not open, as File > Open does.
    if (auto* files = dynamic_cast<QBDesignDocumentController*>(documents))
        return files->openFileOrAlert(path);
    return documents && documents->openFile(path);
}

void QBAppDelegate::setQuitDespiteFailedSavesQuestion(std::function<bool(const QStringList&)> question)
{
    gQuitQuestion = std::move(question);
}

// Lists the designs that could not be written and answers true when the user wants to quit all the
// same. An installed question replaces the alert.
bool QBAppDelegate::askQuitDespiteFailedSaves(const QStringList& names)
{
    if (gQuitQuestion)
        return gQuitQuestion(names);
    const QString message = QBLocalizedString(QStringLiteral("QuitFailedSavesMessage")).arg(names.join(QStringLiteral(", ")));
    const int answer = kit::runCriticalAlertPanel(QBLocalizedString(QStringLiteral("QuitFailedSavesTitle")), message,
                                                  QBLocalizedString(QStringLiteral("QuitAnyway")),
                                                  QBLocalizedString(QStringLiteral("DontQuit")), QString());
    return answer == kit::NSAlertDefaultReturn;
}

QStringList QBAppDelegate::saveForQuit()
{
    // Without a controller or a window nothing is saved, and the empty answer reports no failure.
    if (!QBiAppDocumentController::shared() || !QBiAppDocumentController::applicationWindow())
        return {};
    return namesNotSaved(QBiAppDocumentController::shared()->saveDocumentList());
}

// Joins the failures known at once with those that show up while the pending writes finish, and
// turns them into display names. An empty result lets the application quit without a question.
QStringList QBAppDelegate::namesNotSaved(const std::vector<QBiAppDocumentPtr>& failedNow)
{
    QStringList names;
    QBiAppDocumentController* documents = QBiAppDocumentController::shared();
    if (!documents)
        return names;
    // A copy, because late failures are added to it; each is looked for first, so a design that
    // failed both ways is named once.
    std::vector<QBiAppDocumentPtr> failed = failedNow;
    // The saves are written behind: quit waits for them, bounded.
    for (const QBiAppDocumentPtr& late : documents->finishPendingSaves(kQuitSaveWaitMs))
        if (std::find(failed.begin(), failed.end(), late) == failed.end())
            failed.push_back(late);
    for (const QBiAppDocumentPtr& d : failed)
        if (d)
            names << d->displayName();
    // The old list would bring back what this run removed or miss what
    // it added.
    if (documents->listSaveFailed())
        names << QBLocalizedString(QStringLiteral("DesignListName"));
    return names;
}

void QBAppDelegate::setDisplayGone()
{
    // Set before the workers are told, so a quit that follows finds the flag and asks no question.
    gDisplayGone = true;
    kit::Workers::stopTurningEventLoop();
}

bool QBAppDelegate::displayGone()
{
    return gDisplayGone;
}

kit::TerminateReply QBAppDelegate::applicationShouldTerminate()
{
    // Saved before anything stops, so that the user can still keep the
    // application running when designs could not be written (unless no
    // window can ask any more).
    QBiAppDocumentController* documents = QBiAppDocumentController::shared();
    // With no window there are no saves to wait for, so the remaining steps run at once and decide
    // the answer.
    if (!documents || !QBiAppDocumentController::applicationWindow())
        return finishShouldTerminate({}) ? kit::TerminateReply::Now : kit::TerminateReply::Cancel;
    // These are the failures known right away; writes still queued can fail later and are
    // collected by namesNotSaved.
    std::vector<QBiAppDocumentPtr> failed = documents->saveDocumentList();
    kit::Application& application = kit::Application::shared();
    // Answers directly when the display is gone, when an exit handler is installed, or when no
    // write is waiting; the later reply below is for a running window with writes still open.
    if (gDisplayGone || application.hasExitHandler() || kit::WriteQueue::allIdle())
        return finishShouldTerminate(namesNotSaved(failed)) ? kit::TerminateReply::Now : kit::TerminateReply::Cancel;
    // The writes reach the disk with the window drawing and answering (a
    // slow disk takes seconds); then the answer, as it would be now.
    kit::WriteQueue::whenAllWritten(kQuitSaveWaitMs, [this, failed](bool) {
        // The flag passed in is not needed, because namesNotSaved asks for the outstanding saves
        // itself. This call delivers the reply promised by Later.
        kit::Application::shared().replyToApplicationShouldTerminate(finishShouldTerminate(namesNotSaved(failed)));
    });
    return kit::TerminateReply::Later;
}

bool QBAppDelegate::finishShouldTerminate(const QStringList& names)
{
    // Asked before sharing and the paper pane are shut down, so that a refusal leaves the
    // application fully working. Without a display there is nobody to ask, and quitting goes on.
    if (!names.isEmpty() && !gDisplayGone && !askQuitDespiteFailedSaves(names))
        return false;
    if (auto* sharing = WFRendezvousControllerInterface::rendezvousController())
        sharing->stopSharing({});
    (void)QBTemplateCategory::ensureRendezvousDirectoryExists(std::nullopt, true);
    WFPaperFunctionViewInterface::cleanUp();
    return true;
}

void QBAppDelegate::applicationWillTerminate()
{
    // The design list is saved by the main window's own will-terminate
    // observer, which also keeps the library pane's state; here the HTTP
    // client goes and the settings reach the disk.
    kit::net::HttpClient::globalShutdown();
    // Writes the settings out as the last step of quitting, so changes made during shutdown are
    // included.
    kit::Defaults::standard()->synchronize();
}
