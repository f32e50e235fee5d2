/*
 * Puts wrappers into the active table of system calls that fail, shorten or count calls as a
 * FaultPlan says, and otherwise pass them on to the system's own functions. The wrappers get no
 * context argument, so the plan, the counters and the marked descriptors live in one global state,
 * which the constructor creates and the destructor deletes. That allows one injector at a time,
 * and file calls on other threads must have ended before it goes.
 */
#include "tests/faults/fault_injector.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>

#include "platform/file/syscalls.h"

namespace {
struct InjectorState {
    FaultPlan plan;
    long long written = 0;
    int interruptions = 0;
    int failed = 0;
    // Starts true so that the very first call is interrupted: Interrupt flips it to false and
    // fails that call, then flips it back and lets the next one through.
    bool interruptNext = true;
    std::set<int> unreadableFds;
};
InjectorState* g_state = nullptr;
// Applying a sealed patch reads it on a thread of its own as well.
std::recursive_mutex g_lock;

const FileSysCalls& Real() { return SystemFileSysCalls(); }

// Alternates: the first attempt of a call is interrupted, its retry goes through.
bool Interrupt() {
    if (!g_state->plan.interruptCalls) return false;
    g_state->interruptNext = !g_state->interruptNext;
    if (g_state->interruptNext) return false;
    ++g_state->interruptions;
    errno = EINTR;
    return true;
}

int Failure(int error) {
    ++g_state->failed;
    errno = error;
    return -1;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

int FaultyOpen(const char* path, int flags, mode_t mode) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (Interrupt()) return -1;
    const FaultPlan& plan = g_state->plan;
    if ((flags & O_CREAT) && !plan.unwritableFolder.empty() && FolderOf(path) == plan.unwritableFolder)
        return Failure(EACCES);
    int fd = Real().open(path, flags, mode);
    if (fd >= 0) {
        // Reads see only a descriptor, so the unreadable file is marked here, by a path spelled as
        // in the plan. The kernel reuses descriptor numbers, so another file that gets a marked
        // number must clear the mark.
        if (path == plan.unreadablePath) g_state->unreadableFds.insert(fd);
        else g_state->unreadableFds.erase(fd);
    }
    return fd;
}

// The path of an open folder, to compare with the plan's.
std::string PathOf(int folder) {
    char path[4096];
    ssize_t length = readlink(("/proc/self/fd/" + std::to_string(folder)).c_str(), path, sizeof path);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

// Files are created relative to their folder, with a name or without one.
int FaultyOpenat(int folder, const char* name, int flags, mode_t mode) {
    if (Interrupt()) return -1;
    const FaultPlan& plan = g_state->plan;
    // O_TMPFILE contains the O_DIRECTORY bit, so the whole mask is compared; a plain bit test
    // would take opening a folder for creating a file.
    const bool creates = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
    if (creates && !plan.unwritableFolder.empty() && PathOf(folder) == plan.unwritableFolder) return Failure(EACCES);
    return Real().openat(folder, name, flags, mode);
}

int FaultyClose(int fd) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    g_state->unreadableFds.erase(fd);
    return Real().close(fd);
}

ssize_t FaultyPread(int fd, void* buffer, size_t count, off_t offset) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (Interrupt()) return -1;
    if (g_state->unreadableFds.count(fd)) return Failure(EIO);
    if (g_state->plan.readChunk) count = std::min<size_t>(count, g_state->plan.readChunk);
    return Real().pread(fd, buffer, count, offset);
}

ssize_t FaultyPwrite(int fd, const void* buffer, size_t count, off_t offset) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (Interrupt()) return -1;
    // A reference, so that a write lowers the plan's own budget. With 10 left, a write of 16 is
    // cut to 10 and succeeds short; the budget is then 0 and the next write gets ENOSPC.
    long long& budget = g_state->plan.writeBudget;
    if (budget == 0) return Failure(ENOSPC);
    if (budget > 0) count = static_cast<size_t>(std::min<long long>(budget, static_cast<long long>(count)));
    ssize_t put = Real().pwrite(fd, buffer, count, offset);
    if (put > 0) {
        g_state->written += put;
        if (budget > 0) budget -= put;
    }
    return put;
}

int FaultyFsync(int fd) { return g_state->plan.failSync ? Failure(EIO) : Real().fsync(fd); }

int FaultyRename(const char* from, const char* to) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    return g_state->plan.failRename ? Failure(EIO) : Real().rename(from, to);
}
int FaultyRenameat(int fromFolder, const char* from, int toFolder, const char* to) {
    return g_state->plan.failRename ? Failure(EIO) : Real().renameat(fromFolder, from, toFolder, to);
}
int FaultyFstatvfs(int fd, struct statvfs* st) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    int result = Real().fstatvfs(fd, st);
    if (result == 0 && g_state->plan.freeBytes >= 0) {
        // Counted although the call succeeds, so that a test can show the figure was used.
        // Division leaves whole blocks: 10000 bytes at a fragment size of 4096 are reported as 2.
        ++g_state->failed;
        st->f_bavail = static_cast<fsblkcnt_t>(g_state->plan.freeBytes / static_cast<long long>(st->f_frsize));
        st->f_bfree = st->f_bavail;
    }
    return result;
}
}  // namespace

CFaultInjector::CFaultInjector(const FaultPlan& plan) {
    g_state = new InjectorState;
    g_state->plan = plan;
    FileSysCalls& calls = ActiveFileSysCalls();
    // Calls without a wrapper keep the system's function. The state is set up before this and
    // deleted only after the table is restored, because the wrappers read it.
    calls = Real();
    calls.open = FaultyOpen;
    calls.openat = FaultyOpenat;
    calls.close = FaultyClose;
    calls.pread = FaultyPread;
    calls.pwrite = FaultyPwrite;
    calls.fsync = FaultyFsync;
    calls.rename = FaultyRename;
    calls.renameat = FaultyRenameat;
    calls.fstatvfs = FaultyFstatvfs;
}

CFaultInjector::~CFaultInjector() {
    ActiveFileSysCalls() = Real();
    delete g_state;
    g_state = nullptr;
}

long long CFaultInjector::BytesWritten() const { return g_state->written; }
int CFaultInjector::Interruptions() const { return g_state->interruptions; }
int CFaultInjector::FailedCalls() const { return g_state->failed; }
