/*
 * Reads a file or a package folder into a tree of wrappers, edits the tree and writes it back. A
 * folder is read in two passes over one open descriptor: survey checks the entries against the
 * caps, then readFolder and the readChild lambda call each other to load the bytes and count
 * again. Writing goes down the tree in writeContents, which tries linkFromSource for a file before
 * writing its bytes. An atomic save fills a temporary sibling, swaps it in and then syncs the
 * parent folder. The source stamp recorded while reading can spare a later save the comparison of
 * bytes.
 */
#include "kit/foundation/FileWrapper.h"
#include "kit/foundation/UniqueFd.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kit {

namespace {

QString join(const QString& folder, const QString& name)
{
    // An empty name gives the folder with a closing slash, which linkFromSource uses as a prefix:
    // "/d/a/" matches "/d/a/x" but not "/d/ab/x".
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

using Fd = UniqueFd;

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Syncs the folder at `path`, so that the entries made in it last.
FileResult syncFolder(const QString& path)
{
    Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid() || faultableFsync(fd.get()) != 0)
        return FileResult::systemFailure(QStringLiteral("Cannot write"), path, errno);
    return {};
}

// The state of one initWithPath walk: what the caps still allow.
struct Reader {
    explicit Reader(const FileWrapper::ReadLimits& l) : limits(l) {}
    FileWrapper::ReadLimits limits;
    // Running totals over the whole walk, not for one folder, as the same Reader is used at every
    // level. The two passes of initWithPath use separate Readers, so that each counts from zero.
    int items = 0;
    qint64 bytes = 0;
    FileResult error;

    // Answers false in every case, so that a caller can record the error and give up in one
    // statement.
    bool fail(const QString& message, int code)
    {
        error = FileResult::failure(message, code);
        return false;
    }

    // Reads at most what earlier files have left of the total: with a cap of 100 bytes and 70
    // already read, readAll is given 30. This holds the cap even when a file grows after its size
    // was examined.
    bool readFile(int fd, qint64 expected, const QString& path, QByteArray* contents)
    {
        int code = 0;
        if (!readAll(fd, expected, limits.maxTotalBytes - bytes, contents, &code)) {
            if (code == EFBIG)
                return fail(QStringLiteral("Cannot read %1: the files exceed %2 bytes in all").arg(path).arg(limits.maxTotalBytes), EFBIG);
            return fail(QStringLiteral("Cannot read %1: %2").arg(path, errnoText(code)), code);
        }
        bytes += contents->size();
        return true;
    }

