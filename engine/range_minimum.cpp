/*
 * Finds where a range has its smallest value and where the nearest value under a bound lies,
 * forwards or backwards. Build must come first, and again when the array changes, as the object
 * keeps a view of the values and a table made from them. Queries scan single values in a few
 * blocks, pass over the others by the table, and change nothing.
 */
#include "engine/range_minimum.h"

#include <algorithm>

void CRangeMinimum::Build(std::span<const std::uint32_t> values) {
    m_values = values;
    m_table.clear();
    const std::int64_t size = static_cast<std::int64_t>(values.size());
    // Rounded up, so a short last block counts: 70 values make 3 blocks, the last with 6.
    const std::int64_t blocks = (size + (1 << BlockBits) - 1) >> BlockBits;
    if (blocks == 0) return;
    std::vector<std::uint32_t> level(static_cast<size_t>(blocks));
    for (std::int64_t b = 0; b < blocks; ++b)
        level[b] = values[ScanMin(b << BlockBits, std::min(size, (b + 1) << BlockBits) - 1)];
    m_table.push_back(std::move(level));
    for (std::int64_t width = 1; 2 * width <= blocks; width *= 2) {
        const std::vector<std::uint32_t>& below = m_table.back();
        // One entry per start at which the doubled run still fits: 5 blocks give 5, 4 and 2
        // entries for runs of 1, 2 and 4.
        std::vector<std::uint32_t> next(static_cast<size_t>(blocks - 2 * width + 1));
        for (std::int64_t b = 0; b < static_cast<std::int64_t>(next.size()); ++b)
            next[b] = std::min(below[b], below[b + width]);
        // Only now, as growing the table may leave below dangling.
        m_table.push_back(std::move(next));
    }
}

std::int64_t CRangeMinimum::ScanMin(std::int64_t first, std::int64_t last) const {
    std::int64_t best = first;
    for (std::int64_t i = first + 1; i <= last; ++i)
        if (m_values[i] < m_values[best]) best = i;
    return best;
}

std::int64_t CRangeMinimum::ArgMin(std::int64_t first, std::int64_t last) const {
    const std::int64_t firstBlock = first >> BlockBits;
    const std::int64_t lastBlock = last >> BlockBits;
    if (lastBlock - firstBlock <= 1) return ScanMin(first, last);
    const std::int64_t head = ScanMin(first, ((firstBlock + 1) << BlockBits) - 1);
    const std::int64_t tail = ScanMin(lastBlock << BlockBits, last);
    // Whole blocks between: two overlapping table entries, and the first
    // place of their minimum found from the start of the blocks.
    const std::int64_t from = firstBlock + 1;
    // At least 1 here. With blocks 1 to 5 between, count is 5 and level becomes 2: the runs 1 to 4
    // and 2 to 5 cover them.
    const std::int64_t count = lastBlock - from;
    int level = 0;
    while ((std::int64_t{2} << level) <= count) ++level;
    const std::uint32_t middle =
        std::min(BlocksMin(level, from), BlocksMin(level, lastBlock - (std::int64_t{1} << level)));
    // Ties go to the head, then the middle, then the tail, which keeps the first of equals.
    if (m_values[head] <= middle && m_values[head] <= m_values[tail]) return head;
    if (middle <= m_values[tail]) return FirstWhere(from << BlockBits, [middle](std::uint32_t v) { return v <= middle; });
    return tail;
}

// Block by block where the first block is near, then by doubling runs of
// blocks and halving them: the cost grows with the distance, not the size.
template <class Found>
std::int64_t CRangeMinimum::FirstWhere(std::int64_t first, Found found) const {
    const std::span<const std::uint32_t> values = m_values;
    const auto size = static_cast<std::int64_t>(values.size());
    const std::int64_t blocks = static_cast<std::int64_t>(m_table.empty() ? 0 : m_table[0].size());
    std::int64_t i = first;
    for (const std::int64_t blockEnd = std::min(size, ((first >> BlockBits) + 1) << BlockBits); i < blockEnd; ++i)
        if (found(values[i])) return i;
    if (i >= size) return size;
    std::int64_t b = i >> BlockBits;  // blocks before b hold no such value from first on
    int level = 0;
    // With the first hit in block 7 of 20 and b at 1, block 1 and then 2 to 3 are passed; 4 to 7
    // meets the test, so halving passes 4 to 5, then 6, and leaves b at 7.
    while (level + 1 < static_cast<int>(m_table.size()) && b + (std::int64_t{2} << level) <= blocks &&
           !found(BlocksMin(level, b))) {
        b += std::int64_t{1} << level;
        ++level;
    }
    for (; level >= 0; --level)
        if (b + (std::int64_t{1} << level) <= blocks && !found(BlocksMin(level, b))) b += std::int64_t{1} << level;
    // Either block b holds the hit, or b is past the last block and the loop does not run.
    for (i = b << BlockBits; i < size; ++i)
        if (found(values[i])) return i;
    return size;
}

std::int64_t CRangeMinimum::FirstBelow(std::int64_t first, std::uint32_t bound) const {
    return FirstWhere(first, [bound](std::uint32_t v) { return v < bound; });
}

std::int64_t CRangeMinimum::LastBelow(std::int64_t end, std::uint32_t bound) const {
    const std::span<const std::uint32_t> values = m_values;
    std::int64_t i = end - 1;
    for (const std::int64_t blockStart = (end - 1) >> BlockBits << BlockBits; i >= blockStart && i >= 0; --i)
        if (values[i] < bound) return i;
    if (i < 0) return -1;
    std::int64_t e = (i >> BlockBits) + 1;  // blocks from e on hold no such value
    int level = 0;
    while (level + 1 < static_cast<int>(m_table.size()) && e - (std::int64_t{2} << level) >= 0 &&
           BlocksMin(level, e - (std::int64_t{1} << level)) >= bound) {
        e -= std::int64_t{1} << level;
        ++level;
    }
    for (; level >= 0; --level)
        if (e - (std::int64_t{1} << level) >= 0 && BlocksMin(level, e - (std::int64_t{1} << level)) >= bound)
            e -= std::int64_t{1} << level;
    // Block e - 1 holds the hit; with e at 0 nothing is left to scan.
    for (i = (e << BlockBits) - 1; i >= 0; --i)
        if (values[i] < bound) return i;
    return -1;
}
