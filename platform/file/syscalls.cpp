#include "platform/file/syscalls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {
int SysOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int SysStat(const char* path, struct stat* st) { return ::stat(path, st); }
int SysLstat(const char* path, struct stat* st) { return ::lstat(path, st); }

const FileSysCalls kSystemCalls = {SysOpen,   ::close,     ::pread,  ::pwrite,  ::fstat,
                                   ::fsync,   SysStat,     SysLstat, ::readlink, ::rename,
                                   ::unlink,  ::fchmod,    ::fstatvfs};
}  // namespace

FileSysCalls& ActiveFileSysCalls() {
    static FileSysCalls calls = kSystemCalls;
    return calls;
}

const FileSysCalls& SystemFileSysCalls() { return kSystemCalls; }
