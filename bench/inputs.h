#pragma once
// Generated inputs for the micro-benchmarks: deterministic for a seed, written
// to files in one scratch folder that is removed when the program ends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/types.h"

namespace BenchInputs {

using Bytes = std::vector<BYTE>;

enum class Kind {
    randomBytes,     // no structure at all
    textLines,       // words in lines, as source text
    ascendingLines,  // rising timestamps: sorted segments
    records,         // fixed-size records drawn from a few distinct ones
    repeating,       // a word of runs over and over: one long segment
};

const char* KindName(Kind kind);

// An original of about size bytes of the given kind.
Bytes MakeOriginal(Kind kind, size_t size, std::uint64_t seed);
// A successor of original: edits scattered across it, one per about every
// `spacing` bytes (replacements, insertions and removals of up to 48 bytes).
Bytes MakeEdited(const Bytes& original, size_t spacing, std::uint64_t seed);

// Writes data to a new file in the scratch folder and returns its path.
std::string WriteScratchFile(const std::string& name, const Bytes& data);
// A path in the scratch folder for a file to be created.
std::string ScratchPath(const std::string& name);

}  // namespace BenchInputs
