/*
 * Keeps a fixed table of folder descriptor and name pairs whose files RemoveAll unlinks, at exit
 * or when called directly. Add takes the first free slot and Forget clears the slot where both
 * values match, so a file must be forgotten with the same pair it was added with. The forms that
 * take only a path store AT_FDCWD as the folder, so a relative path is resolved against the
 * working directory at removal.
 */
#include "platform/file/pending_files.h"

#include <fcntl.h>
#include <limits.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/file/syscalls.h"

namespace PendingFiles {
namespace {
// Fixed storage: a signal handler may walk it at any moment, so nothing here
// allocates, and a slot's path is complete before the slot is marked used.
constexpr int SlotCount = 16;
struct Slot {
    volatile std::sig_atomic_t used;
    int folderFd;
    char path[PATH_MAX];
};
Slot g_slots[SlotCount];
bool g_exitHandlerInstalled = false;

void RemoveAtExit() { RemoveAll(); }
}  // namespace

bool Add(const char* path) { return Add(AT_FDCWD, path); }

bool Add(int folderFd, const char* name) {
    size_t length = std::strlen(name);
    if (length >= PATH_MAX) return false;
    if (!g_exitHandlerInstalled) {
        if (std::atexit(RemoveAtExit) != 0) return false;
        g_exitHandlerInstalled = true;
    }
    for (Slot& slot : g_slots) {
        if (slot.used) continue;
        slot.folderFd = folderFd;
        std::memcpy(slot.path, name, length + 1);
        // Keeps the compiler from moving the copy below the flag, for a handler that interrupts
        // this thread.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slot.used = 1;
        return true;
    }
    return false;
}

void Forget(const char* path) { Forget(AT_FDCWD, path); }

void Forget(int folderFd, const char* name) {
    for (Slot& slot : g_slots)
        if (slot.used && slot.folderFd == folderFd && std::strcmp(slot.path, name) == 0) {
            slot.used = 0;
            return;
        }
}

void RemoveAll() {
    for (Slot& slot : g_slots) {
        if (!slot.used) continue;
        ActiveFileSysCalls().unlinkat(slot.folderFd, slot.path, 0);
        slot.used = 0;
    }
}

int Count() {
    int count = 0;
    for (const Slot& slot : g_slots) count += slot.used ? 1 : 0;
    return count;
}

}  // namespace PendingFiles
