#pragma once
// The engine's progress reporter: the interface every reporter implements and,
// at the same time, the console reporter that draws 40-column bars of '#' and
// ends the process when a failure is reported.
#include "platform/core/cobject.h"

class DADDiffProgress : public CObject {
    DECLARE_DYNAMIC(DADDiffProgress)
public:
    DADDiffProgress() = default;
    ~DADDiffProgress() override = default;

    virtual void StartPhase(LONG minimum, LONG maximum, const char* caption);
    virtual BOOL SetProgress(LONG position);        // false when the user asked to stop
    virtual void ReportError(const char* message);  // the console reporter does not return
    virtual void EndPhase();

protected:
    LONG m_minimum = 0;
    LONG m_maximum = 0;
    LONG m_marksDrawn = 0;
};
