/*
 * Keeps what the helpers of each folder said about themselves in a JSON cache and brings it up to
 * date in the background. known() joins the executables now in the folder with the kept answers
 * whose stamp still matches. refresh() queues a folder when something is missing; startRefresh()
 * then runs the helpers on a worker and, back on the main thread, merges the answers into the
 * cache, records the probes and posts the change. The tables of refreshes and icons have no lock
 * and belong to the main thread.
 */
#include "import/WFHelperPrograms.h"

#include "import/WFHelperJobs.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/ScriptHost.h"
#include "kit/foundation/WriteQueue.h"
#include "kit/ui/DesktopIcon.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <utility>

namespace {

constexpr char kDescribeHandler[] = "describe";
constexpr char kCheckVersionHandler[] = "checkversion";
constexpr char kVersionKey[] = "v";
// Holds one object per folder path, and in it one answer per helper file name with its stamp,
// title, role and desktop id.
constexpr char kFoldersKey[] = "folders";
constexpr char kStampKey[] = "stamp";
constexpr char kTitleKey[] = "title";
constexpr char kRoleKey[] = "role";
constexpr char kDesktopIdKey[] = "desktopId";
// readCache() ignores a file with another number, so a change of the layout needs a new one here.
constexpr int kCacheVersion = 1;
// A cache larger than this is not read (it is rewritten by the next refresh).
constexpr qint64 kMaxCacheBytes = qint64(1) << 20;
// The most helpers of one folder.
constexpr int kMaxHelpers = 200;
// A describe or a checkversion answers in well under this.
constexpr int kCallTimeoutMs = 10000;

// A helper program file, and what identifies its present version: the
// entry's own inode and time (a link made anew is a new helper) and the
// size and time of what it runs.
struct Entry {
    // The key of the helper's answer within its folder's part of the cache.
    QString name;
    // Absolute; it is what gets run, and the key of Refreshes::present.
    QString path;
    QString stamp;
};

// Lists the folder in name order, so that a folder with more than kMaxHelpers of them gives the
// same ones each time.
QList<Entry> entriesOf(const QString& folder)
{
    QList<Entry> entries;
    if (folder.isEmpty())
        return entries;
    const QFileInfoList infos =
        QDir(folder).entryInfoList(QDir::Files | QDir::Executable | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : infos) {
        if (entries.size() >= kMaxHelpers)
            break;
        if (!kit::Paths::isValidName(info.fileName()))
            continue;
        // lstat() looks at a link itself and stat() at what it leads to; for a plain file both see
        // the same thing. An entry that vanished since the listing fails here and is passed over.
        const QByteArray local = QFile::encodeName(info.absoluteFilePath());
        struct stat link {};
        struct stat target {};
        if (::lstat(local.constData(), &link) != 0 || ::stat(local.constData(), &target) != 0)
            continue;
        // A plain file with inode 12 and 2048 bytes, changed at 100 s and 5 ns, gives
        // "12.100.5-2048.100.5".
        const QString stamp = QStringLiteral("%1.%2.%3-%4.%5.%6")
                                  .arg(qulonglong(link.st_ino))
                                  .arg(qlonglong(link.st_mtim.tv_sec))
                                  .arg(qlonglong(link.st_mtim.tv_nsec))
                                  .arg(qlonglong(target.st_size))
                                  .arg(qlonglong(target.st_mtim.tv_sec))
                                  .arg(qlonglong(target.st_mtim.tv_nsec));
        entries.append({info.fileName(), info.absoluteFilePath(), stamp});
    }
    return entries;
}

QString cacheFile()
{
    const QString folder = kit::Paths::userCacheFolder();
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + QLatin1String(WFHelperPrograms::kCacheFileName);
}

// The kept answers of every folder; empty when there are none or the file is
// not ours to read. Only a regular file is read (a pipe or a device put there
// would block or never end), and a write still on its way is what counts.
QJsonObject readCache()
{
    const QString path = cacheFile();
    if (path.isEmpty())
        return {};
    // Without the queued bytes, two folders finishing close together would lose answers: the
    // second would merge its own into the older file and then overwrite what the first had queued.
    const std::any pending = kit::WriteQueue::files().pendingSnapshot(path);
    std::optional<QByteArray> bytes;
    if (const QByteArray* queued = std::any_cast<QByteArray>(&pending))
        bytes = *queued;
    else
        bytes = kit::FileManager::defaultManager().contentsAtPath(path, kMaxCacheBytes);
    if (!bytes)
        return {};
    // Bytes that are no JSON give an empty object, whose missing version reads as 0 and fails the
    // next test.
    const QJsonObject cache = QJsonDocument::fromJson(*bytes).object();
    if (cache.value(QLatin1String(kVersionKey)).toInt() != kCacheVersion)
        return {};
    return cache.value(QLatin1String(kFoldersKey)).toObject();
}

// Handed to the file writer: the main thread never waits for the disk.
void writeCache(const QJsonObject& folders)
{
    const QString path = cacheFile();
    if (path.isEmpty())
        return;
    const QByteArray bytes = QJsonDocument(QJsonObject{{QLatin1String(kVersionKey), kCacheVersion},
                                                       {QLatin1String(kFoldersKey), folders}})
                                 .toJson(QJsonDocument::Compact);
    // The entry carries the bytes besides the write itself. They must stay a QByteArray, the type
    // readCache() casts a pending snapshot to; with another type it would read the older file
    // instead.
    kit::WriteQueue::files().enqueue({path,
                                      [path, bytes] {
                                          kit::FileManager& files = kit::FileManager::defaultManager();
                                          // The user's own cache: nobody else writes in there.
                                          kit::FileResult r = files.createDirectoryAtPath(
                                              QFileInfo(path).absolutePath(), true, 0700);
                                          // The file is tried only once its folder is there, and r
                                          // keeps the first failure for the log and the result.
                                          if (r)
                                              r = files.createFileAtPath(path, bytes, 0600);
                                          if (!r)
                                              kit::log(QStringLiteral("Cannot keep the helper programs' descriptions in %1: %2")
                                                           .arg(path, r.message()));
                                          return r;
                                      },
                                      bytes, true, {}});
}

// A kept answer that still describes the entry; none otherwise.
std::optional<QJsonObject> keptAnswer(const QJsonObject& folder, const Entry& entry)
{
    // An unknown name gives an empty object, whose empty stamp matches no entry.
    const QJsonObject kept = folder.value(entry.name).toObject();
    if (kept.value(QLatin1String(kStampKey)).toString() != entry.stamp ||
        kept.value(QLatin1String(kTitleKey)).toString().isEmpty())
        return std::nullopt;
    return kept;
}

// Main-thread state of the refreshes.
struct Refreshes {
    // One per folder, made by its first refresh and then kept, so that different folders can
    // refresh side by side.
    QHash<QString, std::shared_ptr<WFHelperJobs>> jobs;
    // Refreshes asked for and not started yet, with the role to probe.
    QHash<QString, QString> queued;
    // By the helper's path and for this run only; it is not written to the cache. An entry means
    // the helper was asked, even when the value is false.
    QHash<QString, bool> present;
};

Refreshes& refreshes()
{
    // Made once and never destroyed: its jobs end at quit, when the
    // application says it terminates.
    static Refreshes* state = new Refreshes;
    return *state;
}

// Icons of desktop ids by "<id>/<size>", and the look-ups still to make.
struct Icons {
    // A null image is kept like any other, so an id without an icon is not searched for again.
    QHash<QString, QImage> known;
    // Anything in here also means that a look-up is already scheduled.
    QHash<QString, std::pair<QString, int>> wanted;
    // The folders to name in the notification once the look-ups are made.
    QSet<QString> folders;
};

Icons& icons()
{
    static Icons* state = new Icons;
    return *state;
}

// Whether a refresh has anything to do: a helper not known, or one of the
// role to probe not asked yet.
bool needsRefresh(const QList<Entry>& entries, const QJsonObject& kept, const QString& probeRole)
{
    for (const Entry& entry : entries) {
        const std::optional<QJsonObject> answer = keptAnswer(kept, entry);
        if (!answer)
            return true;
        if (!probeRole.isEmpty() && answer->value(QLatin1String(kRoleKey)).toString() == probeRole &&
            !refreshes().present.contains(entry.path))
            return true;
    }
    return false;
}

void startRefresh(const QString& folder);

void postDidChange(const QString& folder)
{
    kit::NotificationCenter::defaultCenter().postNotification(
        QString::fromLatin1(WFHelperPrograms::kDidChangeNotification), nullptr,
        QVariantMap{{QString::fromLatin1(WFHelperPrograms::kFolderKey), folder}});
}

// Starts the folder's queued refresh once the event loop turns, so that
// helpers never hold up what runs before it (the window's start-up).
void queueRefresh(const QString& folder, const QString& probeRole)
{
    Refreshes& state = refreshes();
    // Read before the insert below, which would make it true for every caller.
    const bool waiting = state.queued.contains(folder);
    // A later request without a role leaves the role already waiting in place; one with a role
    // replaces it.
    if (!waiting || !probeRole.isEmpty())
        state.queued.insert(folder, probeRole);
    const auto running = state.jobs.constFind(folder);
    // A folder that was waiting has its start on the way, and a busy job looks at the queue in its
    // finish, so neither needs another timer.
    if (waiting || (running != state.jobs.constEnd() && (*running)->busy()))
        return;
    if (QCoreApplication* app = QCoreApplication::instance())
        QTimer::singleShot(0, app, [folder] { startRefresh(folder); });
    else
        startRefresh(folder);
}

} // namespace

