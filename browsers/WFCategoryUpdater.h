// The updater of the server categories and template packs: asks the product
// server which templates changed since the category's ".update" marker,
// fetches their proxies (preview and properties) on a worker thread in the
// order of the reply, and downloads complete templates behind network
// proxies with a progress bar in the template view.
//
// One updater object is made per job and lives until the job has ended. The
// progress notification is posted YES once when a category update is sent
// and NO exactly once when it has ended, whatever way it ends. The threads
// that fetch proxies are counted; at quit they are cancelled and waited for,
// and no job starts any more.
//
// What arrives from the server is untrusted: identifiers must be plain file
// names, archives unpack only through kit::Archive into a complete package
// before anything is replaced, and the marker is never written through a
// link.
#pragma once

#include "kit/net/HttpClient.h"
#include "model/services/WFCategoryUpdaterInterface.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>

class QBTemplateCategory;

// What a download shows: the template view's bar and Cancel button.
class WFDownloadDisplay {
public:
    virtual ~WFDownloadDisplay() = default;
    virtual void startDownload() = 0;
    virtual void endDownload(bool success) = 0;
    // The fraction received (0 to 1); answers whether Cancel was pressed.
    virtual bool downloadProgressUpdate(double fraction) = 0;
};

class WFCategoryUpdater : public std::enable_shared_from_this<WFCategoryUpdater> {
public:
    // "QBTemplateFunctionShowInternetProgress"; userInfo kProgressValueKey
    // holds true at a job's start and false at its end.
    static constexpr char QBTemplateFunctionShowInternetProgress[] = "QBTemplateFunctionShowInternetProgress";
    static constexpr char kProgressValueKey[] = "value";
    static constexpr char kCategoryScript[] = "/cgi-bin/category2.pl";
    static constexpr char kTemplateScript[] = "/cgi-bin/template.pl";
    static constexpr char kMarkerName[] = ".update";
    static constexpr char kCategoriesCacheName[] = ".categories";
    static constexpr char kDateFormat[] = "yyyy-MM-dd HH:mm:ss";

    // Caps of what the server may send.
    static constexpr qint64 kMaxListBytes = qint64(1) << 20;      // category lists and update replies
    static constexpr qint64 kMaxProxyBytes = qint64(16) << 20;    // one proxy archive
    static constexpr qint64 kMaxTemplateBytes = qint64(64) << 20; // one complete template
    static constexpr int kMaxErrorMessageLength = 500;
    // How long quitting waits for the proxy threads.
    static constexpr int kQuitWaitMs = 5000;

    // Makes the updater the one the model reaches through
    // WFCategoryUpdaterInterface.
    static void install();

    // Starts an update of a category of type 3 or 6 (other types: nothing);
    // from another thread the work is handed to the main thread.
    static void updateCategory(const std::shared_ptr<QBTemplateCategory>& category);
    // Starts the full download behind a network proxy unless one of that
    // name runs; always answers true.
    static bool loadTemplate(const QString& templatePath, const std::shared_ptr<QBTemplateCategory>& category);
    // The names of the templates being downloaded (main thread).
    static QStringList currentDownloads();

    // Where downloads are shown: the template view of the main window, or
    // the display given here (tests).
    static WFDownloadDisplay* downloadDisplay();
    static void setDownloadDisplayForTesting(WFDownloadDisplay* display);

    // The category list request: the body, or none when the server could
    // not be reached, answered other than 200, sent more than the cap, or
    // `cancel` was set meanwhile. Any thread; whether to ask at all is the
    // caller's (canAccessNet).
    static std::optional<QByteArray> fetchCategoryList(std::shared_ptr<const std::atomic<bool>> cancel = nullptr);

    // ---- the marker of a category folder
    // Its time, making it (time 0) when missing; none when it cannot be made.
    static std::optional<QDateTime> markerTime(const QString& folder);
    // Moves the marker's time forward to `time` (never back); 0664; never
    // through a link.
    static bool advanceMarker(const QString& folder, const QDateTime& time);
    // "%Y-%m-%d %H:%M:%S %z" in the local zone.
    static QString lastUpdatedText(const QDateTime& time);

    // The page address and message of an error reply, when it has two lines
    // and the address is http or https; the message is capped.
    struct ErrorContent {
        QString address;
        QString message;
    };
    static std::optional<ErrorContent> errorContent(const QByteArray& body);
    // The end of the error sheet: "More Info" opens the address.
    static void errorSheetDidEnd(int returnCode, const QString& address);

    // Unpacks a received archive as the package `packagePath`; answers
    // whether it worked.
    static bool unpackTemplate(const QByteArray& archive, const QString& packagePath);

    // A peer's category (type 4): the list, then one preview per connection.
    static void updatePeerCategory(const std::shared_ptr<QBTemplateCategory>& category);
    // Unpacks a peer's preview into the category's folder and adds it;
    // answers whether it did.
    static bool gotUUIDProxy(const std::shared_ptr<QBTemplateCategory>& category, const QString& uuid,
                             const QByteArray& archive);

    // Jobs still running (tests wait for 0).
    static int runningJobs();
    // Threads fetching proxies.
    static int runningWorkers();
    // At quit: no job starts any more, the proxy threads are cancelled and
    // waited for (the main thread keeps turning meanwhile). Answers false
    // when they did not end in time. Runs on the application's
    // will-terminate notification.
    static bool stopWorkers(int timeoutMs = kQuitWaitMs);
    static bool isStopped();
    // Tests: jobs may start again after a quit.
    static void resetForTesting();

    ~WFCategoryUpdater();

private:
    enum class Kind { Update, Download };
    WFCategoryUpdater(Kind kind, std::shared_ptr<QBTemplateCategory> category, QString docPath);

    void update();
    void download();
    void finishedUpdate(kit::net::HttpClient& handle);
    void finishedDownload(kit::net::HttpClient& handle);
    void dataArrived(kit::net::HttpClient& handle);
    void ended(bool success);
    void downloadProxies(const QStringList& lines);
    void endJob();
    static void postProgress(bool on);
    static void showErrorSheet(const QByteArray& body);
    // A request to a server script: redirects followed on the server's own
    // host only, our User-Agent, the cap, stopped at quit; none without a
    // server address.
    static std::unique_ptr<kit::net::HttpClient> makeHandle(const char* script, qint64 cap);

    const Kind kind_;
    std::shared_ptr<QBTemplateCategory> category_;
    const QString docPath_;
    QString uuid_;
    std::unique_ptr<kit::net::HttpClient> urlHandle_;
};
