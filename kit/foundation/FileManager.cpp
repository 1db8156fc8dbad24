/*
 * Reads, writes, copies, moves, replaces and removes files and folders, and cleans up after a
 * process that stopped half-way. New files and copies are built under a hidden sibling name in the
 * destination's own folder and then renamed, so the final name does not show partly written bytes.
 * Copier and Remover walk trees through open folder descriptors and report to their
 * FailureRecorder base. renameNoReplace is the step on which movePath, copyPath, replaceItemAtPath
 * and recover rest. Sibling names carry their item's name and a suffix, from which recover later
 * decides what to restore and what to delete.
 */
#include "kit/foundation/FileManager.h"
#include "kit/foundation/UniqueFd.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <vector>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kit {

namespace {

// Set by tests to make renameWithFlags fail as on a file system without rename flags, which sends
// renameNoReplace and replaceItemAtPath down their fallback paths.
std::atomic<bool> gNoReplaceUnsupported{false};

constexpr int kMaxTemporaryAttempts = 100;
// A name longer than the sibling budget is cut to this many bytes.
constexpr int kTruncatedStemBytes = 100;
// parseSiblingName counts back this many characters from the suffix, so a change here makes copies
// left by earlier runs unrecognisable.
constexpr int kRandomChars = 8;
// Being written: never complete, removed once found stale.
constexpr char kTemporarySuffix[] = ".tmp";
// A complete copy set aside: restored when its item is missing.
constexpr char kKeptCopySuffix[] = ".bak";
// "." + stem + "." + random + suffix must fit a 255-byte file name.
constexpr int kMaxNameBytes = 255;
// Two dots, 8 random characters and a 4-byte suffix make 14, leaving 255 - 14 = 241 bytes for the
// name. The 4 holds for both suffixes and is repeated in parseSiblingName.
constexpr int kSiblingOverheadBytes = 1 + 1 + kRandomChars + 4;
constexpr int kMaxRecursionDepth = 32;

// A temporary untouched this long was left by a writer that stopped.
constexpr qint64 kStaleTemporarySeconds = 10 * 60;

void removeStaleTemporariesOf(const QString& path);

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QString joinPath(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Looks at a link itself, so a dangling link counts as present. When it answers false, errno still
// holds the reason, and callers such as movePath read it.
bool lstatPath(const QString& path, struct stat* st)
{
    return ::lstat(native(path).constData(), st) == 0;
}

// A file descriptor closed when it goes out of scope.
using Fd = UniqueFd;

// The names of a folder opened as `dirFd`, without "." and "..", sorted.
bool listFolder(int dirFd, QStringList* names)
{
    // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
    // handed over and the caller keeps dirFd. The duplicate shares the read position: a second
    // listing through the same dirFd would start at the end, hence each caller lists a freshly
    // opened folder.
    const int dupFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (dupFd < 0)
        return false;
    DIR* dir = ::fdopendir(dupFd);
    if (!dir) {
        ::close(dupFd);
        return false;
    }
    names->clear();
    // readdir returns null both at the end and on an error; errno tells them apart, so it starts
    // at 0.
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        names->append(QFile::decodeName(entry->d_name));
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        errno = readError;
        return false;
    }
    names->sort();
    return true;
}


bool copyContents(int in, int out)
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return true;
        if (!writeAll(out, buffer, got))
            return false;
    }
}

timespec toTimespec(const QDateTime& date)
{
    const qint64 ms = date.toMSecsSinceEpoch();
    timespec ts;
    // tv_nsec must lie between 0 and 999999999, so seconds round down even before 1970: -1 ms
    // gives (-1 - 999) / 1000 = -1 s and (-1 + 1000) * 1000000 = 999000000 ns, where plain
    // division would give 0 s and a negative rest.
    ts.tv_sec = time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    ts.tv_nsec = long((ms - qint64(ts.tv_sec) * 1000) * 1000000);
    return ts;
}

// Keeps the permission bits of a copied item but never hands a copy
// set-user or set-group rights it did not get from us.
mode_t copiedMode(mode_t mode)
{
    // 04755 becomes 0755, while the sticky bit stays: 01777 is kept whole.
    return mode & 07777 & ~mode_t(06000);
}

// The failures of a recursive operation: the first one is kept for the
// result, and the caller's handler decides whether to go on.
struct FailureRecorder {
    explicit FailureRecorder(const FileManager::ErrorHandler& h) : handler(h) {}
    const FileManager::ErrorHandler& handler;
    FileResult firstFailure;
    bool anyFailure = false;

    // Answers whether to go on.
    bool fail(const QString& path, const QString& message, int code)
    {
        // A child that cannot be removed also makes its folder's removal fail; keeping the first
        // failure reports the child.
        if (!anyFailure)
            firstFailure = FileResult::failure(message, code);
        anyFailure = true;
        // Without a handler the answer is no, so the operation stops at its first failure.
        return handler && handler(path, message);
    }
};

// Recursive copy of one item, from (srcDir, srcName) to (dstDir, dstName),
// never following links. Stops (answering false) when an item fails and the
// handler does not want to go on; *anyFailure records every failure.
struct Copier : FailureRecorder {
    using FailureRecorder::FailureRecorder;

