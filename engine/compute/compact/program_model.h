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

// Both files with every address field zeroed (the new file's found as the
// original's are), and the original's fields. Parsed so, moved code matches
// whole, though most of its addresses changed: the alignment the first
// prediction starts from. progress is called now and then from this thread,
// and may throw to stop.
struct MaskedPrograms {
    std::vector<program::AddressField> originalFields;
    std::vector<BYTE> original;
    std::vector<BYTE> newFile;
};
MaskedPrograms MaskAddresses(const ProgramPair& programs, const BYTE* original, LONG originalLength,
                             const BYTE* newBytes, LONG newLength, const std::function<void()>& progress);

// The operations of a parse of predicted (the original's length) against
// the new file; false when the parse was stopped.
using Reparse = std::function<bool(const BYTE* predicted, std::vector<Operation>& operations)>;

// Adds operations to encoder, their copies taken from the original with its
// fields predicted, and the model that lets a reader predict them again.
// The fields (the original's, as ModelledFields finds them) are predicted
// from the alignment of operations, a parse of the masked files; then that
// predicted original is parsed again, and the fields predicted from its
// alignment, which follows the tables that moved too (whose rows look alike
// until their addresses agree), and again while that gains. poll is called
// now and then from this thread, and may throw to stop.
void EncodeAsPrograms(const ProgramPair& programs, const BYTE* original, LONG originalLength, const BYTE* newBytes,
                      LONG newLength, const std::vector<program::AddressField>& fields,
                      std::vector<Operation> operations, CCompactEncoder& encoder, const std::function<void()>& poll,
                      const Reparse& reparse);

}  // namespace RorEdar
