// The application's delegate and the target of the application-wide
// commands: the file-creation mask, the Scripts menu with the first-run copy
// of the example scripts, the about box and its credits, Read Me, the
// licence and support mail, the help download, the template-pack
// announcement, the version check's start, the Close command, files handed
// over by the desktop, and its part in quitting.
//
// Main thread only, except the scripts worker, which does file work alone
// (folders, the example copy, reading the credits and the scripts folders)
// and hands its results to the main thread.
#pragma once

#include "kit/foundation/Workers.h"
#include "kit/net/HttpClient.h"
#include "kit/textsystem/AttributedString.h"
#include "kit/ui/ProgressSheet.h"
#include "kit/ui/Application.h"
#include "kit/ui/Responder.h"
#include "model/QBiAppDocument.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDialog;
class QLabel;
namespace kit {
class Menu;
class ProgressSheet;
class RichTextView;
class Window;
namespace net {
class HttpClient;
}
} // namespace kit

// Settings keys owned here.
inline constexpr char QBTemplateCategoriesSeenPrefKey[] = "templateCatsSeen"; // string, identifiers joined by ","
inline constexpr char QBAppDelegateHelpUpdatedPrefKey[] = "helpupdated";      // date of the last help install

class QBAppDelegate : public kit::Responder, public kit::ApplicationDelegate {
public:
    // ---- fixed names
    static constexpr char kScriptsMenuTitle[] = "Scripts";
    static constexpr char kScriptsFolderName[] = "Scripts";
    static constexpr char kExamplesFolderName[] = "Examples";
    static constexpr char kCreditsResource[] = "Credits";
    static constexpr char kCreditsType[] = "rtf";
    static constexpr char kHelpFolderName[] = "quillmark help";
    static constexpr char kHelpIndexFile[] = "index.html";
    static constexpr char kHelpScript[] = "/cgi-bin/help.pl";
    // The per-user folder that holds the downloaded help.
    static constexpr char kUserHelpParent[] = "Help";
    // Bytes of help accepted from the server.
    static constexpr qint64 kMaxHelpBytes = 64 * 1024 * 1024;

    // The delegate, or none before it was made.
    static QBAppDelegate* sharedDelegate();

    // Sets the file-creation mask to 002 (files and folders group-writable)
    // and becomes the application's delegate.
    QBAppDelegate();
    ~QBAppDelegate() override;

    // The start-up work: the Scripts menu (filled by a worker), the about
    // box, the observers, and the Scripts, Window and Help menus appended
    // to the main menu.
    void awakeFromNib();

    // ---- Scripts menu
    struct ScriptEntry {
        QString name;
        QString path;
        bool isFolder = false;
        std::vector<ScriptEntry> children;
    };
    // The folders read for the Scripts menu, in order: the user's, then the
    // system's.
    static QStringList scriptsFolders();
    // The contents of a scripts folder (any thread), in the order the file
    // system lists them, hidden names left out, folders with their contents.
    static std::vector<ScriptEntry> listScriptsFolder(const QString& path);
    // Makes the user's application and Scripts folders and, when
    // "Scripts/Examples" is missing there, copies the shipped examples
    // (any thread). Answers whether the examples were copied now.
    static bool copyExampleScriptsIfNeeded();
    // Fills a menu from a listing (main thread): folders become submenus,
    // files items titled with their whole names whose tags index
    // scriptPaths().
    void addScriptsToMenu(kit::Menu& menu, const std::vector<ScriptEntry>& entries);
    std::shared_ptr<kit::Menu> scriptsMenu() const { return scriptsMenu_; }
    const QStringList& scriptPaths() const { return scriptPaths_; }
    // Whether the worker's results have reached the menu and the about box.
    bool scriptsLoaded() const { return scriptsLoaded_; }
    // The command of every script item: runs the file at scriptPaths()[tag]
    // (opens it when a modifier key is down).
    void doScript(const kit::Sender& sender);
    // Runs an executable regular file without a shell, in its own folder,
    // as a child watched through its signals (the main thread never waits
    // for it); answers whether it is an executable file that was started.
    // A script that ends with a status other than 0, is stopped or cannot
    // start is shown in a sheet with its status and the start of its error
    // output; scripts still running when the delegate goes are ended.
    bool runScript(const QString& path);
    // The sheet's text for a script that failed: the status, then the start
    // of its error output (at most kShownErrorLines lines).
    static QString scriptFailureText(const QString& status, const QByteArray& errorOutput);
    static constexpr int kShownErrorLines = 8;
    static constexpr int kShownErrorCharacters = 600;
    // Error output kept from one script; the rest is read and dropped.
    static constexpr qsizetype kKeptErrorBytes = 4096;
    int runningScripts() const { return int(scripts_.size()); }
    // Each script runs in a process group of its own; ending the scripts
    // kills every group (the script and whatever it started) and reaps the
    // scripts. Quitting calls it, also where the process then ends with
    // _exit; so does the delegate's going.
    void endScripts();
    // The process group of a running script, for tests; 0 when none runs.
    qint64 scriptProcessGroup(int index) const;

