/*
 * Keeps a changeable table of memory mapping calls beside the constant one it starts from.
 */
#include "platform/memory/syscalls.h"

#include <sys/mman.h>

namespace {
void* SysMmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
    return ::mmap(address, length, protection, flags, fd, offset);
}
int SysMunmap(void* address, std::size_t length) { return ::munmap(address, length); }
int SysMadvise(void* address, std::size_t length, int advice) { return ::madvise(address, length, advice); }

const MemorySysCalls kSystemCalls = {SysMmap, SysMunmap, SysMadvise};
}  // namespace

MemorySysCalls& ActiveMemorySysCalls() {
    // Copied once, at the first call; callers share this one table, so a replaced entry stays
    // until put back.
    static MemorySysCalls calls = kSystemCalls;
    return calls;
}

const MemorySysCalls& SystemMemorySysCalls() { return kSystemCalls; }
