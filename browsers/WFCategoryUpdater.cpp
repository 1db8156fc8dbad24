/*
 * Brings design templates into category folders, from a web server or from a peer, and unpacks
 * each answer into a package there. Server updates and all full downloads run as job objects: a
 * static entry point hops to the main thread and puts the job in a shared set, which keeps it
 * alive until endJob takes it out. An update sends the category's marker time, gets back lines of
 * identifiers and times, and fetches a small package per line on a worker thread, moving the
 * marker as packages land. Peer updates need no job and go through the peer request queue. One
 * quit flag, shared with the HTTP handles, refuses new jobs and ends the worker loop.
 */
#include "browsers/WFCategoryUpdater.h"

#include "browsers/QBTemplateShellHooks.h"
#include "browsers/QBTemplateView.h"
#include "browsers/WFPeerRequestQueue.h"
#include "common/QBLocalizedString.h"
#include "kit/foundation/Archive.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/MainThread.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Paths.h"
#include "kit/net/PeerArchive.h"
#include "kit/ui/Alert.h"
#include "kit/ui/Application.h"
#include "kit/ui/Workspace.h"
#include "model/QBDesignTemplate.h"
#include "model/QBTemplateCategory.h"
#include "model/services/QBShellServices.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

namespace {

// Applied again with fchmod after the file is made, since the umask cuts the mode given to open:
// with umask 022, 0664 would become 0644 and the group could not write.
constexpr mode_t kMarkerMode = 0664;

// Guards jobs(). It is held just around an insert, erase or count, not while a job starts, so a
// job may call endJob from inside update() or download().
std::mutex& jobsMutex()
{
    static std::mutex m;
    return m;
}
std::set<std::shared_ptr<WFCategoryUpdater>>& jobs()
{
    static std::set<std::shared_ptr<WFCategoryUpdater>> s;
    return s;
}
// File names of the full downloads under way. loadTemplate adds a name and ended() removes it,
// which keeps a second request for the same name from starting.
QStringList& downloads()
{
    static QStringList list;
    return list;
}
WFDownloadDisplay*& testDisplay()
{
    static WFDownloadDisplay* d = nullptr;
    return d;
}
// Looked up by the first update job on the main thread and reused by later ones.
QString& updaterLocale()
{
    static QString locale;
    return locale;
}

// The proxy threads and the flag that stops them and every new job at quit.
struct QuitState {
    // Held by shared pointer because every handle from makeHandle is given this flag as its cancel
    // flag.
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
    kit::Workers workers;
};
QuitState& quitState()
{
    static QuitState state;
    // The static initializer runs once, so however often quitState() is called there is one
    // observer for the quit notification.
    static const bool watching = [] {
        kit::NotificationCenter::defaultCenter().addObserver(
            &state, [](const kit::Notification&) { WFCategoryUpdater::stopWorkers(); },
            QString::fromLatin1(kit::ApplicationWillTerminateNotification));
        return true;
    }();
    (void)watching;
    return state;
}

constexpr char kTooManyTemplates[] = "Category %1: only the first %2 templates are taken";

// A folder that is missing or cannot be listed counts as 0 packages.
int packagesIn(const QString& folder)
{
    int count = 0;
    for (const QString& name : kit::FileManager::defaultManager().contentsOfDirectoryAtPath(folder).value_or(QStringList()))
        if (name.endsWith(QBTemplateCategory::dotExtension()))
            ++count;
    return count;
}

// Strict: one bad byte rejects the whole text. The stateless flag also makes a sequence cut off at
// the end an error, so an answer ending in a lone 0xC3 byte gives nullopt.
std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Bridges the virtual interface to the static functions, so callers that hold just the interface
// pointer can start updates and downloads.
class Service : public WFCategoryUpdaterInterface {
public:
    bool startLoadTemplate(const QString& path, const std::shared_ptr<QBTemplateCategory>& category) override
    {
        return WFCategoryUpdater::loadTemplate(path, category);
    }
    void startUpdateCategory(const std::shared_ptr<QBTemplateCategory>& category) override
    {
        WFCategoryUpdater::updateCategory(category);
    }
};

// An open descriptor of the marker, never through a link; -1 when it is
// not a regular file or cannot be opened or made.
int openMarker(const QString& folder, bool* created)
{
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(WFCategoryUpdater::kMarkerName));
    *created = false;
    // With O_NOFOLLOW a link in the marker's place fails with ELOOP, not ENOENT, so the creating
    // branch is skipped and the caller gets -1.
    int fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // O_EXCL makes this fail if someone else made the marker after the first open. The caller
        // then gets -1 and the other file is left as it is.
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kMarkerMode);
        if (fd >= 0) {
            *created = true;
            const QByteArray content(WFCategoryUpdater::kMarkerName);
            // A short write counts as a failure too. The half-made marker is removed so that the
            // next call starts afresh.
            if (::write(fd, content.constData(), size_t(content.size())) != content.size()) {
                ::close(fd);
                ::unlink(path.constData());
                return -1;
            }
            ::fchmod(fd, kMarkerMode);
            // Dated 1970 so that a new marker is older than any template and the first update asks
            // for everything. This must come after the write, which sets the modification time
            // itself.
            const struct timespec zero[2] = {{0, 0}, {0, 0}};
            ::futimens(fd, zero);
        }
    }
    if (fd < 0)
        return -1;
    struct stat st {};
    // Opening for read and write already fails on a directory, but a pipe or device would get this
    // far.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// ---- class-wide

