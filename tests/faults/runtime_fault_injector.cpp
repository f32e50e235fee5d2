/*
 * Replaces mmap and pthread_create in the active call tables with versions that refuse calls by
 * plan and count them. Calls not refused go on to the system's table. Both replacements find the
 * plan and counters through one global pointer, so only one injector may exist at a time.
 */
#include "tests/faults/runtime_fault_injector.h"

#include <sys/mman.h>

#include <atomic>
#include <cerrno>

#include "platform/memory/syscalls.h"
#include "platform/threads/syscalls.h"

namespace {
// Mappings are made on the task queue's threads too.
struct RuntimeState {
    RuntimeFaultPlan plan;
    std::atomic<int> mappings{0};
    std::atomic<int> failedMappings{0};
    std::atomic<int> failedStarts{0};
};
RuntimeState* g_state = nullptr;

void* FaultyMmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
    // fetch_add returns the count before this call, so with 2 allowed the calls numbered 0 and 1
    // pass and the third fails, as do all later ones.
    const int made = g_state->mappings.fetch_add(1);
    const int allowed = g_state->plan.mappingsBeforeFailure;
    if (allowed >= 0 && made >= allowed) {
        g_state->failedMappings.fetch_add(1);
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return SystemMemorySysCalls().mmap(address, length, protection, flags, fd, offset);
}

int FaultyPthreadCreate(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
    if (g_state->plan.failThreadStarts) {
        g_state->failedStarts.fetch_add(1);
        // pthread_create returns its error code and does not set errno, unlike mmap above.
        return EAGAIN;
    }
    return SystemThreadSysCalls().pthread_create(thread, attributes, start, argument);
}
}  // namespace

CRuntimeFaultInjector::CRuntimeFaultInjector(const RuntimeFaultPlan& plan) {
    // The state must exist before the replacements are installed, since they use it unchecked; the
    // destructor goes the opposite way.
    g_state = new RuntimeState;
    g_state->plan = plan;
    ActiveMemorySysCalls().mmap = FaultyMmap;
    ActiveThreadSysCalls().pthread_create = FaultyPthreadCreate;
}

CRuntimeFaultInjector::~CRuntimeFaultInjector() {
    ActiveMemorySysCalls() = SystemMemorySysCalls();
    ActiveThreadSysCalls() = SystemThreadSysCalls();
    delete g_state;
    g_state = nullptr;
}

int CRuntimeFaultInjector::Mappings() const { return g_state->mappings.load(); }
int CRuntimeFaultInjector::FailedMappings() const { return g_state->failedMappings.load(); }
int CRuntimeFaultInjector::FailedThreadStarts() const { return g_state->failedStarts.load(); }
