// The settings domain: one property-list dictionary per bundle identifier,
// stored as an XML property list at Paths::settingsFile(domain)
// ($XDG_CONFIG_HOME/<domain>.plist, mode 0600).
//
// A value is looked up first among the stored values, then among the
// registered defaults (which are never stored). Changes are kept in memory
// until synchronize(), which merges them over whatever another instance or
// process has written since, and hands a snapshot to the settings writer
// (WriteQueue::settings()), which writes the file atomically and durably on
// its own thread, in order, only the newest of snapshots not yet written.
// Until it has landed, a reader of the domain gets the snapshot. Each change posts
// kDefaultsDidChangeNotification (object: this instance) on the default
// notification centre, after the change and outside any lock.
// All members are thread-safe.
#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <mutex>

namespace kit {

inline constexpr QLatin1String kDefaultsDidChangeNotification("NSUserDefaultsDidChangeNotification");

class Defaults {
public:
    // The domain named by the main bundle's identifier, made on first use.
    static std::shared_ptr<Defaults> standard();
    // Synchronises and drops the standard instance, so the next standard()
    // reads the file again (after another instance wrote it, or in tests).
    static void resetStandard();

    // A domain of the given name, read from its file now. The file path is
    // fixed here, from the environment of this moment.
    explicit Defaults(const QString& domain);
    // Hands pending changes to the writer when the settings folder still
    // exists; does not wait for them.
    ~Defaults();
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    QString domain() const;
    // The settings file; empty when the domain name is not a valid file name
    // (such a domain lives in memory only).
    QString filePath() const;

    // Adds values consulted after the stored ones; later registrations of a
    // key replace earlier ones. Not stored, not notified.
    void registerDefaults(const QVariantMap& defaults);

    // The stored value, else the registered one; an invalid QVariant for none.
    QVariant objectForKey(const QString& key) const;
    // A string; numbers and booleans give their text form; else empty.
    QString stringForKey(const QString& key) const;
    // bool; numbers are true when not 0; strings are true when "YES", "TRUE"
    // or "1" without regard to case; anything else false.
    bool boolForKey(const QString& key) const;
    // Numbers (reals truncated), booleans as 0/1, strings holding a number;
    // else 0.
    qint64 integerForKey(const QString& key) const;
    float floatForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    // Only values of the matching kind; else an empty value.
    QVariantList arrayForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;
    QByteArray dataForKey(const QString& key) const;
    // An array whose every entry is a string; else empty.
    QStringList stringArrayForKey(const QString& key) const;

    // Stores a value. An invalid QVariant removes the key. A value without a
    // property-list form is refused (logged, nothing changes) and answers false.
    bool setObject(const QVariant& value, const QString& key);
    void setBool(bool value, const QString& key);
    void setInteger(qint64 value, const QString& key);
    void setFloat(float value, const QString& key);
    void setDouble(double value, const QString& key);
    void removeObjectForKey(const QString& key);

    // The stored values alone, and stored over registered.
    QVariantMap persistentDomain() const;
    QVariantMap dictionaryRepresentation() const;

    // Reads the file again when it changed on disk (or another object
    // queued a write of it) since last read or written, pending changes kept
    // on top, then queues the write of pending changes; it never waits for
    // the disk. Answers false when the domain has no file, its writes are
    // blocked, or the last write failed (logged; its changes stay pending
    // and go with the next synchronize).
    bool synchronize();
    // At quit, the session's end or SIGTERM: synchronizes the standard
    // domain (when made) and waits, within `timeoutMs`, for every queued
    // write of the process (settings, designs, lists, caches). False when
    // some did not end in time.
    static bool flushPendingWrites(int timeoutMs);
    // Hands what the standard domain holds unwritten to the settings writer
    // (synchronize), when the domain was made; does not wait.
    static void synchronizeStandardIfMade();
    // Reads the file again now, dropping pending changes. Answers false when
    // the file exists but cannot be read as a dictionary (the values in
    // memory are then kept).
    bool reload();

private:
    struct FileStamp {
        qint64 inode = -1, size = -1, mtimeNs = -1;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stampOf(const QString& path);
    bool readFileLocked(QVariantMap* into, QString* error);
    // Hands a snapshot of the stored values to the writer; the keys
    // written move from dirty_ to inFlight_.
    bool queueWriteLocked(bool createFolder);
    bool changedElsewhereLocked() const;
    // From the writer thread once the write of `generation` has ended.
    void wrote(quint64 generation, bool ok);
    // Moves a settings file that cannot be read aside under a visible name
    // ("<domain>.unreadable.plist", then " 2" and so on), so that the next
    // write starts from the defaults without destroying it. When it cannot
    // be moved, nothing is written over it for the rest of the session.
    void setAsideUnreadableLocked(const QString& error);
    void postChanged();

    QString domain_;
    QString path_;
    mutable std::mutex mutex_;
    QVariantMap stored_;
    QVariantMap registered_;
    QSet<QString> dirty_;
    // Keys of snapshots handed to the writer and not known to be written.
    QSet<QString> inFlight_;
    FileStamp stamp_;
    bool writeBlocked_ = false;
    bool lastWriteFailed_ = false;
    quint64 generation_ = 0;
    // The writer's count of writes of the file when last read or queued.
    quint64 seenVersion_ = 0;
    // Shared with queued writes, which report back only while this lives.
    struct WriteState {
        std::mutex mutex;
        Defaults* owner = nullptr;
    };
    std::shared_ptr<WriteState> writes_;
};

} // namespace kit
