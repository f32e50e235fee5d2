#include "engine/compute/index/range_minimum.h"

#include <algorithm>

namespace RorEdar {

void RangeMinimum::Build(std::span<const std::uint32_t> values) {
    m_values = values;
    m_levels.clear();
    for (std::span<const std::uint32_t> below = values; below.size() > 1; below = m_levels.back()) {
        const auto size = static_cast<std::int64_t>(below.size());
        std::vector<std::uint32_t> level(static_cast<size_t>((size + Fanout - 1) / Fanout));
        for (std::int64_t g = 0; g < static_cast<std::int64_t>(level.size()); ++g) {
            const auto from = below.begin() + g * Fanout;
            level[static_cast<size_t>(g)] = *std::min_element(from, below.begin() + std::min(size, (g + 1) * Fanout));
        }
        m_levels.push_back(std::move(level));
    }
}

std::int64_t RangeMinimum::ArgMin(std::int64_t first, std::int64_t last) const {
    // The smallest value: the ends of [low, high) at each level that do not
    // make up whole groups, then the groups' minima one level up.
    std::uint32_t smallest = m_values[first];
    std::int64_t low = first;
    std::int64_t high = last + 1;
    for (size_t k = 0; low < high; ++k) {
        const std::span<const std::uint32_t> level = Level(k);
        for (; low < high && low % Fanout != 0; ++low) smallest = std::min(smallest, level[low]);
        for (; low < high && high % Fanout != 0; --high) smallest = std::min(smallest, level[high - 1]);
        // The top level holds one value: nothing is left for a level above it.
        low /= Fanout;
        high /= Fanout;
    }
    return FirstWhere(first, [smallest](std::uint32_t v) { return v <= smallest; });
}

std::int64_t RangeMinimum::FirstBelow(std::int64_t first, std::uint32_t bound) const {
    return FirstWhere(first, [bound](std::uint32_t v) { return v < bound; });
}

std::int64_t RangeMinimum::LastBelow(std::int64_t end, std::uint32_t bound) const {
    return LastWhere(end, [bound](std::uint32_t v) { return v < bound; });
}

// Up through the rest of each group until a value meets the test, then down
// into the first group below it whose minimum does.
template <class Found>
std::int64_t RangeMinimum::FirstWhere(std::int64_t first, Found found) const {
    const auto size = static_cast<std::int64_t>(m_values.size());
    std::int64_t at = first;
    size_t k = 0;
    for (;; ++k) {
        const std::span<const std::uint32_t> level = Level(k);
        const auto count = static_cast<std::int64_t>(level.size());
        const std::int64_t groupEnd = std::min(count, (at / Fanout + 1) * Fanout);
        while (at < groupEnd && !found(level[at])) ++at;
        if (at < groupEnd) break;
        if (groupEnd == count) return size;
        at = groupEnd / Fanout;
    }
    for (; k > 0; --k) {
        const std::span<const std::uint32_t> level = Level(k - 1);
        at *= Fanout;
        while (!found(level[at])) ++at;  // the group's minimum meets the test
    }
    return at;
}

template <class Found>
std::int64_t RangeMinimum::LastWhere(std::int64_t end, Found found) const {
    std::int64_t at = end - 1;
    if (at < 0) return -1;
    size_t k = 0;
    for (;; ++k) {
        const std::span<const std::uint32_t> level = Level(k);
        const std::int64_t groupStart = at / Fanout * Fanout;
        while (at >= groupStart && !found(level[at])) --at;
        if (at >= groupStart) break;
        if (groupStart == 0) return -1;
        at = groupStart / Fanout - 1;
    }
    for (; k > 0; --k) {
        const std::span<const std::uint32_t> level = Level(k - 1);
        const auto count = static_cast<std::int64_t>(level.size());
        at = std::min(count, (at + 1) * Fanout) - 1;
        while (!found(level[at])) --at;
    }
    return at;
}

}  // namespace RorEdar
