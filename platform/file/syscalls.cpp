#include "platform/file/syscalls.h"

#include <fcntl.h>
#include <unistd.h>

namespace {
int SysOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

const FileSysCalls kSystemCalls = {SysOpen, ::close, ::pread, ::pwrite, ::fstat, ::fsync};
}  // namespace

FileSysCalls& ActiveFileSysCalls() {
    static FileSysCalls calls = kSystemCalls;
    return calls;
}

const FileSysCalls& SystemFileSysCalls() { return kSystemCalls; }
