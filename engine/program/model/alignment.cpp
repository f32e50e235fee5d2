#include "engine/program/model/alignment.h"

#include <algorithm>

namespace RorEdar::program {

void CAlignment::Add(std::uint64_t at, std::uint64_t from, std::uint64_t length) {
    if (length >= MinAlignedCopy) m_copies.push_back({from, at, length});
}

void CAlignment::Finish() {
    std::sort(m_copies.begin(), m_copies.end(),
              [](const Copy& a, const Copy& b) { return a.from != b.from ? a.from < b.from : a.at < b.at; });
    std::vector<Copy> kept;
    kept.reserve(m_copies.size());
    std::uint64_t end = 0;
    for (Copy copy : m_copies) {
        if (copy.from + copy.length <= end) continue;
        if (copy.from < end) {
            const std::uint64_t cut = end - copy.from;
            copy.from += cut;
            copy.at += cut;
            copy.length -= cut;
        }
        end = copy.from + copy.length;
        kept.push_back(copy);
    }
    m_copies.swap(kept);
}

bool CAlignment::Map(std::uint64_t offset, std::uint64_t& mapped, std::size_t& copy) const {
    auto after = std::upper_bound(m_copies.begin(), m_copies.end(), offset,
                                  [](std::uint64_t value, const Copy& c) { return value < c.from; });
    if (after == m_copies.begin()) return false;
    const Copy& found = *(after - 1);
    if (offset - found.from >= found.length) return false;
    mapped = found.at + (offset - found.from);
    copy = static_cast<std::size_t>(after - 1 - m_copies.begin());
    return true;
}

}  // namespace RorEdar::program
