// File-system operations with the platform's file manager rules: moves and
// copies never replace what is at the destination, removal and copying never
// follow symbolic links, and new files reach their final name complete or not
// at all. Every operation answers a FileResult instead of throwing.
//
// New files and folders get the mode asked for less the process umask (the
// application sets 002, so they stay group-writable); explicit permission
// changes through setAttributes are applied exactly.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kit {

// The outcome of a file operation: success, or a message that names the path
// and the reason, with the errno value when the system gave one.
class [[nodiscard]] FileResult {
public:
    FileResult() = default; // success
    static FileResult failure(const QString& message, int errorCode = 0);
    // A failure for a failed system call on `path`: "<what> <path>: <strerror>".
    static FileResult systemFailure(const QString& what, const QString& path, int errorCode);

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const QString& message() const { return message_; }
    int errorCode() const { return errorCode_; }

private:
    bool failed_ = false;
    QString message_;
    int errorCode_ = 0;
};

enum class FileType { Regular, Directory, SymbolicLink, Other };

// What attributesOfItemAtPath reports about an item itself (a symbolic link
// is described, not followed).
struct FileAttributes {
    FileType type = FileType::Other;
    qint64 size = 0;                // bytes; for a link, the length of its target text
    QDateTime modificationDate;     // UTC, millisecond precision
    int posixPermissions = 0;       // the 07777 bits of the mode
    uint ownerID = 0;               // the owning user

    // Owned by root or by the user this process runs as: the only owners
    // whose files in a folder others may write into are read.
    bool isOwnedByRootOrUser() const;
};

// Changes for setAttributes; members left empty are not touched.
struct FileAttributeChanges {
    std::optional<int> posixPermissions;
    std::optional<QDateTime> modificationDate;
};

class FileManager {
public:
    // Asked, during a recursive copy, move or removal, about an item that
    // failed: answer true to go on with the remaining items, false to stop.
    // Without a handler the operation stops at the first failure. Going on
    // never turns the overall result into success.
    using ErrorHandler = std::function<bool(const QString& path, const QString& message)>;

    // The shared manager. The class keeps no state; instances are
    // interchangeable.
    static FileManager& defaultManager();

    // True when something exists at `path`, following a final symbolic link
    // (a dangling link answers false). *isDirectory tells whether it is a
    // folder (or a link to one).
    bool fileExistsAtPath(const QString& path, bool* isDirectory = nullptr) const;

    // Makes a folder with `mode` (less the umask). With `intermediates`,
    // missing parents are made too with the same mode, and an existing folder
    // at `path` is success; without it the parent must exist and `path` must
    // not.
    FileResult createDirectoryAtPath(const QString& path, bool intermediates = false, int mode = 0777) const;

    // Writes `data` to `path` atomically and durably, the one writer of
    // files: a temporary file made exclusively in the same folder gets the
    // bytes, is synced and is then renamed over `path` itself (a symbolic
    // link there is replaced, never followed), and the folder is synced; so
    // readers see the old file or the new one, never a part. It waits for
    // the disk: call it from a worker. The new file has `mode` less the
    // umask, or exactly `mode` with ModeUse::Exact (group-writable shared
    // files). A folder at `path` is not replaced. The folder must exist. A
    // failure leaves the old file as it was and no temporary file behind.
    // With FolderSync::ByCaller the folder is not synced: a caller that
    // writes several files into one folder syncs it once after the last.
    enum class ModeUse { LessUmask, Exact };
    enum class FolderSync { Now, ByCaller };
    FileResult createFileAtPath(const QString& path, const QByteArray& data, int mode = 0666,
                                ModeUse modeUse = ModeUse::LessUmask, FolderSync folderSync = FolderSync::Now) const;

    // Moves `source` to `destination`, which must not exist (not even as a
    // dangling link). Within one file system this is one rename; across file
    // systems the item is copied (see copyPath) and the source then removed.
    FileResult movePath(const QString& source, const QString& destination,
                        const ErrorHandler& handler = {}) const;

    // Copies `source` to `destination`, which must not exist. Folders are
    // copied recursively; files and folders keep their permissions (less the
    // set-user and set-group bits) and modification dates; symbolic links are
    // copied as links with the same target text and never followed; devices,
    // pipes and sockets are not copied and count as failures. The copy is
    // assembled under a hidden temporary name beside the destination and
    // renamed into place at the end, so a failed copy leaves nothing at the
    // destination (unless a handler chose to go on). A folder cannot be
    // copied into itself.
    FileResult copyPath(const QString& source, const QString& destination,
                        const ErrorHandler& handler = {}) const;

