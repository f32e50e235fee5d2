#include "engine/program/model/alignment.h"

#include <algorithm>

#include "engine/program/model/field_values.h"

namespace RorEdar::program {

void CAlignment::Add(std::uint64_t at, std::uint64_t from, std::uint64_t length) {
    if (length >= MinAlignedCopy) m_copies.push_back({from, length, at});
}

void CAlignment::Finish() {
    std::sort(m_copies.begin(), m_copies.end(),
              [](const Copy& a, const Copy& b) { return a.start != b.start ? a.start < b.start : a.other < b.other; });
    fields::Tidy(m_copies);
}

bool CAlignment::Map(std::uint64_t offset, std::uint64_t& mapped, std::size_t& copy, std::uint64_t& end) const {
    auto after = std::upper_bound(m_copies.begin(), m_copies.end(), offset,
                                  [](std::uint64_t value, const Copy& c) { return value < c.start; });
    if (after == m_copies.begin()) return false;
    const Copy& found = *(after - 1);
    if (offset - found.start >= found.size) return false;
    mapped = found.other + (offset - found.start);
    copy = static_cast<std::size_t>(after - 1 - m_copies.begin());
    end = found.start + found.size;
    return true;
}

}  // namespace RorEdar::program
