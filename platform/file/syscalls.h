#pragma once
// The one seam between the file layer and the operating system. Tests replace
// entries to inject short reads, interrupted calls or a full disk without
// touching the code above the file layer.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

struct FileSysCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*pread)(int fd, void* buffer, size_t count, off_t offset);
    ssize_t (*pwrite)(int fd, const void* buffer, size_t count, off_t offset);
    int (*fstat)(int fd, struct stat* st);
    int (*fsync)(int fd);
    int (*stat)(const char* path, struct stat* st);
    int (*lstat)(const char* path, struct stat* st);
    ssize_t (*readlink)(const char* path, char* buffer, size_t size);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
    int (*fchmod)(int fd, mode_t mode);
    int (*fstatvfs)(int fd, struct statvfs* st);
    int (*sync_file_range)(int fd, off_t offset, off_t count, unsigned int flags);  // a hint: errors ignored
    // Relative to an open folder, so that a name beside a long path never
    // makes a path longer than the system takes.
    int (*openat)(int folder, const char* name, int flags, mode_t mode);
    int (*renameat)(int fromFolder, const char* from, int toFolder, const char* to);
    int (*linkat)(int fromFolder, const char* from, int toFolder, const char* to, int flags);
    int (*unlinkat)(int folder, const char* name, int flags);
};

// The calls in use; starts as the system's own.
FileSysCalls& ActiveFileSysCalls();
// The system's own calls, to restore after a test.
const FileSysCalls& SystemFileSysCalls();

// The active open, called again while a signal interrupts it.
int OpenRetrying(const char* path, int flags, mode_t mode);
int OpenAtRetrying(int folder, const char* name, int flags, mode_t mode);
