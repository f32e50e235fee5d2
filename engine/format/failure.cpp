/*
 * Gives each failure kind a fixed name and supplies the runtime class record behind
 * CStopException.
 */
#include "engine/format/failure.h"

namespace RorEdar {

IMPLEMENT_DYNAMIC(CStopException, CException)

const char* KindName(FailureKind kind) {
    switch (kind) {
    case FailureKind::None: return "none";
    case FailureKind::WrongOriginal: return "not that original";
    case FailureKind::Damaged: return "damaged patch";
    case FailureKind::NotAPatch: return "not a patch";
    case FailureKind::FileError: return "file error";
    case FailureKind::NoRoom: return "no room";
    case FailureKind::OutOfMemory: return "out of memory";
    case FailureKind::Cancelled: return "cancelled";
    case FailureKind::Refused: return "refused input";
    case FailureKind::VerificationFailed: return "verification failed";
    }
    // The switch has no default: only a value outside the enumerators, such as one cast from an
    // integer, gets here.
    return "unknown";
}

}  // namespace RorEdar
