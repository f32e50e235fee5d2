#pragma once
// Range-minimum queries over a fixed array: a table of the minima of blocks
// of 32 values and of runs of 2^k blocks, and a scan inside the blocks at
// both ends, a few bytes per value.
#include <cstdint>
#include <span>
#include <vector>

class CRangeMinimum {
public:
    // values must outlive this object and stay unchanged.
    void Build(std::span<const std::uint32_t> values);
    // The index of the smallest value in [first, last] (the first of equals).
    std::int64_t ArgMin(std::int64_t first, std::int64_t last) const;
    // The first index from first on whose value is below bound, or the size.
    std::int64_t FirstBelow(std::int64_t first, std::uint32_t bound) const;
    // The last index before end whose value is below bound, or -1.
    std::int64_t LastBelow(std::int64_t end, std::uint32_t bound) const;

private:
    static constexpr int BlockBits = 5;
    std::int64_t ScanMin(std::int64_t first, std::int64_t last) const;
    // The first index from first on whose value meets found, a test that a
    // set's minimum meets when any of its values does; or the size.
    template <class Found>
    std::int64_t FirstWhere(std::int64_t first, Found found) const;
    // The smallest value of 2^level blocks from block b.
    std::uint32_t BlocksMin(int level, std::int64_t b) const { return m_table[level][b]; }

    std::span<const std::uint32_t> m_values;
    std::vector<std::vector<std::uint32_t>> m_table;  // level k: the minimum of 2^k blocks from each block
};