    // Walks the folder open as `dirFd` examining entries only, so that a
    // package over a cap is refused before a byte of it is read.
    bool survey(int dirFd, const QString& path, int depth)
    {
        // closedir also closes the descriptor the stream was made from, so the listing runs on a
        // duplicate. `dirFd` must stay open for the lookups below and for the read pass.
        const int dupFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
        DIR* dir = dupFd >= 0 ? ::fdopendir(dupFd) : nullptr;
        if (!dir) {
            // Saved first, since close may change errno. fdopendir takes the duplicate over only
            // when it succeeds, so after a failure it has to be closed here.
            const int code = errno;
            if (dupFd >= 0)
                ::close(dupFd);
            return fail(QStringLiteral("Cannot list %1: %2").arg(path, errnoText(code)), code);
        }
        // The duplicate shares the position with `dirFd`, which an earlier
        // listing of the same folder has moved to the end.
        ::rewinddir(dir);
        // Subfolders are gathered here and entered only after this listing is closed, so that a
        // deep package does not keep one directory stream open for each level.
        std::vector<QByteArray> folders;
        bool ok = true;
        errno = 0;
        while (dirent* entry = ::readdir(dir)) {
            // The name and type tests match those of the read pass, so that both passes count the
            // same entries.
            if (!Paths::isValidName(QFile::decodeName(entry->d_name)))
                continue;
            struct stat st;
            if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // the read pass reports what cannot be examined
            if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
                continue;
            // Counted before the test, so exactly maxItems entries are allowed: with a cap of 3,
            // the fourth one fails.
            if (++items > limits.maxItems) {
                ok = fail(QStringLiteral("Cannot read %1: more than %2 items").arg(path).arg(limits.maxItems), EFBIG);
                break;
            }
            if (S_ISREG(st.st_mode)) {
                bytes += st.st_size;
                if (bytes > limits.maxTotalBytes) {
                    ok = fail(QStringLiteral("Cannot read %1: the files exceed %2 bytes in all").arg(path).arg(limits.maxTotalBytes), EFBIG);
                    break;
                }
            } else if (depth + 1 > limits.maxDepth) {
                // The top folder has depth 0. With maxDepth 2, the folders "a" and "a/b" are
                // accepted and a folder "a/b/c" is refused, since 2 + 1 > 2.
                ok = fail(QStringLiteral("Cannot read %1: folders nested more than %2 deep").arg(path).arg(limits.maxDepth), EFBIG);
                break;
            } else {
                folders.emplace_back(entry->d_name);
            }
            errno = 0;
        }
        ::closedir(dir);
        for (const QByteArray& name : folders) {
            if (!ok)
                break;
            // A folder that cannot be opened is passed over here without an error; readChild tries
            // it again and reports the failure if it persists.
            Fd fd(::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (fd.valid())
                ok = survey(fd.get(), path + QLatin1Char('/') + QFile::decodeName(name), depth + 1);
        }
        return ok;
    }

    // Fills `children` from the folder open as `dirFd`.
    bool readFolder(int dirFd, const QString& path, int depth, FileWrapper::Children* children,
                    const std::function<std::shared_ptr<FileWrapper>(Reader&, int, const QString&, const QString&, int, bool*)>& readChild)
    {
        const int dupFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
        DIR* dir = dupFd >= 0 ? ::fdopendir(dupFd) : nullptr;
        if (!dir) {
            const int code = errno;
            if (dupFd >= 0)
                ::close(dupFd);
            return fail(QStringLiteral("Cannot list %1: %2").arg(path, errnoText(code)), code);
        }
        // The duplicate shares the position with `dirFd`, which an earlier
        // listing of the same folder has moved to the end.
        ::rewinddir(dir);
        QStringList names;
        // readdir answers null both at the end and on an error, and only an error sets errno, so
        // it is cleared beforehand.
        errno = 0;
        while (dirent* entry = ::readdir(dir)) {
            const QString name = QFile::decodeName(entry->d_name);
            // Hidden and unusable names are no part of a package.
            if (Paths::isValidName(name))
                names.append(name);
        }
        // Kept before closedir, which may change errno. A listing that broke off fails the whole
        // read, as the package would otherwise seem complete with entries missing.
        const int readError = errno;
        ::closedir(dir);
        if (readError != 0)
            return fail(QStringLiteral("Cannot list %1: %2").arg(path, errnoText(readError)), readError);
        // Sorting makes the order of reading independent of the file system, so that the same
        // unchanged package fails at the same entry each time.
        names.sort();
        for (const QString& name : names) {
            // A null child has two meanings. With `skipped` set the entry is merely left out;
            // otherwise the error is already recorded and the whole read stops.
            bool skipped = false;
            auto child = readChild(*this, dirFd, path, name, depth, &skipped);
            if (skipped)
                continue;
            if (!child)
                return false;
            child->setFilename(name);
            (*children)[name] = child;
        }
        return true;
    }
};

} // namespace

std::shared_ptr<FileWrapper> FileWrapper::regularFile(const QByteArray& contents)
{
    // The constructor is private, out of reach of make_shared, so wrappers are made with new
    // throughout.
    auto wrapper = std::shared_ptr<FileWrapper>(new FileWrapper(Kind::RegularFile));
    wrapper->contents_ = contents;
    return wrapper;
}

std::shared_ptr<FileWrapper> FileWrapper::directory(const Children& children)
{
    auto wrapper = std::shared_ptr<FileWrapper>(new FileWrapper(Kind::Directory));
    for (const auto& [name, child] : children) {
        if (!child || !Paths::isValidName(name)) {
            log(QStringLiteral("File wrapper: left out the entry \"%1\" (no wrapper or not a valid file name)").arg(name));
            continue;
        }
        // Children are shared, not copied, so this renames the caller's own object.
        child->filename_ = name;
        wrapper->children_[name] = child;
    }
    return wrapper;
}

std::shared_ptr<FileWrapper> FileWrapper::initWithPath(const QString& path, FileResult* error, const ReadLimits& limits)
{
    Reader reader(limits);
    auto setError = [&](const FileResult& r) {
        if (error)
            *error = r;
    };

    // O_NONBLOCK so that a pipe at the path cannot hang the open.
    Fd top(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    // Examining the descriptor rather than the path describes what was really opened, even if
    // something else has taken its name since.
    struct stat st;
    if (path.isEmpty() || !top.valid() || ::fstat(top.get(), &st) != 0) {
        setError(FileResult::systemFailure(QStringLiteral("Cannot read"), path, path.isEmpty() ? ENOENT : errno));
        return nullptr;
    }

    // One child of a folder: a regular file or a folder, opened without
    // following links; anything else is skipped.
    std::function<std::shared_ptr<FileWrapper>(Reader&, int, const QString&, const QString&, int, bool*)> readChild;
    // The lambda hands itself to readFolder for the next level down, which is why it lives in a
    // std::function declared beforehand.
    readChild = [&](Reader& r, int dirFd, const QString& inFolder, const QString& name, int depth,
                    bool* skipped) -> std::shared_ptr<FileWrapper> {
        const QByteArray n = QFile::encodeName(name);
        const QString childPath = join(inFolder, name);
        struct stat cst;
        // Names are looked up from the open folder, so the walk stays inside it even when a folder
        // further up is renamed. `childPath` serves only the messages and the recorded source.
        if (::fstatat(dirFd, n.constData(), &cst, AT_SYMLINK_NOFOLLOW) != 0) {
            r.fail(QStringLiteral("Cannot examine %1: %2").arg(childPath, errnoText(errno)), errno);
            return nullptr;
        }
        if (!S_ISREG(cst.st_mode) && !S_ISDIR(cst.st_mode)) {
            *skipped = true;
            return nullptr;
        }
        if (++r.items > r.limits.maxItems) {
            r.fail(QStringLiteral("Cannot read %1: more than %2 items").arg(path).arg(r.limits.maxItems), EFBIG);
            return nullptr;
        }
        // The entry may be replaced between the look above and this open. O_NOFOLLOW then makes a
        // link fail, and O_NONBLOCK keeps a pipe from hanging the open, so that the type
        // comparison below can skip it.
        const int flags = S_ISDIR(cst.st_mode) ? O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC
                                               : O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
        Fd fd(::openat(dirFd, n.constData(), flags));
        struct stat opened;
        if (!fd.valid() || ::fstat(fd.get(), &opened) != 0) {
            r.fail(QStringLiteral("Cannot read %1: %2").arg(childPath, errnoText(errno)), errno);
            return nullptr;
        }
        if ((opened.st_mode & S_IFMT) != (cst.st_mode & S_IFMT)) {
            *skipped = true; // replaced while we looked
            return nullptr;
        }
        if (S_ISREG(opened.st_mode)) {
            // Subtracting from the cap avoids the overflow that adding a huge file size could
            // cause. With a cap of 100 and 70 bytes read, a file of 30 passes and one of 31 is
            // refused unread.
            if (opened.st_size > r.limits.maxTotalBytes - r.bytes) {
                r.fail(QStringLiteral("Cannot read %1: the files exceed %2 bytes in all").arg(childPath).arg(r.limits.maxTotalBytes), EFBIG);
                return nullptr;
            }
            auto file = std::shared_ptr<FileWrapper>(new FileWrapper(Kind::RegularFile));
            // Taken before the first byte is read, and kept as the source's stamp if nothing
            // changed. A stamp taken only afterwards could not show that a write fell in the
            // middle of the read.
            const std::optional<FileStamp> before = FileStamp::ofStat(opened);
            if (!r.readFile(fd.get(), opened.st_size, childPath, &file->contents_))
                return nullptr;
            // The file is the source of these bytes only when nothing wrote
            // to it while it was read.
            struct stat after;
            if (before && ::fstat(fd.get(), &after) == 0)
                if (const std::optional<FileStamp> now = FileStamp::ofStat(after); now && before->sameFileAs(*now))
                    file->source_ = Source{childPath, *before};
            return file;
        }
        if (depth + 1 > r.limits.maxDepth) {
            r.fail(QStringLiteral("Cannot read %1: folders nested more than %2 deep").arg(path).arg(r.limits.maxDepth), EFBIG);
            return nullptr;
        }
        auto folder = std::shared_ptr<FileWrapper>(new FileWrapper(Kind::Directory));
        // The children go straight into the new folder's map; on failure the half-filled folder is
        // dropped with its last pointer.
        if (!r.readFolder(fd.get(), childPath, depth + 1, &folder->children_, readChild))
            return nullptr;
        return folder;
    };

    std::shared_ptr<FileWrapper> wrapper;
    if (S_ISREG(st.st_mode)) {
        if (st.st_size > limits.maxTotalBytes) {
            reader.fail(QStringLiteral("Cannot read %1: the files exceed %2 bytes in all").arg(path).arg(limits.maxTotalBytes), EFBIG);
        } else {
            // A file read on its own gets no source, and writeToFile writes such a wrapper out in
            // full rather than linking it.
            wrapper = std::shared_ptr<FileWrapper>(new FileWrapper(Kind::RegularFile));
            if (!reader.readFile(top.get(), st.st_size, path, &wrapper->contents_))
                wrapper.reset();
        }
    } else if (S_ISDIR(st.st_mode)) {
        // Sizes and counts first; the read pass checks them again, as the
        // folder may change in between.
        Reader surveyor(limits);
        // Both passes list the same open `top`, so they look at one folder even if the path is
        // given to another in between.
        if (!surveyor.survey(top.get(), path, 0)) {
            reader.error = surveyor.error;
        } else {
            wrapper = std::shared_ptr<FileWrapper>(new FileWrapper(Kind::Directory));
            if (!reader.readFolder(top.get(), path, 0, &wrapper->children_, readChild))
                wrapper.reset();
        }
    } else {
        reader.fail(QStringLiteral("Cannot read %1: not a file or folder").arg(path), ENOTSUP);
    }
    if (!wrapper) {
        setError(reader.error);
        return nullptr;
    }
    wrapper->filename_ = QFileInfo(path).fileName();
    return wrapper;
}

QString FileWrapper::addFileWrapper(const std::shared_ptr<FileWrapper>& wrapper)
{
    // A folder holding itself would send the recursion in takeNames and writeContents round
    // without end.
    if (kind_ != Kind::Directory || !wrapper || wrapper.get() == this)
        return {};
    const QString wanted = wrapper->preferredFilename_.isEmpty() ? wrapper->filename_ : wrapper->preferredFilename_;
    if (!Paths::isValidName(wanted))
        return {};
    QString name = wanted;
    if (children_.count(name)) {
        // Only the last dot counts: if "a.tar.gz" is taken, the stem is "a.tar", the extension
        // ".gz", and the first name tried is "a.tar 2.gz". A name without a dot gets the number at
        // its end.
        const int dot = wanted.lastIndexOf(QLatin1Char('.'));
        const QString stem = dot > 0 ? wanted.left(dot) : wanted;
        const QString extension = dot > 0 ? wanted.mid(dot) : QString();
        for (int n = 2;; ++n) {
            name = QStringLiteral("%1 %2%3").arg(stem).arg(n).arg(extension);
            if (!children_.count(name))
                break;
        }
        // The number has changed the name, so it is tested again. Nothing has been altered yet, so
        // a refusal leaves both the folder and the wrapper as they were.
        if (!Paths::isValidName(name))
            return {};
    }
    wrapper->filename_ = name;
    children_[name] = wrapper;
    return name;
}

QString FileWrapper::addRegularFile(const QByteArray& contents, const QString& preferredName)
{
    auto file = regularFile(contents);
    file->setPreferredFilename(preferredName);
    return addFileWrapper(file);
}

void FileWrapper::removeFileWrapper(const std::shared_ptr<FileWrapper>& wrapper)
{
    const QString key = keyForFileWrapper(wrapper);
    if (!key.isEmpty())
        children_.erase(key);
}

QString FileWrapper::keyForFileWrapper(const std::shared_ptr<FileWrapper>& wrapper) const
{
    // A wrapper held under two names answers the first in key order, so removeFileWrapper takes
    // out one entry for each call.
    for (const auto& [name, child] : children_) {
        if (child == wrapper)
            return name;
    }
    return {};
}

// Trouble of any kind answers false, the same as different bytes. linkFromSource then falls back
// on writing the file, so a failed check costs work but no data.
bool FileWrapper::fileHolds(int dirFd, const char* name, const QByteArray& bytes)
{
    Fd fd(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    // A different size settles the matter without reading anything.
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != bytes.size())
        return false;
    QByteArray onDisk(bytes.size(), Qt::Uninitialized);
    qsizetype done = 0;
    // read may deliver less than was asked, so each round goes on from `done`. Getting 0 before
    // the buffer is full means the file shrank after it was examined, which counts as no match.
    // For empty `bytes` the loop does not run and an empty file matches.
    while (done < onDisk.size()) {
        const ssize_t got = ::read(fd.get(), onDisk.data() + done, size_t(onDisk.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += got;
    }
    return onDisk == bytes;
}

bool FileWrapper::isHeldBy(int dirFd, const QString& folderPath, const QString& name) const
{
    const QByteArray n = QFile::encodeName(name);
    // The paths are compared as text, so the source reached under another spelling is read in full
    // instead of being recognised by its stamp.
    if (source_ && source_->path == join(folderPath, name) && source_->stamp.stillHolds(dirFd, n.constData()))
        return true;
    return fileHolds(dirFd, n.constData(), contents_);
}

// True means `path` now exists as a hard link to the source. False means that nothing was made
// there and the caller has to write the bytes itself.
bool FileWrapper::linkFromSource(const QString& path, const QString& replacing, std::set<QString>* linked) const
{
    // Only from the folder being replaced, which goes away once the new one
    // is in place: no file ever ends up shared by two packages.
    if (!source_ || replacing.isEmpty() || !source_->path.startsWith(join(replacing, QString())) || linked->count(source_->path))
        return false;
    const QByteArray from = QFile::encodeName(source_->path);
    // The stamp costs a single look at the file, so it is tried first. The bytes are compared only
    // when it is unsettled, as for a file changed less than two seconds before it was read, or no
    // longer matches.
    if (!source_->stamp.stillHolds(AT_FDCWD, from.constData()) && !fileHolds(AT_FDCWD, from.constData(), contents_))
        return false;
    if (faultableLinkat(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(path).constData()) != 0)
        return false; // no hard links here (or the source went): written instead
    // A second wrapper with the same source finds it here and is written as a file of its own;
    // otherwise two names in the package would share one file, and writing to one would change the
    // other. The link also moves the file's change time, so the stamp in `source_` stops matching
    // and a later save compares bytes unless a new source is set.
    linked->insert(source_->path);
    return true;
}

FileResult FileWrapper::writeContents(const QString& folder, const QString& replacing, std::set<QString>* linked) const
{
    for (const auto& [name, child] : children_) {
        if (!Paths::isValidName(name))
            return FileResult::failure(QStringLiteral("Cannot write \"%1\" into %2: not a valid file name").arg(name, folder), EINVAL);
        const QString path = join(folder, name);
        const QByteArray n = QFile::encodeName(path);
        if (child->isDirectory()) {
            if (faultableMkdir(n.constData(), 0777) != 0)
                return FileResult::systemFailure(QStringLiteral("Cannot create the folder"), path, errno);
            // The call syncs the subfolder before it returns, so the deepest folders are synced
            // first. The first failure ends the whole walk; what was made so far is left for
            // writeToFile to remove.
            if (FileResult r = child->writeContents(path, replacing, linked); !r.ok())
                return r;
            continue;
        }
        if (child->linkFromSource(path, replacing, linked))
            continue;
        // Inside a fresh folder: plain exclusive creation is enough, the
        // whole folder is what gets renamed into place.
        Fd fd(::open(n.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd.valid())
            return FileResult::systemFailure(QStringLiteral("Cannot write"), path, errno);
        if (!writeAll(fd.get(), child->contents_) || faultableFsync(fd.get()) != 0)
            return FileResult::systemFailure(QStringLiteral("Cannot write"), path, errno);
        // Closed by hand because the result matters: some file systems report a failed write only
        // here.
        if (::close(fd.release()) != 0)
            return FileResult::systemFailure(QStringLiteral("Cannot write"), path, errno);
    }
    // Once, now that every entry is made.
    return syncFolder(folder);
}

// Gives this wrapper `name` and everything below it the key it is held under. Preferred names and
// sources stay as they are.
void FileWrapper::takeNames(const QString& name)
{
    filename_ = name;
    for (const auto& [key, child] : children_)
        child->takeNames(key);
}

FileResult FileWrapper::writeToFile(const QString& path, bool atomically, bool updateFilenames)
{
    if (path.isEmpty())
        return FileResult::failure(QStringLiteral("Cannot write a file wrapper to an empty path"), EINVAL);
    FileManager& files = FileManager::defaultManager();
    if (kind_ == Kind::RegularFile) {
        if (FileResult r = files.createFileAtPath(path, contents_, 0666); !r.ok())
            return r;
    } else if (!atomically) {
        // mkdir fails when anything already lies at `path`, and that return comes before the
        // clean-up below. The clean-up therefore removes only a folder that this call has made.
        if (faultableMkdir(QFile::encodeName(path).constData(), 0777) != 0)
            return FileResult::systemFailure(QStringLiteral("Cannot create the folder"), path, errno);
        std::set<QString> linked;
        // The empty `replacing` makes linkFromSource refuse every file, so all bytes are written
        // anew.
        FileResult r = writeContents(path, QString(), &linked);
        if (r.ok())
            r = syncFolder(QFileInfo(path).path());
        // A failed sync of the parent folder ends here too and removes the new folder, whereas the
        // atomic branch leaves the package in place after such a failure.
        if (!r.ok()) {
            (void)files.removeFileAtPath(path);
            return r;
        }
    } else {
        // Lying beside `path` keeps the new folder on the same file system in the usual case,
        // which both a rename and hard links from the old package need.
        const QString temporary = FileManager::temporarySiblingPath(path);
        if (temporary.isEmpty())
            return FileResult::failure(QStringLiteral("Cannot write %1: no free temporary name").arg(path), EEXIST);
        if (faultableMkdir(QFile::encodeName(temporary).constData(), 0777) != 0)
            return FileResult::systemFailure(QStringLiteral("Cannot write"), path, errno);
        std::set<QString> linked;
        // Has to come before the replacement: files are linked out of the package still standing
        // at `path`, which is passed as the folder being replaced.
        FileResult r = writeContents(temporary, path, &linked);
        if (r.ok())
            r = files.replaceItemAtPath(path, temporary);
        if (!r.ok()) {
            if (files.fileExistsAtPath(temporary))
                (void)files.removeFileAtPath(temporary);
            return r;
        }
        // The new package is in place and whole; the sync makes the swap
        // last, and its failure is the save's: it may not survive a crash.
        if (FileResult synced = syncFolder(QFileInfo(path).path()); !synced.ok())
            return synced;
    }
    // Reached only when every step has succeeded, the last sync included, so a failed save leaves
    // the names in memory as they were.
    if (updateFilenames)
        takeNames(QFileInfo(path).fileName());
    return {};
}

} // namespace kit
