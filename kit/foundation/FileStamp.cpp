/*
 * Takes a snapshot of a regular file's identity, size and times, and later tells whether a name
 * still shows that file unchanged. The ways of taking a stamp all end in ofStat, and stillHolds
 * takes a fresh one through ofEntry to compare.
 */
#include "kit/foundation/FileStamp.h"

#include <QFile>

#include <atomic>
#include <fcntl.h>
#include <time.h>

namespace kit {

namespace {

long long nanoseconds(const timespec& t)
{
    return (long long)t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

std::atomic<long long> gClockAhead{0};

} // namespace

void FileStamp::setClockAheadForTesting(long long nanoseconds)
{
    gClockAhead.store(nanoseconds);
}

std::optional<FileStamp> FileStamp::ofStat(const struct stat& st)
{
    if (!S_ISREG(st.st_mode))
        return std::nullopt;
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    FileStamp stamp;
    stamp.device_ = st.st_dev;
    stamp.inode_ = st.st_ino;
    stamp.size_ = st.st_size;
    stamp.modifiedNs_ = nanoseconds(st.st_mtim);
    stamp.changedNs_ = nanoseconds(st.st_ctim);
    stamp.takenNs_ = nanoseconds(now) + gClockAhead.load(std::memory_order_relaxed);
    return stamp;
}

std::optional<FileStamp> FileStamp::ofEntry(int dirFd, const char* name)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return ofStat(st);
}

std::optional<FileStamp> FileStamp::ofPath(const QString& path)
{
    return ofEntry(AT_FDCWD, QFile::encodeName(path).constData());
}

bool FileStamp::isSettled() const
{
    // A change at 10.0 s is settled for a stamp taken at 12.0 s, as 10.0 <= 12.0 - 2.0, but not
    // for one taken at 11.9 s.
    return changedNs_ <= takenNs_ - kSettleNanoseconds;
}

bool FileStamp::sameFileAs(const FileStamp& other) const
{
    // takenNs_ is left out, since two looks at an untouched file differ in it.
    return device_ == other.device_ && inode_ == other.inode_ && size_ == other.size_
           && modifiedNs_ == other.modifiedNs_ && changedNs_ == other.changedNs_;
}

bool FileStamp::stillHolds(int dirFd, const char* name) const
{
    if (!isSettled())
        return false;
    const std::optional<FileStamp> now = ofEntry(dirFd, name);
    return now && sameFileAs(*now);
}

} // namespace kit
