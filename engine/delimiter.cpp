// Pass 1: byte-gap statistics of the original and the choice of the byte that
// ends its segments.
#include <cmath>

#include "engine/calculator.h"
#include "engine/compute_internal.h"
#include "platform/file/file.h"

using namespace RorEdar;

int DADRorEdarCalculator::ChooseDelimiter(CFile* original, double lowerBound, double upperBound) {
    OperationScope scope(*this);
    const LONG length = static_cast<LONG>(original->GetLength());
    BeginPhase(0, length, "Pass 1 of 3:");
    ByteGapStats stats[256];
    GatherGapStats(original, stats);
    int result = -1;
    // A window is tried only while the file is longer than its upper bound;
    // the smallest deviation wins, ties go to the lowest value.
    for (double hi = upperBound; hi < DelimiterWindowLimit && length > hi;) {
        for (int c = 0; c < 256; ++c) {
            if (lowerBound <= stats[c].mean && stats[c].mean <= hi &&
                (result == -1 || stats[result].stdDev > stats[c].stdDev))
                result = c;
        }
        hi += DelimiterWindowStep;
        if (result != -1) break;
    }
    FinishPhase();
    return result;
}

namespace {
// One more gap of a value; squared as a double, as the deviation needs.
void AddGap(ByteGapStats& r, DWORD gap) {
    r.gapSum += gap;
    r.sumOfSquares += static_cast<double>(gap) * static_cast<double>(gap);
    r.count += 1;
}
}  // namespace

void DADRorEdarCalculator::GatherGapStats(CFile* original, ByteGapStats stats[256]) {
    OperationScope scope(*this);
    for (int c = 0; c < 256; ++c) stats[c] = ByteGapStats{0, 0.0, 0.0, 0.0, -1, 0};
    original->Seek(0, CFile::begin);
    // Reads a block at a time; the positions and progress marks are those of
    // one-byte reads (a mark just before the read that finds the end included).
    BYTE buffer[CheckProgressStep];
    LONG i = 0;
    for (;;) {
        if (i % CheckProgressStep == 0 && !Progress(i)) Report(MsgAborting);
        const UINT room = static_cast<UINT>(CheckProgressStep - i % CheckProgressStep);
        const UINT got = original->Read(buffer, room);
        if (got == 0) break;
        for (UINT j = 0; j < got; ++j, ++i) {
            ByteGapStats& r = stats[buffer[j]];
            const DWORD gap = static_cast<DWORD>(i - r.lastPosition);
            r.lastPosition = i;
            AddGap(r, gap);
        }
    }
    ++i;  // the read that found the end
    // The closing gap to the end mark, for every value.
    for (int c = 0; c < 256; ++c) {
        ByteGapStats& r = stats[c];
        AddGap(r, static_cast<DWORD>(i - r.lastPosition));
        r.mean = static_cast<double>(r.gapSum) / r.count;
        r.stdDev = std::sqrt(r.sumOfSquares / r.count - r.mean * r.mean);
    }
}
