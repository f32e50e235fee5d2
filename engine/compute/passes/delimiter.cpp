// Pass 1: byte-gap statistics of the original and the choice of the byte that
// ends its segments.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "engine/compute/byte_source.h"
#include "engine/calculator.h"
#include "engine/compute/compute_internal.h"
#include "platform/threads/parallel_tasks.h"
#include "platform/file/file.h"

using namespace RorEdar;

namespace {
// A window is tried only while the file is longer than its upper bound; the
// smallest deviation wins, ties go to the lowest value.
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
}  // namespace

int DADRorEdarCalculator::ChooseDelimiter(CFile* original, double lowerBound, double upperBound) {
    OperationScope scope(*this);
    const LONG length = static_cast<LONG>(original->GetLength());
    BeginPhase(0, length, "Pass 1 of 3:");
    ByteGapStats stats[256];
    GatherGapStats(original, stats);
    const int result = DelimiterFrom(stats, length, lowerBound, upperBound);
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

// The squared gaps of every value, added up exactly in integers. While a
// value's total stays below 2^53 each partial double sum would have been exact
// as well, so the double of the total is that sum to the bit. A value that may
// reach it within a block goes on in doubles, one gap after the other.
class GapTally {
public:
    GapTally() {
        std::fill(std::begin(m_last), std::end(m_last), LONG{-1});
        std::fill(std::begin(m_inDoubles), std::end(m_inDoubles), false);
    }

    // The bytes at positions [at, at + count).
    void Add(const BYTE* bytes, LONG at, UINT count) {
        const LONG end = at + static_cast<LONG>(count);
        if (MayReachLimit(end)) MoveToDoubles(end);
        if (m_anyInDoubles) AddInDoubles(bytes, at, count);
        UINT j = 0;
        // Each lane has its own sums: a run of one value is not one long chain
        // of additions through memory.
        for (; j + Lanes <= count; j += Lanes) {
            AddOne<0>(bytes[j], at + static_cast<LONG>(j));
            AddOne<1>(bytes[j + 1], at + static_cast<LONG>(j + 1));
            AddOne<2>(bytes[j + 2], at + static_cast<LONG>(j + 2));
            AddOne<3>(bytes[j + 3], at + static_cast<LONG>(j + 3));
        }
        for (; j < count; ++j) AddOne<0>(bytes[j], at + static_cast<LONG>(j));
    }

    // Statistics as if every gap so far had been added as a double.
    void Store(ByteGapStats stats[256]) const {
        for (int c = 0; c < 256; ++c) {
            ByteGapStats& r = stats[c];
            r.lastPosition = m_last[c];
            r.count = 0;
            for (int lane = 0; lane < Lanes; ++lane) r.count += m_count[lane][c];
            // The gaps add up to the distance from the start mark at -1.
            r.gapSum = static_cast<DWORD>(m_last[c]) + 1u;
            r.sumOfSquares = m_inDoubles[c] ? m_doubleSquares[c] : static_cast<double>(Squares(c));
        }
    }

private:
    static constexpr int Lanes = 4;
    static constexpr std::uint64_t ExactLimit = std::uint64_t{1} << 53;

    template <int Lane>
    void AddOne(BYTE b, LONG at) {
        const std::uint64_t gap = static_cast<DWORD>(at - m_last[b]);
        m_last[b] = at;
        m_squares[Lane][b] += gap * gap;
        m_count[Lane][b] += 1;
    }

    std::uint64_t Squares(int c) const {
        std::uint64_t total = 0;
        for (int lane = 0; lane < Lanes; ++lane) total += m_squares[lane][c];
        return total;
    }

    // A value's gaps so far add up to last + 1 and those ending before end to
    // less than end - last, so its squares stay below (end + 1)^2.
    static bool MayReachLimit(LONG end) {
        const std::uint64_t bound = static_cast<std::uint64_t>(end) + 1;
        return bound * bound >= ExactLimit;
    }

    // Values whose next gaps, before end, might carry the total to the limit;
    // their totals are still exact.
    void MoveToDoubles(LONG end) {
        for (int c = 0; c < 256; ++c) {
            if (m_inDoubles[c]) continue;
            const std::uint64_t reach = static_cast<std::uint64_t>(end - m_last[c]);
            const std::uint64_t total = Squares(c);
            if (total + reach * reach < ExactLimit) continue;
            m_inDoubles[c] = true;
            m_anyInDoubles = true;
            m_doubleLast[c] = m_last[c];
            m_doubleSquares[c] = static_cast<double>(total);
        }
    }

    void AddInDoubles(const BYTE* bytes, LONG at, UINT count) {
        for (UINT j = 0; j < count; ++j) {
            const BYTE b = bytes[j];
            if (!m_inDoubles[b]) continue;
            const LONG position = at + static_cast<LONG>(j);
            const DWORD gap = static_cast<DWORD>(position - m_doubleLast[b]);
            m_doubleLast[b] = position;
            m_doubleSquares[b] += static_cast<double>(gap) * static_cast<double>(gap);
        }
    }

    LONG m_last[256];
    std::uint64_t m_squares[Lanes][256] = {};
    LONG m_count[Lanes][256] = {};
    bool m_inDoubles[256];
    bool m_anyInDoubles = false;
    LONG m_doubleLast[256];
    double m_doubleSquares[256];
};

// The closing gap of every value, to the end mark one past the last position
// read, and the mean and deviation.
void CloseGapStats(ByteGapStats stats[256], LONG endMark) {
    for (int c = 0; c < 256; ++c) {
        ByteGapStats& r = stats[c];
        AddGap(r, static_cast<DWORD>(endMark - r.lastPosition));
        r.mean = static_cast<double>(r.gapSum) / r.count;
        r.stdDev = std::sqrt(r.sumOfSquares / r.count - r.mean * r.mean);
    }
}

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

void DADRorEdarCalculator::GatherGapStats(CFile* original, ByteGapStats stats[256]) {
    OperationScope scope(*this);
    original->Seek(0, CFile::begin);
    // Reads a block at a time; the positions and progress marks are those of
    // one-byte reads (a mark just before the read that finds the end included).
    BYTE buffer[CheckProgressStep];
    GapTally tally;
    LONG i = 0;
    for (;;) {
        if (i % CheckProgressStep == 0 && !Progress(i)) Report(MsgAborting);
        const UINT room = static_cast<UINT>(CheckProgressStep - i % CheckProgressStep);
        const UINT got = original->Read(buffer, room);
        if (got == 0) break;
        tally.Add(buffer, i, got);
        i += static_cast<LONG>(got);
    }
    tally.Store(stats);
    CloseGapStats(stats, i + 1);  // one past: the read that found the end
}

void RorEdar::GatherGapStatsOf(CByteSource& original, ByteGapStats stats[256]) {
    const LONG length = original.Size();
    std::vector<StretchGaps> stretches(static_cast<size_t>(length / StretchLength + 1));
    const unsigned workers = WorkersFor(static_cast<size_t>(length), StretchLength * StretchesAtOnce);
    ForEachChunkOnThreads(stretches.size(), StretchesAtOnce, workers, [&](size_t, size_t k, size_t end) {
        const LONG at = static_cast<LONG>(k) * StretchLength;
        const size_t count = end - k;
        CountStretches(&stretches[k], count, original.Data() + at, at,
                       std::min(static_cast<LONG>(count) * StretchLength, length - at));
    });
    if (!JoinStretches(stretches, stats)) {
        // Rare values far apart in a large file: the doubles' order matters.
        GapTally tally;
        tally.Add(original.Data(), 0, static_cast<UINT>(length));
        tally.Store(stats);
    }
    CloseGapStats(stats, length + 1);
}

// As ChooseDelimiter, for an original held whole; the progress marks are
// ChooseDelimiter's.
int DADRorEdarCalculator::ChooseDelimiterOf(CByteSource& original, size_t& occurrences) {
    const LONG length = original.Size();
    BeginPhase(0, length, "Pass 1 of 3:");
    ByteGapStats stats[256];
    GatherGapStatsOf(original, stats);
    for (long long mark = 0; mark <= length; mark += CheckProgressStep)
        if (!Progress(static_cast<LONG>(mark))) Report(MsgAborting);
    const int result = DelimiterFrom(stats, length, DelimiterLowerBound, DelimiterUpperBound);
    // Every value's gaps are closed by one more at the end.
    occurrences = static_cast<size_t>(stats[result == -1 ? FallbackDelimiter : result].count - 1);
    FinishPhase();
    return result;
}