void WFCategoryUpdater::install()
{
    // Static, so the registered pointer stays valid after install() returns. Calling install()
    // twice registers the same object.
    static Service service;
    WFCategoryUpdaterInterface::setCategoryUpdater(&service);
}

// May be null when there is no template view, so callers test the result each time and do not keep
// it.
WFDownloadDisplay* WFCategoryUpdater::downloadDisplay()
{
    if (testDisplay())
        return testDisplay();
    return QBTemplateView::templateView();
}

void WFCategoryUpdater::setDownloadDisplayForTesting(WFDownloadDisplay* display)
{
    testDisplay() = display;
}

QStringList WFCategoryUpdater::currentDownloads()
{
    return downloads();
}

// A job leaves the set through a queued main thread call, so one that has just ended may still be
// counted here.
int WFCategoryUpdater::runningJobs()
{
    std::lock_guard g(jobsMutex());
    return int(jobs().size());
}

int WFCategoryUpdater::runningWorkers()
{
    return quitState().workers.running();
}

bool WFCategoryUpdater::isStopped()
{
    return quitState().stopped->load();
}

// The flag goes up before the wait, so a worker leaves its loop at the next line instead of
// working through the whole list. It stays up afterwards, so later jobs are refused. On false,
// some workers are still running.
bool WFCategoryUpdater::stopWorkers(int timeoutMs)
{
    QuitState& state = quitState();
    *state.stopped = true;
    if (state.workers.waitForAll(timeoutMs))
        return true;
    kit::log(QStringLiteral("Template downloads did not end in time at quit"));
    return false;
}

void WFCategoryUpdater::resetForTesting()
{
    // Wait first, then lower the flag. In the other order a worker that had not yet seen it would
    // carry on with its list.
    quitState().workers.waitForAll(kQuitWaitMs);
    *quitState().stopped = false;
}