    // Removes the item at `path`; folders with everything in them. Symbolic
    // links are removed, never followed. A missing item is a failure (ENOENT).
    FileResult removeFileAtPath(const QString& path, const ErrorHandler& handler = {}) const;

    // The bytes of the regular file at `path` (links followed), read with one
    // open, one fstat and as few reads as its size allows. nullopt, with
    // *error set, when it is missing, no regular file (EISDIR, EINVAL), larger
    // than maxBytes (EFBIG, nothing read) or cannot be read.
    std::optional<QByteArray> contentsAtPath(const QString& path, qint64 maxBytes, FileResult* error = nullptr) const;

    // The names in a folder (without "." and ".."), sorted; nullopt when it
    // cannot be read.
    std::optional<QStringList> contentsOfDirectoryAtPath(const QString& path, FileResult* error = nullptr) const;

    // The attributes of the item at `path` itself; nullopt when it does not
    // exist or cannot be examined.
    std::optional<FileAttributes> attributesOfItemAtPath(const QString& path, FileResult* error = nullptr) const;

    // Applies the given changes to the item at `path`. A symbolic link is not
    // followed: its date is changed on the link itself, and permissions are
    // left alone (Linux links have none of their own).
    FileResult setAttributes(const FileAttributeChanges& changes, const QString& path) const;

    // Renames `source` to `destination` unless something exists there, in
    // one step where the file system allows it (renameat2 with
    // RENAME_NOREPLACE). Where the file system refuses that flag, a file is
    // linked to the new name and unlinked from the old (the link fails when
    // the name is taken); a folder, or a file on a system without hard links,
    // is renamed after checking that the destination is free.
    FileResult renameNoReplace(const QString& source, const QString& destination) const;

    // Puts the item at `replacement` where `path` is. When something exists at
    // `path`, the two are exchanged in one step (renameat2 RENAME_EXCHANGE)
    // where the file system allows it, else the old item is first renamed
    // aside; the old item is removed only once the new one is in place, and
    // put back when the new one cannot be moved in. Both must lie in one
    // file system (use temporarySiblingPath).
    FileResult replaceItemAtPath(const QString& path, const QString& replacement) const;

    // A path beside `path` (same folder, so a rename between them is one step)
    // that nothing occupies yet: ".<name>.<8 random>.tmp", hidden and never
    // one the design library takes for a design or folder, for an item being
    // written. Nothing is created. A name too long for the budget (see
    // hasRoomForSiblingNames) is cut, so the sibling name always fits.
    static QString temporarySiblingPath(const QString& path);
    // Syncs the folder at `path`, so that the names made in it last a crash.
    static FileResult syncFolder(const QString& path);
    // The same ending in ".bak", for a complete copy set aside (the old item
    // while it is replaced, an item between the two moves of a rename).
    static QString keptCopySiblingPath(const QString& path);
    // Whether `name` is short enough that its sibling names hold it whole
    // (241 bytes of UTF-8), which recoverInterruptedReplacements needs to
    // tell whose copy a sibling is.
    static bool hasRoomForSiblingNames(const QString& name);

    // After a process stopped in the middle of a replacement or rename:
    // in `folder` and every real folder below it, an item that is missing
    // but has complete copies (".bak") is restored from the newest of them;
    // every other sibling copy (".tmp" and ".bak") of an item is removed.
    // Links are never followed. Run it only while nothing else writes there
    // (at start-up), since a ".tmp" being written looks stale. Fails when
    // something could not be restored or removed; it goes on with the rest.
    FileResult recoverInterruptedReplacements(const QString& folder) const;
    // The same for the one item at `path` only: its own siblings, nothing
    // else in its folder (for a file in a folder other programs share).
    FileResult recoverInterruptedReplacementOf(const QString& path) const;

    // The process umask, read without changing it.
    static int currentUmask();

    // Tests only: pretend the file system refuses RENAME_NOREPLACE and
    // RENAME_EXCHANGE so that the fallback paths run.
    static void setNoReplaceUnsupportedForTesting(bool unsupported);

private:
    FileResult recover(const QString& folder, const QString& onlyItem) const;
};

} // namespace kit
