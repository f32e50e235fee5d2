#pragma once
// What the two ways of gathering pass 1's statistics share: the tally of
// squared gaps that stays exact to the bit, the closing of the statistics,
// and the choice of the delimiter from them.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "engine/compute/segment_nodes.h"
#include "engine/format/format.h"

namespace RorEdar::Passes {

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
            // end may be the largest position, and m_last -1.
            const std::uint64_t reach = static_cast<std::uint64_t>(static_cast<long long>(end) - m_last[c]);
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
// The end mark lies past the largest position for a file of the largest size.
void CloseGapStats(ByteGapStats stats[256], long long endMark);

// A window of mean gaps is tried only while the file is longer than its upper
// bound; the smallest deviation wins, ties go to the lowest value.
int DelimiterFrom(const ByteGapStats stats[256], LONG length, double lowerBound, double upperBound);

}  // namespace RorEdar::Passes
