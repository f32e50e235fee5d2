#include "engine/segment_index.h"

#include <algorithm>

#include "engine/segment_scan.h"

using namespace RorEdar;

namespace {
// Seven symbols of nine bits: the byte value + 1, or 0 from the segment's end on.
constexpr int PrefixSymbols = 7;
constexpr int SymbolBits = 9;
}  // namespace

std::uint64_t CSegmentIndex::PrefixOf(LONG offset) const {
    LONG available;
    const BYTE* p = m_original.Span(offset, available);
    std::uint64_t prefix = 0;
    bool ended = false;
    for (int i = 0; i < PrefixSymbols; ++i) {
        std::uint64_t symbol = 0;
        if (!ended && i < available && p[i] != m_delimiter) symbol = p[i] + 1u;
        else ended = true;
        prefix = (prefix << SymbolBits) | symbol;
    }
    return prefix;
}

void CSegmentIndex::Enter(LONG offset) {
    const std::uint32_t rank = m_entered++;
    LONG available;
    const BYTE* p = m_original.Span(offset, available);
    // Empty segments are all equal: only the first can stay, and a file of
    // delimiters would otherwise need an entry per byte.
    if (available == 0 || p[0] == m_delimiter) {
        m_lastDuplicate = m_emptySeen;
        if (m_emptySeen) return;
        m_emptySeen = true;
    } else {
        m_lastDuplicate = false;
    }
    m_items.push_back({PrefixOf(offset), static_cast<std::uint32_t>(offset), rank});
}

int CSegmentIndex::Compare(const Item& a, const Item& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    if ((a.prefix & ((1u << SymbolBits) - 1)) == 0) return 0;  // both ended within the prefix
    LONG common;
    return CompareSegmentsAt(m_original, static_cast<LONG>(a.offset), m_original, static_cast<LONG>(b.offset),
                             m_delimiter, common);
}

void CSegmentIndex::Finish() {
    std::sort(m_items.begin(), m_items.end(), [this](const Item& a, const Item& b) {
        const int order = Compare(a, b);
        return order != 0 ? order < 0 : a.rank < b.rank;
    });
    const std::uint32_t lastRank = m_entered - 1;
    size_t kept = 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (kept > 0 && Compare(m_items[kept - 1], m_items[i]) == 0) {
            if (m_items[i].rank == lastRank) m_lastDuplicate = true;
            continue;  // the one entered first stands for both
        }
        m_items[kept++] = m_items[i];
    }
    m_items.resize(kept);
    m_offsets.resize(kept);
    m_ranks.resize(kept);
    for (size_t i = 0; i < kept; ++i) {
        m_offsets[i] = m_items[i].offset;
        m_ranks[i] = m_items[i].rank;
    }
    std::vector<Item>().swap(m_items);
    m_common.resize(kept ? kept - 1 : 0);
    for (size_t i = 0; i + 1 < kept; ++i) {
        LONG common;
        CompareSegmentsAt(m_original, Offset(i), m_original, Offset(i + 1), m_delimiter, common);
        m_common[i] = static_cast<std::uint32_t>(common);
    }
    m_rankMinimum.Build(&m_ranks);
    m_commonMinimum.Build(&m_common);
}

LONG CSegmentIndex::CommonWith(CByteSource& source, LONG probe, size_t i) const {
    LONG common;
    CompareSegmentsAt(source, probe, m_original, Offset(i), m_delimiter, common);
    return common;
}

LONG CSegmentIndex::FindLongestPrefix(CByteSource& source, LONG probe, LONG& bestLength) const {
    bestLength = 0;
    const std::int64_t count = static_cast<std::int64_t>(m_offsets.size());
    // The first segment not below the probe.
    std::int64_t low = 0;
    std::int64_t high = count;
    while (low < high) {
        const std::int64_t mid = (low + high) / 2;
        LONG common;
        if (CompareSegmentsAt(source, probe, m_original, Offset(static_cast<size_t>(mid)), m_delimiter, common) > 0)
            low = mid + 1;
        else
            high = mid;
    }
    // The longest common prefix is the longer one shared with the two neighbours.
    const LONG above = low < count ? CommonWith(source, probe, static_cast<size_t>(low)) : 0;
    const LONG below = low > 0 ? CommonWith(source, probe, static_cast<size_t>(low - 1)) : 0;
    bestLength = std::max(above, below);
    if (bestLength == 0) return -1;
    const std::int64_t seed = below >= above ? low - 1 : low;
    const std::uint32_t need = static_cast<std::uint32_t>(bestLength);
    // The block sharing that prefix: neighbours whose common prefix stays at least that long.
    std::int64_t lo = 0;
    std::int64_t hi = seed;  // the first index of the block lies in [lo, hi]
    while (lo < hi) {
        const std::int64_t mid = (lo + hi) / 2;
        if (m_commonMinimum.Min(mid, seed - 1) >= need) hi = mid;
        else lo = mid + 1;
    }
    const std::int64_t first = lo;
    lo = seed;
    hi = count - 1;  // the last index lies in [lo, hi]
    while (lo < hi) {
        const std::int64_t mid = (lo + hi + 1) / 2;
        if (m_commonMinimum.Min(seed, mid - 1) >= need) lo = mid;
        else hi = mid - 1;
    }
    // The tree's search meets the block's earliest-entered node first.
    return Offset(static_cast<size_t>(m_rankMinimum.ArgMin(first, lo)));
}
