// The system calls through which the file code changes the disk, with a
// hook for tests: before each write, fsync, rename, folder creation, hard
// link and removal the hook may answer an errno value, and the call then fails with
// it without touching anything. That is how tests check that every failure
// (and a process stopped at any step) leaves the old or the new content
// whole. Without a hook each call is the plain system call.
#pragma once

#include <QByteArray>

#include <functional>

namespace kit {

enum class FileStep { Write, Sync, Rename, MakeFolder, Remove, Link };

// Asked with the step and the path it concerns (empty for a write or sync
// of an open file); 0 lets the call run.
using FileFaultHook = std::function<int(FileStep step, const QByteArray& path)>;
// Tests only; an empty hook removes it. Not for use while other threads
// write files.
void setFileFaultHookForTesting(FileFaultHook hook);

// The errno the hook answers for this step (errno is set to it), or 0.
int fileFault(FileStep step, const char* path);

// With QUILLMARK_SLOW_SYNC_MS set to a number of milliseconds (at most
// 60000), every sync waits that long first, as on a slow or loaded disk: a
// wait for the disk on the main thread then shows in the stall watch.
int slowSyncMs();
int faultableFsync(int fd);
int faultableRename(const char* from, const char* to);
int faultableRenameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags);
int faultableMkdir(const char* path, unsigned mode);
int faultableLinkat(int fromDir, const char* from, int toDir, const char* to);
int faultableMkdirat(int dirFd, const char* name, unsigned mode);
int faultableUnlink(const char* path);
int faultableUnlinkat(int dirFd, const char* name, int flags);
int faultableRmdir(const char* path);

} // namespace kit