// May be called from any thread; the work is moved to the main thread without waiting for it.
// Categories that are neither server, pack nor peer ones are ignored.
void WFCategoryUpdater::updateCategory(const std::shared_ptr<QBTemplateCategory>& category)
{
    if (!category || isStopped())
        return;
    const int type = category->categoryType();
    if (type == kQBBonjourTemplatesCategory) {
        if (kit::isMainThread())
            updatePeerCategory(category);
        else
            kit::performOnMainThread([category] { updatePeerCategory(category); }, false);
        return;
    }
    if (type != kQBServerTemplatesCategory && type != kQBTemplatePackCategory)
        return;
    // A worker loading the category holds its lock; the main thread may be
    // waiting for it, so never wait here.
    auto start = [category] {
        // Checked again because quit may have begun while this call was queued.
        if (isStopped())
            return;
        if (updaterLocale().isEmpty())
            updaterLocale() = QBLocalizedString(QStringLiteral("ISOLangCode"));
        // The job must be in the set before it starts. Its transfer callbacks hold weak
        // references, so without that entry it would be destroyed when this function returns.
        std::shared_ptr<WFCategoryUpdater> job(new WFCategoryUpdater(Kind::Update, category, QString()));
        {
            std::lock_guard g(jobsMutex());
            jobs().insert(job);
        }
        job->update();
    };
    if (kit::isMainThread())
        start();
    else
        kit::performOnMainThread(start, false);
}

// True means the request was taken, not that a template arrived; it is also returned for a
// duplicate or after quit has begun. The outcome of a started download reaches the display through
// endDownload.
bool WFCategoryUpdater::loadTemplate(const QString& templatePath, const std::shared_ptr<QBTemplateCategory>& category)
{
    auto start = [templatePath, category] {
        if (isStopped())
            return;
        const QString name = QFileInfo(templatePath).fileName();
        // The test is on the file name alone, without the folder. A repeated request is dropped
        // and the display hears nothing of it.
        if (downloads().contains(name))
            return;
        downloads().append(name);
        std::shared_ptr<WFCategoryUpdater> job(new WFCategoryUpdater(Kind::Download, category, templatePath));
        {
            std::lock_guard g(jobsMutex());
            jobs().insert(job);
        }
        job->download();
    };
    if (kit::isMainThread())
        start();
    else
        kit::performOnMainThread(start, false);
    return true;
}

// Common setup for every server request. Host and script are joined as they stand, so one of them
// must bring the slash. Null means no host is set or no handle could be made, and callers treat
// that as a failed request. cap limits the size of the answer.
std::unique_ptr<kit::net::HttpClient> WFCategoryUpdater::makeHandle(const char* script, qint64 cap)
{
    const QString host = QBTemplateShellHooks::serverScriptsHost();
    if (host.isEmpty())
        return nullptr;
    auto handle = kit::net::HttpClient::URLHandleUsingCache(QUrl(host + QLatin1String(script)), false);
    if (!handle)
        return nullptr;
    // A redirect may not take a request, or its answer, to another host.
    handle->setFollowsRedirects(true);
    handle->setFollowsRedirectsOnSameHostOnly(true);
    handle->setCancelFlag(quitState().stopped);
    const QString agent = QBTemplateShellHooks::userAgent();
    if (!agent.isEmpty())
        handle->setUserAgent(agent);
    handle->setMaximumSize(cap);
    return handle;
}

// Blocks the calling thread until the answer is in. Gives nullopt when there is no host, when the
// load fails, and for any status but 200.
std::optional<QByteArray> WFCategoryUpdater::fetchCategoryList(std::shared_ptr<const std::atomic<bool>> cancel)
{
    auto handle = makeHandle(kCategoryScript, kMaxListBytes);
    if (!handle)
        return std::nullopt;
    if (cancel)
        handle->setCancelFlag(std::move(cancel));
    handle->setPostDictionary({{QStringLiteral("version"), QStringLiteral("2")},
                               {QStringLiteral("locale"), QBLocalizedString(QStringLiteral("ISOLangCode"))}});
    std::optional<QByteArray> body = handle->loadInForeground();
    // An error page must not replace the cached list.
    if (!body || handle->statusCode() != 200)
        return std::nullopt;
    return body;
}

// ---- the marker

