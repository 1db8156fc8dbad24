/*
 * Holds an application's settings in two layers, stored values over registered fallbacks, and
 * saves the stored layer as an XML property list through a background write queue. Setters change
 * stored_ and note the key in dirty_. synchronize takes in a file changed by someone else, lays
 * the dirty keys over it and queues the whole map; the keys then wait in inFlight_ until wrote
 * brings the outcome from the queue. mutex_ guards this state: methods ending in Locked need it
 * held, and change notifications go out after it is released.
 */
#include "kit/foundation/Defaults.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/WriteQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <sys/stat.h>

namespace kit {

namespace {

// Settings may hold account names and similar private values.
constexpr int kSettingsFileMode = 0600;
constexpr char kFallbackDomain[] = "org.quillmark.Quillmark";
// How long an object destroyed without an application waits for its write.
constexpr int kLastWriteWaitMs = 5000;

std::mutex& standardMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<Defaults>& standardSlot()
{
    static std::shared_ptr<Defaults> slot;
    return slot;
}

// The check and the insert share one lock, so of two objects made at once for one path only one
// goes on to look for a leftover copy.
bool firstOfItsPath(const QString& path)
{
    static std::mutex mutex;
    static QSet<QString> seen;
    std::lock_guard<std::mutex> guard(mutex);
    if (seen.contains(path))
        return false;
    seen.insert(path);
    return true;
}

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isReal(const QVariant& v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

// A number from a value of any kind, as the typed getters read it.
double numberOf(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    if (isNumber(v))
        return v.toDouble();
    // The whole trimmed text must be a number: " 12.5 " gives 12.5, but "12px" gives 0.
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok ? d : 0;
    }
    return 0;
}

} // namespace

std::shared_ptr<Defaults> Defaults::standard()
{
    // The object is constructed with this mutex held, so nothing the constructor reaches may call
    // standard(): that would lock the mutex twice on one thread.
    std::lock_guard<std::mutex> guard(standardMutex());
    std::shared_ptr<Defaults>& slot = standardSlot();
    if (!slot) {
        QString domain = Bundle::mainBundle()->bundleIdentifier();
        if (domain.isEmpty())
            domain = QLatin1String(kFallbackDomain);
        slot = std::make_shared<Defaults>(domain);
    }
    return slot;
}

void Defaults::resetStandard()
{
    std::shared_ptr<Defaults> old;
    {
        // The slot is emptied under the lock, but synchronize runs after it is released, so an
        // observer it notifies can call standard() again.
        std::lock_guard<std::mutex> guard(standardMutex());
        old = std::move(standardSlot());
        standardSlot().reset();
    }
    if (old)
        old->synchronize();
}

Defaults::Defaults(const QString& domain)
    : domain_(domain), path_(Paths::settingsFile(domain)), writes_(std::make_shared<WriteState>())
{
    // Queued writes hold this shared state rather than the object, so they can finish after the
    // object is gone.
    writes_->owner = this;
    std::lock_guard<std::mutex> guard(mutex_);
    // A write stopped half way leaves a hidden copy beside the file. Only an
    // earlier process can have left one, so only the first object of a
    // path looks: later, the copy may be the writer's, being written now.
    if (!path_.isEmpty() && firstOfItsPath(path_))
        (void)FileManager::defaultManager().recoverInterruptedReplacementOf(path_);
    QString error;
    // A missing file reads as an empty map and counts as success; only content that cannot be used
    // is set aside.
    if (!readFileLocked(&stored_, &error)) {
        stored_.clear();
        setAsideUnreadableLocked(error);
    }
}

// Tries "x.unreadable.plist" for "x.plist", then "x.unreadable 2.plist" and so on up to 99, going
// on only while the name is taken. It leaves stored_ alone: the constructor has cleared it before,
// while synchronize keeps what it holds.
void Defaults::setAsideUnreadableLocked(const QString& error)
{
    const QString suffix = QFileInfo(path_).suffix();
    const QString extension = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    const QString stem = path_.left(path_.size() - extension.size());
    FileManager& files = FileManager::defaultManager();
    FileResult moved = FileResult::failure(QStringLiteral("no free name"));
    QString aside;
    for (int n = 1; n < 100 && !moved; ++n) {
        aside = stem + (n == 1 ? QStringLiteral(".unreadable") : QStringLiteral(".unreadable %1").arg(n))
                + extension;
        moved = files.renameNoReplace(path_, aside);
        if (!moved && moved.errorCode() != EEXIST)
            break;
    }
    if (moved) {
        kit::log(QStringLiteral("Cannot read the settings %1 (%2); moved it aside to %3 and started from the defaults")
                     .arg(path_, error, aside));
        // Nothing is at the path now, which is what an empty stamp means. With the old stamp, the
        // next synchronize would take the move for someone else's change.
        stamp_ = {};
        return;
    }
    kit::log(QStringLiteral("Cannot read the settings %1 (%2) nor move it aside (%3); settings will not be saved")
                 .arg(path_, error, moved.message()));
    // From here queueWriteLocked refuses to write, so the file that could not be read is not
    // replaced, and synchronize answers false.
    writeBlocked_ = true;
}

Defaults::~Defaults()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // At exit the settings folder may have gone (a test's temporary tree);
        // don't make it again just to write into it.
        if (!dirty_.isEmpty())
            queueWriteLocked(false);
    }
    // The write goes on behind, but for objects that go once the
    // application has (the standard one at exit), which see it done.
    if (!QCoreApplication::instance())
        (void)WriteQueue::settings().waitFor(path_, kLastWriteWaitMs);
    // mutex_ must be released before this lock is taken: a finishing write locks the shared state
    // first and mutex_ second, so holding both here in the other order could deadlock. Taking the
    // lock also waits for a running wrote call, and a later one finds no owner.
    std::lock_guard<std::mutex> guard(writes_->mutex);
    writes_->owner = nullptr;
}

