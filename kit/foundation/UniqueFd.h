// POSIX file descriptors for the file code that must work below QFile
// (openat, O_NOFOLLOW, renameat2): an owning descriptor and a full write.
#pragma once

#include "kit/foundation/FileFaults.h"

#include <QByteArray>

#include <cerrno>
#include <unistd.h>

namespace kit {

// Owns a file descriptor and closes it when destroyed.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Writes every byte, retrying after interrupted or short writes.
inline bool writeAll(int fd, const char* data, qint64 size)
{
    if (fileFault(FileStep::Write, nullptr))
        return false;
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

inline bool writeAll(int fd, const QByteArray& data) { return writeAll(fd, data.constData(), data.size()); }

} // namespace kit
