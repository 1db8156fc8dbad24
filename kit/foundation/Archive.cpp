/*
 * Packs a folder or an in-memory FileWrapper into a gzip-compressed tar, and lists, reads or
 * unpacks such archives from a file or from bytes. Reading one member and unpacking both pass
 * every header they meet through judgeMember, which maps its name below one expected top folder or
 * refuses it. unpack hands accepted members to a Writer, while extractFrom gives it a private
 * folder to fill and moves that to the target only after success. Packing runs through Packer,
 * whose output reaches a Sink piece by piece. Failures come back as a FileResult.
 */
#include "kit/foundation/Archive.h"
#include "kit/foundation/FileWrapper.h"
#include "kit/foundation/UniqueFd.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kit {

namespace {

// Set by the testing hook at the end of the file; it makes extractFrom use OwnWriter even where
// DiskWriter would work.
std::atomic<bool> gNoSeparateWorkingFolder{false};

constexpr int kMaxDepth = 64;
constexpr size_t kReadBlockSize = 64 * 1024;
constexpr char kDotSlash[] = "./";

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// libarchive may have no text for the last error and then answers null, which must not reach
// fromLocal8Bit as a message.
QString archiveError(archive* a)
{
    const char* text = archive_error_string(a);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

using Fd = UniqueFd;

// Freeing a reader also closes it, so the early returns of the reading functions need no cleanup
// of their own.
struct ReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
// Freeing a writer closes it when that has not been done, but the result is lost here. Code that
// must know whether everything was written calls archive_write_close itself and checks the answer
// first.
struct WriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};
using ReadArchive = std::unique_ptr<archive, ReadDeleter>;
using WriteArchive = std::unique_ptr<archive, WriteDeleter>;

// Where an archive is read from: a file or bytes in memory.
struct Source {
    QString path;
    // Not owned. libarchive reads the bytes in place, so they must stay alive and unchanged as
    // long as the reader. When this is set, path is ignored.
    const QByteArray* data = nullptr;
    QString describe() const { return data ? QStringLiteral("the archive") : path; }
};

// Null means that error is set; otherwise the reader stands before the first member and the caller
// owns it.
ReadArchive openReader(const Source& source, FileResult* error)
{
    ReadArchive a(archive_read_new());
    // Only what our archives are: gzip-compressed tar. Every other format
    // and filter stays switched off.
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    const int r = source.data
        ? archive_read_open_memory(a.get(), source.data->constData(), size_t(source.data->size()))
        : archive_read_open_filename(a.get(), QFile::encodeName(source.path).constData(), 10240);
    if (r != ARCHIVE_OK) {
        *error = FileResult::failure(QStringLiteral("Cannot open %1: %2").arg(source.describe(), archiveError(a.get())));
        return nullptr;
    }
    return a;
}

// The member's name as text; nullopt when it is not valid UTF-8.
std::optional<QString> memberPath(archive_entry* entry)
{
    // When libarchive cannot give the name as UTF-8, the raw bytes are decoded here with errors
    // noticed. Otherwise broken bytes would turn into replacement characters, and two different
    // names could come out the same.
    if (const char* utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    const char* raw = archive_entry_pathname(entry);
    // A member without any name gives an empty string, not nullopt, so that judge can refuse it
    // with its own reason.
    if (!raw)
        return QString();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(QByteArray(raw));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Used for listings. A hard link does not show in this type, which is why listFrom records it
// separately.
FileType entryType(archive_entry* entry)
{
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
        return FileType::Regular;
    case AE_IFDIR:
        return FileType::Directory;
    case AE_IFLNK:
        return FileType::SymbolicLink;
    default:
        return FileType::Other;
    }
}

QString typeWord(archive_entry* entry)
{
    // Asked first because libarchive keeps the link target apart from the file type, so the type
    // alone would not reveal a hard link.
    if (archive_entry_hardlink(entry))
        return QStringLiteral("a hard link");
    switch (archive_entry_filetype(entry)) {
    case AE_IFLNK:
        return QStringLiteral("a symbolic link");
    case AE_IFCHR:
    case AE_IFBLK:
        return QStringLiteral("a device");
    case AE_IFIFO:
        return QStringLiteral("a pipe");
    case AE_IFSOCK:
        return QStringLiteral("a socket");
    default:
        return QStringLiteral("not a file or folder");
    }
}

// --- judging member names -------------------------------------------------------

enum class Verdict { Container, Top, Inside, Skip, Refuse };

// Container is the archive's own "." entry, Top the expected folder itself, Inside something below
// it and Skip something with a hidden component. The verdict starts as Refuse, so a judgement that
// was never filled in lets nothing through. For Skip, rest is filled too, but its names were not
// checked.
struct Judgement {
    Verdict verdict = Verdict::Refuse;
    QStringList rest; // components below the top folder, for Inside
    QString reason;   // for Refuse
};

// Works on the text alone and never touches the disk. With the top folder "Pkg", "./" gives
// Container, "./Pkg/" gives Top, "Pkg/a/b.txt" gives Inside with rest {a, b.txt}, "Pkg/.git/x"
// gives Skip, and "Pkg/../x" and "Other/x" give Refuse.
Judgement judge(const QString& raw, const QString& topName)
{
    Judgement j;
    auto refuse = [&](const QString& why) {
        j.verdict = Verdict::Refuse;
        j.reason = QStringLiteral("the member \"%1\" %2").arg(raw, why);
        return j;
    };
    if (raw.isEmpty())
        return refuse(QStringLiteral("has no name"));
    if (raw.startsWith(QLatin1Char('/')))
        return refuse(QStringLiteral("has an absolute name"));
    QString p = raw;
    // One leading "./" comes off, as names packed with MemberNames::DotSlash carry it. A second
    // one stays behind as a "." component and is refused below.
    if (p.startsWith(QLatin1String(kDotSlash)))
        p = p.mid(2);
    // Tar names of folders end in a slash; left on, it would split into an empty last component
    // and the folder would be refused.
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    if (p.isEmpty() || p == QLatin1String(".")) {
        j.verdict = Verdict::Container;
        return j;
    }
    const QStringList parts = p.split(QLatin1Char('/'));
    // The top folder counts as a component here, so at most 63 more may follow it.
    if (parts.size() > kMaxDepth)
        return refuse(QStringLiteral("is nested too deep"));
    // This loop must run before the search for hidden names: ".." starts with a dot as well, and
    // would then be skipped quietly where it should refuse the whole archive.
    for (const QString& part : parts) {
        if (part.isEmpty())
            return refuse(QStringLiteral("has an empty name component"));
        if (part == QLatin1String(".."))
            return refuse(QStringLiteral("leads out of its folder"));
        if (part == QLatin1String("."))
            return refuse(QStringLiteral("has a \".\" component"));
    }
    if (parts.first() != topName)
        return refuse(QStringLiteral("lies outside the folder \"%1\"").arg(topName));
    if (parts.size() == 1) {
        j.verdict = Verdict::Top;
        return j;
    }
    j.rest = parts.mid(1);
    // One hidden component hides everything below it, so "Pkg/a/.cache/b" is skipped although "b"
    // is not hidden. Names skipped here are not put to Paths::isValidName.
    for (const QString& part : std::as_const(j.rest)) {
        if (part.startsWith(QLatin1Char('.'))) {
            j.verdict = Verdict::Skip; // hidden files are no part of a package
            return j;
        }
    }
    for (const QString& part : std::as_const(j.rest)) {
        if (!Paths::isValidName(part))
            return refuse(QStringLiteral("is not a valid file name"));
    }
    j.verdict = Verdict::Inside;
    return j;
}

// Judges a member's header as unpacking and reading alike do: its name, then
// its type (regular files and folders only, never a hard link). Answers why
// it is refused, or nothing, with the name and the judgement set.
std::optional<QString> judgeMember(archive_entry* entry, const QString& topName, std::optional<QString>* path,
                                   Judgement* j)
{
    *path = memberPath(entry);
    if (!*path)
        return QStringLiteral("a member name is not valid UTF-8");
    *j = judge(**path, topName);
    if (j->verdict == Verdict::Refuse)
        return j->reason;
    // Members with the verdict Skip come through here as well: a link or device refuses the
    // archive even when its name is hidden.
    const mode_t type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR))
        return QStringLiteral("the member \"%1\" is %2").arg(**path, typeWord(entry));
    return std::nullopt;
}

