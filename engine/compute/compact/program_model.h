#pragma once
// Compact bodies of programs: the operations found on the files as they are,
// encoded against the original with its address fields predicted.
#include <functional>
#include <optional>
#include <vector>

#include "engine/format/operation.h"
#include "engine/program/program_image.h"
#include "platform/core/types.h"

class CCompactEncoder;

namespace RorEdar {

struct ProgramPair {
    program::ProgramImage original;
    program::ProgramImage newFile;
};

// Both files as programs of one container and architecture, or nothing.
std::optional<ProgramPair> DetectPrograms(const BYTE* original, LONG originalLength, const BYTE* newBytes,
                                          LONG newLength);

// The operations of a parse of predicted (the original's length) against
// the new file; false when the parse was stopped.
using Reparse = std::function<bool(const BYTE* predicted, std::vector<Operation>& operations)>;

// Adds operations to encoder, their copies taken from the original with its
// fields predicted, and the model that lets a reader predict them again.
// The fields are predicted from the alignment of operations, the parse of
// the files as they are; then that predicted original is parsed again, and
// the fields predicted from its alignment, which follows the tables that
// moved too (whose rows look alike until their addresses agree), and again
// while that gains. poll is
// called now and then from this thread, and may throw to stop.
void EncodeAsPrograms(const ProgramPair& programs, const BYTE* original, LONG originalLength, const BYTE* newBytes,
                      LONG newLength, std::vector<Operation> operations, CCompactEncoder& encoder,
                      const std::function<void()>& poll, const Reparse& reparse);

}  // namespace RorEdar
