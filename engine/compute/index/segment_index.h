#pragma once
// The segments of the original file as the tree holds them, without the tree:
// the distinct segments in content order, each with its order of entry, the
// common prefix of neighbours, and range minima over both. It answers the
// tree's search exactly, in logarithmic time, and gives the tree's shape.
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/compute/byte_source.h"
#include "platform/memory/large_array.h"
#include "engine/compute/index/range_minimum.h"
#include "engine/compute/index/repeats.h"
#include "platform/core/types.h"

namespace RorEdar {
class CTaskQueue;
}

class SegmentIndex {
public:
    // Collects the entries in the order the tree would receive them.
    SegmentIndex(ByteSource& original, int delimiter);
    // The same, told how often the delimiter occurs in the original.
    SegmentIndex(ByteSource& original, int delimiter, size_t delimiters);

    // The segment end found last, and where the search for it began: no
    // delimiter lies between. Runs are asked for in rising order.
    struct EndCache {
        LONG from = -1;
        LONG end = -1;
    };
    static constexpr std::uint32_t NoHash = 0xFFFFFFFFu;  // no content's hash takes this value
    struct __attribute__((packed, aligned(4))) Prepared {
        std::uint64_t key;  // the first symbols
        std::uint32_t offset;
        std::uint32_t hash;    // of the content, for entries that begin segments; else NoHash
        std::uint32_t length;  // of the content, for those
        bool BeginsSegment() const { return hash != NoHash; }
    };

    // How entering and finishing are cut into tasks for several threads:
    // the shards of contents seen, ranges of entries split for sorting, and
    // chunks of entries gathered into parts before the sort and of sorted
    // entries whose duplicates are dropped.
    struct TaskSizes {
        size_t sortedAlone = size_t{1} << 15;  // below this a range is sorted as one task
        size_t chunk = size_t{1} << 16;
        unsigned shards = 0;  // 0: one per processor
        size_t rangeChunk = size_t{1} << 13;  // a range twice this is keyed and linked in chunks on threads
    };

    // What entering an entry at offset works out before its turn; safe on
    // several threads at once, each with its own cache of ends.
    Prepared Prepare(LONG offset, EndCache& ends) const;
    // Enters prepared entries, in parts that follow each other and the
    // entries entered before in the order of entry. The shards must be the
    // same at every call.
    void Enter(const std::vector<std::span<const Prepared>>& parts, const TaskSizes& sizes);
    // Sorts, drops duplicates and builds the queries; no Enter afterwards.
    void Finish(const TaskSizes& sizes);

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
    // Packed: one is held for every entry while entering.
    struct __attribute__((packed, aligned(4))) Item {
        std::uint64_t key;  // symbols of the segment from some depth on, its end as 0
        std::uint32_t offset;
        std::uint32_t rank;
        std::uint32_t hash;  // of the content, for entries that begin segments
    };
    // While entering: the entries that begin segments, by content, in
    // shards by hash, each told apart on a thread of its own. A table of
    // hash bits above and offset + 1 below, filled to four fifths at most,
    // and the ranks of the duplicates of the entries being entered.
    struct alignas(64) Shard {
        LargeArray<std::uint64_t> seen;
        size_t count = 0;
        std::vector<std::uint32_t> dropped;  // rising
        std::vector<size_t> droppedBefore;   // by part: the duplicates of the parts before it
    };
    std::vector<Shard> m_shards;
    size_t m_seenSlots = 0;  // in all shards, at first
    size_t ShardOf(std::uint32_t hash) const { return static_cast<size_t>((std::uint64_t{hash} * m_shards.size()) >> 32); }
    void TellApart(Shard& shard, size_t s, const std::vector<std::span<const Prepared>>& parts,
                   const std::vector<std::uint32_t>& firstRank);
    bool SeenBefore(Shard& shard, const Prepared& entry) const;
    size_t SlotOf(const Shard& shard, std::uint32_t hash) const;
    static size_t NextSeen(const Shard& shard, size_t slot) { return slot + 1 == shard.seen.size() ? 0 : slot + 1; }
    void GrowSeen(Shard& shard) const;
    // Symbols of the segment at offset from depth on, its end as 0.
    std::uint64_t KeyAt(LONG offset, LONG depth) const;
    // How neighbours in content order relate, besides their common prefix.
    static constexpr BYTE LinkEnds = 1;   // the first one ends where they part
    static constexpr BYTE LinkEqual = 2;  // same content
    static bool ByKey(const Item& a, const Item& b) { return a.key != b.key ? a.key < b.key : a.rank < b.rank; }
    void SortEntries(LargeArray<BYTE>& linkFlags, size_t chunk);
    void SortByKey(size_t first, size_t last);
    size_t m_sortedAlone = 0;  // while finishing: TaskSizes::sortedAlone
    size_t m_rangeChunk = 0;   // and TaskSizes::rangeChunk
    static constexpr size_t PartCount = 64;
    std::vector<size_t> SplitIntoParts(std::vector<std::uint16_t>& partOf) const;
    void GatherParts(const std::vector<size_t>& parts, const std::vector<std::uint16_t>& partOf, size_t chunk);
    void LinkByKeys(size_t j, LONG depth, LargeArray<BYTE>& linkFlags);
    struct Range {
        size_t first;
        size_t last;
        LONG depth;  // the symbols the range's entries share, before their keys
        bool runsTried = false;  // the same entries, a key less deep, were not in few runs
    };
    static constexpr size_t RangeTaskMinimum = 4096;
    void Refine(Range range, LargeArray<BYTE>& linkFlags, RorEdar::CTaskQueue& queue);
    // Beyond this many shared symbols entries are sorted by comparing their bytes.
    static constexpr LONG KeyedDepth = 64;
    // Returns false, having moved nothing, when told to sort only entries in
    // few runs and they are not.
    bool SortByBytes(size_t first, size_t last, LONG known, LargeArray<BYTE>& linkFlags, bool onlyInRuns = false);
    template <class Work>
    void OnThreadsIfLarge(size_t first, size_t last, const Work& work);
    void DropDuplicates(const LargeArray<BYTE>& linkFlags, size_t chunk, LargeArray<std::uint32_t>& hashes);

    // Adds the tasks that fill it.
    void BuildContentTable(const LargeArray<std::uint32_t>& hashes, RorEdar::CTaskQueue& tasks);
    LONG CommonWith(Repeats& probes, LONG probe, std::int64_t i) const;
    bool NarrowByNeighbour(std::int64_t& low, std::int64_t& high, LONG& below, LONG& above, std::int64_t bucketFirst,
                           std::int64_t bucketEnd) const;
    LONG AnswerFor(std::int64_t first, LONG length, LONG& bestLength) const;
    std::int64_t BlockEdge(std::int64_t seed, std::uint32_t need, int direction) const;

    ByteSource& m_original;
    int m_delimiter;
    mutable Repeats m_repeats;  // of the original
    LargeArray<Item> m_items;  // while entering: those kept, in the order of entry
    size_t m_itemsTouched = 0;  // m_items's pages are written ahead of its entries
    static constexpr size_t ItemsAhead = (size_t{16} << 20) / sizeof(Item);
    void GrowItems(size_t count);
    std::uint32_t m_entered = 0;
    std::uint32_t m_lastDroppedRank = 0xFFFFFFFFu;
    bool m_lastDuplicate = false;

    LargeArray<std::uint32_t> m_offsets;
    LargeArray<std::uint32_t> m_probeKeys;  // symbols 3 to 5 of each segment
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
