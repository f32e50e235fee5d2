#include "engine/program/model/alignment.h"

#include <algorithm>

#include "engine/program/model/field_values.h"

namespace RorEdar::program {
namespace {
constexpr unsigned BlockBits = 12;
}  // namespace

void CAlignment::Add(std::uint64_t at, std::uint64_t from, std::uint64_t length) {
    if (length >= MinAlignedCopy) m_copies.push_back({from, length, at});
}

void CAlignment::Finish() {
    std::sort(m_copies.begin(), m_copies.end(),
              [](const Copy& a, const Copy& b) { return a.start != b.start ? a.start < b.start : a.other < b.other; });
    fields::Tidy(m_copies);
    m_blockEnds.clear();
    if (m_copies.empty() || m_copies.size() >= UINT32_MAX) return;
    const std::uint64_t blocks = (m_copies.back().start >> BlockBits) + 1;
    if (blocks > m_copies.size() * 4 + 1024) return;  // sparse: searched whole
    m_blockEnds.resize(blocks + 1);
    std::size_t c = 0;
    for (std::uint64_t b = 0; b <= blocks; ++b) {
        while (c < m_copies.size() && m_copies[c].start <= b << BlockBits) ++c;
        m_blockEnds[b] = static_cast<std::uint32_t>(c);
    }
}

bool CAlignment::Map(std::uint64_t offset, std::uint64_t& mapped, std::size_t& copy, std::uint64_t& end) const {
    // The first copy that starts after offset is no earlier than the first
    // that starts after its block's start, and no later than the next block's.
    auto from = m_copies.begin(), to = m_copies.end();
    const std::uint64_t block = offset >> BlockBits;
    if (block + 1 < m_blockEnds.size()) {
        from = m_copies.begin() + m_blockEnds[block];
        to = m_copies.begin() + m_blockEnds[block + 1];
    }
    auto after = std::upper_bound(from, to, offset, [](std::uint64_t value, const Copy& c) { return value < c.start; });
    if (after == m_copies.begin()) return false;
    const Copy& found = *(after - 1);
    if (offset - found.start >= found.size) return false;
    mapped = found.other + (offset - found.start);
    copy = static_cast<std::size_t>(after - 1 - m_copies.begin());
    end = found.start + found.size;
    return true;
}

}  // namespace RorEdar::program
