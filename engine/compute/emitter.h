#pragma once
// The operation stream of the fast path's matches, by the classic encoder.
#include <vector>

#include "engine/compute/index/match_recorder.h"

class CFile;

namespace RorEdar {

// Writes the operations of matches (in new-file order, none within another)
// and the end byte: literal inserts between them, read from newFile, copies
// for them.
void EmitMatches(const std::vector<MatchRecorder::Match>& matches, CFile* newFile, CFile* patch);

}  // namespace RorEdar