// --- writers ----------------------------------------------------------------------

class Writer {
public:
    virtual ~Writer() = default;
    // rest is the judged path below the top folder. A writer may change the entry, as DiskWriter
    // does, so callers should keep what they need from it beforehand.
    virtual bool makeFolder(const QStringList& rest, archive_entry* entry, QString* error) = 0;
    // One file is open at a time: beginFile, then any number of writes, then endFile before the
    // next member is begun.
    virtual bool beginFile(const QStringList& rest, archive_entry* entry, QString* error) = 0;
    // The offset counts from the start of the file, and blocks may leave gaps between them, which
    // are the holes of a sparse member.
    virtual bool write(const void* buffer, size_t size, la_int64_t offset, QString* error) = 0;
    virtual bool endFile(QString* error) = 0;
    // Called once, after the last member, and only if everything before it succeeded.
    virtual bool finish(QString* error) = 0;
};

// libarchive's disk writer with its secure-extraction flags. It works with
// names relative to the working folder, which the calling thread has set to
// the private folder.
class DiskWriter : public Writer {
public:
    DiskWriter() : disk_(archive_write_disk_new())
    {
        // The three secure flags make libarchive refuse to write through symbolic links, to names
        // with ".." and to absolute names, as a second line behind judge. Without
        // ARCHIVE_EXTRACT_PERM the process's mask applies to the modes, and without an owner flag
        // the files belong to the account that unpacks.
        archive_write_disk_set_options(disk_.get(),
                                       ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT
                                           | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_TIME);
    }

    bool makeFolder(const QStringList& rest, archive_entry* entry, QString* error) override
    {
        prepare(rest, entry, 0777);
        // libarchive's codes grow more negative with severity, so "below ARCHIVE_WARN" lets
        // warnings pass and stops at failed and fatal results.
        if (archive_write_header(disk_.get(), entry) < ARCHIVE_WARN || archive_write_finish_entry(disk_.get()) < ARCHIVE_WARN)
            return fail(error);
        return true;
    }

    bool beginFile(const QStringList& rest, archive_entry* entry, QString* error) override
    {
        prepare(rest, entry, 0666);
        if (archive_write_header(disk_.get(), entry) < ARCHIVE_WARN)
            return fail(error);
        return true;
    }

    bool write(const void* buffer, size_t size, la_int64_t offset, QString* error) override
    {
        if (archive_write_data_block(disk_.get(), buffer, size, offset) < ARCHIVE_WARN)
            return fail(error);
        return true;
    }

    bool endFile(QString* error) override
    {
        if (archive_write_finish_entry(disk_.get()) < ARCHIVE_WARN)
            return fail(error);
        return true;
    }

    bool finish(QString* error) override
    {
        // Closing also applies the folder times that libarchive holds back until the folders are
        // filled. Here a mere warning counts as a failure too.
        if (archive_write_close(disk_.get()) != ARCHIVE_OK)
            return fail(error);
        return true;
    }

private:
    // Rewrites the entry in place. The name loses its top folder, so "Pkg/a/b" is written as "a/b"
    // below the working folder. The mode in the archive gives way to a fixed one, which drops
    // set-user-ID and executable bits of files alike.
    static void prepare(const QStringList& rest, archive_entry* entry, int perm)
    {
        archive_entry_copy_pathname(entry, QFile::encodeName(rest.join(QLatin1Char('/'))).constData());
        archive_entry_set_perm(entry, mode_t(perm));
    }

    bool fail(QString* error)
    {
        *error = archiveError(disk_.get());
        return false;
    }

    WriteArchive disk_;
};

// The fallback: each part opened below the private folder without following
// links, files created exclusively.
class OwnWriter : public Writer {
public:
    explicit OwnWriter(int rootFd) : rootFd_(rootFd) {}

    bool makeFolder(const QStringList& rest, archive_entry*, QString* error) override
    {
        if (!safe(rest, error))
            return false;
        // The parents are made on the way, because an archive may hold "Pkg/a/b" without ever
        // listing "Pkg/a".
        Fd parent = openParent(rest, error);
        if (!parent.valid())
            return false;
        return makeChildFolder(parent.get(), rest.last(), error);
    }

