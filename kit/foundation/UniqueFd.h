// POSIX file descriptors for the file code that must work below QFile
// (openat, O_NOFOLLOW, renameat2): an owning descriptor, a full read and a
// full write.
#pragma once

#include "kit/foundation/FileFaults.h"

#include <QByteArray>

#include <algorithm>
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

// Reads a whole regular file from `fd`, refusing more than `maxBytes`.
// `expected` is its size as examined: the bytes go straight into a buffer
// of that size, which grows only when the file grew meanwhile.
inline bool readAll(int fd, qint64 expected, qint64 maxBytes, QByteArray* out, int* errorCode)
{
    QByteArray bytes(qsizetype(std::clamp<qint64>(expected, 0, maxBytes)), Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        if (done == bytes.size()) {
            // Full: a byte more means the file grew.
            char probe;
            const ssize_t more = ::read(fd, &probe, 1);
            if (more < 0 && errno == EINTR)
                continue;
            if (more < 0) {
                *errorCode = errno;
                return false;
            }
            if (more == 0)
                break;
            if (bytes.size() + 1 > maxBytes) {
                *errorCode = EFBIG;
                return false;
            }
            bytes.append(probe);
            bytes.resize(qsizetype(std::min<qint64>(maxBytes, bytes.size() + (qint64(1) << 16))));
            ++done;
            continue;
        }
        const ssize_t got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            *errorCode = errno;
            return false;
        }
        if (got == 0)
            break;
        done += got;
    }
    bytes.truncate(qsizetype(done));
    *out = std::move(bytes);
    return true;
}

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
