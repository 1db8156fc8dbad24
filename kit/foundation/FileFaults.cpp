/*
 * Wraps the disk-changing system calls so that a test hook can make them fail. Each wrapper asks
 * fileFault first; a nonzero answer becomes errno and a return of -1, as from the kernel, and the
 * real call is skipped. The hook is shared by the whole process and guarded by a mutex, with
 * gHookSet as a quick test beside it.
 */
#include "kit/foundation/FileFaults.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kit {

namespace {

std::atomic<bool> gHookSet{false};

std::mutex& hookMutex()
{
    static std::mutex mutex;
    return mutex;
}

FileFaultHook& hook()
{
    static FileFaultHook h;
    return h;
}

} // namespace

void setFileFaultHookForTesting(FileFaultHook h)
{
    std::lock_guard<std::mutex> lock(hookMutex());
    hook() = std::move(h);
    gHookSet.store(bool(hook()));
}

int fileFault(FileStep step, const char* path)
{
    // Without a hook this one atomic read is the whole cost; the mutex is not touched.
    if (!gHookSet.load(std::memory_order_relaxed))
        return 0;
    FileFaultHook h;
    {
        std::lock_guard<std::mutex> lock(hookMutex());
        // Called on a copy after the lock is released, so a hook may itself come back to fileFault
        // without deadlock.
        h = hook();
    }
    const int code = h ? h(step, QByteArray(path ? path : "")) : 0;
    if (code != 0)
        errno = code;
    return code;
}

int slowSyncMs()
{
    // Read once: the environment of the start is the one that counts.
    static const int ms = [] {
        const char* text = std::getenv("QUILLMARK_SLOW_SYNC_MS");
        if (!text || !*text)
            return 0;
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        // The whole text must be a positive number: "250" gives 250, "250ms" gives 0, and "70000"
        // is cut to 60000.
        return (end && *end == '\0' && value > 0) ? int(std::min(value, 60000L)) : 0;
    }();
    return ms;
}

int faultableFsync(int fd)
{
    // A descriptor carries no path, so the hook sees an empty one.
    if (fileFault(FileStep::Sync, nullptr))
        return -1;
    if (const int ms = slowSyncMs(); ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return ::fsync(fd);
}

int faultableRename(const char* from, const char* to)
{
    // The hook is asked about the destination, not the source.
    return fileFault(FileStep::Rename, to) ? -1 : ::rename(from, to);
}

int faultableRenameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags)
{
    return fileFault(FileStep::Rename, to) ? -1 : ::renameat2(fromDir, from, toDir, to, flags);
}

int faultableLinkat(int fromDir, const char* from, int toDir, const char* to)
{
    return fileFault(FileStep::Link, to) ? -1 : ::linkat(fromDir, from, toDir, to, 0);
}

int faultableMkdir(const char* path, unsigned mode)
{
    return fileFault(FileStep::MakeFolder, path) ? -1 : ::mkdir(path, mode_t(mode));
}

int faultableMkdirat(int dirFd, const char* name, unsigned mode)
{
    return fileFault(FileStep::MakeFolder, name) ? -1 : ::mkdirat(dirFd, name, mode_t(mode));
}

int faultableUnlink(const char* path)
{
    return fileFault(FileStep::Remove, path) ? -1 : ::unlink(path);
}

int faultableUnlinkat(int dirFd, const char* name, int flags)
{
    return fileFault(FileStep::Remove, name) ? -1 : ::unlinkat(dirFd, name, flags);
}

int faultableRmdir(const char* path)
{
    return fileFault(FileStep::Remove, path) ? -1 : ::rmdir(path);
}

} // namespace kit
