// Pass 1 as the engine's members ChooseDelimiter and GatherGapStats do it,
// reading the original through its stream. Kept as the reference that the
// fast path (passes/delimiter.cpp: ChooseDelimiterIn, GatherGapStatsOf) is
// tested against; not on the compute path.
#include "engine/calculator.h"
#include "engine/compute/compute_internal.h"
#include "engine/compute/passes/gap_tally.h"
#include "engine/compute/segment_nodes.h"
#include "platform/file/file.h"

using namespace RorEdar;
using namespace RorEdar::Passes;

int DADRorEdarCalculator::ChooseDelimiter(CFile* original, double lowerBound, double upperBound) {
    OperationScope scope(*this);
    const LONG length = static_cast<LONG>(original->GetLength());
    BeginPhase(Phase::Pass1, 0, length);
    ByteGapStats stats[256];
    GatherGapStats(original, stats);
    const int result = DelimiterFrom(stats, length, lowerBound, upperBound);
    FinishPhase();
    return result;
}

void DADRorEdarCalculator::GatherGapStats(CFile* original, ByteGapStats stats[256]) {
    OperationScope scope(*this);
    original->Seek(0, CFile::begin);
    // Reads a block at a time; the positions and progress marks are those of
    // one-byte reads (a mark just before the read that finds the end included).
    BYTE buffer[CheckProgressStep];
    GapTally tally;
    LONG i = 0;
    for (;;) {
        if (i % CheckProgressStep == 0 && !Progress(i)) Report(FailureKind::Cancelled, MsgAborting);
        const UINT room = static_cast<UINT>(CheckProgressStep - i % CheckProgressStep);
        const UINT got = original->Read(buffer, room);
        if (got == 0) break;
        tally.Add(buffer, i, got);
        i += static_cast<LONG>(got);
    }
    tally.Store(stats);
    CloseGapStats(stats, i + 1LL);  // one past: the read that found the end
}
