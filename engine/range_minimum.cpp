#include "engine/range_minimum.h"

#include <algorithm>

void CRangeMinimum::Build(const std::vector<std::uint32_t>* values) {
    m_values = values;
    m_table.clear();
    const std::int64_t size = static_cast<std::int64_t>(values->size());
    const std::int64_t blocks = (size + (1 << BlockBits) - 1) >> BlockBits;
    if (blocks == 0) return;
    std::vector<std::uint32_t> level(static_cast<size_t>(blocks));
    for (std::int64_t b = 0; b < blocks; ++b)
        level[b] = static_cast<std::uint32_t>(ScanMin(b << BlockBits, std::min(size, (b + 1) << BlockBits) - 1));
    m_table.push_back(std::move(level));
    for (std::int64_t width = 1; 2 * width <= blocks; width *= 2) {
        const std::vector<std::uint32_t>& below = m_table.back();
        std::vector<std::uint32_t> next(static_cast<size_t>(blocks - 2 * width + 1));
        for (std::int64_t b = 0; b < static_cast<std::int64_t>(next.size()); ++b)
            next[b] = static_cast<std::uint32_t>(Better(below[b], below[b + width]));
        m_table.push_back(std::move(next));
    }
}

std::int64_t CRangeMinimum::ScanMin(std::int64_t first, std::int64_t last) const {
    std::int64_t best = first;
    for (std::int64_t i = first + 1; i <= last; ++i) best = Better(best, i);
    return best;
}

std::int64_t CRangeMinimum::ArgMin(std::int64_t first, std::int64_t last) const {
    const std::int64_t firstBlock = first >> BlockBits;
    const std::int64_t lastBlock = last >> BlockBits;
    if (lastBlock - firstBlock <= 1) return ScanMin(first, last);
    std::int64_t best = ScanMin(first, ((firstBlock + 1) << BlockBits) - 1);
    // Whole blocks between: two overlapping table entries.
    const std::int64_t from = firstBlock + 1;
    const std::int64_t count = lastBlock - from;
    int level = 0;
    while ((std::int64_t{2} << level) <= count) ++level;
    best = Better(best, m_table[level][from]);
    best = Better(best, m_table[level][lastBlock - (std::int64_t{1} << level)]);
    return Better(best, ScanMin(lastBlock << BlockBits, last));
}
