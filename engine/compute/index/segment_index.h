#pragma once
// The segments of the original file as the tree holds them, without the tree:
// the distinct segments in content order, each with its order of entry, the
// common prefix of neighbours, and range minima over both. It answers the
// tree's search exactly, in logarithmic time, and gives the tree's shape.
// A SegmentIndexBuilder makes it; once made it does not change (the answers
// it has given, and the repeats it has learnt, are kept only to be faster).
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/compute/byte_source.h"
#include "engine/compute/index/range_minimum.h"
#include "engine/compute/index/repeats.h"
#include "platform/core/types.h"
#include "platform/memory/large_array.h"

class CTaskQueue;

namespace RorEdar {

class SegmentIndexBuilder;

class SegmentIndex {
public:
    SegmentIndex(const SegmentIndex&) = delete;
    SegmentIndex& operator=(const SegmentIndex&) = delete;

    // The segment end found last, and where the search for it began: no
    // delimiter lies between. Runs are asked for in rising order.
    struct EndCache {
        LONG from = -1;
        LONG end = -1;
    };

    // What FindLongestPrefix finds for the segment at probe in the source of
    // probes: the offset of the node (-1 when none shares a byte) and the
    // common length. Safe on several threads at once, as is FindSegment.
    LONG FindLongestPrefix(Repeats& probes, LONG probe, LONG& bestLength) const;

    // The same for a whole segment of length bytes before its end, which is
    // looked up by its content first.
    LONG FindSegment(Repeats& probes, LONG probe, LONG length, LONG& bestLength) const;

    // Whether a segment (or run) at offset is held that no other extends: the
    // search for one equal to it finds it alone. Asked mostly in rising order.
    bool IsAloneAt(LONG offset) const;
    // Bytes of the original's segment at offset before its end.
    LONG ContentLength(LONG offset, EndCache& cache) const;

    // The distinct segments in content order, with their order of entry.
    size_t Count() const { return m_offsets.size(); }
    LONG Offset(size_t i) const { return static_cast<LONG>(m_offsets[i]); }
    std::uint32_t EntryRank(size_t i) const { return m_ranks[i]; }
    // The common prefix of the segments i and i + 1.
    std::uint32_t CommonWithNext(size_t i) const { return m_common[i]; }
    // Whether the entry entered last was a duplicate (and so went back to the pool).
    bool LastEntryWasDuplicate() const { return m_lastDuplicate; }

private:
    friend class SegmentIndexBuilder;
    SegmentIndex(ByteSource& original, int delimiter);

    LONG CommonWith(Repeats& probes, LONG probe, std::int64_t i) const;
    bool NarrowByNeighbour(std::int64_t& low, std::int64_t& high, LONG& below, LONG& above, std::int64_t bucketFirst,
                           std::int64_t bucketEnd) const;
    LONG AnswerFor(std::int64_t first, LONG length, LONG& bestLength) const;
    std::int64_t BlockEdge(std::int64_t seed, std::uint32_t need, int direction) const;

    ByteSource& m_original;
    int m_delimiter;
    mutable Repeats m_repeats;  // of the original, those learnt while finishing too
    bool m_lastDuplicate = false;

    LargeArray<std::uint32_t> m_offsets;
    LargeArray<std::uint32_t> m_probeKeys;     // symbols 3 to 5 of each segment
    std::vector<std::uint32_t> m_bucketStart;  // by bucket: the first sorted index, and one past the last
    LargeArray<std::uint32_t> m_ranks;
    LargeArray<std::uint32_t> m_common;  // m_common[i]: common prefix of segments i and i + 1
    RangeMinimum m_rankMinimum;
    RangeMinimum m_commonMinimum;
    // The distinct segments by content, open addressing. Each slot keeps what
    // the search finds for a segment equal to it once it has been asked.
    struct ContentSlot {
        std::uint32_t hash;
        std::uint32_t offset;  // + 1; 0: free
        std::uint32_t answer;  // the offset found, or UnknownAnswer with the sorted index
    };
    size_t FirstSlot(std::uint32_t hash) const {
        return static_cast<size_t>((static_cast<std::uint64_t>(hash) * m_contentTable.size()) >> 32);
    }
    size_t NextSlot(size_t slot) const { return slot + 1 == m_contentTable.size() ? 0 : slot + 1; }
    mutable LargeArray<ContentSlot> m_contentTable;
    // The EndCache of the segment end found last by any thread, packed: a
    // long segment's runs are asked for by many threads, each with a cache
    // of its own that starts empty.
    alignas(64) mutable std::atomic<std::uint64_t> m_lastEnd{PackEnds(EndCache{})};
    static constexpr LONG LongSegment = LONG{1} << 16;
    static constexpr std::uint64_t PackEnds(EndCache c) {
        return (std::uint64_t{static_cast<std::uint32_t>(c.from)} << 32) | static_cast<std::uint32_t>(c.end);
    }
    static constexpr EndCache UnpackEnds(std::uint64_t packed) {
        return EndCache{static_cast<LONG>(static_cast<std::uint32_t>(packed >> 32)),
                        static_cast<LONG>(static_cast<std::uint32_t>(packed))};
    }
    LargeArray<std::uint64_t> m_alone;  // a bit by original offset: IsAloneAt
};

}  // namespace RorEdar