    // ---- about box
    // Turns each "<text>" into the link "text" shown as a blue, underlined
    // "text"; a "<" without a ">" after it ends the work and stays.
    static void makeLinks(kit::MutableAttributedString& text);
    // The credits view's text from RTF (main thread: the text system).
    void setCredits(const QByteArray& rtf);
    // Equal left and right margins in the credits view.
    void adjustCreditsMargins();
    QDialog* aboutBox() const { return aboutBox_; }
    kit::RichTextView* aboutBoxCredits() const { return aboutBoxCredits_; }
    void doAboutBox(const kit::Sender& sender);

    // ---- help
    // Whether the server-scripts host is reachable without a connection
    // having to be made first.
    static bool canAccessNet();
    // Help in the browser; both download newer help first when the server
    // is reachable.
    void showHelp(const kit::Sender& sender);
    void doHelpWebBrowser(const kit::Sender& sender);
    // Starts the download; false when there is no network (open at once).
    bool updateHelpIfNeeded();
    void cancelUpdateHelp(const kit::Sender& sender);
    // Opens the index of the downloaded help when it is complete, else of
    // the shipped help.
    void openHelp();
    // The per-user folder the downloaded help is unpacked into.
    static QString installedHelpFolder();
    static QString helpIndexPath();
    // The text form of the last install date sent to the server.
    static QString helpDateText(const QDateTime& date);
    kit::ProgressSheet* updateHelpPanel() const { return updateHelpPanel_; }

    // ---- the version check
    // The first opening of the main window starts the scheduled check; its
    // end is one of the two events the announcement waits for.
    void mainWindowDidOpen();

    // ---- Read Me, licence, support
    void doReadMe(const kit::Sender& sender);
    void doLicenseAgreement(const kit::Sender& sender);
    void doEmailSupport(const kit::Sender& sender);
    // The address support mail goes to: the localized "SupportEmail" made a
    // mailto address unless it holds a ":".
    static QUrl supportURL();

    // ---- Close
    // Closes the frontmost visible utility panel (font, colour, ruler, about
    // box), else the frontmost visible window.
    void doCloseFrontWindow(const kit::Sender& sender);
    // The utility panels the Close command looks at first (the text layer
    // adds its font, colour and ruler panels).
    static void setUtilityPanelsProvider(std::function<std::vector<QWidget*>()> provider);

    // ---- Window menu
    void arrangeInFront(const kit::Sender& sender);

