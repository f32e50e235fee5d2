#include "platform/file/pending_files.h"

#include <fcntl.h>
#include <limits.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/file/syscalls.h"

namespace PendingFiles {
namespace {
// Fixed storage: a signal handler may walk it at any moment, so nothing here
// allocates, and a slot's path is complete before the slot is marked used.
// Threads claim a free slot atomically, so that several runs at once (of a
// library's users) never share one.
enum SlotState : int { Free, Claimed, Used };
static_assert(std::atomic<int>::is_always_lock_free, "slots are read from a signal handler");
constexpr int SlotCount = 16;
struct Slot {
    std::atomic<int> state;
    int folderFd;
    char path[PATH_MAX];
};
Slot g_slots[SlotCount];
bool (*g_stopAsked)() = nullptr;

void RemoveAtExit() { RemoveAll(); }
}  // namespace

bool Add(const char* path) { return Add(AT_FDCWD, path); }

bool Add(int folderFd, const char* name) {
    size_t length = std::strlen(name);
    if (length >= PATH_MAX) return false;
    static const bool exitHandlerInstalled = std::atexit(RemoveAtExit) == 0;
    if (!exitHandlerInstalled) return false;
    for (Slot& slot : g_slots) {
        int expected = Free;
        if (!slot.state.compare_exchange_strong(expected, Claimed)) continue;
        slot.folderFd = folderFd;
        std::memcpy(slot.path, name, length + 1);
        slot.state.store(Used);
        return true;
    }
    return false;
}

void Forget(const char* path) { Forget(AT_FDCWD, path); }

void Forget(int folderFd, const char* name) {
    for (Slot& slot : g_slots)
        if (slot.state.load() == Used && slot.folderFd == folderFd && std::strcmp(slot.path, name) == 0) {
            slot.state.store(Free);
            return;
        }
}

void RemoveAll() {
    for (Slot& slot : g_slots) {
        int expected = Used;
        if (!slot.state.compare_exchange_strong(expected, Claimed)) continue;
        ActiveFileSysCalls().unlinkat(slot.folderFd, slot.path, 0);
        slot.state.store(Free);
    }
}

int Count() {
    int count = 0;
    for (const Slot& slot : g_slots) count += slot.state.load() == Used ? 1 : 0;
    return count;
}

void SetStopAsked(bool (*stopAsked)()) { g_stopAsked = stopAsked; }
bool StopAsked() { return g_stopAsked && g_stopAsked(); }

}  // namespace PendingFiles
