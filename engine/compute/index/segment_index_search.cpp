// The finished segment index, searching: what the tree's search finds for a probe, from the sorted
// segments, their common prefixes and the range minima.
#include "engine/compute/index/segment_index.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/compute/index/segment_keys.h"
#include "engine/compute/segment_scan.h"

namespace RorEdar {

using namespace SegmentKeys;

SegmentIndex::SegmentIndex(ByteSource& original, int delimiter)
    : m_original(original), m_delimiter(delimiter), m_repeats(original) {}

bool SegmentIndex::IsAloneAt(LONG offset) const {
    if (offset < 0 || offset >= m_original.Size()) return false;
    const auto at = static_cast<std::uint32_t>(offset);
    return (m_alone[at / 64] >> (at % 64)) & 1;
}

LONG SegmentIndex::FindSegment(Repeats& probes, LONG probe, LONG length, LONG& bestLength) const {
    const std::uint32_t hash = HashOf(probes.Source(), probe, length);
    for (size_t slot = FirstSlot(hash); m_contentTable[slot].offset != 0; slot = NextSlot(slot)) {
        ContentSlot& entry = m_contentTable[slot];
        if (entry.hash != hash) continue;
        LONG common;
        if (CompareRepeating(probes, probe, m_repeats, static_cast<LONG>(entry.offset - 1), m_delimiter, common) != 0)
            continue;
        // The answer for a segment equal to an entry depends on the entry
        // alone; threads that find it at once store the same.
        std::atomic_ref<std::uint32_t> answer(entry.answer);
        std::uint32_t known = answer.load(std::memory_order_relaxed);
        if (known & UnknownAnswer) {
            const LONG found = AnswerFor(static_cast<std::int64_t>(known & ~UnknownAnswer), common, bestLength);
            known = found < 0 ? NoOffset : static_cast<std::uint32_t>(found);
            answer.store(known, std::memory_order_relaxed);
        }
        bestLength = common;
        return known == NoOffset ? -1 : static_cast<LONG>(known);
    }
    return FindLongestPrefix(probes, probe, bestLength);
}

// An equal segment shares the most bytes; those that go on beyond its end
// follow it in sorted order.
LONG SegmentIndex::AnswerFor(std::int64_t first, LONG length, LONG& bestLength) const {
    bestLength = length;
    if (length == 0) return -1;
    const std::int64_t last = BlockEdge(first, static_cast<std::uint32_t>(length), +1);
    return Offset(static_cast<size_t>(m_rankMinimum.ArgMin(first, last)));
}

LONG SegmentIndex::FindLongestPrefix(Repeats& probes, LONG probe, LONG& bestLength) const {
    ByteSource& source = probes.Source();
    bestLength = 0;
    const std::int64_t count = static_cast<std::int64_t>(m_offsets.size());
    // The first segment not below the probe. Everything between two segments
    // that share k bytes with the probe shares them too: comparisons start there.
    // The probe lies among the segments that begin with its first two
    // symbols; the next three tell most steps without reading the segment.
    std::uint64_t symbols = 0;
    bool ended = false;
    for (LONG i = 0; i < BucketSymbols + ProbeKeySymbols; ++i) {
        LONG available;
        const BYTE* p = ended ? nullptr : source.Span(probe + i, available);
        ended = ended || available == 0 || p[0] == m_delimiter;
        symbols = (symbols << SymbolBits) | (ended ? 0 : p[0] + 1u);
    }
    const size_t bucket = static_cast<size_t>(symbols >> (SymbolBits * ProbeKeySymbols));
    const auto key = static_cast<std::uint32_t>(symbols & ProbeKeyMask);
    // Keys that differ part within them; the first two symbols are shared.
    const bool keyed = (bucket & SymbolMask) != 0;
    const std::int64_t bucketFirst = m_bucketStart[bucket];
    const std::int64_t bucketEnd = m_bucketStart[bucket + 1];
    std::int64_t low = bucketFirst;
    std::int64_t high = bucketEnd;
    // Common prefix with the segment before low and with the one at high; those
    // outside the bucket are compared only if they end up the neighbours.
    const LONG shared = keyed ? BucketSymbols : 0;
    LONG below = shared;
    LONG above = shared;
    while (low < high) {
        if (NarrowByNeighbour(low, high, below, above, bucketFirst, bucketEnd)) continue;
        const std::int64_t mid = (low + high) / 2;
        LONG common;
        int order;
        const std::uint32_t other = m_probeKeys[static_cast<size_t>(mid)];
        if (keyed && other != key) {
            const int symbol = (__builtin_clz(key ^ other) - (32 - SymbolBits * ProbeKeySymbols)) / SymbolBits;
            common = BucketSymbols + symbol;
            order = key < other ? -1 : 1;
        } else {
            order = CompareRepeating(probes, probe, m_repeats, Offset(static_cast<size_t>(mid)), m_delimiter, common,
                                     std::min(below, above));
        }
        if (order > 0) {
            low = mid + 1;
            below = common;
        } else {
            high = mid;
            above = common;
        }
    }
    if (low == bucketFirst) below = low > 0 ? CommonWith(probes, probe, low - 1) : 0;
    if (high == bucketEnd) above = high < count ? CommonWith(probes, probe, high) : 0;
    // The longest common prefix is the longer one shared with the two neighbours.
    bestLength = std::max(above, below);
    if (bestLength == 0) return -1;
    const std::int64_t seed = below >= above ? low - 1 : low;
    const std::int64_t first = BlockEdge(seed, static_cast<std::uint32_t>(bestLength), -1);
    const std::int64_t last = BlockEdge(seed, static_cast<std::uint32_t>(bestLength), +1);
    // The tree's search meets the block's earliest-entered node first.
    return Offset(static_cast<size_t>(m_rankMinimum.ArgMin(first, last)));
}

// The probe lies in [low, high): after the segment before low, with which it
// shares below bytes, and not after the one at high, with which it shares
// above bytes, each exactly when inside the bucket. The segments next to
// such a neighbour that share more with it than the probe does all lie on
// its side of the probe: the range shrinks past them at once, up to the
// first that shares as much or less, which settles the search there where
// it shares less. Worth it only where comparing would read far. False when
// nothing is passed: a binary step follows, as a run of segments that
// share as much would otherwise be compared one by one.
bool SegmentIndex::NarrowByNeighbour(std::int64_t& low, std::int64_t& high, LONG& below, LONG& above,
                                     std::int64_t bucketFirst, std::int64_t bucketEnd) const {
    constexpr LONG FarAgreement = 64;
    const bool fromBelow = low > bucketFirst && (below >= above || high == bucketEnd);
    if (!fromBelow && high == bucketEnd) return false;
    const LONG near = fromBelow ? below : above;
    if (near < FarAgreement) return false;
    // Past the block around the neighbour that shares more than near.
    const auto more = static_cast<std::uint32_t>(near) + 1;
    if (fromBelow) {
        const std::int64_t edge = BlockEdge(low - 1, more, +1) + 1;
        if (edge >= high) {
            low = high;
            return true;
        }
        const auto shared = static_cast<LONG>(m_common[static_cast<size_t>(edge - 1)]);
        if (shared == near && edge == low) return false;
        low = edge;
        if (shared < near) {
            high = edge;
            above = shared;
        }
        return true;
    }
    const std::int64_t edge = BlockEdge(high, more, -1) - 1;
    if (edge < low) {
        high = low;
        return true;
    }
    const auto shared = static_cast<LONG>(m_common[static_cast<size_t>(edge)]);
    if (shared == near && edge + 1 == high) return false;
    high = edge + 1;
    if (shared < near) {
        low = high;
        below = shared;
    }
    return true;
}

LONG SegmentIndex::CommonWith(Repeats& probes, LONG probe, std::int64_t i) const {
    LONG common;
    CompareRepeating(probes, probe, m_repeats, Offset(static_cast<size_t>(i)), m_delimiter, common);
    return common;
}

// The end of the block around seed whose neighbours share at least need
// bytes, towards direction.
std::int64_t SegmentIndex::BlockEdge(std::int64_t seed, std::uint32_t need, int direction) const {
    // m_common[i] joins segments i and i + 1.
    if (direction > 0) return m_commonMinimum.FirstBelow(seed, need);
    return m_commonMinimum.LastBelow(seed, need) + 1;
}

// Bytes of the segment at offset before its end.
LONG SegmentIndex::ContentLength(LONG offset, EndCache& cache) const {
    if (offset >= cache.from && offset <= cache.end) return cache.end - offset;
    const EndCache shared = UnpackEnds(m_lastEnd.load(std::memory_order_relaxed));
    if (offset >= shared.from && offset <= shared.end) {
        cache = shared;
        return cache.end - offset;
    }
    const BYTE* data = m_original.Data();
    const LONG size = m_original.Size();
    const void* end =
        offset < size ? std::memchr(data + offset, m_delimiter, static_cast<size_t>(size - offset)) : nullptr;
    cache.from = offset;
    cache.end = end ? static_cast<LONG>(static_cast<const BYTE*>(end) - data) : size;
    // Only long ones: stores from every thread would contend for the line.
    if (cache.end - offset >= LongSegment) m_lastEnd.store(PackEnds(cache), std::memory_order_relaxed);
    return cache.end - offset;
}

}  // namespace RorEdar
