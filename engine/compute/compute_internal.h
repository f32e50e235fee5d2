#pragma once
// What the files of the computation share and nothing else needs.
#include <functional>

#include "engine/format/messages.h"
#include "platform/core/types.h"

struct ByteGapStats;

namespace RorEdar {

class ByteSource;

// Pass 1: the window of mean gaps widens by this step while below the limit.
inline constexpr double DelimiterLowerBound = 20.0;
inline constexpr double DelimiterUpperBound = 80.0;
inline constexpr double DelimiterWindowStep = 50.0;
inline constexpr double DelimiterWindowLimit = 500.0;
inline constexpr int FallbackDelimiter = 0;
// GatherGapStats for an original held whole, counted in stretches on several
// threads: the same statistics, bit for bit. counted is told, on the calling
// thread, how many bytes from the start are counted, as it goes.
using CountedReport = std::function<void(LONG counted)>;
void GatherGapStatsOf(ByteSource& original, ByteGapStats stats[256], const CountedReport& counted = {});

// The diagonal of a place in the original and one in the new file:
// originalOffset - newOffset, modulo 2^32 as the match list keeps it.
inline LONG DiagonalOf(DWORD originalOffset, DWORD newOffset) { return static_cast<LONG>(originalOffset - newOffset); }
// The place in the original on a diagonal for a place in the new file.
inline LONG OnDiagonal(DWORD newOffset, LONG diagonal) {
    return static_cast<LONG>(newOffset + static_cast<DWORD>(diagonal));
}

// What a scan of a file reads before the first byte: no byte at all.
inline constexpr int NoByte = -1;
inline constexpr int EndOfData = -2;

}  // namespace RorEdar
