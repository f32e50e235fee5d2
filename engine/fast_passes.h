#pragma once
// Passes 2 and 3 over an index of the original's segments instead of the
// tree, for computing whole patches: the same matches, in near-linear time.
#include <functional>
#include <vector>

#include "engine/byte_source.h"
#include "engine/calculator.h"
#include "engine/match_recorder.h"
#include "engine/segment_index.h"

namespace RorEdar {

using ProgressReport = std::function<void(LONG position)>;

// Enters the original's segments and runs into index, adding its bytes to sum.
void IndexSegments(CByteSource& original, int delimiter, DWORD& sum, CSegmentIndex& index,
                   const ProgressReport& progress);

// How pass 3 cuts the new file: windows held in memory one after the other
// (each grows to hold its last segment), and the parts of a window searched
// on several threads. The matches do not depend on it.
struct MatchSplit {
    LONG windowBytes = 4 << 20;
    LONG partBytes = 64 << 10;  // at least; parts keep whole segments
};

// The trimmed matches of the new file against the index.
std::vector<CMatchRecorder::Match> MatchSegments(const CSegmentIndex& index, CByteSource& original,
                                                 CByteSource& newFile, int delimiter, DWORD& sum,
                                                 const ProgressReport& progress, const MatchSplit& split = {});

}  // namespace RorEdar
