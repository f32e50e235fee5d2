#pragma once
// The seam between the memory services and the operating system, as the file
// layer has its own: tests replace entries to make a mapping fail while a
// patch is computed or applied.
#include <sys/types.h>

#include <cstddef>

struct MemorySysCalls {
    void* (*mmap)(void* address, std::size_t length, int protection, int flags, int fd, off_t offset);
    int (*munmap)(void* address, std::size_t length);
    int (*madvise)(void* address, std::size_t length, int advice);  // a hint: errors ignored
};

// The calls in use; starts as the system's own. Replace it only while no
// thread allocates.
MemorySysCalls& ActiveMemorySysCalls();
// The system's own calls, to restore after a test.
const MemorySysCalls& SystemMemorySysCalls();
