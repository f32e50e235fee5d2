#pragma once
// Faults injected below the file layer, through its one seam for system calls:
// a disk that fills after so many bytes, reads that come up short, calls that
// are interrupted, a file that cannot be read, a folder that cannot be
// written, a sync or rename that fails. Installed for the injector's lifetime.
#include <string>

struct FaultPlan {
    long long writeBudget = -1;    // bytes writes may still put; then ENOSPC (-1: unlimited)
    unsigned readChunk = 0;        // at most this many bytes per read (0: as asked)
    bool interruptCalls = false;   // every open, read and write fails once with EINTR first
    std::string unreadablePath;    // reads of this file fail with EIO
    std::string unwritableFolder;  // creating a file in this folder fails with EACCES
    bool failSync = false;         // fsync fails with EIO
    bool failRename = false;       // rename fails with EIO
    long long freeBytes = -1;      // free space that fstatvfs reports (-1: the real one)
};

class CFaultInjector {
public:
    explicit CFaultInjector(const FaultPlan& plan);
    ~CFaultInjector();  // restores the system's own calls
    CFaultInjector(const CFaultInjector&) = delete;
    CFaultInjector& operator=(const CFaultInjector&) = delete;

    // What the faults did, so that a test can show they were met.
    long long BytesWritten() const;
    int Interruptions() const;
    int FailedCalls() const;
};
