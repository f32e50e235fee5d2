#pragma once
// How the steps of either direction report through the engine that runs
// them: failures with their kind, progress, phases. The calculator is the one
// implementation; the steps see this and nothing else of it.
#include "engine/format/failure.h"
#include "engine/format/messages.h"
#include "engine/format/phase.h"
#include "platform/core/types.h"

class CFile;

namespace RorEdar {

class CEngineReporting {
public:
    // Counts the failure and records its kind; may throw, by the engine's stop rule.
    virtual void Report(FailureKind kind, const char* message, int osError = 0) = 0;
    // False when the reporter asks to stop (the caller reports it).
    virtual bool Progress(LONG position) = 0;
    virtual void BeginPhase(Phase phase, LONG minimum, LONG maximum) = 0;
    virtual void FinishPhase() = 0;
    // The first failure of the current operation.
    virtual const Failure& LastFailure() const = 0;

    // Progress, with the stop reported when the reporter asks for one; false then.
    bool Advance(LONG position) {
        if (Progress(position)) return true;
        Report(FailureKind::Cancelled, MsgAborting);
        return false;
    }

protected:
    ~CEngineReporting() = default;
};

// The engine's positions are 32-bit: a longer input is refused (reported, true).
bool RefuseTooLarge(CEngineReporting& engine, CFile* input);

}  // namespace RorEdar