    bool beginFile(const QStringList& rest, archive_entry* entry, QString* error) override
    {
        if (!safe(rest, error))
            return false;
        Fd parent = openParent(rest, error);
        if (!parent.valid())
            return false;
        // O_EXCL makes an existing name an error instead of overwriting it, and a link in its
        // place is not followed. The mode 0666 is narrowed by the process's mask, as with
        // DiskWriter.
        file_ = ::openat(parent.get(), QFile::encodeName(rest.last()).constData(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file_ < 0) {
            *error = errnoText(errno);
            return false;
        }
        // As libarchive's disk writer does: the file is as long as the
        // member declares, a trailing hole of a sparse member included.
        size_ = archive_entry_size_is_set(entry) ? qint64(archive_entry_size(entry)) : -1;
        mtime_.tv_sec = archive_entry_mtime(entry);
        mtime_.tv_nsec = archive_entry_mtime_nsec(entry);
        hasTime_ = archive_entry_mtime_is_set(entry);
        return true;
    }

    bool write(const void* buffer, size_t size, la_int64_t offset, QString* error) override
    {
        const char* p = static_cast<const char*>(buffer);
        // pwrite may take less than it is given, so pointer, size and offset move on together
        // until nothing is left. An interrupted call is simply repeated. Places that are never
        // written stay holes and read as zeros.
        while (size > 0) {
            const ssize_t n = ::pwrite(file_, p, size, off_t(offset));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                *error = errnoText(errno);
                return false;
            }
            p += n;
            size -= size_t(n);
            offset += n;
        }
        return true;
    }

    bool endFile(QString* error) override
    {
        struct stat st;
        // The file is only ever made longer: when a member declares 100 bytes and its last block
        // ends at 60, the file grows to 100 with zeros at the end. A size_ of -1 means that
        // nothing was declared, and the file keeps the length its blocks gave it.
        if (size_ >= 0 && ::fstat(file_, &st) == 0 && st.st_size < size_ && ::ftruncate(file_, off_t(size_)) != 0) {
            *error = errnoText(errno);
            return false;
        }
        // The time is set after the last write and truncation, since both would set it to now. The
        // access time is left alone, and a failure to set the time does not fail the member.
        if (hasTime_) {
            const timespec times[2] = {{0, UTIME_OMIT}, mtime_};
            ::futimens(file_, times);
        }
        const int fd = file_;
        // Forgotten before the close, so that the destructor cannot close the same number again
        // when close reports an error; by then another thread may have been given it.
        file_ = -1;
        if (::close(fd) != 0) {
            *error = errnoText(errno);
            return false;
        }
        return true;
    }

    // Nothing is held back until the end: each file was completed and closed by endFile.
    bool finish(QString*) override { return true; }

