// An in-memory image of a file or a folder (a document package): a regular
// file holds its bytes, a folder holds named child wrappers.
//
// Reading takes only regular files and folders, and only names that
// Paths::isValidName accepts (hidden names such as ".DS_Store" are left out),
// within caps on the number of items, their total size and the depth.
// Writing a folder never leaves a half-written package: it is assembled under
// a hidden temporary name beside the target and moved into place only when
// complete, and an existing package is replaced only at that moment.
#pragma once

#include "kit/foundation/FileManager.h"
#include "kit/foundation/FileStamp.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace kit {

// Caps on what initWithPath reads.
struct FileWrapperReadLimits {
    int maxItems = 10000;                   // files and folders below the top
    qint64 maxTotalBytes = qint64(1) << 30; // sum of all file sizes
    int maxDepth = 32;                      // folders below the top
};

class FileWrapper {
public:
    enum class Kind { RegularFile, Directory };
    using Children = std::map<QString, std::shared_ptr<FileWrapper>>;

    using ReadLimits = FileWrapperReadLimits;

    // A regular file with `contents`.
    static std::shared_ptr<FileWrapper> regularFile(const QByteArray& contents);
    // A folder holding `children` under their keys. Children whose key is not
    // a valid name are dropped (and logged); each child's filename becomes its
    // key.
    static std::shared_ptr<FileWrapper> directory(const Children& children = {});
    // Reads the file or folder at `path` (a link at `path` itself is followed;
    // links inside a folder are left out, as are devices, pipes and sockets).
    // Answers null and sets *error when it cannot be read or exceeds a cap.
    static std::shared_ptr<FileWrapper> initWithPath(const QString& path, FileResult* error = nullptr,
                                                     const ReadLimits& limits = {});

    Kind kind() const { return kind_; }
    bool isRegularFile() const { return kind_ == Kind::RegularFile; }
    bool isDirectory() const { return kind_ == Kind::Directory; }

    // The name the wrapper was read from or last written under (empty until
    // then, or its key in a folder). The preferred name is what a folder
    // should call it when it is added.
    QString filename() const { return filename_; }
    void setFilename(const QString& name) { filename_ = name; }
    QString preferredFilename() const { return preferredFilename_; }
    void setPreferredFilename(const QString& name) { preferredFilename_ = name; }

    // The bytes of a regular file (empty for a folder).
    const QByteArray& regularFileContents() const { return contents_; }

    // Where a regular file's bytes already lie on disk: the file it was read
    // from, stamped as it was then. initWithPath sets it; whoever makes a
    // wrapper with the same bytes may pass it on. Writing a folder over the
    // one that holds the source takes the file over by a hard link instead of
    // writing and syncing the bytes again.
    struct Source {
        QString path;
        FileStamp stamp;
    };
    const std::optional<Source>& source() const { return source_; }
    void setSource(const std::optional<Source>& source) { source_ = source; }
    // Whether the regular file `name` in the folder `folderPath`, open as
    // `dirFd`, holds exactly this wrapper's bytes: without reading it when it
    // is the source and its settled stamp still holds, else by reading it.
    bool isHeldBy(int dirFd, const QString& folderPath, const QString& name) const;
    // Whether the regular file `name` in the folder open as `dirFd` (or
    // AT_FDCWD with a path) holds exactly `bytes`, read now.
    static bool fileHolds(int dirFd, const char* name, const QByteArray& bytes);

    // The children of a folder, by name (empty for a regular file).
    const Children& fileWrappers() const { return children_; }
    // Adds `wrapper` under its preferred name (else its filename); when that
    // name is taken, under "<stem> 2.<ext>", "<stem> 3.<ext>" and so on.
    // Answers the name used, which also becomes the wrapper's filename; empty
    // when the receiver is not a folder, the wrapper is null, or it has no
    // valid name.
    QString addFileWrapper(const std::shared_ptr<FileWrapper>& wrapper);
    // Adds a regular file with `contents`; answers the name used (as above).
    QString addRegularFile(const QByteArray& contents, const QString& preferredName);
    // Removes the child (compared by identity); nothing when absent.
    void removeFileWrapper(const std::shared_ptr<FileWrapper>& wrapper);
    // The key under which `wrapper` is held; empty when it is not a child.
    QString keyForFileWrapper(const std::shared_ptr<FileWrapper>& wrapper) const;

    // Writes the wrapper to `path`. A regular file is written atomically in
    // either mode. A folder with `atomically` is assembled beside `path` and
    // then put in place, replacing what was there only once the new package
    // is complete; without it, it is written at `path` directly, which must
    // not exist, and removed again on failure. With `updateFilenames`, the
    // wrapper and its children take the names they were written under.
    // Files get 0666 and folders 0777, less the umask; a file whose source
    // lies in the folder being replaced is linked from it and keeps its
    // mode. Every file written is synced before the folder is put in place,
    // every folder made is synced once its entries are there, and the folder
    // that receives `path` once it is.
    FileResult writeToFile(const QString& path, bool atomically, bool updateFilenames);

private:
    explicit FileWrapper(Kind kind) : kind_(kind) {}

    // Writes the children into `folder` and syncs it; a file whose source
    // lies inside `replacing` (and is not in `linked` yet) is linked.
    FileResult writeContents(const QString& folder, const QString& replacing, std::set<QString>* linked) const;
    bool linkFromSource(const QString& path, const QString& replacing, std::set<QString>* linked) const;
    void takeNames(const QString& name);

    Kind kind_;
    QString filename_;
    QString preferredFilename_;
    QByteArray contents_;
    std::optional<Source> source_;
    Children children_;
};

} // namespace kit
