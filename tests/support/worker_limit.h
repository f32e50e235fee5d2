#pragma once
// A worker limit for the length of a scope, the default one again after it.
#include "platform/threads/parallel_tasks.h"

class WorkerLimitScope {
public:
    explicit WorkerLimitScope(unsigned count) { SetWorkerLimit(count); }
    ~WorkerLimitScope() { SetWorkerLimit(0); }
    WorkerLimitScope(const WorkerLimitScope&) = delete;
    WorkerLimitScope& operator=(const WorkerLimitScope&) = delete;
};

// The limits the tests compare patches on: one thread, two, an odd number,
// and the processors.
inline constexpr unsigned ComparedWorkerLimits[] = {1, 2, 7, 0};
