// Statuses, their texts, and the library's version.
#include "status.h"

#include "platform/threads/parallel_tasks.h"

namespace Gearloft {

gearloft_status StatusOf(RorEdar::FailureKind kind) {
    using RorEdar::FailureKind;
    switch (kind) {
    case FailureKind::None: return GEARLOFT_OK;
    case FailureKind::WrongOriginal: return GEARLOFT_E_WRONG_ORIGINAL;
    case FailureKind::Damaged: return GEARLOFT_E_DAMAGED;
    case FailureKind::NotAPatch: return GEARLOFT_E_NOT_A_PATCH;
    case FailureKind::FileError: return GEARLOFT_E_IO;
    case FailureKind::NoRoom: return GEARLOFT_E_NO_ROOM;
    case FailureKind::OutOfMemory: return GEARLOFT_E_NO_MEMORY;
    case FailureKind::Cancelled: return GEARLOFT_E_CANCELLED;
    case FailureKind::Refused: return GEARLOFT_E_REFUSED;
    case FailureKind::VerificationFailed: return GEARLOFT_E_VERIFICATION;
    }
    return GEARLOFT_E_IO;
}

}  // namespace Gearloft

extern "C" {

// Compiled into the library, so it tells the library's version and not that of the caller's
// header: 1 * 10000 + 0 * 100 + 0 = 10000.
unsigned gearloft_version_number(void) { return GEARLOFT_VERSION_NUMBER; }

const char* gearloft_version_string(void) { return GEARLOFT_VERSION_STRING; }

void gearloft_set_threads(unsigned count) { SetWorkerLimit(count); }

// The texts are literals: callers must not free them, and they stay valid throughout. A number
// outside the enumeration, such as 99, gets the last text instead of NULL.
const char* gearloft_strerror(gearloft_status status) {
    switch (status) {
    case GEARLOFT_OK: return "success";
    case GEARLOFT_E_WRONG_ORIGINAL: return "not the original the patch was made from";
    case GEARLOFT_E_DAMAGED: return "the patch is damaged";
    case GEARLOFT_E_NOT_A_PATCH: return "not a patch of this signature";
    case GEARLOFT_E_IO: return "a file cannot be read or written";
    case GEARLOFT_E_NO_ROOM: return "not enough room for the file";
    case GEARLOFT_E_NO_MEMORY: return "out of memory";
    case GEARLOFT_E_CANCELLED: return "cancelled";
    case GEARLOFT_E_REFUSED: return "input refused";
    case GEARLOFT_E_VERIFICATION: return "the patch does not rebuild the new file";
    case GEARLOFT_E_BAD_ARGUMENT: return "bad argument";
    }
    return "unknown status";
}

}  // extern "C"