QString Defaults::domain() const { return domain_; }

QString Defaults::filePath() const { return path_; }

// An empty stamp stands for a missing file or an empty path. The time is joined into nanoseconds,
// so 5 s and 7 ns become 5000000007, and two writes within one second can still differ.
Defaults::FileStamp Defaults::stampOf(const QString& path)
{
    struct stat st;
    if (path.isEmpty() || stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {qint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool Defaults::readFileLocked(QVariantMap* into, QString* error)
{
    WriteQueue& queue = WriteQueue::settings();
    // Taken before the pending bytes are fetched: a write queued in between then shows as a newer
    // version at the next synchronize instead of going unnoticed.
    seenVersion_ = queue.version(path_);
    // A write still on its way is what the file is about to hold.
    const std::any pending = path_.isEmpty() ? std::any() : queue.pendingSnapshot(path_);
    std::optional<QVariant> value;
    if (const QByteArray* bytes = std::any_cast<QByteArray>(&pending)) {
        value = PropertyList::fromData(*bytes, error);
        // The file does not hold these bytes yet, so there is nothing to stamp. Once another
        // object's write has landed, the empty stamp differs from the file's and synchronize reads
        // it again.
        stamp_ = {};
    } else {
        if (path_.isEmpty() || !QFileInfo::exists(path_)) {
            into->clear();
            stamp_ = {};
            return true;
        }
        value = PropertyList::readFile(path_, error);
        stamp_ = stampOf(path_);
    }
    if (!value)
        return false;
    if (value->typeId() != QMetaType::QVariantMap) {
        if (error)
            *error = QStringLiteral("not a dictionary");
        return false;
    }
    *into = value->toMap();
    return true;
}

// The order of the tests matters. The queue's version shows writes by other objects in this
// process; a pending write of ours makes the file's stamp meaningless for now; only when neither
// applies does a differing stamp mean that the file was changed from outside.
bool Defaults::changedElsewhereLocked() const
{
    WriteQueue& queue = WriteQueue::settings();
    if (queue.version(path_) != seenVersion_)
        return true; // another object queued a write
    if (queue.isPending(path_))
        return false; // our own, on its way
    return stampOf(path_) != stamp_;
}

namespace {

// On the writer thread: the folder (when asked), then the file.
FileResult writeSettingsFile(const QString& path, const QByteArray& bytes, bool createFolder)
{
    FileManager& files = FileManager::defaultManager();
    const QString folder = QFileInfo(path).absolutePath();
    // ENOENT is the code by which the queued job recognizes a vanished folder and keeps it out of
    // the log.
    if (!QFileInfo(folder).isDir()) {
        if (!createFolder)
            return FileResult::failure(QStringLiteral("Cannot write %1: the folder is gone").arg(path), ENOENT);
        // The user's own settings: nobody else writes in there.
        if (FileResult made = files.createDirectoryAtPath(folder, true, 0700); !made)
            return made;
    }
    return files.createFileAtPath(path, bytes, kSettingsFileMode);
}

} // namespace

// Queues a snapshot of the whole stored_ map, not just the dirty keys. The caller holds mutex_,
// which wrote also takes, so the job must not run on this thread inside enqueue. When encoding
// fails, dirty_ is left as it was and the keys are tried again later.
bool Defaults::queueWriteLocked(bool createFolder)
{
    if (path_.isEmpty() || writeBlocked_)
        return false;
    QString error;
    const std::optional<QByteArray> bytes = PropertyList::toData(QVariant(stored_), PlistFormat::Xml, &error);
    if (!bytes) {
        kit::log(QStringLiteral("Cannot write the settings %1: %2").arg(path_, error));
        return false;
    }
    // Each write gets a higher number, so wrote can tell whether the one that finished is the
    // newest. Keys add up in inFlight_ across writes: with "a" in write 1 and "b" in write 2, both
    // stay until write 2 succeeds.
    const quint64 generation = ++generation_;
    inFlight_.unite(dirty_);
    dirty_.clear();
    WriteQueue& queue = WriteQueue::settings();
    queue.enqueue({path_,
                   [path = path_, bytes = *bytes, createFolder, state = writes_, generation] {
                       FileResult written = writeSettingsFile(path, bytes, createFolder);
                       // Not logged when the folder went (a test's tree at exit),
                       // as before.
                       const bool folderGone = !createFolder && written.errorCode() == ENOENT;
                       if (!written && !folderGone)
                           kit::log(QStringLiteral("Cannot write the settings %1: %2").arg(path, written.message()));
                       std::lock_guard<std::mutex> guard(state->mutex);
                       if (state->owner)
                           state->owner->wrote(generation, written.ok());
                       return written;
                   },
                   *bytes, true, {}});
    // Counts our own write as seen; otherwise the next synchronize would take it for another
    // object's.
    seenVersion_ = queue.version(path_);
    // This tells of the last finished write, not the one just queued. After a failure, the
    // synchronize that queues the retry therefore still answers false.
    return !lastWriteFailed_;
}

void Defaults::wrote(quint64 generation, bool ok)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (!ok) {
        // Nothing held is lost: the keys are written again at the next
        // synchronize.
        lastWriteFailed_ = true;
        dirty_.unite(inFlight_);
        inFlight_.clear();
        return;
    }
    lastWriteFailed_ = false;
    // Success of an older write proves nothing about keys queued after it, and the file is about
    // to change again, so only the newest write clears inFlight_ and takes a new stamp.
    if (generation == generation_) {
        inFlight_.clear();
        stamp_ = stampOf(path_);
    }
}

void Defaults::synchronizeStandardIfMade()
{
    std::shared_ptr<Defaults> standard;
    {
        std::lock_guard<std::mutex> guard(standardMutex());
        standard = standardSlot();
    }
    if (standard)
        standard->synchronize();
}

bool Defaults::flushPendingWrites(int timeoutMs)
{
    // Unsaved changes of the standard object must be queued first, or the flush would not include
    // them.
    synchronizeStandardIfMade();
    return WriteQueue::flushAll(timeoutMs);
}

// Call with mutex_ released: an observer that reads a setting locks it again.
void Defaults::postChanged()
{
    NotificationCenter::defaultCenter().postNotification(QString(kDefaultsDidChangeNotification), this);
}

void Defaults::registerDefaults(const QVariantMap& defaults)
{
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        registered_.insert(it.key(), it.value());
}

// A stored value hides the registered one even when its kind does not suit the getter: a stored
// "abc" makes integerForKey give 0, not the registered number.
QVariant Defaults::objectForKey(const QString& key) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = stored_.constFind(key);
    if (it != stored_.cend())
        return it.value();
    return registered_.value(key);
}

QString Defaults::stringForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // Seventeen digits are enough to get the same double back, though 0.1 then reads
    // "0.10000000000000001".
    if (isNumber(v))
        return isReal(v) ? QString::number(v.toDouble(), 'g', 17) : QString::number(v.toLongLong());
    return {};
}

