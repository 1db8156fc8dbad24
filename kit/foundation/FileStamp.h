// What a regular file was when it was looked at: which file (device and
// inode), its size and its change times, and when it was looked at. A file
// whose stamp still matches has not been written since, provided the stamp
// is settled: its change time lay well before the moment the stamp was
// taken, so that any later write gives a later change time even where the
// file system keeps coarse times. A stamp that is not settled proves
// nothing; the caller then compares the bytes themselves.
#pragma once

#include <QString>

#include <optional>
#include <sys/stat.h>

namespace kit {

class FileStamp {
public:
    // The stamp of the file `st` describes, taken now; none for anything but
    // a regular file.
    static std::optional<FileStamp> ofStat(const struct stat& st);
    // The regular file `name` in the folder open as `dirFd`, not following a
    // link; none when it cannot be examined or is no regular file.
    static std::optional<FileStamp> ofEntry(int dirFd, const char* name);
    static std::optional<FileStamp> ofPath(const QString& path);

    // Whether the change time lay far enough before the stamp was taken.
    bool isSettled() const;
    // Whether `other` is the same file, unchanged: same device, inode, size
    // and times.
    bool sameFileAs(const FileStamp& other) const;
    // Whether this settled stamp still describes what is at `name` in the
    // folder `dirFd` now.
    bool stillHolds(int dirFd, const char* name) const;

    // How long before the stamp a change must lie: more than the coarsest
    // time steps file systems keep (two seconds).
    static constexpr long long kSettleNanoseconds = 2'000'000'000LL;

    // Tests only: stamps are taken as if the clock were this far ahead, so
    // that files just written count as settled.
    static void setClockAheadForTesting(long long nanoseconds);

private:
    dev_t device_ = 0;
    ino_t inode_ = 0;
    off_t size_ = 0;
    long long modifiedNs_ = 0;
    long long changedNs_ = 0;
    long long takenNs_ = 0;
};

} // namespace kit
