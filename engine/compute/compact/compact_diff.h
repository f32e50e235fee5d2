#pragma once
// The compact matcher: long copies that may carry differences, found from the
// longest matches anywhere in the original.
#include "engine/compute/phase_report.h"
#include "platform/core/types.h"

namespace RorEdar {

class ByteSource;
class CCompactEncoder;

// Gathers the operations that rebuild newBytes from original into encoder,
// in two phases: the index of the original (four bytes per byte of it), then
// the matching. The index is gone on return. original holds the original's
// bytes, which go to a sort's thread should a stop leave it running. Two
// programs the model knows are encoded as programs unless modelPrograms is off.
void ParseCompactBody(ByteSource& original, LONG originalLength, const BYTE* newBytes, LONG newLength,
                      CCompactEncoder& encoder, const PhaseReport& phases, bool modelPrograms = true);

}  // namespace RorEdar