bool Defaults::boolForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (isNumber(v))
        return v.toDouble() != 0;
    if (v.typeId() == QMetaType::QString) {
        // Other strings count as false, so "2" is false while the number 2 is true.
        const QString s = v.toString().trimmed();
        return s.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0
               || s.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1");
    }
    return false;
}

qint64 Defaults::integerForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        // Whole numbers are parsed directly, since a double cannot hold every integer above 2^53.
        // Text such as "12.7" fails here and goes through numberOf, giving 12.
        const qint64 i = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return i;
    } else if (isNumber(v) && !isReal(v)) {
        return v.toLongLong();
    }
    const double d = numberOf(v);
    if (!std::isfinite(d))
        return 0;
    // Converting a double outside the range of qint64 is undefined, so such values are clamped.
    // The limit is 2^63, one more than the largest qint64, which a double cannot represent; hence
    // >= and not >.
    if (d >= 9.2233720368547758e18)
        return std::numeric_limits<qint64>::max();
    if (d <= -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

float Defaults::floatForKey(const QString& key) const
{
    return float(numberOf(objectForKey(key)));
}

double Defaults::doubleForKey(const QString& key) const
{
    return numberOf(objectForKey(key));
}

QVariantList Defaults::arrayForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QVariantList)
        return v.toList();
    if (v.typeId() == QMetaType::QStringList)
        return v.toList();
    return {};
}