QList<WFHelperProgram> WFHelperPrograms::known(const QString& folder, const Rank& rank)
{
    QList<WFHelperProgram> helpers;
    const QJsonObject kept = readCache().value(folder).toObject();
    for (const Entry& entry : entriesOf(folder)) {
        const std::optional<QJsonObject> answer = keptAnswer(kept, entry);
        if (!answer)
            continue;
        WFHelperProgram h{entry.path, answer->value(QLatin1String(kTitleKey)).toString(),
                          answer->value(QLatin1String(kRoleKey)).toString(),
                          answer->value(QLatin1String(kDesktopIdKey)).toString(), std::nullopt};
        // Kept apart from the cached answer: a helper that was not asked stays at nullopt, which
        // says something else than false.
        const auto present = refreshes().present.constFind(entry.path);
        if (present != refreshes().present.constEnd())
            h.present = *present;
        helpers.append(h);
    }
    // Stable, so helpers equal in rank and title stay in the file name order of entriesOf() and do
    // not change places between two calls.
    std::stable_sort(helpers.begin(), helpers.end(), [&rank](const WFHelperProgram& a, const WFHelperProgram& b) {
        const int ra = rank(a.role), rb = rank(b.role);
        if (ra != rb)
            return ra < rb;
        return a.title.localeAwareCompare(b.title) < 0;
    });
    return helpers;
}

