// Pass 1: byte-gap statistics of the original, held whole and counted in
// stretches on several threads, and the choice of the byte that ends its
// segments.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "engine/compute/byte_source.h"
#include "engine/compute/compute_internal.h"
#include "engine/compute/passes/fast_passes.h"
#include "engine/compute/passes/gap_tally.h"
#include "engine/compute/segment_nodes.h"
#include "platform/threads/parallel_tasks.h"

using namespace RorEdar;
using namespace RorEdar::Passes;

namespace {
// One more gap of a value; squared as a double, as the deviation needs.
// The count of a value that fills a file of the largest size goes past
// what it holds, as 32 bits do, and the mean is never chosen.
void AddGap(ByteGapStats& r, DWORD gap) {
    r.gapSum += gap;
    r.sumOfSquares += static_cast<double>(gap) * static_cast<double>(gap);
    r.count = static_cast<LONG>(static_cast<DWORD>(r.count) + 1u);
}
}  // namespace

namespace RorEdar::Passes {
void CloseGapStats(ByteGapStats stats[256], long long endMark) {
    for (int c = 0; c < 256; ++c) {
        ByteGapStats& r = stats[c];
        AddGap(r, static_cast<DWORD>(endMark - r.lastPosition));
        r.mean = static_cast<double>(r.gapSum) / r.count;
        r.stdDev = std::sqrt(r.sumOfSquares / r.count - r.mean * r.mean);
    }
}

int DelimiterFrom(const ByteGapStats stats[256], LONG length, double lowerBound, double upperBound) {
    int result = -1;
    for (double hi = upperBound; hi < DelimiterWindowLimit && length > hi;) {
        for (int c = 0; c < 256; ++c) {
            if (lowerBound <= stats[c].mean && stats[c].mean <= hi &&
                (result == -1 || stats[result].stdDev > stats[c].stdDev))
                result = c;
        }
        hi += DelimiterWindowStep;
        if (result != -1) break;
    }
    return result;
}
}  // namespace RorEdar::Passes

namespace {
// The gaps of one stretch of the data: those between positions inside it
// squared and added up; the first and last positions of each value.
struct StretchGaps {
    LONG first[256];
    LONG last[256];
    LONG count[256] = {};
    std::uint64_t squares[256] = {};

    StretchGaps() {
        std::fill(std::begin(first), std::end(first), LONG{-1});
        std::fill(std::begin(last), std::end(last), LONG{-1});
    }
    void Add(BYTE b, LONG position) {
        // A value's first place in the stretch is rare: a branch costs less
        // than a store at every byte.
        if (last[b] >= 0) {
            const auto gap = static_cast<std::uint64_t>(position - last[b]);
            squares[b] += gap * gap;
        } else {
            first[b] = position;
        }
        last[b] = position;
        ++count[b];
    }
};
constexpr LONG StretchLength = 1 << 18;
constexpr size_t StretchesAtOnce = 4;

// N whole stretches side by side, a byte of each in turn: a run of one value
// is not one long chain of additions through memory.
template <size_t N>
void CountSideBySide(StretchGaps* stretches, const BYTE* data, LONG at) {
    for (LONG j = 0; j < StretchLength; ++j)
        for (size_t k = 0; k < N; ++k)
            stretches[k].Add(data[k * StretchLength + j], at + static_cast<LONG>(k) * StretchLength + j);
}

// Only the last stretch may be shorter.
void CountStretches(StretchGaps* stretches, size_t count, const BYTE* data, LONG at, LONG length) {
    const size_t whole = std::min(count, static_cast<size_t>(length / StretchLength));
    if (whole == StretchesAtOnce) {
        CountSideBySide<StretchesAtOnce>(stretches, data, at);
    } else {
        for (size_t k = 0; k < whole; ++k)
            CountSideBySide<1>(stretches + k, data + k * StretchLength, at + static_cast<LONG>(k) * StretchLength);
    }
    const LONG restAt = static_cast<LONG>(whole) * StretchLength;
    for (LONG j = restAt; j < length; ++j) stretches[whole].Add(data[j], at + j);
}

// The stretches' gaps joined in file order, exact in integers while a value's
// total stays below 2^53, which then is the sum the doubles would give;
// false when some value's total reaches it.
bool JoinStretches(const std::vector<StretchGaps>& stretches, ByteGapStats stats[256]) {
    constexpr std::uint64_t ExactLimit = std::uint64_t{1} << 53;
    for (int c = 0; c < 256; ++c) {
        LONG last = -1;  // the start mark
        LONG count = 0;
        std::uint64_t total = 0;
        for (const StretchGaps& s : stretches) {
            if (s.count[c] == 0) continue;
            const std::uint64_t gap = static_cast<std::uint64_t>(s.first[c] - last);
            // Each term is below 2^62, the total below 2^53 before it.
            total += gap * gap;
            if (total >= ExactLimit) return false;
            total += s.squares[c];
            if (total >= ExactLimit) return false;
            count += s.count[c];
            last = s.last[c];
        }
        ByteGapStats& r = stats[c];
        r.lastPosition = last;
        r.count = count;
        r.gapSum = static_cast<DWORD>(last) + 1u;
        r.sumOfSquares = static_cast<double>(total);
    }
    return true;
}
}  // namespace

// The stretches are counted a batch at a time, so that the bytes counted
// can be told on this thread as it goes (a Ctrl-C is read at a mark).
void RorEdar::GatherGapStatsOf(ByteSource& original, ByteGapStats stats[256], const CountedReport& counted) {
    const LONG length = original.Size();
    std::vector<StretchGaps> stretches(static_cast<size_t>(length / StretchLength + 1));
    const unsigned workers = WorkersFor(static_cast<size_t>(length), StretchLength * StretchesAtOnce);
    constexpr size_t BatchStretches = 256;  // 64 MiB
    for (size_t batch = 0; batch < stretches.size(); batch += BatchStretches) {
        const size_t batchEnd = std::min(stretches.size(), batch + BatchStretches);
        ForEachChunkOnThreads(batchEnd - batch, StretchesAtOnce, workers, [&](size_t, size_t first, size_t last) {
            const size_t k = batch + first;
            const LONG at = static_cast<LONG>(k) * StretchLength;
            const size_t count = last - first;
            CountStretches(&stretches[k], count, original.Data() + at, at,
                           std::min(static_cast<LONG>(count) * StretchLength, length - at));
        });
        if (counted)
            counted(static_cast<LONG>(std::min<long long>(static_cast<long long>(batchEnd) * StretchLength, length)));
    }
    if (!JoinStretches(stretches, stats)) {
        // Rare values far apart in a large file: the doubles' order matters.
        GapTally tally;
        tally.Add(original.Data(), 0, static_cast<UINT>(length));
        tally.Store(stats);
    }
    CloseGapStats(stats, length + 1LL);
}

int RorEdar::ChooseDelimiterIn(ByteSource& original, size_t& occurrences, const ProgressReport& progress) {
    const LONG length = original.Size();
    ByteGapStats stats[256];
    long long mark = 0;
    auto marksUpTo = [&](LONG position) {
        for (; mark <= position; mark += CheckProgressStep) progress(static_cast<LONG>(mark));
    };
    GatherGapStatsOf(original, stats, marksUpTo);
    marksUpTo(length);
    const int result = DelimiterFrom(stats, length, DelimiterLowerBound, DelimiterUpperBound);
    // Every value's gaps are closed by one more at the end.
    occurrences = static_cast<DWORD>(stats[result == -1 ? FallbackDelimiter : result].count) - size_t{1};
    return result;
}
