#pragma once
// Range-minimum queries over a fixed array: the minima of groups of 16
// values, of groups of 16 of those, and so on up, each level read a cache
// line at a time. A query looks through a group or two at each level on its
// way up and down: its cost grows with the logarithm of the distance, and the
// levels take a quarter of a byte per value.
#include <cstdint>
#include <span>
#include <vector>

namespace RorEdar {

class RangeMinimum {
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
    static constexpr std::int64_t Fanout = 16;
    // Level 0 is the values; level k + 1 holds the minimum of each group of level k.
    std::span<const std::uint32_t> Level(size_t k) const {
        return k == 0 ? m_values : std::span<const std::uint32_t>(m_levels[k - 1]);
    }
    // The first index from first on whose value meets found, a test that a
    // group's minimum meets when any of its values does; or the size.
    template <class Found>
    std::int64_t FirstWhere(std::int64_t first, Found found) const;
    // The same for the last index before end, or -1.
    template <class Found>
    std::int64_t LastWhere(std::int64_t end, Found found) const;

    std::span<const std::uint32_t> m_values;
    std::vector<std::vector<std::uint32_t>> m_levels;
};

}  // namespace RorEdar