// A refresh that is queued and not started counts too, as does one whose answer is still to be
// handed over.
bool WFHelperPrograms::refreshing(const QString& folder)
{
    const auto it = refreshes().jobs.constFind(folder);
    return refreshes().queued.contains(folder) || (it != refreshes().jobs.constEnd() && (*it)->busy());
}

QImage WFHelperPrograms::icon(const QString& folder, const QString& desktopId, int size)
{
    Icons& state = icons();
    const QString key = desktopId + QLatin1Char('/') + QString::number(size);
    const auto known = state.known.constFind(key);
    if (known != state.known.constEnd())
        return *known;
    // Taken before the insert: when something was wanted already, the look-up on its way takes
    // this icon along.
    const bool scheduled = !state.wanted.isEmpty();
    state.wanted.insert(key, {desktopId, size});
    state.folders.insert(folder);
    if (scheduled)
        return QImage();
    const auto lookUp = [] {
        Icons& s = icons();
        for (auto it = s.wanted.constBegin(); it != s.wanted.constEnd(); ++it)
            s.known.insert(it.key(), kit::DesktopIcon::iconForDesktopId(it->first, it->second));
        // Both tables are emptied before anybody is told. A receiver may ask for another icon at
        // once, and that request has to schedule a look-up of its own.
        s.wanted.clear();
        const QSet<QString> folders = std::exchange(s.folders, {});
        for (const QString& f : folders)
            postDidChange(f);
    };
    if (QCoreApplication* app = QCoreApplication::instance())
        QTimer::singleShot(0, app, lookUp);
    else
        lookUp();
    // Null while the look-up waits for the event loop; without an application it has already run
    // and the image is there.
    return state.known.value(key);
}

