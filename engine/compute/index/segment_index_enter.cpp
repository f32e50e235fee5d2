// Building the segment index, entering: the original's segments and runs in
// the order the tree would receive them, those that repeat a segment's
// content dropped at once.
#include "engine/compute/index/segment_index_builder.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/compute/index/segment_keys.h"
#include "platform/memory/first_touch.h"
#include "platform/threads/parallel_tasks.h"

namespace RorEdar {

using namespace SegmentKeys;

SegmentIndexBuilder::SegmentIndexBuilder(ByteSource& original, int delimiter)
    : SegmentIndexBuilder(original, delimiter,
                          static_cast<size_t>(std::count(original.Data(), original.Data() + original.Size(),
                                                         static_cast<BYTE>(delimiter)))) {}

SegmentIndexBuilder::SegmentIndexBuilder(ByteSource& original, int delimiter, size_t delimiters)
    : m_original(original), m_delimiter(delimiter), m_index(new SegmentIndex(original, delimiter)) {
    // Room for one entry per segment at once: growing by doubling would hold
    // the old and the new array together at the worst moment.
    // But a chosen delimiter ends segments of 20 bytes or more on average;
    // only where none was chosen can there be more than one per 16 bytes, and
    // then most repeat (a file of zeros is as many segments as bytes, and its
    // room alone would be 20 times its size).
    const size_t segments = delimiters + 1;
    const size_t bytes = static_cast<size_t>(original.Size());
    m_items.reserve(std::min(segments, bytes / 16 + 1));
    // The table of contents seen starts large enough for every segment being
    // distinct, as growing it would move every slot again; but at a slot per
    // 16 bytes at most, since a file of many short segments holds few
    // distinct ones (one of zeros, a single one).
    m_seenSlots = std::max<size_t>(16, std::min(segments + segments / 4, bytes / 16));
}

// Segments that begin where a segment of the file begins are told apart by
// content at once: repeated ones, however many, then cost no entry. (Hashing
// them all reads the file once; later runs of a segment are left to the sort.)
SegmentIndexBuilder::Prepared SegmentIndexBuilder::Prepare(LONG offset, EndCache& ends) const {
    Prepared entry{KeyAt(offset, 0), static_cast<std::uint32_t>(offset), NoHash, 0};
    if (offset == 0 || m_original.Data()[offset - 1] == m_delimiter) {
        const LONG length = ContentLength(offset, ends);
        entry.hash = HashOf(m_original, offset, length);
        entry.length = static_cast<std::uint32_t>(length);
    }
    return entry;
}

// Equal contents hash alike, so each shard tells its own apart in the order
// of entry, and the one entered first stays: the order among the others does
// not matter. The kept entries are then written in the order of entry, a
// part on each thread.
void SegmentIndexBuilder::Enter(const std::vector<std::span<const Prepared>>& parts, const TaskSizes& sizes) {
    const size_t partCount = parts.size();
    std::vector<std::uint32_t> firstRank(partCount + 1, m_entered);
    for (size_t p = 0; p < partCount; ++p)
        firstRank[p + 1] = firstRank[p] + static_cast<std::uint32_t>(parts[p].size());
    const size_t count = firstRank.back() - m_entered;
    if (count == 0) return;
    if (m_shards.empty()) {
        m_shards = std::vector<Shard>(sizes.shards > 0 ? sizes.shards : WorkersFor(SIZE_MAX, 1));
        ForEachOnThreads(m_shards.size(), WorkersFor(m_seenSlots),
                         [&](size_t s) { m_shards[s].seen.assign(m_seenSlots / m_shards.size() + 1, 0); });
    }
    const unsigned workers = WorkersFor(count, size_t{1} << 13);
    ForEachOnThreads(m_shards.size(), workers, [&](size_t s) { TellApart(m_shards[s], s, parts, firstRank); });

    std::vector<size_t> firstItem(partCount + 1, m_items.size());
    for (size_t p = 0; p < partCount; ++p) {
        size_t dropped = 0;
        for (const Shard& shard : m_shards) dropped += shard.droppedBefore[p + 1] - shard.droppedBefore[p];
        firstItem[p + 1] = firstItem[p] + parts[p].size() - dropped;
    }
    GrowItems(firstItem.back());
    ForEachOnThreads(partCount, workers, [&](size_t p) {
        std::vector<bool> dropped(parts[p].size(), false);
        for (const Shard& shard : m_shards) {
            for (size_t k = shard.droppedBefore[p]; k < shard.droppedBefore[p + 1]; ++k)
                dropped[shard.dropped[k] - firstRank[p]] = true;
        }
        size_t at = firstItem[p];
        for (size_t i = 0; i < parts[p].size(); ++i) {
            const Prepared& e = parts[p][i];
            if (!dropped[i])
                m_items[at++] = Item{e.key, e.offset, firstRank[p] + static_cast<std::uint32_t>(i), e.hash};
        }
    });
    m_entered = firstRank.back();
    for (const Shard& shard : m_shards) {
        if (!shard.dropped.empty() && shard.dropped.back() == m_entered - 1) m_lastDroppedRank = m_entered - 1;
    }
}

// The kept entries are written on several threads, into pages first written
// a stretch ahead, a few at a time on several threads too: threads that
// write into one fresh large page all wait for the kernel to clear it.
void SegmentIndexBuilder::GrowItems(size_t count) {
    const size_t before = m_items.size();
    const size_t capacity = m_items.capacity();
    m_items.resize(count);
    if (m_items.capacity() != capacity) m_itemsTouched = before;  // moved: the move wrote those pages
    if (count <= m_itemsTouched) return;
    const size_t until = std::min(m_items.capacity(), std::max(count, m_itemsTouched + ItemsAhead));
    TouchPages(m_items.data() + m_itemsTouched, (until - m_itemsTouched) * sizeof(Item));
    m_itemsTouched = until;
}

// The entries of shard s that begin segments, in the order of entry; the slot
// of each is fetched while those of a few more are looked for.
void SegmentIndexBuilder::TellApart(Shard& shard, size_t s, const std::vector<std::span<const Prepared>>& parts,
                                    const std::vector<std::uint32_t>& firstRank) {
    shard.dropped.clear();
    shard.droppedBefore.assign(parts.size() + 1, 0);
    constexpr size_t Depth = 16;
    struct Waiting {
        const Prepared* entry;
        std::uint32_t rank;
    };
    Waiting waiting[Depth];
    size_t first = 0;
    size_t waitingCount = 0;
    auto settle = [&] {
        const Waiting w = waiting[first];
        first = (first + 1) % Depth;
        --waitingCount;
        if (SeenBefore(shard, *w.entry)) shard.dropped.push_back(w.rank);
    };
    for (size_t p = 0; p < parts.size(); ++p) {
        for (size_t i = 0; i < parts[p].size(); ++i) {
            const Prepared& e = parts[p][i];
            if (!e.BeginsSegment() || ShardOf(e.hash) != s) continue;
            __builtin_prefetch(&shard.seen[SlotOf(shard, e.hash)]);
            if (waitingCount == Depth) settle();
            waiting[(first + waitingCount++) % Depth] = Waiting{&e, firstRank[p] + static_cast<std::uint32_t>(i)};
        }
        // A part's duplicates are counted once its entries are settled.
        while (waitingCount > 0) settle();
        shard.droppedBefore[p + 1] = shard.dropped.size();
    }
}

// Whether a segment of the same content was entered before; if not, this one is now.
bool SegmentIndexBuilder::SeenBefore(Shard& shard, const Prepared& entry) const {
    if (shard.count * 5 >= shard.seen.size() * 4) GrowSeen(shard);
    const BYTE* data = m_original.Data();
    size_t slot = SlotOf(shard, entry.hash);
    for (; shard.seen[slot] != 0; slot = NextSeen(shard, slot)) {
        if ((shard.seen[slot] >> 32) != entry.hash) continue;
        const size_t other = static_cast<size_t>(shard.seen[slot] & 0xFFFFFFFFu) - 1;
        if (std::memcmp(data + entry.offset, data + other, entry.length) == 0 &&
            (other + entry.length == static_cast<size_t>(m_original.Size()) ||
             data[other + entry.length] == m_delimiter))
            return true;
    }
    shard.seen[slot] = (static_cast<std::uint64_t>(entry.hash) << 32) | (entry.offset + 1u);
    ++shard.count;
    return false;
}

// The slot of a hash in its shard's table: from the bits below those that chose the shard.
size_t SegmentIndexBuilder::SlotOf(const Shard& shard, std::uint32_t hash) const {
    const auto within = static_cast<std::uint32_t>(std::uint64_t{hash} * m_shards.size());
    return static_cast<size_t>((std::uint64_t{within} * shard.seen.size()) >> 32);
}

void SegmentIndexBuilder::GrowSeen(Shard& shard) const {
    LargeArray<std::uint64_t> old(shard.seen.size() * 2, 0);
    old.swap(shard.seen);
    for (std::uint64_t entry : old) {
        if (entry == 0) continue;
        size_t slot = SlotOf(shard, static_cast<std::uint32_t>(entry >> 32));
        while (shard.seen[slot] != 0) slot = NextSeen(shard, slot);
        shard.seen[slot] = entry;
    }
}

}  // namespace RorEdar
