#pragma once
// The one seam between the file layer and the operating system. Tests replace
// entries to inject short reads, interrupted calls or a full disk without
// touching the code above the file layer.
#include <sys/stat.h>
#include <sys/types.h>

struct FileSysCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*pread)(int fd, void* buffer, size_t count, off_t offset);
    ssize_t (*pwrite)(int fd, const void* buffer, size_t count, off_t offset);
    int (*fstat)(int fd, struct stat* st);
    int (*fsync)(int fd);
};

// The calls in use; starts as the system's own.
FileSysCalls& ActiveFileSysCalls();
// The system's own calls, to restore after a test.
const FileSysCalls& SystemFileSysCalls();