std::optional<QDateTime> WFCategoryUpdater::markerTime(const QString& folder)
{
    // Asking for the time makes a missing marker, so a first call gives 1970 and not nullopt.
    // Nullopt means the marker could not be opened or made, or is not a regular file.
    bool created = false;
    const int fd = openMarker(folder, &created);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(qint64(st.st_mtim.tv_sec));
}

// Moves the marker forward in whole seconds and never back. At 1000, a call with 1200 sets 1200,
// while a call with 900 changes nothing and still returns true.
bool WFCategoryUpdater::advanceMarker(const QString& folder, const QDateTime& time)
{
    if (!time.isValid())
        return false;
    bool created = false;
    const int fd = openMarker(folder, &created);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    const qint64 secs = time.toSecsSinceEpoch();
    if (ok && secs > qint64(st.st_mtim.tv_sec)) {
        const struct timespec times[2] = {{time_t(secs), 0}, {time_t(secs), 0}};
        ok = ::futimens(fd, times) == 0;
    }
    // Also puts the mode right on a marker that existed before. The system refuses this to anyone
    // but the owner, and the result is then false although the time may have moved.
    if (ok)
        ok = ::fchmod(fd, kMarkerMode) == 0;
    ::close(fd);
    return ok;
}

QString WFCategoryUpdater::lastUpdatedText(const QDateTime& time)
{
    const QDateTime local = time.toLocalTime();
    const int offset = local.offsetFromUtc();
    // The sign is taken from the offset itself and the digits from its absolute value. An offset
    // of -12600 seconds gives 210 minutes and so " -0330"; 19800 seconds gives " +0530".
    const int minutes = std::abs(offset) / 60;
    return local.toString(QLatin1String(kDateFormat))
        + QStringLiteral(" %1%2%3")
              .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
              .arg(minutes / 60, 2, 10, QLatin1Char('0'))
              .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// ---- errors

std::optional<WFCategoryUpdater::ErrorContent> WFCategoryUpdater::errorContent(const QByteArray& body)
{
    // An error answer has an address on its first line and a message on its second; further lines
    // are ignored. With fewer than two lines, or text that is not UTF-8, there is nothing to show.
    const std::optional<QString> text = decodeUtf8(body.left(kMaxListBytes));
    if (!text)
        return std::nullopt;
    const QStringList lines = text->split(QLatin1Char('\n'));
    if (lines.size() < 2)
        return std::nullopt;
    ErrorContent content;
    content.address = lines.at(0).trimmed();
    content.message = lines.at(1).trimmed().left(kMaxErrorMessageLength);
    return content;
}

void WFCategoryUpdater::errorSheetDidEnd(int returnCode, const QString& address)
{
    if (returnCode != kit::NSAlertAlternateReturn)
        return;
    // Strict parsing leaves a malformed address invalid instead of repairing it, so it is not
    // opened.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only web pages: a server must not make us open files or scripts.
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        kit::Workspace::openURL(url);
}

// Without a readable error text or a window to attach to, the error passes silently.
void WFCategoryUpdater::showErrorSheet(const QByteArray& body)
{
    const std::optional<ErrorContent> content = errorContent(body);
    if (!content)
        return;
    kit::Window* window = QBShellServices::shared().applicationWindow();
    if (!window)
        return;
    // The sheet's handler runs after this function has returned, so it takes its own copy of the
    // address.
    const QString address = content->address;
    kit::beginCriticalAlertSheet(QBLocalizedString(QStringLiteral("Internet Template Download Error")), QString(),
                                 QBLocalizedString(QStringLiteral("More Info")), QString(), window,
                                 [address](int code) { errorSheetDidEnd(code, address); }, content->message);
}

// ---- unpacking

bool WFCategoryUpdater::unpackTemplate(const QByteArray& archive, const QString& packagePath)
{
    // Straight from memory into a complete package that then replaces the
    // old one: no received byte passes through a file someone else could
    // have put a link at.
    kit::ArchiveExtractOptions options;
    options.replaceExisting = true;
    if (!kit::Archive::extractData(archive, packagePath, QBDesignTemplate::kTopFolder, options).ok())
        return false;
    // When this fails the new package is already in place, yet callers see a failed template.
    return QBDesignTemplate::setPermissionsForPath(packagePath);
}

// ---- a job

WFCategoryUpdater::WFCategoryUpdater(Kind kind, std::shared_ptr<QBTemplateCategory> category, QString docPath)
    : kind_(kind), category_(std::move(category)), docPath_(std::move(docPath))
{
    // A download job takes its identifier from the path. An update job has no path, and
    // downloadProxies sets uuid_ line by line.
    if (!docPath_.isEmpty())
        uuid_ = QFileInfo(docPath_).fileName();
}

WFCategoryUpdater::~WFCategoryUpdater() = default;

// Once update() has posted true, each way out of the job must post false, or the progress display
// would stay on. The last false of a full update comes from the worker thread.
void WFCategoryUpdater::postProgress(bool on)
{
    kit::NotificationCenter::defaultCenter().postNotification(QLatin1String(QBTemplateFunctionShowInternetProgress),
                                                              nullptr, {{QLatin1String(kProgressValueKey), on}});
}

void WFCategoryUpdater::endJob()
{
    // Released later: this may run inside one of the handle's callbacks.
    std::shared_ptr<WFCategoryUpdater> self = shared_from_this();
    kit::performOnMainThread([self] {
        // The closure still holds a reference when the set lets go of its own, so the job's
        // destructor does not run under the mutex.
        std::lock_guard g(jobsMutex());
        jobs().erase(self);
    }, false);
}

void WFCategoryUpdater::update()
{
    const QString folder = category_->directoryPath();
    const std::optional<QDateTime> last = folder.isEmpty() ? std::nullopt : markerTime(folder);
    urlHandle_ = last ? makeHandle(kCategoryScript, kMaxListBytes) : nullptr;
    // Reached for an empty folder path, an unusable marker or a missing host. No progress was
    // posted yet, so there is none to turn off.
    if (!urlHandle_) {
        endJob();
        return;
    }
    urlHandle_->setPostDictionary({{QStringLiteral("name"), category_->localizedName()},
                                   {QStringLiteral("lastupdated"), lastUpdatedText(*last)},
                                   {QStringLiteral("locale"), updaterLocale()}});
    postProgress(true);
    // The job owns the handle and the handle keeps the callbacks, so a strong reference here would
    // be a cycle that keeps both alive.
    std::weak_ptr<WFCategoryUpdater> weak = weak_from_this();
    kit::net::HttpClient::Callbacks callbacks;
    callbacks.finished = [weak](kit::net::HttpClient& h) {
        if (auto self = weak.lock())
            self->finishedUpdate(h);
    };
    // A connection that fails or is cancelled ends without a sheet; just an answer with an error
    // status shows one.
    const auto failed = [weak] {
        if (auto self = weak.lock()) {
            postProgress(false);
            self->endJob();
        }
    };
    callbacks.failed = [failed](kit::net::HttpClient&, const QString&) { failed(); };
    callbacks.cancelled = [failed](kit::net::HttpClient&) { failed(); };
    urlHandle_->loadInBackground(std::move(callbacks));
}

void WFCategoryUpdater::finishedUpdate(kit::net::HttpClient& handle)
{
    const QByteArray body = handle.resourceData();
    if (handle.statusCode() != 200) {
        postProgress(false);
        showErrorSheet(body);
        endJob();
        return;
    }
    const std::optional<QString> text = decodeUtf8(body);
    if (!text) {
        postProgress(false);
        endJob();
        return;
    }
    if (isStopped()) {
        postProgress(false);
        endJob();
        return;
    }
    const QStringList lines = text->split(QLatin1Char('\n'));
    std::shared_ptr<WFCategoryUpdater> self = shared_from_this();
    // The package requests block, so they run off the main thread. The closure's strong reference
    // keeps the job alive until the worker is done.
    quitState().workers.start([self, lines] {
        self->downloadProxies(lines);
        postProgress(false);
        self->endJob();
    });
}

void WFCategoryUpdater::downloadProxies(const QStringList& lines)
{
    const QString folder = category_->directoryPath();
    if (folder.isEmpty())
        return;
    // A category holds so many templates at most: no new package once its
    // folder has them, and no more requests than that for one reply.
    int room = QBTemplateCategory::kMaxNetworkTemplates - packagesIn(folder);
    int requests = 0;
    bool capped = false;
    // After a line fails, the marker stays before its time so the next
    // update asks for it again.
    std::optional<QDateTime> ceiling;
    // Example: 10:00 succeeds and moves the marker, 11:00 fails and becomes the ceiling, 12:00 is
    // unpacked but leaves the marker at 10:00, so the next update gets 11:00 again. This counts on
    // lines coming oldest first, since advanceMarker does not go back.
    for (const QString& line : lines) {
        if (isStopped())
            return;
        const QStringList fields = line.split(QLatin1Char(','));
        // value() gives an empty string for a missing field, so blank lines, such as the one after
        // a final newline, cost no request.
        const QString identifier = fields.value(0).trimmed();
        if (identifier.isEmpty())
            continue;
        // With a missing or malformed time the template is still fetched, but it neither moves the
        // marker nor sets the ceiling.
        const QDateTime time = QDateTime::fromString(fields.value(1).trimmed(), QLatin1String(kDateFormat));
        const auto failed = [&] {
            if (time.isValid() && (!ceiling || time < *ceiling))
                ceiling = time;
        };
        if (!kit::Paths::isValidName(identifier) || identifier.contains(QLatin1Char('\\'))) {
            continue; // never a path outside the folder
        }
        const QString package = folder + QLatin1Char('/') + identifier + QBTemplateCategory::dotExtension();
        // A changed template replaces its package; the list keeps its entry.
        const bool known = QFileInfo::exists(package);
        // Replacing a known package costs a request but no room, so a full folder still receives
        // changes. The loop goes on after a refusal because later lines may name known packages. A
        // refused line sets no ceiling.
        if (requests >= QBTemplateCategory::kMaxNetworkTemplates || (!known && room <= 0)) {
            capped = true;
            continue;
        }
        ++requests;
        uuid_ = identifier;
        auto handle = makeHandle(kTemplateScript, kMaxProxyBytes);
        if (!handle) {
            failed();
            continue;
        }
        handle->setPostDictionary({{QStringLiteral("uuid"), identifier}, {QStringLiteral("proxy"), QStringLiteral("1")}});
        const std::optional<QByteArray> body = handle->loadInForeground();
        // Quit may have come during the load; nothing is unpacked and the marker stays put.
        if (isStopped())
            return;
        if (!body || handle->statusCode() != 200) {
            failed();
            continue;
        }
        if (!kit::Paths::isUnder(package, folder) || !unpackTemplate(*body, package)) {
            failed();
            continue;
        }
        // Done after unpacking, so an interruption between the two makes the template come again
        // and not go missing. A time equal to the ceiling does not move the marker either.
        if (time.isValid() && (!ceiling || time < *ceiling))
            advanceMarker(folder, time);
        if (!known) {
            --room;
            category_->addTemplateProxyWithPath(package);
        }
    }
    if (capped)
        kit::log(QString::fromLatin1(kTooManyTemplates)
                     .arg(category_->localizedName())
                     .arg(QBTemplateCategory::kMaxNetworkTemplates));
}

// Works in two rounds: request 1 gets the peer's list of identifiers, then a request 2 for each of
// them gets its preview. The closures hold the category and the service, so both outlive the wait
// for a reply.
void WFCategoryUpdater::updatePeerCategory(const std::shared_ptr<QBTemplateCategory>& category)
{
    std::shared_ptr<kit::net::NetService> service = WFPeerRequestQueue::service(category.get());
    if (!service)
        return;
    QVariantMap info = category->additionalInfo();
    info.insert(QStringLiteral("op"), 1);
    category->setAdditionalInfo(info);
    WFPeerRequestQueue::enqueue(service, 1, QString(), [category, service](bool ok, const QByteArray& reply) {
        if (!ok)
            return;
        std::optional<QStringList> uuids = kit::net::PeerArchive::decodeList(reply);
        if (!uuids || uuids->isEmpty() || isStopped())
            return;
        // The cap is applied to the list as received, without counting the packages already in the
        // folder.
        if (uuids->size() > QBTemplateCategory::kMaxNetworkTemplates) {
            kit::log(QString::fromLatin1(kTooManyTemplates)
                         .arg(category->localizedName())
                         .arg(QBTemplateCategory::kMaxNetworkTemplates));
            uuids->erase(uuids->begin() + QBTemplateCategory::kMaxNetworkTemplates, uuids->end());
        }
        // Read afresh because other keys may have changed between request and reply; writing back
        // the earlier map would undo that.
        QVariantMap info = category->additionalInfo();
        info.insert(QStringLiteral("uuids"), *uuids);
        info.insert(QStringLiteral("uuid_index"), 0);
        info.insert(QStringLiteral("op"), 2);
        category->setAdditionalInfo(info);
        // One preview per connection, each on its own; a missing one only
        // leaves that template out.
        for (const QString& uuid : *uuids)
            WFPeerRequestQueue::enqueue(service, 2, uuid, [category, uuid](bool ok, const QByteArray& reply) {
                if (ok && !reply.isEmpty())
                    gotUUIDProxy(category, uuid, reply);
            });
    });
}

bool WFCategoryUpdater::gotUUIDProxy(const std::shared_ptr<QBTemplateCategory>& category, const QString& uuid,
                                     const QByteArray& archive)
{
    // The identifier came from the peer and becomes part of a path below, so any other form is
    // turned away first.
    if (!kit::net::PeerArchive::isCanonicalUUID(uuid))
        return false;
    const QString folder = category->directoryPath();
    if (folder.isEmpty())
        return false;
    const QString package = folder + QLatin1Char('/') + uuid + QBTemplateCategory::dotExtension();
    // Must be asked before unpacking, after which the package exists in either case and a new
    // template would get no list entry.
    const bool known = QFileInfo::exists(package);
    if (!kit::Paths::isUnder(package, folder) || !unpackTemplate(archive, package))
        return false;
    // The marker is only moved when it is there; it is not made here.
    if (QFileInfo(folder + QLatin1Char('/') + QLatin1String(kMarkerName)).isFile())
        advanceMarker(folder, QDateTime::currentDateTime());
    if (!known)
        category->addTemplateProxyWithPath(package);
    return true;
}

void WFCategoryUpdater::download()
{
    if (category_ && category_->categoryType() == kQBBonjourTemplatesCategory) {
        // No bar for a peer; the display still hears how it ended.
        std::shared_ptr<kit::net::NetService> service = WFPeerRequestQueue::service(category_.get());
        if (!service || !kit::net::PeerArchive::isCanonicalUUID(uuid_)) {
            ended(false);
            return;
        }
        QVariantMap info = category_->additionalInfo();
        info.insert(QStringLiteral("op"), 3);
        info.insert(QStringLiteral("uuid"), uuid_);
        category_->setAdditionalInfo(info);
        std::shared_ptr<WFCategoryUpdater> self = shared_from_this();
        // A strong reference does no harm here: the queue holds the closure, not the job, so there
        // is no cycle.
        WFPeerRequestQueue::enqueue(service, 3, uuid_, [self](bool ok, const QByteArray& reply) {
            if (!ok || reply.isEmpty()) {
                self->ended(false);
                return;
            }
            const QString folder = QFileInfo(self->docPath_).absolutePath();
            const QString package = folder + QLatin1Char('/') + self->uuid_ + QBTemplateCategory::dotExtension();
            self->ended(kit::Paths::isUnder(package, folder) && unpackTemplate(reply, package));
        });
        return;
    }
    // Comes before the checks below, so that the endDownload sent on failure always has a start to
    // match on this path.
    if (WFDownloadDisplay* display = downloadDisplay())
        display->startDownload();
    urlHandle_ = makeHandle(kTemplateScript, kMaxTemplateBytes);
    // uuid_ is empty when the path ended in a slash, since such a path has no file name.
    if (!urlHandle_ || uuid_.isEmpty() || !kit::Paths::isValidName(uuid_)) {
        ended(false);
        return;
    }
    // A proxy value of 0 asks for the whole template, where downloadProxies sends 1 and accepts a
    // smaller answer.
    urlHandle_->setPostDictionary({{QStringLiteral("uuid"), uuid_}, {QStringLiteral("proxy"), QStringLiteral("0")}});
    std::weak_ptr<WFCategoryUpdater> weak = weak_from_this();
    kit::net::HttpClient::Callbacks callbacks;
    callbacks.data = [weak](kit::net::HttpClient& h, const QByteArray&) {
        if (auto self = weak.lock())
            self->dataArrived(h);
    };
    callbacks.finished = [weak](kit::net::HttpClient& h) {
        if (auto self = weak.lock())
            self->finishedDownload(h);
    };
    callbacks.failed = [weak](kit::net::HttpClient&, const QString&) {
        if (auto self = weak.lock())
            self->ended(false);
    };
    callbacks.cancelled = [weak](kit::net::HttpClient&) {
        if (auto self = weak.lock())
            self->ended(false);
    };
    urlHandle_->loadInBackground(std::move(callbacks));
}

void WFCategoryUpdater::dataArrived(kit::net::HttpClient& handle)
{
    bool lengthOk = false;
    // With no usable length the fraction stays 0 and the transfer goes on. Otherwise 250 of 1000
    // bytes gives 0.25, and 1200 of 1000 is held at 1.0.
    const qint64 length = handle.responseHeader("content-length").trimmed().toLongLong(&lengthOk);
    double fraction = 0;
    if (lengthOk && length > 0)
        fraction = std::clamp(double(handle.resourceData().size()) / double(length), 0.0, 1.0);
    WFDownloadDisplay* display = downloadDisplay();
    // The display's answer doubles as the user's cancel request; with no display the load runs to
    // its end. The cancelled callback then calls ended(false), so it is not called here.
    const bool cancel = display ? display->downloadProgressUpdate(fraction) : false;
    if (cancel)
        handle.cancelLoadInBackground();
}

void WFCategoryUpdater::finishedDownload(kit::net::HttpClient& handle)
{
    if (handle.statusCode() != 200) {
        const QByteArray body = handle.resourceData();
        // The display is told of the end before the sheet goes up.
        ended(false);
        showErrorSheet(body);
        return;
    }
    const QString folder = QFileInfo(docPath_).absolutePath();
    // The package lands beside the requested path: for /T/Cat/abc the folder is /T/Cat and the
    // package is abc plus the template extension.
    const QString package = folder + QLatin1Char('/') + uuid_ + QBTemplateCategory::dotExtension();
    ended(kit::Paths::isUnder(package, folder) && unpackTemplate(handle.resourceData(), package));
}

// Every way out of a download job comes through here. The name is removed before the display is
// told, so a display that asks for the same template again from endDownload is not refused as a
// duplicate.
void WFCategoryUpdater::ended(bool success)
{
    downloads().removeAll(uuid_);
    if (WFDownloadDisplay* display = downloadDisplay())
        display->endDownload(success);
    endJob();
}