    // Picks the copying step by the type of the item itself, a link being seen as a link. Sockets,
    // pipes and devices end in ENOTSUP. Names are resolved against open folders, so renaming a
    // parent folder during the copy does not divert it.
    bool copy(int srcDir, const QByteArray& srcName, int dstDir, const QByteArray& dstName, const QString& srcPath)
    {
        struct stat st;
        if (::fstatat(srcDir, srcName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int code = errno;
            return fail(srcPath, QStringLiteral("Cannot examine %1: %2").arg(srcPath, errnoText(code)), code);
        }
        if (S_ISLNK(st.st_mode))
            return copyLink(srcDir, srcName, dstDir, dstName, srcPath, st);
        if (S_ISREG(st.st_mode))
            return copyFile(srcDir, srcName, dstDir, dstName, srcPath, st);
        if (S_ISDIR(st.st_mode))
            return copyFolder(srcDir, srcName, dstDir, dstName, srcPath, st);
        return fail(srcPath, QStringLiteral("Cannot copy %1: not a file, folder or link").arg(srcPath), ENOTSUP);
    }

    bool copyLink(int srcDir, const QByteArray& srcName, int dstDir, const QByteArray& dstName,
                  const QString& srcPath, const struct stat& st)
    {
        // readlinkat cuts a long target without saying so, so one spare byte is asked for: a
        // result shorter than the buffer is whole. A 5-byte target gets 6 bytes and 5 come back;
        // had it grown to 9, 6 would come back, the buffer would double to 12 and the second read
        // would fit.
        QByteArray target(qMax<qint64>(st.st_size, 0) + 1, '\0');
        for (;;) {
            const ssize_t len = ::readlinkat(srcDir, srcName.constData(), target.data(), size_t(target.size()));
            if (len < 0) {
                const int code = errno;
                return fail(srcPath, QStringLiteral("Cannot read link %1: %2").arg(srcPath, errnoText(code)), code);
            }
            if (len < target.size()) {
                target.truncate(len);
                break;
            }
            target.resize(target.size() * 2); // the link changed under us; read again
        }
        if (::symlinkat(target.constData(), dstDir, dstName.constData()) != 0) {
            const int code = errno;
            return fail(srcPath, QStringLiteral("Cannot copy link %1: %2").arg(srcPath, errnoText(code)), code);
        }
        const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        ::utimensat(dstDir, dstName.constData(), times, AT_SYMLINK_NOFOLLOW);
        return true;
    }

    bool copyFile(int srcDir, const QByteArray& srcName, int dstDir, const QByteArray& dstName,
                  const QString& srcPath, const struct stat& st)
    {
        // The item may have been swapped since copy() looked at it: O_NOFOLLOW refuses a link,
        // O_NONBLOCK keeps a pipe from hanging the open, and fstat on the open descriptor confirms
        // a regular file.
        Fd in(::openat(srcDir, srcName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        struct stat opened;
        if (!in.valid() || ::fstat(in.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
            const int code = in.valid() ? ENOTSUP : errno;
            return fail(srcPath, QStringLiteral("Cannot read %1: %2").arg(srcPath, errnoText(code)), code);
        }
        // Owner-only while it fills, so that others cannot read the bytes before the real mode is
        // set; O_EXCL refuses a name someone else took.
        Fd out(::openat(dstDir, dstName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.valid()) {
            const int code = errno;
            return fail(srcPath, QStringLiteral("Cannot create the copy of %1: %2").arg(srcPath, errnoText(code)), code);
        }
        if (!copyContents(in.get(), out.get())) {
            const int code = errno;
            return fail(srcPath, QStringLiteral("Cannot copy %1: %2").arg(srcPath, errnoText(code)), code);
        }
        // Done after the last write, since writing would move the modification date again.
        const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        if (::fchmod(out.get(), copiedMode(st.st_mode)) != 0 || ::futimens(out.get(), times) != 0) {
            const int code = errno;
            return fail(srcPath, QStringLiteral("Cannot set the attributes of the copy of %1: %2").arg(srcPath, errnoText(code)), code);
        }
        return true;
    }

    bool copyFolder(int srcDir, const QByteArray& srcName, int dstDir, const QByteArray& dstName,
                    const QString& srcPath, const struct stat& st)
    {
        Fd in(::openat(srcDir, srcName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!in.valid()) {
            const int code = errno;
            return fail(srcPath, QStringLiteral("Cannot open %1: %2").arg(srcPath, errnoText(code)), code);
        }
        // Private while it fills; it gets the source's mode at the end.
        if (faultableMkdirat(dstDir, dstName.constData(), 0700) != 0) {
            const int code = errno;
            return fail(srcPath, QStringLiteral("Cannot create the copy of %1: %2").arg(srcPath, errnoText(code)), code);
        }
        Fd out(::openat(dstDir, dstName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!out.valid()) {
            const int code = errno;
            return fail(srcPath, QStringLiteral("Cannot open the copy of %1: %2").arg(srcPath, errnoText(code)), code);
        }
        QStringList names;
        if (!listFolder(in.get(), &names)) {
            const int code = errno;
            if (!fail(srcPath, QStringLiteral("Cannot list %1: %2").arg(srcPath, errnoText(code)), code))
                return false;
        }
        for (const QString& name : names) {
            const QByteArray n = QFile::encodeName(name);
            if (!copy(in.get(), n, out.get(), n, joinPath(srcPath, name)))
                return false;
        }
        // Comes after the children: adding entries would change the folder's date, and a read-only
        // source mode such as 0555 would refuse them.
        const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        if (::fchmod(out.get(), copiedMode(st.st_mode)) != 0 || ::futimens(out.get(), times) != 0) {
            const int code = errno;
            return fail(srcPath, QStringLiteral("Cannot set the attributes of the copy of %1: %2").arg(srcPath, errnoText(code)), code);
        }
        return true;
    }
};

// Recursive removal of (dirFd, name), never following links.
struct Remover : FailureRecorder {
    using FailureRecorder::FailureRecorder;

    // Children go first, then the folder itself, since a folder must be empty to be removed. A
    // link is unlinked and its target left alone.
    bool remove(int dirFd, const QByteArray& name, const QString& path)
    {
        struct stat st;
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int code = errno;
            return fail(path, QStringLiteral("Cannot remove %1: %2").arg(path, errnoText(code)), code);
        }
        if (S_ISDIR(st.st_mode)) {
            Fd folder(::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            QStringList names;
            if (!folder.valid() || !listFolder(folder.get(), &names)) {
                const int code = errno;
                if (!fail(path, QStringLiteral("Cannot list %1: %2").arg(path, errnoText(code)), code))
                    return false;
            }
            for (const QString& child : names) {
                if (!remove(folder.get(), QFile::encodeName(child), joinPath(path, child)))
                    return false;
            }
            folder.reset();
            if (faultableUnlinkat(dirFd, name.constData(), AT_REMOVEDIR) != 0) {
                const int code = errno;
                return fail(path, QStringLiteral("Cannot remove %1: %2").arg(path, errnoText(code)), code);
            }
            return true;
        }
        if (faultableUnlinkat(dirFd, name.constData(), 0) != 0) {
            const int code = errno;
            return fail(path, QStringLiteral("Cannot remove %1: %2").arg(path, errnoText(code)), code);
        }
        return true;
    }
};

// Splits a path into its folder (opened) and last name, as the kernel reads
// them: no lexical clean-up, which would turn "link/.." into something else
// than the system means. Refuses paths whose last component is empty, "."
// or "..".
FileResult openParent(const QString& path, Fd* parent, QByteArray* name)
{
    // "/a/b//" gives folder "/a" and name "b", "b" gives "." and "b", "/b" gives "/" and "b". "/"
    // alone keeps its slash, leaves an empty last name and is refused. With the trailing slashes
    // gone, "link/" means the link itself.
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    const QString last = slash < 0 ? p : p.mid(slash + 1);
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
        return FileResult::failure(QStringLiteral("Invalid path \"%1\"").arg(path), EINVAL);
    const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : p.left(slash);
    parent->reset(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent->valid())
        return FileResult::systemFailure(QStringLiteral("Cannot open the folder of"), path, errno);
    *name = QFile::encodeName(last);
    return {};
}

// EINVAL can also mean a folder being moved into itself, so renameNoReplace rules that out before
// it reads this as a missing feature.
bool flagUnsupported(int code)
{
    return code == EINVAL || code == ENOSYS || code == ENOTSUP || code == EOPNOTSUPP;
}

int renameWithFlags(const QString& from, const QString& to, unsigned flags)
{
    if (gNoReplaceUnsupported.load()) {
        errno = EINVAL;
        return -1;
    }
    return faultableRenameat2(AT_FDCWD, native(from).constData(), AT_FDCWD, native(to).constData(), flags);
}

// True when `inner` is `outer` or lies inside it, after resolving both.
bool isSameOrInside(const QString& inner, const QString& outer)
{
    return Paths::isUnder(inner, outer, true);
}

} // namespace

// --- FileResult ---------------------------------------------------------------

FileResult FileResult::failure(const QString& message, int errorCode)
{
    FileResult result;
    result.failed_ = true;
    result.message_ = message;
    result.errorCode_ = errorCode;
    return result;
}

FileResult FileResult::systemFailure(const QString& what, const QString& path, int errorCode)
{
    return failure(QStringLiteral("%1 %2: %3").arg(what, path, errnoText(errorCode)), errorCode);
}

// --- FileManager ----------------------------------------------------------------

FileManager& FileManager::defaultManager()
{
    static FileManager manager;
    return manager;
}

// Follows links, so a dangling link does not exist here though attributesOfItemAtPath finds it.
// *isDirectory is written in both cases, false when nothing is there.
bool FileManager::fileExistsAtPath(const QString& path, bool* isDirectory) const
{
    struct stat st;
    const bool exists = !path.isEmpty() && ::stat(native(path).constData(), &st) == 0;
    if (isDirectory)
        *isDirectory = exists && S_ISDIR(st.st_mode);
    return exists;
}

FileResult FileManager::createDirectoryAtPath(const QString& path, bool intermediates, int mode) const
{
    if (path.isEmpty())
        return FileResult::failure(QStringLiteral("Cannot create a folder with an empty path"), EINVAL);
    if (!intermediates) {
        if (faultableMkdir(native(path).constData(), mode_t(mode)) != 0)
            return FileResult::systemFailure(QStringLiteral("Cannot create the folder"), path, errno);
        return {};
    }
    // Make each missing part from the top down, walking the path as written
    // (as the kernel will); parts that exist must be folders (or links to
    // folders).
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    // The same mode goes to each folder made, so it must leave the owner write and search rights
    // or the next part cannot be created inside.
    for (const QString& part : parts) {
        current = current.isEmpty() ? part : current.endsWith(QLatin1Char('/')) ? current + part : current + QLatin1Char('/') + part;
        if (part == QLatin1String("."))
            continue;
        const QByteArray n = native(current);
        // mkdir comes first and stat after it fails: a folder made by another process in between
        // is then accepted, and so is an existing one where mkdir answers another error, such as
        // on a read-only file system. ".." passes the same way.
        if (faultableMkdir(n.constData(), mode_t(mode)) == 0)
            continue;
        const int code = errno;
        struct stat st;
        if (::stat(n.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        if (code == EEXIST)
            return FileResult::failure(QStringLiteral("Cannot create the folder %1: %2 is not a folder").arg(path, current), ENOTDIR);
        return FileResult::systemFailure(QStringLiteral("Cannot create the folder"), current, code);
    }
    return {};
}

// Writes a temporary sibling, syncs it, closes it and renames it over the path. Up to the rename a
// failure removes the temporary and leaves the old file as it was; after it the write counts as
// done. The order matters: renaming unsynced data could, after a crash, leave the name on an empty
// or partial file.
FileResult FileManager::createFileAtPath(const QString& path, const QByteArray& data, int mode, ModeUse modeUse,
                                         FolderSync folderSync) const
{
    if (path.isEmpty())
        return FileResult::failure(QStringLiteral("Cannot create a file with an empty path"), EINVAL);
    struct stat st;
    // rename would refuse a folder too, but after all data had been written. A link at the path
    // passes: the rename replaces the link, not the file it points to.
    if (lstatPath(path, &st) && S_ISDIR(st.st_mode))
        return FileResult::failure(QStringLiteral("Cannot write %1: it is a folder").arg(path), EISDIR);
    // O_EXCL on a fresh name: the temporary file gets `mode` less the umask
    // as any new file does, and nobody else's file is ever written through.
    Fd fd;
    QString temporary;
    // temporarySiblingPath finds a name that was free a moment ago; O_EXCL settles whether it
    // still is. EEXIST draws a new name, other errors end the write.
    for (int attempt = 0; attempt < kMaxTemporaryAttempts && !fd.valid(); ++attempt) {
        temporary = temporarySiblingPath(path);
        if (temporary.isEmpty())
            break;
        fd.reset(::open(native(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode)));
        if (!fd.valid() && errno != EEXIST)
            return FileResult::systemFailure(QStringLiteral("Cannot write"), path, errno);
    }
    if (!fd.valid())
        return FileResult::failure(QStringLiteral("Cannot write %1: no free temporary name").arg(path), EEXIST);
    // Exact sets the mode again because open took the umask off it: 0666 under umask 022 was
    // created as 0644. The tests run left to right and stop at the first failure, whose errno is
    // saved before the cleanup can change it.
    if ((modeUse == ModeUse::Exact && ::fchmod(fd.get(), mode_t(mode)) != 0)
        || !writeAll(fd.get(), data.constData(), data.size()) || faultableFsync(fd.get()) != 0) {
        const int code = errno;
        fd.reset();
        faultableUnlink(native(temporary).constData());
        return FileResult::systemFailure(QStringLiteral("Cannot write"), path, code);
    }
    // Some file systems report a failed write as late as close, so its result is checked by hand;
    // release() keeps fd from closing the number a second time.
    if (::close(fd.release()) != 0) {
        const int code = errno;
        faultableUnlink(native(temporary).constData());
        return FileResult::systemFailure(QStringLiteral("Cannot write"), path, code);
    }
    if (faultableRename(native(temporary).constData(), native(path).constData()) != 0) {
        const int code = errno;
        faultableUnlink(native(temporary).constData());
        return FileResult::systemFailure(QStringLiteral("Cannot write"), path, code);
    }
    // Outside the library nothing else would ever remove what a writer
    // stopped half-way (a crash, a kill) left beside this file.
    removeStaleTemporariesOf(path);
    // The new name lasts a crash only once the folder is synced. The new
    // file is in place by now, so a failure here cannot give the old one
    // back: it is logged, and the write stands (a failure answered here
    // means the old file is untouched).
    if (folderSync == FolderSync::ByCaller)
        return {};
    const QString folder = QFileInfo(path).absolutePath();
    Fd folderFd(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.valid() || faultableFsync(folderFd.get()) != 0)
        log(QStringLiteral("Wrote %1, but its folder could not be synced: %2")
                .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    return {};
}

// Makes names created or renamed in the folder last through a crash. createFileAtPath leaves this
// step out under FolderSync::ByCaller, and one call here then covers several files written to the
// same folder.
FileResult FileManager::syncFolder(const QString& path)
{
    Fd fd(::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid() || faultableFsync(fd.get()) != 0)
        return FileResult::systemFailure(QStringLiteral("Cannot write"), path, errno);
    return {};
}

FileResult FileManager::movePath(const QString& source, const QString& destination, const ErrorHandler& handler) const
{
    struct stat st;
    if (!lstatPath(source, &st))
        return FileResult::systemFailure(QStringLiteral("Cannot move"), source, errno);
    FileResult result = renameNoReplace(source, destination);
    if (result.ok() || result.errorCode() != EXDEV)
        return result;
    // Another file system: copy, then remove the original.
    result = copyPath(source, destination, handler);
    // copyPath answers a failure even when the handler let it go on and the copy was put in place.
    // The original then stays, so nothing that failed to copy is lost.
    if (!result.ok())
        return result;
    return removeFileAtPath(source, handler);
}

FileResult FileManager::copyPath(const QString& source, const QString& destination, const ErrorHandler& handler) const
{
    struct stat st;
    if (!lstatPath(source, &st))
        return FileResult::systemFailure(QStringLiteral("Cannot copy"), source, errno);
    struct stat existing;
    if (lstatPath(destination, &existing))
        return FileResult::failure(QStringLiteral("Cannot copy %1 to %2: the destination already exists").arg(source, destination), EEXIST);
    // Copying "/a" to "/a/b/c" would put the temporary inside "/a/b", and the walk would then copy
    // that copy into itself without end.
    if (S_ISDIR(st.st_mode) && isSameOrInside(destination, source))
        return FileResult::failure(QStringLiteral("Cannot copy the folder %1 into itself").arg(source), EINVAL);

    Fd srcParent, dstParent;
    QByteArray srcName, dstName;
    if (FileResult r = openParent(source, &srcParent, &srcName); !r.ok())
        return r;
    if (FileResult r = openParent(destination, &dstParent, &dstName); !r.ok())
        return r;
    // It lies in the destination's own folder, so the last rename stays within one file system and
    // is not refused with EXDEV.
    const QString temporary = temporarySiblingPath(destination);
    if (temporary.isEmpty())
        return FileResult::failure(QStringLiteral("Cannot copy to %1: no free temporary name").arg(destination), EEXIST);
    const QByteArray temporaryName = QFile::encodeName(temporary.mid(temporary.lastIndexOf(QLatin1Char('/')) + 1));

    Copier copier(handler);
    const bool finished = copier.copy(srcParent.get(), srcName, dstParent.get(), temporaryName, source);
    // The half-made temporary is removed. It may not exist yet, for instance when the source could
    // not be opened, hence the look first.
    if (!finished) {
        struct stat left;
        if (::fstatat(dstParent.get(), temporaryName.constData(), &left, AT_SYMLINK_NOFOLLOW) == 0)
            (void)removeFileAtPath(temporary);
        return copier.firstFailure;
    }
    if (FileResult moved = renameNoReplace(temporary, destination); !moved.ok()) {
        (void)removeFileAtPath(temporary);
        return moved;
    }
    // With a handler that goes on, an incomplete copy is in place by now and the first failure is
    // still answered. A failed result therefore does not mean that the destination is missing.
    return copier.anyFailure ? copier.firstFailure : FileResult();
}

// Removes a file, a link or a whole tree. A missing item is a failure, and a tree may be partly
// gone when one is answered, as nothing is put back.
FileResult FileManager::removeFileAtPath(const QString& path, const ErrorHandler& handler) const
{
    Fd parent;
    QByteArray name;
    if (FileResult r = openParent(path, &parent, &name); !r.ok())
        return r;
    Remover remover(handler);
    remover.remove(parent.get(), name, path);
    return remover.anyFailure ? remover.firstFailure : FileResult();
}

std::optional<QStringList> FileManager::contentsOfDirectoryAtPath(const QString& path, FileResult* error) const
{
    Fd folder(::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QStringList names;
    if (!folder.valid() || !listFolder(folder.get(), &names)) {
        if (error)
            *error = FileResult::systemFailure(QStringLiteral("Cannot list"), path, errno);
        return std::nullopt;
    }
    return names;
}

std::optional<QByteArray> FileManager::contentsAtPath(const QString& path, qint64 maxBytes, FileResult* error) const
{
    const auto fail = [&](const QString& what, int code) -> std::optional<QByteArray> {
        if (error)
            *error = FileResult::systemFailure(what, path, code);
        return std::nullopt;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("Cannot open"), ENOENT);
    // O_NONBLOCK: a FIFO put where a file was expected must not hang the open.
    UniqueFd fd(::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid())
        return fail(QStringLiteral("Cannot open"), errno);
    // Checked on the open descriptor, so type, size and the bytes read belong to one file even if
    // the path is replaced meanwhile. Links are followed.
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return fail(QStringLiteral("Cannot examine"), errno);
    if (!S_ISREG(st.st_mode))
        return fail(QStringLiteral("Cannot read"), S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    // A file of exactly maxBytes is accepted. The limit goes to readAll as well, since the file
    // may grow after this check.
    if (qint64(st.st_size) > maxBytes)
        return fail(QStringLiteral("Cannot read"), EFBIG);
    QByteArray bytes;
    int code = 0;
    if (!readAll(fd.get(), qint64(st.st_size), maxBytes, &bytes, &code))
        return fail(QStringLiteral("Cannot read"), code);
    return bytes;
}

std::optional<FileAttributes> FileManager::attributesOfItemAtPath(const QString& path, FileResult* error) const
{
    struct stat st;
    if (path.isEmpty() || !lstatPath(path, &st)) {
        if (error)
            *error = FileResult::systemFailure(QStringLiteral("Cannot examine"), path, path.isEmpty() ? ENOENT : errno);
        return std::nullopt;
    }
    FileAttributes attributes;
    if (S_ISREG(st.st_mode))
        attributes.type = FileType::Regular;
    else if (S_ISDIR(st.st_mode))
        attributes.type = FileType::Directory;
    else if (S_ISLNK(st.st_mode))
        attributes.type = FileType::SymbolicLink;
    attributes.size = qint64(st.st_size);
    // Cut to whole milliseconds: 5 s and 1999999 ns give 5001. A date read here and set again with
    // setAttributes loses the finer part.
    attributes.modificationDate = QDateTime::fromMSecsSinceEpoch(
        qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
    attributes.posixPermissions = int(st.st_mode & 07777);
    attributes.ownerID = uint(st.st_uid);
    return attributes;
}

bool FileAttributes::isOwnedByRootOrUser() const
{
    return ownerID == 0 || ownerID == uint(::geteuid());
}

FileResult FileManager::setAttributes(const FileAttributeChanges& changes, const QString& path) const
{
    struct stat st;
    if (path.isEmpty() || !lstatPath(path, &st))
        return FileResult::systemFailure(QStringLiteral("Cannot change the attributes of"), path, path.isEmpty() ? ENOENT : errno);
    const bool link = S_ISLNK(st.st_mode);
    // chmod follows links and would change the target, so permissions asked for on a link are
    // passed over without a failure; the date below is set on the link itself.
    if (changes.posixPermissions && !link) {
        if (::chmod(native(path).constData(), mode_t(*changes.posixPermissions & 07777)) != 0)
            return FileResult::systemFailure(QStringLiteral("Cannot change the permissions of"), path, errno);
    }
    if (changes.modificationDate) {
        if (!changes.modificationDate->isValid())
            return FileResult::failure(QStringLiteral("Cannot set an invalid date on %1").arg(path), EINVAL);
        const timespec times[2] = {{0, UTIME_OMIT}, toTimespec(*changes.modificationDate)};
        if (::utimensat(AT_FDCWD, native(path).constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
            return FileResult::systemFailure(QStringLiteral("Cannot change the date of"), path, errno);
    }
    return {};
}

// Renames without overwriting, trying in turn the kernel's flag, a hard link for anything but
// folders, and a check followed by a plain rename. The errno of a failed system call is kept as
// the error code, which movePath needs to recognise EXDEV.
FileResult FileManager::renameNoReplace(const QString& source, const QString& destination) const
{
    struct stat st;
    if (source.isEmpty() || !lstatPath(source, &st))
        return FileResult::systemFailure(QStringLiteral("Cannot rename"), source, source.isEmpty() ? ENOENT : errno);
    if (destination.isEmpty())
        return FileResult::failure(QStringLiteral("Cannot rename %1 to an empty path").arg(source), EINVAL);
    // The second test lets the same folder under both names pass, since each then counts as inside
    // the other; it gets the answer that the destination exists instead of a misleading one.
    if (S_ISDIR(st.st_mode) && isSameOrInside(destination, source) && !isSameOrInside(source, destination))
        return FileResult::failure(QStringLiteral("Cannot move the folder %1 into itself").arg(source), EINVAL);
    const QString already = QStringLiteral("Cannot rename %1 to %2: the destination already exists").arg(source, destination);

    if (renameWithFlags(source, destination, RENAME_NOREPLACE) == 0)
        return {};
    const int code = errno;
    if (code == EEXIST)
        return FileResult::failure(already, EEXIST);
    if (!flagUnsupported(code))
        return FileResult::systemFailure(QStringLiteral("Cannot rename %1 to").arg(source), destination, code);

    // The file system refuses the flag. A hard link fails on a taken name,
    // so for anything but a folder link, then unlink the old name.
    const QByteArray from = native(source);
    const QByteArray to = native(destination);
    if (!S_ISDIR(st.st_mode)) {
        // With flags 0 a symbolic link is linked itself, not its target. For a moment both names
        // exist, but at no time is the item without a name.
        if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), 0) == 0) {
            if (faultableUnlink(from.constData()) != 0) {
                const int unlinkCode = errno;
                // Takes the new name back, so that after a failure the item has its old name
                // alone.
                faultableUnlink(to.constData());
                return FileResult::systemFailure(QStringLiteral("Cannot rename"), source, unlinkCode);
            }
            return {};
        }
        const int linkCode = errno;
        if (linkCode == EEXIST)
            return FileResult::failure(already, EEXIST);
        if (linkCode == EXDEV)
            return FileResult::systemFailure(QStringLiteral("Cannot rename %1 to").arg(source), destination, EXDEV);
        // EPERM, the unsupported codes and EMLINK, the limit of links to one file, mean that
        // linking is not possible here though a rename may be; the rest are real failures.
        if (linkCode != EPERM && !flagUnsupported(linkCode) && linkCode != EMLINK)
            return FileResult::systemFailure(QStringLiteral("Cannot rename %1 to").arg(source), destination, linkCode);
    }
    // Folders, and file systems without hard links: check, then rename. The
    // check and the rename are two steps; such file systems offer no better.
    struct stat taken;
    if (lstatPath(destination, &taken))
        return FileResult::failure(already, EEXIST);
    if (faultableRename(from.constData(), to.constData()) != 0)
        return FileResult::systemFailure(QStringLiteral("Cannot rename %1 to").arg(source), destination, errno);
    return {};
}

// Puts the replacement where the path is and deletes the old item. With an exchange, the path
// names a complete item throughout; in the fallback the name is missing between two renames, which
// the kept copy covers. Both must lie on one file system, as EXDEV is answered as a failure.
FileResult FileManager::replaceItemAtPath(const QString& path, const QString& replacement) const
{
    struct stat st;
    if (!lstatPath(replacement, &st))
        return FileResult::systemFailure(QStringLiteral("Cannot put in place"), replacement, errno);
    if (!lstatPath(path, &st)) {
        if (errno != ENOENT)
            return FileResult::systemFailure(QStringLiteral("Cannot replace"), path, errno);
        return renameNoReplace(replacement, path);
    }
    if (renameWithFlags(replacement, path, RENAME_EXCHANGE) == 0) {
        // `replacement` now names the old item.
        if (FileResult removed = removeFileAtPath(replacement); !removed.ok())
            log(QStringLiteral("Replaced %1 but could not remove its old version: %2").arg(path, removed.message()));
        return {};
    }
    const int code = errno;
    if (!flagUnsupported(code))
        return FileResult::systemFailure(QStringLiteral("Cannot replace"), path, code);

    // No atomic exchange here: move the old item aside, the new one in, and
    // the old one back when that fails.
    // A complete copy's name: should the process stop before the new item
    // is in, recoverInterruptedReplacements puts the old one back.
    const QString aside = keptCopySiblingPath(path);
    if (aside.isEmpty())
        return FileResult::failure(QStringLiteral("Cannot replace %1: no free temporary name").arg(path), EEXIST);
    if (FileResult r = renameNoReplace(path, aside); !r.ok())
        return r;
    // When the new item cannot go in, the old one is moved back and the first failure is answered.
    // If moving back fails too, the log names where the old item lies.
    if (FileResult r = renameNoReplace(replacement, path); !r.ok()) {
        if (FileResult back = renameNoReplace(aside, path); !back.ok())
            log(QStringLiteral("Could not put %1 back in place; it is kept as %2").arg(path, aside));
        return r;
    }
    if (FileResult removed = removeFileAtPath(aside); !removed.ok())
        log(QStringLiteral("Replaced %1 but could not remove its old version: %2").arg(path, removed.message()));
    return {};
}

namespace {

// The stem of the sibling names of `name`: the whole name when it fits the
// budget (so that recoverInterruptedReplacements can tell whose copy it
// is), else its first bytes cut at a character boundary.
QString siblingStem(const QString& name)
{
    if (FileManager::hasRoomForSiblingNames(name))
        return name;
    QString stem;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        // A surrogate pair is one character and is taken or left whole. Of 130 "é" (260 bytes in
        // UTF-8) the stem keeps 50, since the 51st would make 102 bytes.
        const bool pair = name.at(i).isHighSurrogate() && i + 1 < name.size();
        const QString unit = name.mid(i, pair ? 2 : 1);
        bytes += unit.toUtf8().size();
        if (bytes > kTruncatedStemBytes)
            break;
        stem += unit;
        if (pair)
            ++i;
    }
    return stem;
}

// Builds a name such as ".notes.txt.k3Xb9QzA.tmp" beside the item. The name is free when answered
// but not reserved, so callers must create it in a way that fails if it has been taken since. The
// answer is empty after 100 unsuccessful draws.
QString siblingPath(const QString& path, const char* suffix)
{
    // Split as written, so that the sibling lies in the very folder the
    // kernel will find for `path`.
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : p.left(slash);
    const QString stem = siblingStem(slash < 0 ? p : p.mid(slash + 1));
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < kMaxTemporaryAttempts; ++attempt) {
        QString random;
        for (int i = 0; i < kRandomChars; ++i)
            random += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(int(sizeof kAlphabet - 1))]);
        const QString candidate = joinPath(folder, QLatin1Char('.') + stem + QLatin1Char('.') + random
                                                       + QLatin1String(suffix));
        struct stat st;
        // ENOENT alone proves that the name is free. Other errors, such as a folder that may not
        // be searched, count as a failed draw.
        if (!lstatPath(candidate, &st) && errno == ENOENT)
            return candidate;
    }
    return {};
}

// The item a hidden sibling belongs to and whether it is a complete copy;
// false for any other name.
bool parseSiblingName(const QString& name, QString* target, bool* complete)
{
    const bool temporary = name.endsWith(QLatin1String(kTemporarySuffix));
    const bool kept = name.endsWith(QLatin1String(kKeptCopySuffix));
    if (!name.startsWith(QLatin1Char('.')) || (!temporary && !kept))
        return false;
    // Counted from the end, since the item's name may contain dots itself. ".a.k3Xb9QzA.tmp" has
    // 15 characters: 15 - 4 - 8 = 3 is the start of the random part, position 2 is the dot, and
    // the target is mid(1, 1), "a". Below 3 there would be no room for a name.
    const qsizetype randomStart = name.size() - 4 - kRandomChars;
    if (randomStart < 3 || name.at(randomStart - 1) != QLatin1Char('.'))
        return false;
    for (qsizetype i = randomStart; i < randomStart + kRandomChars; ++i) {
        const char16_t c = name.at(i).unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    *target = name.mid(1, randomStart - 2);
    *complete = kept;
    return Paths::isValidName(*target);
}

// Deletes temporaries of this one item left by stopped writers. Complete copies are skipped, as
// recover may need them to restore an item, and folders are left alone. Errors end or skip the
// work without a result, because the write that called this has already succeeded.
void removeStaleTemporariesOf(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
    const QString stem = siblingStem(path.mid(slash + 1));
    Fd fd(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QStringList names;
    if (!fd.valid() || !listFolder(fd.get(), &names))
        return;
    const qint64 now = qint64(::time(nullptr));
    for (const QString& name : names) {
        QString target;
        bool complete = false;
        if (!parseSiblingName(name, &target, &complete) || complete || target != stem)
            continue;
        struct stat st;
        const QByteArray bytes = QFile::encodeName(name);
        // A date within the last 600 seconds, or in the future, keeps the file, as its writer may
        // still be at work.
        if (::fstatat(fd.get(), bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || now - qint64(st.st_mtim.tv_sec) < kStaleTemporarySeconds)
            continue;
        if (faultableUnlinkat(fd.get(), bytes.constData(), 0) == 0)
            log(QStringLiteral("Removed the stale copy %1").arg(joinPath(folder, name)));
    }
}

} // namespace

QString FileManager::temporarySiblingPath(const QString& path)
{
    return siblingPath(path, kTemporarySuffix);
}

QString FileManager::keptCopySiblingPath(const QString& path)
{
    return siblingPath(path, kKeptCopySuffix);
}

bool FileManager::hasRoomForSiblingNames(const QString& name)
{
    return name.toUtf8().size() <= kMaxNameBytes - kSiblingOverheadBytes;
}

FileResult FileManager::recoverInterruptedReplacements(const QString& folder) const
{
    return recover(folder, QString());
}

FileResult FileManager::recoverInterruptedReplacementOf(const QString& path) const
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return recover(QStringLiteral("."), p);
    return recover(slash == 0 ? QStringLiteral("/") : p.left(slash), p.mid(slash + 1));
}

// Restores items whose replacement was cut short and removes the remaining copies. An empty
// onlyItem means all items, subfolders included. The walk continues after a failure, and the last
// one is answered. No age is checked, unlike in removeStaleTemporariesOf, so no writer may be at
// work in the folder meanwhile.
FileResult FileManager::recover(const QString& folder, const QString& onlyItem) const
{
    FileResult result;
    std::function<void(const QString&, int)> walk = [&](const QString& dir, int depth) {
        // O_NOFOLLOW keeps the walk inside the tree, even if a subfolder is swapped for a link
        // after being listed.
        Fd fd(::open(native(dir).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        QStringList names;
        if (!fd.valid() || !listFolder(fd.get(), &names)) {
            result = FileResult::systemFailure(QStringLiteral("Cannot list"), dir, errno);
            return;
        }
        struct Copy {
            QString path;
            bool complete;
            qint64 mtimeNs;
        };
        // Copies are gathered by item before anything is touched, since the choice of the newest
        // needs all of them.
        std::map<QString, std::vector<Copy>> copies;
        QStringList folders;
        for (const QString& name : names) {
            struct stat st;
            if (::fstatat(fd.get(), QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            QString target;
            bool complete = false;
            // A copy can be a folder too; testing the name first keeps the walk from entering it
            // as an ordinary subfolder.
            if (parseSiblingName(name, &target, &complete)) {
                if (!onlyItem.isEmpty() && target != onlyItem)
                    continue;
                const qint64 mtime = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
                copies[target].push_back({joinPath(dir, name), complete, mtime});
            } else if (S_ISDIR(st.st_mode) && Paths::isValidName(name)) {
                folders.append(name);
            }
        }
        for (auto& [target, list] : copies) {
            const QString targetPath = joinPath(dir, target);
            struct stat st;
            const bool missing = !lstatPath(targetPath, &st) && errno == ENOENT;
            // With the item present, its copies are leftovers and are all removed below, complete
            // ones too.
            if (missing) {
                // The newest complete copy takes the item's place.
                const Copy* newest = nullptr;
                for (const Copy& c : list)
                    if (c.complete && (!newest || c.mtimeNs > newest->mtimeNs))
                        newest = &c;
                // With complete copies dated 5 and 9, the one dated 9 takes the name and the one
                // dated 5 is removed below. With temporaries alone nothing is restored, and they
                // are removed.
                if (newest) {
                    if (FileResult r = renameNoReplace(newest->path, targetPath); r) {
                        log(QStringLiteral("Restored %1 from its copy %2").arg(targetPath, newest->path));
                        // Copied out first: erasing shifts the list that newest points into. The
                        // restored entry leaves the list because its old path is gone and removing
                        // it would count as a failure.
                        const QString restored = newest->path;
                        list.erase(std::remove_if(list.begin(), list.end(),
                                                  [&](const Copy& c) { return c.path == restored; }),
                                   list.end());
                    } else {
                        result = r;
                        continue; // keep every copy while the item is missing
                    }
                }
            }
            for (const Copy& c : list) {
                if (FileResult r = removeFileAtPath(c.path); !r)
                    result = r;
                else
                    log(QStringLiteral("Removed the stale copy %1").arg(c.path));
            }
        }
        if (onlyItem.isEmpty() && depth < kMaxRecursionDepth)
            for (const QString& name : folders)
                walk(joinPath(dir, name), depth + 1);
    };
    walk(folder, 0);
    return result;
}

int FileManager::currentUmask()
{
    // umask(2) can only be read by setting it, which would race with other
    // threads creating files; the kernel also reports it here.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray& line : lines) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The line reads like "Umask: 0022"; parsed in base 8 it gives 18, that is 022.
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return int(mask & 0777);
            }
        }
    }
    // The usual umask stands in when the kernel's report cannot be read or has no such line.
    return 022;
}

void FileManager::setNoReplaceUnsupportedForTesting(bool unsupported)
{
    gNoReplaceUnsupported.store(unsupported);
}

} // namespace kit
