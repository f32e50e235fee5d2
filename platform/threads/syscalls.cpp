/*
 * Reaches thread creation through a changeable table, copied from a constant one at first use, so
 * that the original entry can be restored.
 */
#include "platform/threads/syscalls.h"

namespace {
int SysPthreadCreate(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
    return ::pthread_create(thread, attributes, start, argument);
}

const ThreadSysCalls kSystemCalls = {SysPthreadCreate};
}  // namespace

ThreadSysCalls& ActiveThreadSysCalls() {
    static ThreadSysCalls calls = kSystemCalls;
    return calls;
}

const ThreadSysCalls& SystemThreadSysCalls() { return kSystemCalls; }