    // Closes the file that is still open when unpack gives up between beginFile and endFile.
    ~OwnWriter() override
    {
        if (file_ >= 0)
            ::close(file_);
    }

private:
    // The names were judged already; this writer still refuses every part
    // that could step out of the private folder on its own.
    static bool safe(const QStringList& rest, QString* error)
    {
        for (const QString& part : rest) {
            if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")
                || part.contains(QLatin1Char('/')) || part.contains(QChar(0))) {
                *error = QStringLiteral("unsafe name component");
                return false;
            }
        }
        return !rest.isEmpty();
    }

    bool makeChildFolder(int parentFd, const QString& name, QString* error)
    {
        const QByteArray n = QFile::encodeName(name);
        // Making comes first and looking second, so there is no moment between a look and a make
        // in which the name could change. A folder that is already there counts as success,
        // because earlier members may have needed it. AT_SYMLINK_NOFOLLOW keeps a link to a folder
        // from passing as one.
        if (::mkdirat(parentFd, n.constData(), 0777) == 0)
            return true;
        // Kept at once, as the fstatat below may overwrite errno and the message should tell why
        // mkdirat failed.
        const int code = errno;
        struct stat st;
        if (code == EEXIST && ::fstatat(parentFd, n.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            return true;
        *error = errnoText(code);
        return false;
    }

    // Opens (making when missing) every folder above the last component.
    Fd openParent(const QStringList& rest, QString* error)
    {
        // Starts from a duplicate, so that closing current on the way down leaves rootFd_ open.
        // For rest {a, b, c.txt} the loop goes through a and b, and c.txt is left to the caller.
        Fd current(::fcntl(rootFd_, F_DUPFD_CLOEXEC, 0));
        for (int i = 0; i + 1 < rest.size() && current.valid(); ++i) {
            if (!makeChildFolder(current.get(), rest.at(i), error))
                return Fd();
            Fd next(::openat(current.get(), QFile::encodeName(rest.at(i)).constData(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next.valid()) {
                *error = errnoText(errno);
                return Fd();
            }
            current = std::move(next);
        }
        // The loop returns on its own failures, so current is invalid here only when the duplicate
        // could not be made.
        if (!current.valid() && error->isEmpty())
            *error = errnoText(errno);
        return current;
    }

    // Borrowed from extractFrom, which keeps it open until the worker thread has ended.
    int rootFd_;
    // -1 while no file is open.
    int file_ = -1;
    qint64 size_ = -1;
    timespec mtime_{};
    bool hasTime_ = false;
};

// Reads every member, judges it and hands what passes to the writer.
FileResult unpack(const Source& source, const QString& topName, const Archive::Limits& limits, Writer& writer)
{
    FileResult error;
    ReadArchive a = openReader(source, &error);
    if (!a)
        return error;
    const QString where = source.describe();
    auto refuse = [&](const QString& why) {
        return FileResult::failure(QStringLiteral("Refused to unpack %1: %2").arg(where, why), EPERM);
    };

    int count = 0;
    qint64 total = 0;
    bool topSeen = false;
    QSet<QString> files;
    QSet<QString> folders;
    archive_entry* entry = nullptr;
    int r;
    // After a warning the entry is still usable. Any other result ends the loop and is told apart
    // below it.
    while ((r = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        // Counted before the member is judged, so skipped members and the top folder count towards
        // the limit as well.
        if (++count > limits.maxEntries)
            return refuse(QStringLiteral("it has more than %1 members").arg(limits.maxEntries));
        std::optional<QString> path;
        Judgement j;
        if (const std::optional<QString> why = judgeMember(entry, topName, &path, &j))
            return refuse(*why);
        const mode_t type = archive_entry_filetype(entry);
        if (j.verdict == Verdict::Skip)
            continue;
        // Neither makes anything on disk, since the private folder already stands for the top
        // folder. A "." entry alone does not prove that the expected folder is there, so only Top
        // sets topSeen.
        if (j.verdict == Verdict::Container || j.verdict == Verdict::Top) {
            if (type != AE_IFDIR)
                return refuse(QStringLiteral("the member \"%1\" is not a folder").arg(*path));
            topSeen = topSeen || j.verdict == Verdict::Top;
            continue;
        }
        // An archive need not list its top folder; any member inside it is proof enough.
        topSeen = true;
        const QString relative = j.rest.join(QLatin1Char('/'));
        // A name may stand for one thing only, and nothing may lie inside a file.
        for (int i = 1; i < j.rest.size(); ++i) {
            // For rest {a, b, c} this asks for "a" and "a/b". If either was unpacked as a file,
            // nothing can lie below it.
            if (files.contains(QStringList(j.rest.mid(0, i)).join(QLatin1Char('/'))))
                return refuse(QStringLiteral("the member \"%1\" lies inside a file").arg(*path));
        }
        QString writeError;
        if (type == AE_IFDIR) {
            // A folder may be listed more than once; only a file of the same name is in its way.
            if (files.contains(relative))
                return refuse(QStringLiteral("the member \"%1\" appears twice").arg(*path));
            folders.insert(relative);
            if (!writer.makeFolder(j.rest, entry, &writeError))
                return FileResult::failure(QStringLiteral("Cannot unpack \"%1\" from %2: %3").arg(*path, where, writeError));
            continue;
        }
        // A file is stricter than a folder: its name must be new among files and listed folders,
        // so that no later member can replace an earlier one.
        if (files.contains(relative) || folders.contains(relative))
            return refuse(QStringLiteral("the member \"%1\" appears twice").arg(*path));
        files.insert(relative);
        const qint64 declared = archive_entry_size_is_set(entry) ? qint64(archive_entry_size(entry)) : 0;
        if (declared > limits.maxEntrySize)
            return refuse(QStringLiteral("the member \"%1\" is larger than %2 bytes").arg(*path).arg(limits.maxEntrySize));
        // Checked before beginFile, so a member that declares too much leaves nothing on disk:
        // with a total cap of 100 and 70 bytes used, a member declaring 40 is refused at once. A
        // negative size is refused here too.
        if (declared < 0 || total + declared > limits.maxTotalSize)
            return refuse(QStringLiteral("its members are larger than %1 bytes in all").arg(limits.maxTotalSize));
        if (!writer.beginFile(j.rest, entry, &writeError))
            return FileResult::failure(QStringLiteral("Cannot unpack \"%1\" from %2: %3").arg(*path, where, writeError));
        // The caps count each member's size as unpacked, holes of sparse
        // members included: the declared size, or more when the data reach
        // further, which only a member without a declared size may do.
        const bool sizeDeclared = archive_entry_size_is_set(entry);
        // The furthest byte reached so far. Without a declared size it starts at 0, and blocks
        // ending at 10 and 50 raise it to 10 and then 50, each tested against the total cap before
        // it is written.
        qint64 extent = declared;
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int d;
        while ((d = archive_read_data_block(a.get(), &block, &size, &offset)) == ARCHIVE_OK || d == ARCHIVE_WARN) {
            const qint64 end = qint64(offset) + qint64(size);
            if (offset < 0 || end > limits.maxEntrySize)
                return refuse(QStringLiteral("the member \"%1\" is larger than %2 bytes").arg(*path).arg(limits.maxEntrySize));
            // Data past the declared size would escape the check made before the file was begun,
            // so a member has to keep to its word.
            if (sizeDeclared && end > declared)
                return refuse(QStringLiteral("the member \"%1\" holds more than it declares").arg(*path));
            extent = std::max(extent, end);
            if (total + extent > limits.maxTotalSize)
                return refuse(QStringLiteral("its members are larger than %1 bytes in all").arg(limits.maxTotalSize));
            if (!writer.write(block, size, offset, &writeError))
                return FileResult::failure(QStringLiteral("Cannot unpack \"%1\" from %2: %3").arg(*path, where, writeError));
        }
        // The block loop also ends on damaged or cut-off data; only ARCHIVE_EOF means that the
        // member is complete.
        if (d != ARCHIVE_EOF)
            return FileResult::failure(QStringLiteral("Cannot read \"%1\" from %2: %3").arg(*path, where, archiveError(a.get())));
        // Added once per member, after its last block; during the loop the running extent is added
        // to total only for the comparison.
        total += extent;
        if (!writer.endFile(&writeError))
            return FileResult::failure(QStringLiteral("Cannot unpack \"%1\" from %2: %3").arg(*path, where, writeError));
    }
    // Without this test an archive that breaks off between members would pass for a complete one.
    if (r != ARCHIVE_EOF)
        return FileResult::failure(QStringLiteral("Cannot read %1: %2").arg(where, archiveError(a.get())));
    if (!topSeen)
        return refuse(QStringLiteral("it holds no folder \"%1\"").arg(topName));
    QString finishError;
    if (!writer.finish(&finishError))
        return FileResult::failure(QStringLiteral("Cannot unpack %1: %2").arg(where, finishError));
    return {};
}

FileResult extractFrom(const Source& source, const QString& target, const QString& topName,
                       const Archive::ExtractOptions& options)
{
    FileManager& files = FileManager::defaultManager();
    if (target.isEmpty())
        return FileResult::failure(QStringLiteral("Cannot unpack %1: no target").arg(source.describe()), EINVAL);
    if (!Paths::isValidName(topName))
        return FileResult::failure(QStringLiteral("Cannot unpack %1: \"%2\" is not a valid folder name").arg(source.describe(), topName), EINVAL);
    struct stat st;
    const QByteArray nativeTarget = QFile::encodeName(target);
    // lstat rather than stat, so that a link leading nowhere counts as existing too. This only
    // spares the work when the answer is known early; the name may still be taken while unpacking
    // runs, which is why the move at the end goes through renameNoReplace.
    if (!options.replaceExisting && ::lstat(nativeTarget.constData(), &st) == 0)
        return FileResult::failure(QStringLiteral("Cannot unpack %1: %2 already exists").arg(source.describe(), target), EEXIST);

    // The name lies beside the target, not in a general temporary folder, because a rename works
    // only within one file system.
    const QString privateFolder = FileManager::temporarySiblingPath(target);
    if (privateFolder.isEmpty())
        return FileResult::failure(QStringLiteral("Cannot unpack to %1: no free temporary name").arg(target), EEXIST);
    const QByteArray nativePrivate = QFile::encodeName(privateFolder);
    // The mode 0700 keeps other accounts out while the folder fills. mkdir fails for any name
    // already there, a link included, so the folder is certain to be new and empty.
    if (::mkdir(nativePrivate.constData(), 0700) != 0)
        return FileResult::systemFailure(QStringLiteral("Cannot unpack to"), target, errno);
    Fd privateFd(::open(nativePrivate.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));

    FileResult result;
    if (!privateFd.valid()) {
        result = FileResult::systemFailure(QStringLiteral("Cannot unpack to"), target, errno);
    } else {
        // The disk writer needs names relative to the working folder, which
        // is shared by the whole process; a worker thread that unshares its
        // file-system context can change its own without disturbing others.
        std::thread worker([&] {
            // The order matters: unshare has to succeed before fchdir, or fchdir would move the
            // working folder of the whole process. If either call fails, OwnWriter takes over,
            // which works from the descriptor and needs no working folder. Whatever was changed by
            // then belongs to this thread alone and ends with it.
            const bool separate = !gNoSeparateWorkingFolder.load() && ::unshare(CLONE_FS) == 0
                                  && ::fchdir(privateFd.get()) == 0;
            if (separate) {
                DiskWriter writer;
                result = unpack(source, topName, options.limits, writer);
            } else {
                OwnWriter writer(privateFd.get());
                result = unpack(source, topName, options.limits, writer);
            }
        });
        // The worker uses result, source and privateFd by reference, so nothing may be read or
        // left behind before it has ended.
        worker.join();
    }
    if (result.ok()) {
        // Gives the folder the mode a plain mkdir would have given: a mask of 022 makes it 0755.
        // It happens before the move, so the target appears with its final mode.
        const mode_t mode = mode_t(0777 & ~FileManager::currentUmask());
        if (::fchmod(privateFd.get(), mode) != 0)
            result = FileResult::systemFailure(QStringLiteral("Cannot unpack to"), target, errno);
    }
    if (result.ok())
        result = options.replaceExisting ? files.replaceItemAtPath(target, privateFolder)
                                         : files.renameNoReplace(privateFolder, target);
    // After a successful move there is nothing to clean up. After a failure the private folder is
    // removed if it is still there; the result of that removal is dropped, so the caller learns
    // the first error.
    if (!result.ok()) {
        struct stat left;
        if (::lstat(nativePrivate.constData(), &left) == 0)
            (void)files.removeFileAtPath(privateFolder);
    }
    return result;
}

// Names are not judged here: links, absolute names and ".." come out as the archive has them, so a
// caller must not use the paths for writing. The function reads headers only and makes nothing on
// disk.
std::optional<QList<Archive::Entry>> listFrom(const Source& source, FileResult* error, const Archive::Limits& limits)
{
    FileResult failure;
    ReadArchive a = openReader(source, &failure);
    auto fail = [&](const FileResult& f) -> std::optional<QList<Archive::Entry>> {
        if (error)
            *error = f;
        return std::nullopt;
    };
    if (!a)
        return fail(failure);
    QList<Archive::Entry> entries;
    archive_entry* entry = nullptr;
    int r;
    while ((r = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        // Tested before the member is added: with a limit of 3 the fourth header fails the
        // listing, and the three entries found are not returned.
        if (entries.size() >= limits.maxEntries)
            return fail(FileResult::failure(QStringLiteral("%1 has more than %2 members").arg(source.describe()).arg(limits.maxEntries), EFBIG));
        Archive::Entry e;
        const std::optional<QString> path = memberPath(entry);
        // A name that is not valid UTF-8 is shown byte by byte as Latin-1 rather than failing the
        // listing, unlike in judgeMember, which refuses it.
        e.path = path.value_or(QString::fromLatin1(archive_entry_pathname(entry)));
        e.type = entryType(entry);
        e.size = archive_entry_size_is_set(entry) ? qint64(archive_entry_size(entry)) : 0;
        e.isHardLink = archive_entry_hardlink(entry) != nullptr;
        entries.append(e);
        archive_read_data_skip(a.get());
    }
    if (r != ARCHIVE_EOF)
        return fail(FileResult::failure(QStringLiteral("Cannot read %1: %2").arg(source.describe(), archiveError(a.get()))));
    return entries;
}

// --- reading one member into memory ---------------------------------------------

// Reads the data of the current member block by block, keeping the blocks
// when `out` is given, and stops at the deadline or past `cap` bytes.
enum class BlockRead { Done, Failed, TooLarge, TooLate };

// The offset of a block says where it belongs, so out is filled by position and not by appending.
// The caller passes an empty array, or null to pass over the data.
BlockRead readBlocks(archive* a, QByteArray* out, qint64 cap, const QDeadlineTimer& deadline)
{
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int d;
    while ((d = archive_read_data_block(a, &block, &size, &offset)) == ARCHIVE_OK || d == ARCHIVE_WARN) {
        // Asked between blocks, so a call may overrun the deadline by the time one block takes to
        // inflate.
        if (deadline.hasExpired())
            return BlockRead::TooLate;
        // cap is not applied when nothing is kept, which is why callers may pass 0 for it.
        if (!out)
            continue;
        const qint64 end = qint64(offset) + qint64(size);
        // Tested before the array grows, so the offsets in an archive cannot make it larger than
        // cap.
        if (offset < 0 || end > cap)
            return BlockRead::TooLarge;
        if (end > out->size())
            out->resize(end, '\0'); // a hole of a sparse member reads as zeros
        if (size > 0)
            std::memcpy(out->data() + offset, block, size);
    }
    return d == ARCHIVE_EOF ? BlockRead::Done : BlockRead::Failed;
}

std::optional<QByteArray> readMemberFrom(const Source& source, const QString& topName, const QString& member,
                                         const Archive::MemberReadOptions& options, FileResult* error)
{
    const QString where = source.describe();
    auto fail = [&](const FileResult& f) -> std::optional<QByteArray> {
        if (error)
            *error = f;
        return std::nullopt;
    };
    auto refuse = [&](const QString& why) {
        return fail(FileResult::failure(QStringLiteral("Refused to read %1: %2").arg(where, why), EPERM));
    };
    auto late = [&] {
        return fail(FileResult::failure(QStringLiteral("Gave up reading %1: it took too long").arg(where), ETIMEDOUT));
    };
    // "a/b.txt" becomes {a, b.txt} and is later compared part by part with the judged path, so a
    // leading "./" in the archive makes no difference. Hidden members never match, since judge
    // gives them Skip and not Inside.
    const QStringList wanted = member.split(QLatin1Char('/'));
    for (const QString& part : wanted) {
        if (!Paths::isValidName(part))
            return fail(FileResult::failure(QStringLiteral("Cannot read \"%1\" from %2: not a valid member name").arg(member, where), EINVAL));
    }
    FileResult openError;
    ReadArchive a = openReader(source, &openError);
    if (!a)
        return fail(openError);

    int passed = 0;
    archive_entry* entry = nullptr;
    int r;
    while ((r = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        if (options.deadline.hasExpired())
            return late();
        std::optional<QString> path;
        Judgement j;
        // Each member on the way is judged as in unpacking, so a bad one refuses the read even
        // though it was not asked for. What comes after the wanted member is not looked at.
        if (const std::optional<QString> why = judgeMember(entry, topName, &path, &j))
            return refuse(*why);
        const mode_t type = archive_entry_filetype(entry);
        if (j.verdict == Verdict::Inside && j.rest == wanted) {
            if (type != AE_IFREG)
                return refuse(QStringLiteral("the member \"%1\" is not a file").arg(*path));
            const bool sizeDeclared = archive_entry_size_is_set(entry);
            const qint64 declared = sizeDeclared ? qint64(archive_entry_size(entry)) : 0;
            // A member that declares too much is refused before any of its data is inflated.
            if (declared < 0 || declared > options.maxSize)
                return refuse(QStringLiteral("the member \"%1\" is larger than %2 bytes").arg(*path).arg(options.maxSize));
            QByteArray bytes;
            // The cap is the declared size where there is one: a member declaring 100 bytes fails
            // with TooLarge at a block that ends at 101, even if maxSize would allow it. Without a
            // declaration maxSize is the cap.
            switch (readBlocks(a.get(), &bytes, sizeDeclared ? declared : options.maxSize, options.deadline)) {
            case BlockRead::Done:
                break;
            case BlockRead::TooLarge:
                return refuse(QStringLiteral("the member \"%1\" holds more than %2 bytes").arg(*path).arg(sizeDeclared ? declared : options.maxSize));
            case BlockRead::TooLate:
                return late();
            case BlockRead::Failed:
                return fail(FileResult::failure(QStringLiteral("Cannot read \"%1\" from %2: %3").arg(*path, where, archiveError(a.get()))));
            }
            if (bytes.size() < declared)
                bytes.resize(declared, '\0'); // a trailing hole
            return bytes;
        }
        // Counts only members that were not the wanted one: with maxMembersPassed at 2, the wanted
        // member may come third at the latest.
        if (++passed > options.maxMembersPassed)
            return refuse(QStringLiteral("more than %1 members come before \"%2\"").arg(options.maxMembersPassed).arg(member));
        // Passing over a member still inflates it; the deadline bounds that.
        switch (readBlocks(a.get(), nullptr, 0, options.deadline)) {
        case BlockRead::Done:
        // readBlocks gives TooLarge only when it keeps the data, so this case cannot arise here
        // and is listed to complete the switch.
        case BlockRead::TooLarge:
            break;
        case BlockRead::TooLate:
            return late();
        case BlockRead::Failed:
            return fail(FileResult::failure(QStringLiteral("Cannot read %1: %2").arg(where, archiveError(a.get()))));
        }
    }
    // Keeps a damaged archive apart from a missing member: ENOENT is given only after the archive
    // was read to its proper end.
    if (r != ARCHIVE_EOF)
        return fail(FileResult::failure(QStringLiteral("Cannot read %1: %2").arg(where, archiveError(a.get()))));
    return fail(FileResult::failure(QStringLiteral("%1 holds no member \"%2/%3\"").arg(where, topName, member), ENOENT));
}

// --- creating -------------------------------------------------------------------

struct Packer {
    // Borrowed from the function that packs. Each method that returns false has put its reason in
    // error, and the archive is then incomplete and must be thrown away.
    archive* a;
    QString error;
    // When set, only these direct entries of the top folder go in.
    const QStringList* chosen = nullptr;

    bool header(const QString& name, const struct stat& st, bool folder)
    {
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_update_pathname_utf8(entry.get(), name.toUtf8().constData());
        archive_entry_set_filetype(entry.get(), folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry.get(), st.st_mode & 0777);
        // The size goes into the header ahead of the data, so it must be known now, and file and
        // wrapper then have to write exactly that many bytes.
        archive_entry_set_size(entry.get(), folder ? 0 : st.st_size);
        archive_entry_set_mtime(entry.get(), st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        // Who owned the files here is nobody's business where they go.
        archive_entry_set_uid(entry.get(), 0);
        archive_entry_set_gid(entry.get(), 0);
        // Unlike DiskWriter, packing accepts no warnings: a header that libarchive had to alter is
        // a failure.
        if (archive_write_header(a, entry.get()) != ARCHIVE_OK) {
            error = QStringLiteral("Cannot archive %1: %2").arg(name, archiveError(a));
            return false;
        }
        return true;
    }

    bool file(int fd, const QString& name, const struct stat& st)
    {
        if (!header(name, st, false))
            return false;
        std::vector<char> buffer(kReadBlockSize);
        // Reads as many bytes as the header promised. A file that grows meanwhile is cut at its
        // old size; one that shrinks fails the packing, because its member could no longer be
        // filled.
        qint64 left = st.st_size;
        while (left > 0) {
            const ssize_t got = ::read(fd, buffer.data(), size_t(qMin<qint64>(left, qint64(buffer.size()))));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                error = QStringLiteral("Cannot archive %1: %2").arg(name, got < 0 ? errnoText(errno) : QStringLiteral("the file shrank while it was read"));
                return false;
            }
            // Fewer bytes taken than given counts as an error as well as a negative answer.
            if (archive_write_data(a, buffer.data(), size_t(got)) != got) {
                error = QStringLiteral("Cannot archive %1: %2").arg(name, archiveError(a));
                return false;
            }
            left -= got;
        }
        return true;
    }

    bool folder(int fd, const QString& name, const struct stat& st, int depth)
    {
        // The folder's header comes before those of its contents, and its name ends in a slash, as
        // is usual in tar.
        if (!header(name + QLatin1Char('/'), st, true))
            return false;
        // fdopendir takes the descriptor over and closedir closes it. The duplicate leaves fd
        // usable for the fstatat and openat calls below, which still need it.
        const int dupFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        DIR* dir = dupFd >= 0 ? ::fdopendir(dupFd) : nullptr;
        if (!dir) {
            if (dupFd >= 0)
                ::close(dupFd);
            error = QStringLiteral("Cannot list %1: %2").arg(name, errnoText(errno));
            return false;
        }
        QStringList names;
        while (dirent* e = ::readdir(dir)) {
            const QString child = QFile::decodeName(e->d_name);
            // Only what unpacking accepts goes in.
            if (Paths::isValidName(child))
                names.append(child);
        }
        ::closedir(dir);
        if (depth == 0 && chosen) {
            // The choice applies to the top folder alone; whatever lies below a chosen folder goes
            // in whole. A chosen name that is not there fails the packing rather than being left
            // out without a word.
            for (const QString& wanted : *chosen) {
                if (!names.contains(wanted)) {
                    error = QStringLiteral("Cannot archive %1/%2: no such member").arg(name, wanted);
                    return false;
                }
            }
            names = *chosen;
        }
        // readdir promises no order, so sorting gives the members of an unchanged folder the same
        // order each time.
        names.sort();
        for (const QString& child : std::as_const(names)) {
            const QByteArray n = QFile::encodeName(child);
            const QString childName = name + QLatin1Char('/') + child;
            struct stat cst;
            // The entry itself is examined, not what it points to, so a link shows as a link and
            // falls through both branches below.
            if (::fstatat(fd, n.constData(), &cst, AT_SYMLINK_NOFOLLOW) != 0) {
                error = QStringLiteral("Cannot archive %1: %2").arg(childName, errnoText(errno));
                return false;
            }
            if (S_ISDIR(cst.st_mode)) {
                // The top folder is depth 0, so folders down to depth 63 are taken. This also
                // limits the recursion, which keeps descriptors open at each level.
                if (depth + 1 >= kMaxDepth) {
                    error = QStringLiteral("Cannot archive %1: folders nested too deep").arg(childName);
                    return false;
                }
                // Opened by name within fd and without following links, so a folder exchanged for
                // a link after fstatat fails here instead of leading elsewhere.
                Fd sub(::openat(fd, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!sub.valid()) {
                    error = QStringLiteral("Cannot archive %1: %2").arg(childName, errnoText(errno));
                    return false;
                }
                if (!folder(sub.get(), childName, cst, depth + 1))
                    return false;
            } else if (S_ISREG(cst.st_mode)) {
                // O_NONBLOCK matters if the name has become a pipe since fstatat: opening it would
                // otherwise wait for a writer. The fstat that follows looks at what was really
                // opened, and its size is the one that goes into the header.
                Fd in(::openat(fd, n.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
                struct stat opened;
                if (!in.valid() || ::fstat(in.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
                    error = QStringLiteral("Cannot archive %1: %2").arg(childName, errnoText(in.valid() ? ENOTSUP : errno));
                    return false;
                }
                if (!file(in.get(), childName, opened))
                    return false;
            }
            // Links, devices, pipes and sockets are no part of a package.
        }
        return true;
    }

    // The same of a package held in memory, with the modes a fresh write
    // under the process's mask would give and the time of packing.
    bool wrapper(const FileWrapper& folderWrapper, const QString& name, int depth, const struct timespec& now)
    {
        struct stat st {};
        st.st_mtim = now;
        st.st_mode = 0775;
        if (!header(name + QLatin1Char('/'), st, true))
            return false;
        for (const auto& [child, item] : folderWrapper.fileWrappers()) {
            // Empty entries and names that unpacking would not accept are left out without an
            // error, as folder does for names on disk.
            if (!item || !Paths::isValidName(child))
                continue;
            const QString childName = name + QLatin1Char('/') + child;
            if (item->isDirectory()) {
                if (depth + 1 >= kMaxDepth) {
                    error = QStringLiteral("Cannot archive %1: folders nested too deep").arg(childName);
                    return false;
                }
                if (!wrapper(*item, childName, depth + 1, now))
                    return false;
                continue;
            }
            // Whatever is not a directory is packed as a regular file with these contents.
            const QByteArray& bytes = item->regularFileContents();
            struct stat fst {};
            fst.st_mtim = now;
            fst.st_mode = 0664;
            fst.st_size = bytes.size();
            if (!header(childName, fst, false))
                return false;
            if (!bytes.isEmpty() && archive_write_data(a, bytes.constData(), size_t(bytes.size())) != bytes.size()) {
                error = QStringLiteral("Cannot archive %1: %2").arg(childName, archiveError(a));
                return false;
            }
        }
        return true;
    }
};

} // namespace

std::optional<QByteArray> Archive::createData(const QString& folder, const QString& topName, MemberNames names,
                                              FileResult* error)
{
    // An empty member list stands for the whole folder.
    return createDataOfMembers(folder, topName, QStringList(), names, error);
}

std::optional<QByteArray> Archive::createDataOfMembers(const QString& folder, const QString& topName,
                                                       const QStringList& members, MemberNames names,
                                                       FileResult* error)
{
    QByteArray bytes;
    // This sink only collects and never refuses, so a failure here comes from the folder or from
    // libarchive. Bytes gathered before a failure are dropped.
    const FileResult result = createToSink(folder, topName, members, names, [&bytes](const char* data, qint64 size) {
        bytes.append(data, qsizetype(size));
        return true;
    });
    if (!result.ok()) {
        if (error)
            *error = result;
        return std::nullopt;
    }
    return bytes;
}

namespace {

// Carries the caller's sink through libarchive's plain pointer. stopped tells a refusal by the
// sink from other write errors, which libarchive reports in the same way.
struct SinkTarget {
    const Archive::Sink* sink;
    bool stopped = false;
};

// libarchive calls this whenever it has compressed output ready, also during the close. Returning
// -1 makes the running libarchive call fail, and the error then travels back through Packer;
// taking the whole length means there is never a rest to offer again.
la_ssize_t writeToSink(archive* a, void* clientData, const void* buffer, size_t length)
{
    auto* target = static_cast<SinkTarget*>(clientData);
    if (!(*target->sink)(static_cast<const char*>(buffer), qint64(length))) {
        target->stopped = true;
        archive_set_error(a, ECANCELED, "the receiver stopped taking the archive");
        return -1;
    }
    return la_ssize_t(length);
}

} // namespace

FileResult Archive::createToSink(const QString& folder, const QString& topName, const QStringList& members,
                                 MemberNames names, const Sink& sink)
{
    if (!Paths::isValidName(topName))
        return FileResult::failure(QStringLiteral("Cannot archive %1: \"%2\" is not a valid folder name").arg(folder, topName), EINVAL);
    // The given folder may itself be a link to a folder; only what lies below it is opened without
    // following links.
    Fd top(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (folder.isEmpty() || !top.valid() || ::fstat(top.get(), &st) != 0)
        return FileResult::failure(QStringLiteral("Cannot archive %1: %2").arg(folder, errnoText(folder.isEmpty() ? ENOENT : errno)), errno);

    // Declared before the archive so that it is destroyed after it: freeing a writer that was not
    // closed may still call writeToSink with this target.
    SinkTarget target{&sink};
    WriteArchive a(archive_write_new());
    archive_write_add_filter_gzip(a.get());
    // This format writes plain tar headers and adds extended ones only for members that need them,
    // such as long names.
    archive_write_set_format_pax_restricted(a.get());
    if (archive_write_open2(a.get(), &target, nullptr, writeToSink, nullptr, nullptr) != ARCHIVE_OK)
        return FileResult::failure(QStringLiteral("Cannot archive %1: %2").arg(folder, archiveError(a.get())));
    const auto stopped = [&] { return FileResult::failure(QStringLiteral("Cannot archive %1: the receiver stopped taking it").arg(folder), ECANCELED); };
    Packer packer{a.get(), {}, nullptr};
    QStringList chosen;
    if (!members.isEmpty()) {
        for (const QString& m : members) {
            if (!Paths::isValidName(m))
                return FileResult::failure(QStringLiteral("Cannot archive %1: \"%2\" is not a valid member name").arg(folder, m), EINVAL);
            // A name given twice goes in once; two members of the same name would be refused when
            // the archive is unpacked.
            if (!chosen.contains(m))
                chosen.append(m);
        }
        packer.chosen = &chosen;
    }
    // With DotSlash and the top folder "Pkg" the members are called "./Pkg/", "./Pkg/a" and so on;
    // judge takes the prefix off again.
    const QString topMember = (names == MemberNames::DotSlash ? QLatin1String(kDotSlash) : QLatin1String()) + topName;
    if (!packer.folder(top.get(), topMember, st, 0))
        return target.stopped ? stopped() : FileResult::failure(packer.error);
    // The end of the tar and the last compressed bytes are written only now, so this can fail even
    // though every member went in.
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        return target.stopped ? stopped() : FileResult::failure(QStringLiteral("Cannot archive %1: %2").arg(folder, archiveError(a.get())));
    return FileResult();
}

std::optional<QByteArray> Archive::createDataOfWrapper(const FileWrapper& folder, const QString& topName,
                                                       MemberNames names, FileResult* error)
{
    const auto fail = [&](const QString& message, int code = 0) -> std::optional<QByteArray> {
        if (error)
            *error = FileResult::failure(message, code);
        return std::nullopt;
    };
    if (!Paths::isValidName(topName))
        return fail(QStringLiteral("Cannot archive \"%1\": not a valid folder name").arg(topName), EINVAL);
    if (!folder.isDirectory())
        return fail(QStringLiteral("Cannot archive %1: not a folder").arg(topName), ENOTDIR);
    QByteArray bytes;
    const Sink sink = [&bytes](const char* data, qint64 size) {
        bytes.append(data, qsizetype(size));
        return true;
    };
    SinkTarget target{&sink};
    WriteArchive a(archive_write_new());
    archive_write_add_filter_gzip(a.get());
    archive_write_set_format_pax_restricted(a.get());
    if (archive_write_open2(a.get(), &target, nullptr, writeToSink, nullptr, nullptr) != ARCHIVE_OK)
        return fail(QStringLiteral("Cannot archive %1: %2").arg(topName, archiveError(a.get())));
    // Taken once, so that all members of the package carry the same time.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    Packer packer{a.get(), {}, nullptr};
    const QString topMember = (names == MemberNames::DotSlash ? QLatin1String(kDotSlash) : QLatin1String()) + topName;
    if (!packer.wrapper(folder, topMember, 0, now))
        return fail(packer.error);
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        return fail(QStringLiteral("Cannot archive %1: %2").arg(topName, archiveError(a.get())));
    return bytes;
}

FileResult Archive::create(const QString& folder, const QString& archivePath, const QString& topName, MemberNames names)
{
    FileResult error;
    // The whole archive is built in memory first, so a failure while packing never touches
    // archivePath.
    const std::optional<QByteArray> bytes = createData(folder, topName, names, &error);
    if (!bytes)
        return error;
    return FileManager::defaultManager().createFileAtPath(archivePath, *bytes, 0666);
}

std::optional<QList<Archive::Entry>> Archive::list(const QString& archivePath, FileResult* error, const Limits& limits)
{
    return listFrom(Source{archivePath, nullptr}, error, limits);
}

std::optional<QList<Archive::Entry>> Archive::listData(const QByteArray& data, FileResult* error, const Limits& limits)
{
    return listFrom(Source{QString(), &data}, error, limits);
}

std::optional<QByteArray> Archive::readMember(const QString& archivePath, const QString& topName, const QString& member,
                                              const MemberReadOptions& options, FileResult* error)
{
    return readMemberFrom(Source{archivePath, nullptr}, topName, member, options, error);
}

std::optional<QByteArray> Archive::readMemberData(const QByteArray& data, const QString& topName, const QString& member,
                                                  const MemberReadOptions& options, FileResult* error)
{
    return readMemberFrom(Source{QString(), &data}, topName, member, options, error);
}

FileResult Archive::extract(const QString& archivePath, const QString& target, const QString& topName,
                            const ExtractOptions& options)
{
    return extractFrom(Source{archivePath, nullptr}, target, topName, options);
}

FileResult Archive::extractData(const QByteArray& data, const QString& target, const QString& topName,
                                const ExtractOptions& options)
{
    return extractFrom(Source{QString(), &data}, target, topName, options);
}

bool Archive::isAvailable()
{
    // Worked out on the first call and kept. libarchive answers with a warning when it would have
    // to run an outside gzip program, and since only ARCHIVE_OK counts here, that means not
    // available.
    static const bool available = [] {
        WriteArchive w(archive_write_new());
        if (!w || archive_write_add_filter_gzip(w.get()) != ARCHIVE_OK
            || archive_write_set_format_pax_restricted(w.get()) != ARCHIVE_OK)
            return false;
        ReadArchive r(archive_read_new());
        return r && archive_read_support_filter_gzip(r.get()) == ARCHIVE_OK
            && archive_read_support_format_tar(r.get()) == ARCHIVE_OK;
    }();
    return available;
}

void Archive::setSeparateWorkingFolderUnavailableForTesting(bool unavailable)
{
    // Atomic because worker threads read it; an extraction whose worker has already chosen its
    // writer is not affected.
    gNoSeparateWorkingFolder.store(unavailable);
}

} // namespace kit
