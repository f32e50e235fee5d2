#pragma once
// A patch read to its end without applying it: its totals, what its
// operations add up to, its seal, and every way in which it is damaged.
#include <optional>
#include <string>
#include <vector>

#include "engine/apply/compact_reader.h"
#include "engine/format/seal.h"
#include "platform/core/types.h"

class CFile;

namespace RorEdar {

struct PatchSurvey {
    int totalsRead = 0;  // how many of the four totals the patch holds whole
    DWORD originalLength = 0;
    DWORD originalSum = 0;
    DWORD newLength = 0;
    DWORD newSum = 0;
    long long inserts = 0;
    long long copies = 0;        // compact: those without differences
    long long literalBytes = 0;  // as far as the operations could be read
    long long copiedBytes = 0;
    long long reservedTags = 0;
    bool endByte = false;
    bool compact = false;  // a compact body in place of the operation stream
    CompactBodyFacts compactFacts;
    long long differingCopies = 0;                     // compact: copies with differences
    std::optional<program::ModelTables> programModel;  // compact bodies that model programs
    bool sealed = false;
    bool sealMatches = false;
    bool sealIntact = false;  // sealed, and the seal's magic is there: its digests mean something
    Seal seal;
    std::vector<std::string> problems;  // empty: sound

    bool Damaged() const { return !problems.empty(); }
};

// Surveys the patch whose signature has been read from position 0; the
// patch stands right after it.
PatchSurvey SurveyPatch(CFile& patch);

// The known signature that the patch begins with, other than given; null
// when none. The position is kept.
const char* CarriedSignature(CFile& patch, const std::string& given);

}  // namespace RorEdar
