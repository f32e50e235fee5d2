/*
 * Routes file system calls through a table of function pointers that can be changed while the
 * constant original stays intact. The retrying opens fetch the table anew on each attempt, so a
 * replaced entry also serves the next retry.
 */
#include "platform/file/syscalls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {
// The system's open is variadic, so its address does not fit an entry with a fixed mode; openat is
// wrapped likewise.
int SysOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int SysStat(const char* path, struct stat* st) { return ::stat(path, st); }
int SysLstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int SysSyncFileRange(int fd, off_t offset, off_t count, unsigned int flags) {
    return ::sync_file_range(fd, offset, count, flags);
}

int SysOpenat(int folder, const char* name, int flags, mode_t mode) { return ::openat(folder, name, flags, mode); }

// Filled by position, in the order of the struct's fields: swapping two of one type, such as stat
// and lstat, would still compile.
const FileSysCalls kSystemCalls = {SysOpen,    ::close,          ::pread,    ::pwrite,   ::fstat,  ::fsync,
                                   SysStat,    SysLstat,         ::readlink, ::rename,   ::unlink, ::fchmod,
                                   ::fstatvfs, SysSyncFileRange, SysOpenat,  ::renameat, ::linkat, ::unlinkat};
}  // namespace

FileSysCalls& ActiveFileSysCalls() {
    static FileSysCalls calls = kSystemCalls;
    return calls;
}

const FileSysCalls& SystemFileSysCalls() { return kSystemCalls; }

int OpenRetrying(const char* path, int flags, mode_t mode) {
    int fd;
    // errno counts only after a negative result; any other error goes back to the caller with
    // errno as the call left it.
    do fd = ActiveFileSysCalls().open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int OpenAtRetrying(int folder, const char* name, int flags, mode_t mode) {
    int fd;
    do fd = ActiveFileSysCalls().openat(folder, name, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}
