#pragma once
// Program bodies: the original as the copies of such a body take it.
#include <functional>
#include <vector>

#include "engine/apply/compact_streams.h"
#include "engine/program/model/model_tables.h"

namespace RorEdar {

// The body's model, decoded and checked against the new length; false when
// it cannot be read.
bool LoadModel(CFile* diff, DWORD at, const CompactBodyFacts& facts, DWORD newLength, program::ModelTables& tables);

// The failure when the model cannot be read or does not fit the original;
// else bytes holds the original whole with each field it models set to its
// prediction (fewer bytes than originalLength: the original is shorter than
// the totals say, which their checks report). Without original, only the
// model is read. poll is called now and then, and may throw to stop.
const char* PredictOriginal(CFile* original, DWORD originalLength, CFile* diff, const CompactBodyFacts& facts,
                            const StreamStarts& starts, DWORD newLength, std::vector<BYTE>& bytes,
                            const std::function<void()>& poll);

}  // namespace RorEdar