    // ---- launching, files from the desktop, quitting
    // Starts the HTTP client before any server request.
    void applicationWillFinishLaunching();
    // Shows the main window; makes it with a new document when there is
    // none yet.
    void doMainApplicationWindow(const kit::Sender& sender);
    // Shows the main window and hands the path to the document
    // controller's openFile.
    bool applicationOpenFile(const QString& path);
    bool applicationOpenFileWithoutUI(const QString&) { return false; }
    // Saves the library first: when designs could not be saved, asks
    // whether to quit anyway (naming them). Then stops sharing, empties the
    // peers' download folder and lets the Paper panel clean up.
    kit::TerminateReply applicationShouldTerminate() override;
    // The one place where quitting saves what the user made: the library's
    // designs and the design list; answers the names of what could not be
    // saved. Every path that ends the application goes through it (Quit,
    // the session's end, the display's going).
    QStringList saveForQuit();
    // The display went away: quitting asks nothing (no window can show) and
    // no wait turns the event loop.
    static void setDisplayGone();
    static bool displayGone();
    // The HTTP client shut down and the settings written.
    void applicationWillTerminate() override;
    // Whether to quit although these designs could not be saved; the
    // default asks with "Quit Anyway" and "Don't Quit".
    static void setQuitDespiteFailedSavesQuestion(std::function<bool(const QStringList& names)> question);
    static bool askQuitDespiteFailedSaves(const QStringList& names);
    // The names of what could not be saved: `failedNow` and the designs
    // whose write failed or has not ended (waited for, bounded).
    static QStringList namesNotSaved(const std::vector<QBiAppDocumentPtr>& failedNow);
    // The rest of applicationShouldTerminate once the saves have ended:
    // false when the user keeps the application running.
    bool finishShouldTerminate(const QStringList& names);

    // ---- the announcement of template packs
    void advertiseTemplatePacks(const QList<int>& categoryIDs);
    void pollwiseComplete();
    // With a pack list: keeps it; without one: the version check has ended.
    void displayTemplatePacks(const std::optional<QStringList>& packs);
    int figureFirstNewTemplatePackIDFromOld() const;
    void storeVisitedPackListPref();
    void sheetDidEnd(int returnCode);
    const std::optional<QStringList>& templatePackData() const { return templatePackData_; }
    bool displayTemplatePack() const { return displayTemplatePack_; }
    // Sorts identifiers as text without regard to case ("10" before "9").
    static QStringList sortedPackIDs(QStringList ids);

    // ---- hooks the rest of the application installs
    // The window sheets go on (the main window).
    static void setSheetWindowProvider(std::function<kit::Window*()> provider);
    static kit::Window* sheetWindow();

    // The document controller's commands reach it through the delegate,
    // the last step of the responder chain.
    kit::ActionHandler actionHandler(const QString& action) override;
    bool validateMenuItem(kit::ValidatedItem& item) override;

    // Tests: forgets the shared delegate's registration.
    static void resetForTesting();

private:
    void startWorker();
    void workerFinished(const QByteArray& credits, const std::vector<std::vector<ScriptEntry>>& listings);
    void buildAboutBox();
    void installMenus();
    void openResource(const QString& path);

    struct ScriptRun;
    void scriptEnded(ScriptRun* run, const QString& status);

    std::shared_ptr<kit::Menu> scriptsMenu_;
    QStringList scriptPaths_;
    std::vector<std::unique_ptr<ScriptRun>> scripts_;
    bool scriptsLoaded_ = false;

    QPointer<QDialog> aboutBox_;
    QLabel* aboutBoxApplicationName_ = nullptr;
    QLabel* aboutBoxVersion_ = nullptr;
    QLabel* aboutBoxCopyright_ = nullptr;
    kit::RichTextView* aboutBoxCredits_ = nullptr;
    QLabel* aboutBoxIconImage_ = nullptr;

    std::optional<QStringList> templatePackData_;
    bool displayTemplatePack_ = false;
    bool sheetShowing_ = false;

    void ensureHelpPanel();
    void helpDataArrived(kit::net::HttpClient& handle, const QByteArray& chunk);
    void helpFinished(kit::net::HttpClient& handle);
    void helpFailed(const QString& reason);
    void dropHelpDownload();
    static bool installHelp(const QByteArray& archive);

    QPointer<kit::ProgressSheet> updateHelpPanel_;
    std::unique_ptr<kit::net::HttpClient> helpURLHandle_;
    quint32 helpBytesReceived_ = 0;
    QByteArray helpData_;
    bool updatedHelpInWebBrowser_ = false;

    std::shared_ptr<bool> alive_;
    // The scripts worker; last, so that it has ended before the rest goes.
    kit::Workers workers_;
};
