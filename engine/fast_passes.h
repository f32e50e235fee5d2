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

// The trimmed matches of the new file against the index.
std::vector<CMatchRecorder::Match> MatchSegments(const CSegmentIndex& index, CByteSource& original,
                                                 CByteSource& newFile, int delimiter, DWORD& sum,
                                                 const ProgressReport& progress);

}  // namespace RorEdar
