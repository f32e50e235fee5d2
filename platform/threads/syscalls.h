#pragma once
// The seam between the task queue's pool and the operating system, as the
// file layer has its own: tests replace the entry to make a thread fail to
// start while a patch is computed.
#include <pthread.h>

struct ThreadSysCalls {
    int (*pthread_create)(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument);
};

// The calls in use; starts as the system's own. Replace it only while no
// task queue runs.
ThreadSysCalls& ActiveThreadSysCalls();
// The system's own calls, to restore after a test.
const ThreadSysCalls& SystemThreadSysCalls();
