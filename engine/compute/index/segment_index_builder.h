#pragma once
// Builds the segment index: the original's segments and runs entered in the
// order the tree would receive them (those that repeat a segment's content
// dropped at once), then sorted by content, duplicates dropped, and the
// tables that answer searches built. Finish hands over the finished index.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/compute/byte_source.h"
#include "engine/compute/index/repeats.h"
#include "engine/compute/index/segment_index.h"
#include "platform/core/types.h"
#include "platform/memory/large_array.h"

class CTaskQueue;

namespace RorEdar {

class SegmentIndexBuilder {
public:
    // Collects the entries in the order the tree would receive them.
    SegmentIndexBuilder(ByteSource& original, int delimiter);
    // The same, told how often the delimiter occurs in the original.
    SegmentIndexBuilder(ByteSource& original, int delimiter, size_t delimiters);
    SegmentIndexBuilder(const SegmentIndexBuilder&) = delete;
    SegmentIndexBuilder& operator=(const SegmentIndexBuilder&) = delete;

    using EndCache = SegmentIndex::EndCache;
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
        unsigned shards = 0;                  // 0: one per processor
        size_t rangeChunk = size_t{1} << 13;  // a range twice this is keyed and linked in chunks on threads
    };

    // What entering an entry at offset works out before its turn; safe on
    // several threads at once, each with its own cache of ends.
    Prepared Prepare(LONG offset, EndCache& ends) const;
    // Enters prepared entries, in parts that follow each other and the
    // entries entered before in the order of entry. The shards must be the
    // same at every call.
    void Enter(const std::vector<std::span<const Prepared>>& parts, const TaskSizes& sizes);
    // Sorts, drops duplicates and builds the queries; the builder is spent.
    std::unique_ptr<SegmentIndex> Finish(const TaskSizes& sizes);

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
    size_t ShardOf(std::uint32_t hash) const {
        return static_cast<size_t>((std::uint64_t{hash} * m_shards.size()) >> 32);
    }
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
        LONG depth;              // the symbols the range's entries share, before their keys
        bool runsTried = false;  // the same entries, a key less deep, were not in few runs
    };
    static constexpr size_t RangeTaskMinimum = 4096;
    void Refine(Range range, LargeArray<BYTE>& linkFlags, CTaskQueue& queue);
    // Beyond this many shared symbols entries are sorted by comparing their bytes.
    static constexpr LONG KeyedDepth = 64;
    // Returns false, having moved nothing, when told to sort only entries in
    // few runs and they are not.
    bool SortByBytes(size_t first, size_t last, LONG known, LargeArray<BYTE>& linkFlags, bool onlyInRuns = false);
    template <class Work>
    void OnThreadsIfLarge(size_t first, size_t last, const Work& work);
    void DropDuplicates(const LargeArray<BYTE>& linkFlags, size_t chunk, LargeArray<std::uint32_t>& hashes);

    // Adds the tasks that fill the index's content table.
    void BuildContentTable(SegmentIndex& index, const LargeArray<std::uint32_t>& hashes, CTaskQueue& tasks);
    LONG ContentLength(LONG offset, EndCache& cache) const { return m_index->ContentLength(offset, cache); }

    ByteSource& m_original;
    int m_delimiter;
    // The index being made: its end cache serves entering, its repeats
    // sorting; its tables are moved in at the end.
    std::unique_ptr<SegmentIndex> m_index;
    LargeArray<Item> m_items;   // while entering: those kept, in the order of entry
    size_t m_itemsTouched = 0;  // m_items's pages are written ahead of its entries
    static constexpr size_t ItemsAhead = (size_t{16} << 20) / sizeof(Item);
    void GrowItems(size_t count);
    std::uint32_t m_entered = 0;
    std::uint32_t m_lastDroppedRank = 0xFFFFFFFFu;
    bool m_lastDuplicate = false;

    // The tables as they are made, moved into the index at the end.
    LargeArray<std::uint32_t> m_offsets;
    LargeArray<std::uint32_t> m_probeKeys;
    std::vector<std::uint32_t> m_bucketStart;
    LargeArray<std::uint32_t> m_ranks;
    LargeArray<std::uint32_t> m_common;
    LargeArray<std::uint64_t> m_alone;
};

}  // namespace RorEdar