bool WFHelperPrograms::waitForRefreshes(int timeoutMs)
{
    const auto idle = [] {
        for (const std::shared_ptr<WFHelperJobs>& jobs : std::as_const(refreshes().jobs)) {
            if (jobs->busy())
                return false;
        }
        // Queued refreshes and icon look-ups count as work too, since either will still post a
        // change.
        return refreshes().queued.isEmpty() && icons().wanted.isEmpty();
    };
    QElapsedTimer clock;
    clock.start();
    while (!idle()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // Starts, finishes and look-ups all arrive through the event loop, so merely sleeping here
        // would never let them end.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void WFHelperPrograms::refresh(const QString& folder, const QString& probeRole)
{
    if (folder.isEmpty())
        return;
    // While a refresh is under way the request is queued without a comparison, as the kept answers
    // are about to change; startRefresh() compares when its turn comes.
    if (refreshing(folder) || needsRefresh(entriesOf(folder), readCache().value(folder).toObject(), probeRole))
        queueRefresh(folder, probeRole);
}

namespace {

void startRefresh(const QString& folder)
{
    Refreshes& state = refreshes();
    // Two starts can be scheduled for one request: a receiver of the notification at the end of a
    // refresh queues the folder, and the finish then finds it queued and schedules it as well. The
    // second start ends here.
    if (!state.queued.contains(folder))
        return;
    // Taken out first, so that refreshing() no longer counts this request when the change is
    // posted below.
    const QString probeRole = state.queued.take(folder);
    const QList<Entry> entries = entriesOf(folder);
    const QJsonObject kept = readCache().value(folder).toObject();
    if (!needsRefresh(entries, kept, probeRole)) {
        // Done meanwhile: whoever waited learns it.
        postDidChange(folder);
        return;
    }
    std::shared_ptr<WFHelperJobs>& jobs = state.jobs[folder];
    if (!jobs)
        jobs = std::make_shared<WFHelperJobs>();
    // The work gets copies of all it needs and leaves the main-thread tables alone; they are
    // touched again in the finish it returns.
    jobs->start([folder, entries, kept, probeRole](const std::atomic<bool>& cancelled) -> WFHelperJobs::Finish {
        kit::ScriptCallOptions options;
        options.timeoutMs = kCallTimeoutMs;
        options.cancel = &cancelled;
        // Starts empty and later replaces the folder's whole part of the cache, so helpers no
        // longer in the folder drop out of it.
        QJsonObject answers;
        QHash<QString, bool> present;
        for (const Entry& entry : entries) {
            // A cancel during the last helper is not noticed here, but WFHelperJobs then drops the
            // finish.
            if (cancelled.load())
                return {};
            std::optional<QJsonObject> answer = keptAnswer(kept, entry);
            if (!answer) {
                const std::optional<QJsonValue> reply =
                    kit::ScriptHost::call(entry.path, QString::fromLatin1(kDescribeHandler), {}, options);
                if (!reply || !reply->isObject())
                    continue;
                const QJsonObject d = reply->toObject();
                // The stamp was taken before the helper ran. If the file is replaced meanwhile,
                // the kept stamp no longer matches and the new file is described again.
                answer = QJsonObject{{QLatin1String(kStampKey), entry.stamp},
                                     {QLatin1String(kTitleKey), d.value(QLatin1String(kTitleKey)).toString()},
                                     {QLatin1String(kRoleKey), d.value(QLatin1String(kRoleKey)).toString()},
                                     {QLatin1String(kDesktopIdKey), d.value(QLatin1String(kDesktopIdKey)).toString()}};
                if (answer->value(QLatin1String(kTitleKey)).toString().isEmpty())
                    continue;
            }
            answers.insert(entry.name, *answer);
            if (!probeRole.isEmpty() && answer->value(QLatin1String(kRoleKey)).toString() == probeRole) {
                const std::optional<QJsonValue> yes =
                    kit::ScriptHost::call(entry.path, QString::fromLatin1(kCheckVersionHandler), {}, options);
                // Anything but a plain true, no reply included, is recorded as not there.
                present.insert(entry.path, yes && yes->isBool() && yes->toBool());
            }
        }
        return [folder, answers, present] {
            Refreshes& s = refreshes();
            // Read anew instead of using `kept`, because another folder's refresh may have written
            // its answers since this one started.
            QJsonObject all = readCache();
            all.insert(folder, answers);
            writeCache(all);
            for (auto it = present.constBegin(); it != present.constEnd(); ++it)
                s.present.insert(it.key(), it.value());
            postDidChange(folder);
            // Asked for again while it ran.
            if (s.queued.contains(folder))
                QTimer::singleShot(0, QCoreApplication::instance(), [folder] { startRefresh(folder); });
        };
    });
}

} // namespace
