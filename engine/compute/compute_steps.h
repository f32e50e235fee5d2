#pragma once
// The steps behind the calculator's members that write patches. Each reports
// through the engine that runs it.
#include <cstddef>
#include <memory>

#include "engine/compute/phase_report.h"
#include "engine/format/engine_reporting.h"
#include "platform/core/types.h"

class CFile;
class DADDiffFileHeader;

namespace RorEdar {

class ByteSource;
class SegmentVisitor;

// The phases of a matcher, reported through engine.
PhaseReport MatcherPhases(CEngineReporting& engine);

// What every patch starts with: null when an input is too large for the
// 32-bit engine (reported, nothing written), else the header to write:
// header, or the default one, which own then holds.
DADDiffFileHeader* StartPatch(CEngineReporting& engine, CFile* original, CFile* newFile, DADDiffFileHeader* header,
                              std::unique_ptr<DADDiffFileHeader>& own);

// Writes the operations of a classic patch, adding the inputs' bytes to the sums.
using ClassicOperations = void (*)(CEngineReporting& engine, CFile* original, CFile* newFile, CFile* patch,
                                   DWORD& originalSum, DWORD& newSum);

// A classic patch around its operations: inputs too large refused, the
// signature, the totals (written last), the operations that operations
// writes when the new file is not empty, the end bytes.
void WriteClassicPatch(CEngineReporting& engine, CFile* original, CFile* newFile, CFile* patch,
                       DADDiffFileHeader* header, ClassicOperations operations);

// The three passes and the emitter, on the fast path.
void ComputeOperations(CEngineReporting& engine, CFile* original, CFile* newFile, CFile* patch, DWORD& originalSum,
                       DWORD& newSum);
// What ComputeOperations does, by the second matcher.
void ComputeBestOperations(CEngineReporting& engine, CFile* original, CFile* newFile, CFile* patch, DWORD& originalSum,
                           DWORD& newSum);
// A patch with a compact body; two programs the model knows are encoded as
// programs unless modelPrograms is off.
void WriteCompactPatch(CEngineReporting& engine, CFile* original, CFile* newFile, CFile* patch,
                       DADDiffFileHeader* header, bool modelPrograms);

// Reads file from position 0 the way passes 2 and 3 do, adding its bytes to sum.
void ScanSegments(CEngineReporting& engine, CFile* file, int delimiter, DWORD& sum, SegmentVisitor& visitor);

// ChooseDelimiter for an original held whole; occurrences receives how
// often the chosen byte occurs (or byte 0, where none is chosen).
int ChooseDelimiterOf(CEngineReporting& engine, ByteSource& original, std::size_t& occurrences);

}  // namespace RorEdar
