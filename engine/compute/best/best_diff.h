#pragma once
// The second matcher: matches anywhere in the original, found over its
// suffix array, chosen by what they cost in the classic operation stream.
#include "engine/compute/phase_report.h"
#include "platform/core/types.h"

class CFile;

namespace RorEdar {

class ByteSource;

// Writes the classic operations that rebuild newBytes from original, and the
// end byte, to patch, in two phases: the sort, then the matching. Once a stop
// is asked for, the rest goes as literals: the patch stays whole.
// The original's bytes go to the sort's thread should a stop leave it running.
void WriteBestOperations(ByteSource& original, LONG originalLength, const BYTE* newBytes, LONG newLength, CFile* patch,
                         const PhaseReport& phases);

}  // namespace RorEdar
