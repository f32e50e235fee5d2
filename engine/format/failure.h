#pragma once
// What went wrong, by kind. The engine records a kind beside every text it
// reports; exit statuses, verdicts and the wizard's decisions are taken from
// the kind, so that a text can be reworded without changing any of them.
#include <string>

#include "platform/core/exception.h"

namespace RorEdar {

enum class FailureKind {
    None,
    WrongOriginal,       // the original is not the file the patch was made from
    Damaged,             // the patch's own bytes are wrong
    NotAPatch,           // another signature, or no patch at all
    FileError,           // a file cannot be read or written: see osError
    NoRoom,              // the destination's folder cannot hold the new file
    OutOfMemory,         //
    Cancelled,           // the reporter asked to stop
    Refused,             // an input refused: too large, the same file twice, no seal where one is required
    VerificationFailed,  // a patch just made does not rebuild its new file
};

// A short English name of kind, for tests and logs.
const char* KindName(FailureKind kind);

struct Failure {
    FailureKind kind = FailureKind::None;
    int osError = 0;      // the system's error number, where it gave one
    std::string message;  // as it was reported

    explicit operator bool() const { return kind != FailureKind::None; }
};

// Thrown by the engine, when asked to, right after it reported a failure that
// ends the run; the failure itself is the engine's LastFailure.
class CStopException : public CException {
    DECLARE_DYNAMIC(CStopException)
};

}  // namespace RorEdar
