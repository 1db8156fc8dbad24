#include "kit/foundation/FileFaults.h"

#include <atomic>
#include <cerrno>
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
    if (!gHookSet.load(std::memory_order_relaxed))
        return 0;
    FileFaultHook h;
    {
        std::lock_guard<std::mutex> lock(hookMutex());
        h = hook();
    }
    const int code = h ? h(step, QByteArray(path ? path : "")) : 0;
    if (code != 0)
        errno = code;
    return code;
}

int faultableFsync(int fd)
{
    return fileFault(FileStep::Sync, nullptr) ? -1 : ::fsync(fd);
}

int faultableRename(const char* from, const char* to)
{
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