QVariantMap Defaults::dictionaryForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QByteArray Defaults::dataForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QStringList Defaults::stringArrayForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    if (v.typeId() != QMetaType::QVariantList)
        return {};
    QStringList strings;
    // One item that is not a string makes the whole answer empty, rather than a shortened list.
    for (const QVariant& item : v.toList()) {
        if (item.typeId() != QMetaType::QString)
            return {};
        strings << item.toString();
    }
    return strings;
}

bool Defaults::setObject(const QVariant& value, const QString& key)
{
    if (!value.isValid()) {
        removeObjectForKey(key);
        return true;
    }
    // Keep the value as it will read back from the file, so that what a
    // reader sees does not change with a synchronize.
    QString error;
    // The value travels as the only item of a list, and exactly one item must come back. A value
    // that cannot be encoded is refused before stored_ changes.
    const std::optional<QByteArray> encoded = PropertyList::toData(QVariantList{value}, PlistFormat::Xml, &error);
    const std::optional<QVariant> decoded = encoded ? PropertyList::fromData(*encoded, &error) : std::nullopt;
    if (!decoded || decoded->toList().size() != 1) {
        kit::log(QStringLiteral("Cannot store the setting %1: %2").arg(key, error));
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const QVariant stored = decoded->toList().constFirst();
        // The same value again (a view storing its state at every quit
        // signal) leaves nothing to write.
        const auto it = stored_.constFind(key);
        if (it == stored_.cend() || it.value() != stored)
            dirty_.insert(key);
        stored_.insert(key, stored);
    }
    postChanged();
    return true;
}

void Defaults::setBool(bool value, const QString& key) { setObject(QVariant(value), key); }

void Defaults::setInteger(qint64 value, const QString& key) { setObject(QVariant(value), key); }

void Defaults::setFloat(float value, const QString& key) { setObject(QVariant(double(value)), key); }

void Defaults::setDouble(double value, const QString& key) { setObject(QVariant(value), key); }

// A key in dirty_ but not in stored_ marks a removal, which synchronize carries over to a file
// changed elsewhere. Afterwards readers see the registered value again, if there is one.
void Defaults::removeObjectForKey(const QString& key)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stored_.remove(key);
        dirty_.insert(key);
    }
    postChanged();
}

QVariantMap Defaults::persistentDomain() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return stored_;
}

QVariantMap Defaults::dictionaryRepresentation() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    QVariantMap all = registered_;
    for (auto it = stored_.cbegin(); it != stored_.cend(); ++it)
        all.insert(it.key(), it.value());
    return all;
}

bool Defaults::synchronize()
{
    bool changedOnDisk = false;
    bool ok = true;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (path_.isEmpty())
            return false;
        if (changedElsewhereLocked()) {
            // Someone else wrote the file: take theirs, then lay our pending
            // changes over it. Those already handed to the writer are in
            // theirs: whoever queued after us read what we queued.
            QVariantMap fromDisk;
            QString error;
            if (readFileLocked(&fromDisk, &error)) {
                inFlight_.clear();
                // With {a: 1, b: 2} in the file, b set to 5 here and a removed here, the result is
                // {b: 5}. Keys not dirty follow the file, so one that has gone from it goes from
                // stored_ too.
                for (const QString& key : std::as_const(dirty_)) {
                    auto it = stored_.constFind(key);
                    if (it != stored_.cend())
                        fromDisk.insert(key, it.value());
                    else
                        fromDisk.remove(key);
                }
                // Compared after our changes are laid over, so observers hear only of a difference
                // from what they could already read.
                changedOnDisk = fromDisk != stored_;
                stored_ = fromDisk;
            } else {
                // Never written over: what we hold goes into a new file.
                setAsideUnreadableLocked(error);
            }
        }
        if (!dirty_.isEmpty())
            ok = queueWriteLocked(true);
        else
            ok = !writeBlocked_ && !lastWriteFailed_;
    }
    if (changedOnDisk)
        postChanged();
    return ok;
}

// Unlike synchronize, this drops changes not yet queued and takes the file as it is, or the queued
// bytes if a write is pending. When reading fails, the stored values and dirty keys stay, and the
// file is not set aside.
bool Defaults::reload()
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        QVariantMap fromDisk;
        QString error;
        if (!readFileLocked(&fromDisk, &error)) {
            kit::log(QStringLiteral("Cannot read the settings %1: %2").arg(path_, error));
            return false;
        }
        dirty_.clear();
        inFlight_.clear();
        changed = fromDisk != stored_;
        stored_ = fromDisk;
    }
    if (changed)
        postChanged();
    return true;
}

} // namespace kit
