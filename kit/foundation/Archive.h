// Gzip-compressed tar archives of one folder (designs and templates), made
// and unpacked with libarchive.
//
// An archive holds one top folder under a fixed name (for designs "design"),
// its members named "./<top>/..." or "<top>/...". Unpacking trusts nothing in
// the archive:
// - every member must be the top folder or lie inside it, as a regular file
//   or a folder; a "." or "./" member for the archive's own root is allowed;
// - absolute names, empty, "." and ".." components, names that are not valid
//   file names, links of either kind, devices, pipes and sockets make the
//   whole archive refused; members with hidden names (".DS_Store") are left
//   out;
// - caps on each member's size, on the total size and on the number of
//   members, counted on the bytes actually unpacked;
// - members are unpacked into a fresh private folder (mode 0700) beside the
//   target, by libarchive's disk writer with its secure-extraction flags
//   (from a worker thread with a working folder of its own) or, where the
//   system refuses a separate working folder, by an equivalent writer that
//   never follows links; the folder is moved into place only when the whole
//   archive was read, and removed otherwise. A refused archive therefore
//   writes nothing at the target and nothing outside it.
// Files come out with 0666 and folders with 0777, less the umask.
#pragma once

#include "kit/foundation/FileManager.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kit {

class FileWrapper;

// Caps on what an archive may unpack to (and on how many members a listing
// reads).
struct ArchiveLimits {
    qint64 maxEntrySize = qint64(256) << 20;
    qint64 maxTotalSize = qint64(1) << 30;
    int maxEntries = 10000;
};

struct ArchiveExtractOptions {
    ArchiveLimits limits;
    // When false, extraction fails if something exists at the target; when
    // true, it is replaced, but only once the new folder is complete.
    bool replaceExisting = false;
};

// How one member is read into memory (Archive::readMember).
struct ArchiveMemberReadOptions {
    // The member's bytes; a larger member is refused.
    qint64 maxSize = qint64(16) << 20;
    // Members read past before the one wanted.
    int maxMembersPassed = 10000;
    // Reading gives up once this has passed, however far it got.
    QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever);
};

class Archive {
public:
    // How the members of a new archive are named.
    enum class MemberNames {
        DotSlash, // "./design/data.xml", as tar -C parent . writes them
        Plain,    // "design/data.xml"
    };

    using Limits = ArchiveLimits;
    using ExtractOptions = ArchiveExtractOptions;
    using MemberReadOptions = ArchiveMemberReadOptions;

    struct Entry {
        QString path;                 // as stored in the archive
        FileType type = FileType::Other;
        qint64 size = 0;
        bool isHardLink = false;
    };

    // Archives the folder `folder` as the top folder `topName`: the folder
    // itself and, recursively, its regular files and folders (links, devices
    // and hidden or invalid names are left out), sorted by name. The file is
    // written atomically, replacing an existing one.
    static FileResult create(const QString& folder, const QString& archivePath, const QString& topName,
                             MemberNames names = MemberNames::DotSlash);
    // The same, answering the archive's bytes.
    static std::optional<QByteArray> createData(const QString& folder, const QString& topName,
                                                MemberNames names = MemberNames::DotSlash,
                                                FileResult* error = nullptr);

    // The same, of chosen members only: the top folder and, of its direct
    // contents, the entries named in `members` (folders with everything in
    // them). A chosen member that is missing fails the archive.
    static std::optional<QByteArray> createDataOfMembers(const QString& folder, const QString& topName,
                                                         const QStringList& members,
                                                         MemberNames names = MemberNames::DotSlash,
                                                         FileResult* error = nullptr);

    // The same of a package held in memory (a folder wrapper), from any
    // thread: nothing is read from or written to the disk.
    static std::optional<QByteArray> createDataOfWrapper(const FileWrapper& folder, const QString& topName,
                                                         MemberNames names = MemberNames::DotSlash,
                                                         FileResult* error = nullptr);

    // Where an archive's bytes go as they are made; false stops the making.
    using Sink = std::function<bool(const char* data, qint64 size)>;
    // The same as createDataOfMembers (all of the folder when `members` is
    // empty), the bytes handed to `sink` as they are made, so a large
    // package is never held whole in memory. A sink that stops fails it
    // with ECANCELED; what it was given by then is no whole archive.
    static FileResult createToSink(const QString& folder, const QString& topName, const QStringList& members,
                                   MemberNames names, const Sink& sink);

    // Whether libarchive here writes and reads gzip-compressed tar archives;
    // probed once per process.
    static bool isAvailable();

    // The members as stored, without judging them; at most limits.maxEntries.
    static std::optional<QList<Entry>> list(const QString& archivePath, FileResult* error = nullptr,
                                            const Limits& limits = {});
    static std::optional<QList<Entry>> listData(const QByteArray& data, FileResult* error = nullptr,
                                                const Limits& limits = {});

    // Unpacks the top folder `topName` of the archive so that its contents
    // become the folder `target` (see the rules above).
    static FileResult extract(const QString& archivePath, const QString& target, const QString& topName,
                              const ExtractOptions& options = {});
    static FileResult extractData(const QByteArray& data, const QString& target, const QString& topName,
                                  const ExtractOptions& options = {});

    // The bytes of one regular file of the top folder `topName`, `member`
    // being its path below that folder ("data.xml" for "./design/data.xml"
    // or "design/data.xml"), read into memory: nothing touches the disk.
    // The members before it are judged as unpacking judges them, so an
    // archive that unpacking would refuse is refused here too, as is a
    // wanted member that is a link or anything but a regular file. None,
    // with *error set, when the member is missing, too large, too far in,
    // or the deadline passes.
    static std::optional<QByteArray> readMember(const QString& archivePath, const QString& topName,
                                                const QString& member, const MemberReadOptions& options = {},
                                                FileResult* error = nullptr);
    static std::optional<QByteArray> readMemberData(const QByteArray& data, const QString& topName,
                                                    const QString& member, const MemberReadOptions& options = {},
                                                    FileResult* error = nullptr);

    // Tests only: behave as on a system that refuses a thread its own working
    // folder, so that the fallback writer is used.
    static void setSeparateWorkingFolderUnavailableForTesting(bool unavailable);
};

} // namespace kit
