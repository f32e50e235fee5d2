#pragma once
// Chooses the operations that rebuild a new file from an original by what
// they cost in the classic operation stream: a copy where it takes fewer
// bytes than its literals would, found greedily with a look one byte ahead.
// The new file is parsed in stretches, each on its own and then joined in
// order, so that the operations do not depend on how many threads parse.
#include <vector>

#include "engine/compute/suffix_matcher.h"
#include "engine/format/operation.h"

namespace RorEdar {

// What the parse carries from one place to the next: the diagonal of the
// last copy (original offset less new offset), and whether literals are open.
struct ParseState {
    static constexpr long long NoDiagonal = 1LL << 40;
    long long diagonal = NoDiagonal;
    bool literalsOpen = false;
};

// The operations of a stretch [begin, end) of the new file, in order and
// covering it exactly; copies stay inside it.
struct StretchParse {
    LONG begin = 0;
    LONG end = 0;
    std::vector<Operation> operations;
    ParseState after;
    // Where each copy ended, on which diagonal, and the index of the operation after it.
    struct CopyEnd {
        LONG position;
        long long diagonal;
        std::size_t next;
    };
    std::vector<CopyEnd> copyEnds;
};

// Parses [begin, end) of newFile as if nothing came before it.
void ParseStretch(const CSuffixMatcher& matcher, const BYTE* newFile, LONG begin, LONG end, StretchParse& parse);

// Parses the start of parse's stretch again from what came before it, until
// it meets the parse taken apart (the same place and diagonal after a copy,
// or the same place after a copy further in), and keeps the rest of that.
void JoinStretch(const CSuffixMatcher& matcher, const BYTE* newFile, const ParseState& before, StretchParse& parse);

}  // namespace RorEdar
