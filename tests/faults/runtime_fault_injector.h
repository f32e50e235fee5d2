#pragma once
// Faults injected below the runtime services, through the seams of the memory
// and thread layers: mappings that fail after so many, threads that cannot
// start. Installed for the injector's lifetime; install and remove it only
// while nothing computes.
struct RuntimeFaultPlan {
    int mappingsBeforeFailure = -1;  // mappings that still succeed; then each fails with ENOMEM (-1: none fails)
    bool failThreadStarts = false;   // every thread start fails with EAGAIN
};

class CRuntimeFaultInjector {
public:
    explicit CRuntimeFaultInjector(const RuntimeFaultPlan& plan);
    ~CRuntimeFaultInjector();  // restores the system's own calls
    CRuntimeFaultInjector(const CRuntimeFaultInjector&) = delete;
    CRuntimeFaultInjector& operator=(const CRuntimeFaultInjector&) = delete;

    // What the faults did, so that a test can show they were met.
    int Mappings() const;  // made, failed ones included
    int FailedMappings() const;
    int FailedThreadStarts() const;
};
