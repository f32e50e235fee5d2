// Building the segment index, finishing: the entries sorted by content,
// duplicates dropped, and the tables that answer searches built.
#include "engine/compute/index/segment_index_builder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>
#include <numeric>

#include "engine/compute/index/segment_keys.h"
#include "engine/compute/segment_scan.h"
#include "platform/memory/first_touch.h"
#include "platform/threads/parallel_sort.h"
#include "platform/threads/parallel_tasks.h"

namespace RorEdar {

using namespace SegmentKeys;

namespace {
// Where two different keys part: the symbol's index, and whether the first ends there.
int PartingSymbol(std::uint64_t x, std::uint64_t y, bool& xEnds) {
    // The top bit is never used: the first symbol starts at bit 62.
    const int symbol = (__builtin_clzll(x ^ y) - 1) / SymbolBits;
    xEnds = ((x >> (SymbolBits * (PrefixSymbols - 1 - symbol))) & SymbolMask) == 0;
    return symbol;
}
}  // namespace

// Sorts the entries by content, then by entry, a key of symbols at a time:
// entries that agree on a key are keyed again further on, so bytes that many
// share are read once per entry, not once per comparison. The links between
// neighbours (common prefix, whether the first ends there, whether both are
// equal) come out on the way. Parts of whole buckets, and later the large
// ranges of entries that agree, are sorted as tasks of their own, on several
// threads for large files; the order is the same, as no two entries have the
// same rank.
void SegmentIndexBuilder::SortEntries(LargeArray<BYTE>& linkFlags, size_t chunk) {
    const size_t count = m_items.size();
    // Where each pair of first symbols begins.
    m_bucketStart.assign(BucketCount + 1, 0);
    for (const Item& item : m_items) ++m_bucketStart[BucketOf(item.key) + 1];
    std::partial_sum(m_bucketStart.begin(), m_bucketStart.end(), m_bucketStart.begin());
    std::vector<std::uint16_t> partOf(BucketCount);
    const std::vector<size_t> parts = SplitIntoParts(partOf);
    GatherParts(parts, partOf, chunk);

    m_probeKeys.resize(count);
    AssignInParallel(m_common, count, std::uint32_t{0});
    AssignInParallel(linkFlags, count, BYTE{0});
    const size_t partCount = parts.size() - 1;
    std::vector<size_t> smallestFirst(partCount);
    std::iota(smallestFirst.begin(), smallestFirst.end(), size_t{0});
    std::sort(smallestFirst.begin(), smallestFirst.end(),
              [&](size_t a, size_t b) { return parts[a + 1] - parts[a] < parts[b + 1] - parts[b]; });
    const unsigned workers = WorkersFor(count);
    CTaskQueue sorts;
    for (size_t p : smallestFirst) {
        sorts.Add([this, first = parts[p], last = parts[p + 1]](CTaskQueue& queue) {
            const auto from = m_items.begin() + static_cast<std::ptrdiff_t>(first);
            const auto to = m_items.begin() + static_cast<std::ptrdiff_t>(last);
            if (!std::is_sorted(from, to, ByKey)) SortSplitting(from, to, m_sortedAlone, ByKey, queue);
        });
    }
    sorts.Run(workers);
    // The links across parts (none is empty), from the keys that refining replaces.
    for (size_t p = 1; p < partCount; ++p) LinkByKeys(parts[p] - 1, 0, linkFlags);
    CTaskQueue refining;
    for (size_t p : smallestFirst) {
        refining.Add([this, range = Range{parts[p], parts[p + 1], 0}, &linkFlags](CTaskQueue& queue) {
            // Keys from the start of the segments: refining moves entries
            // only among those with the same key.
            for (size_t i = range.first; i < range.last; ++i) m_probeKeys[i] = ProbeKeyOf(m_items[i].key);
            Refine(range, linkFlags, queue);
        });
    }
    refining.Run(workers);
}

// Entries that agree on their keys stay in the order of entry: lines that
// begin alike, and repetitive data, are often in order already. A range
// that comes in the order of entry and holds few keys (the stretches of
// repetitive data that are in step) is counted out by key in that order.
void SegmentIndexBuilder::SortByKey(size_t first, size_t last) {
    const auto from = m_items.begin() + static_cast<std::ptrdiff_t>(first);
    const auto to = m_items.begin() + static_cast<std::ptrdiff_t>(last);
    if (std::is_sorted(from, to, ByKey)) return;
    constexpr size_t FewKeys = 8;
    std::array<std::uint64_t, FewKeys> keys;
    size_t distinct = 0;
    bool countable = true;  // in the order of entry, with few keys
    for (auto it = from; it != to && countable; ++it) {
        countable = it == from || (it - 1)->rank < it->rank;
        const std::uint64_t key = it->key;  // a copy: the items are packed
        // The keys seen, kept in order.
        const auto end = keys.begin() + static_cast<std::ptrdiff_t>(distinct);
        const auto at = std::lower_bound(keys.begin(), end, key);
        if (at != end && *at == key) continue;
        if (distinct == FewKeys) {
            countable = false;
            continue;
        }
        std::copy_backward(at, end, end + 1);
        *at = key;
        ++distinct;
    }
    if (!countable) {
        SortOnThreads(from, to, m_sortedAlone, ByKey);
        return;
    }
    std::vector<Item> sorted;
    sorted.reserve(last - first);
    for (size_t k = 0; k < distinct; ++k)
        std::copy_if(from, to, std::back_inserter(sorted),
                     [key = keys[k]](const Item& item) { return item.key == key; });
    std::copy(sorted.begin(), sorted.end(), from);
}

// Parts of about equal size, each a run of whole buckets; partOf tells each
// bucket's part. The parts' starts, by position, rising, and the end.
std::vector<size_t> SegmentIndexBuilder::SplitIntoParts(std::vector<std::uint16_t>& partOf) const {
    const size_t count = m_items.size();
    std::vector<size_t> parts{0};
    size_t nextShare = count / PartCount;
    for (size_t b = 0; b < BucketCount; ++b) {
        const size_t start = m_bucketStart[b];
        if (start >= nextShare && start > parts.back() && start < count) {
            parts.push_back(start);
            nextShare = (start * PartCount / count + 1) * count / PartCount;
        }
        partOf[b] = static_cast<std::uint16_t>(parts.size() - 1);
    }
    parts.push_back(count);
    return parts;
}

// Moves every entry into its part, in chunks on several threads: each chunk
// counts its entries of each part, then copies them where they go in a new
// array. (Moved in place, each entry waited for the read of the one it
// displaced, one at a time.)
void SegmentIndexBuilder::GatherParts(const std::vector<size_t>& parts, const std::vector<std::uint16_t>& partOf,
                                      size_t chunk) {
    const size_t count = m_items.size();
    const size_t partCount = parts.size() - 1;
    const size_t chunks = (count + chunk - 1) / chunk;
    const unsigned workers = WorkersFor(count);
    auto eachOf = [&](size_t first, size_t last, auto visit) {
        for (size_t i = first; i < last; ++i) visit(m_items[i], partOf[BucketOf(m_items[i].key)]);
    };
    // Then where chunk c's first entry of part p goes: those of earlier chunks come first.
    std::vector<size_t> next(chunks * partCount);
    ForEachChunkOnThreads(count, chunk, workers, [&](size_t c, size_t first, size_t last) {
        std::vector<size_t> counts(partCount, 0);
        eachOf(first, last, [&](const Item&, size_t p) { ++counts[p]; });
        std::copy(counts.begin(), counts.end(), next.begin() + static_cast<std::ptrdiff_t>(c * partCount));
    });
    for (size_t p = 0; p < partCount; ++p) {
        for (size_t c = 0, at = parts[p]; c < chunks; ++c) at += std::exchange(next[c * partCount + p], at);
    }
    LargeArray<Item> gathered;
    gathered.resize(count);  // first written by the chunks' threads
    ForEachChunkOnThreads(count, chunk, workers, [&](size_t c, size_t first, size_t last) {
        std::vector<size_t> at(next.begin() + static_cast<std::ptrdiff_t>(c * partCount),
                               next.begin() + static_cast<std::ptrdiff_t>((c + 1) * partCount));
        eachOf(first, last, [&](const Item& item, size_t p) { gathered[at[p]++] = item; });
    });
    m_items.swap(gathered);
}

// The link between entries j and j + 1, whose keys are taken after depth symbols.
void SegmentIndexBuilder::LinkByKeys(size_t j, LONG depth, LargeArray<BYTE>& linkFlags) {
    const std::uint64_t key = m_items[j].key;
    const std::uint64_t next = m_items[j + 1].key;
    if (next == key) {
        linkFlags[j] = LinkEqual | LinkEnds;  // both ended within the key
        return;
    }
    bool ends;
    m_common[j] = static_cast<std::uint32_t>(depth + PartingSymbol(key, next, ends));
    if (ends) linkFlags[j] = LinkEnds;
}

// Runs work(k) for each k in [first, last): in chunks on several threads
// when there are many, as a range of one long repetitive stretch is worked
// on by one task.
template <class Work>
void SegmentIndexBuilder::OnThreadsIfLarge(size_t first, size_t last, const Work& work) {
    const size_t count = last > first ? last - first : 0;
    if (count < 2 * m_rangeChunk) {
        for (size_t k = first; k < last; ++k) work(k);
        return;
    }
    ForEachChunkOnThreads(count, m_rangeChunk, WorkersFor(count, m_rangeChunk), [&](size_t, size_t a, size_t b) {
        for (size_t k = first + a; k < first + b; ++k) work(k);
    });
}

// The entries of range, which share its depth symbols, sorted and linked.
// At depth 0 they come sorted by their keys; deeper, they are keyed there
// first. Those that then share an unended key form a range one key deeper,
// a task of its own when it is large.
void SegmentIndexBuilder::Refine(Range range, LargeArray<BYTE>& linkFlags, CTaskQueue& queue) {
    std::vector<Range> pending{range};
    while (!pending.empty()) {
        const Range r = pending.back();
        pending.pop_back();
        if (r.depth >= KeyedDepth) {
            SortByBytes(r.first, r.last, r.depth, linkFlags);
            continue;
        }
        if (r.depth > 0) {
            OnThreadsIfLarge(r.first, r.last, [this, &r](size_t k) {
                m_items[k].key = KeyAt(static_cast<LONG>(m_items[k].offset), r.depth);
            });
            SortByKey(r.first, r.last);
        }
        // A range whose keys do not tell its entries apart is most often one
        // repetitive stretch's: its entries part at the stretch's end.
        const std::uint64_t firstKey = m_items[r.first].key;
        const bool unsplit = r.depth > 0 && (firstKey & SymbolMask) != 0 && m_items[r.last - 1].key == firstKey;
        if (unsplit && !r.runsTried && SortByBytes(r.first, r.last, r.depth + PrefixSymbols, linkFlags, true)) continue;
        for (size_t i = r.first; i + 1 < r.last;) {
            const std::uint64_t key = m_items[i].key;
            size_t j = i;
            while (j + 1 < r.last && m_items[j + 1].key == key && (key & SymbolMask) != 0) ++j;
            if (j + 1 < r.last) LinkByKeys(j, r.depth, linkFlags);  // after those that share this key
            if (j > i) {
                const Range deeper{i, j + 1, r.depth + PrefixSymbols, unsplit};
                if (deeper.last - deeper.first < RangeTaskMinimum) pending.push_back(deeper);
                else queue.Add([this, deeper, &linkFlags](CTaskQueue& q) { Refine(deeper, linkFlags, q); });
            }
            i = j + 1;
        }
    }
}

// Entries that share many symbols (repetitive data): compared a word at a
// time from where they part, rather than keyed again and again.
bool SegmentIndexBuilder::SortByBytes(size_t first, size_t last, LONG known, LargeArray<BYTE>& linkFlags,
                                      bool onlyInRuns) {
    Repeats& repeats = m_index->m_repeats;
    auto compare = [this, known, &repeats](const Item& a, const Item& b, LONG& common) {
        return CompareRepeating(repeats, static_cast<LONG>(a.offset), repeats, static_cast<LONG>(b.offset), m_delimiter,
                                common, known);
    };
    auto less = [compare](const Item& a, const Item& b) {
        LONG common;
        const int order = compare(a, b, common);
        return order != 0 ? order < 0 : a.rank < b.rank;
    };
    // A range this deep, or one whose keys told nothing apart, is most often
    // one long repetitive stretch's, in the order of entry: in runs, or else
    // sorted on threads of its own.
    const auto from = m_items.begin() + static_cast<std::ptrdiff_t>(first);
    const auto to = m_items.begin() + static_cast<std::ptrdiff_t>(last);
    auto each = [&](size_t count, const auto& work) { OnThreadsIfLarge(0, count, work); };
    if (!SortRuns(from, to, less, each)) {
        if (onlyInRuns) return false;
        SortOnThreads(from, to, m_sortedAlone, less);
    }
    OnThreadsIfLarge(first, last - 1, [&](size_t k) {
        LONG common;
        if (compare(m_items[k], m_items[k + 1], common) == 0) {
            linkFlags[k] = LinkEqual | LinkEnds;
            return;
        }
        m_common[k] = static_cast<std::uint32_t>(common);
        const LONG end = static_cast<LONG>(m_items[k].offset) + common;
        if (end >= m_original.Size() || m_original.Data()[end] == m_delimiter) linkFlags[k] = LinkEnds;
    });
    return true;
}

std::unique_ptr<SegmentIndex> SegmentIndexBuilder::Finish(const TaskSizes& sizes) {
    std::vector<Shard>().swap(m_shards);
    m_lastDuplicate = m_entered > 0 && m_lastDroppedRank == m_entered - 1;
    LargeArray<BYTE> linkFlags;
    m_sortedAlone = sizes.sortedAlone;
    m_rangeChunk = std::max<size_t>(sizes.rangeChunk, 1);
    SortEntries(linkFlags, sizes.chunk);
    LargeArray<std::uint32_t> hashes;
    DropDuplicates(linkFlags, sizes.chunk, hashes);
    LargeArray<BYTE>().swap(linkFlags);
    LargeArray<Item>().swap(m_items);
    SegmentIndex& index = *m_index;
    index.m_lastDuplicate = m_lastDuplicate;
    index.m_offsets.swap(m_offsets);
    index.m_probeKeys.swap(m_probeKeys);
    index.m_bucketStart.swap(m_bucketStart);
    index.m_ranks.swap(m_ranks);
    index.m_common.swap(m_common);
    index.m_alone.swap(m_alone);
    // Three tables that do not depend on each other.
    CTaskQueue builds;
    BuildContentTable(index, hashes, builds);
    builds.Add([&index](CTaskQueue&) { index.m_rankMinimum.Build(index.m_ranks); });
    builds.Add([&index](CTaskQueue&) { index.m_commonMinimum.Build(index.m_common); });
    builds.Run(WorkersFor(index.m_offsets.size()));
    return std::move(m_index);
}

// Duplicates go; the one entered first stands for both. A duplicate's
// content is its keeper's, and so are its links. In chunks on several
// threads: each takes the runs of equal entries that begin in it, and
// gathers its kept ones' links at its own start, moved into place after.
void SegmentIndexBuilder::DropDuplicates(const LargeArray<BYTE>& linkFlags, size_t chunk,
                                         LargeArray<std::uint32_t>& hashes) {
    const size_t count = m_items.size();
    auto kept = [&](size_t i) { return i == 0 || !(linkFlags[i - 1] & LinkEqual); };
    const size_t chunks = (count + chunk - 1) / chunk;
    const unsigned workers = WorkersFor(count);
    // Kept entries before each chunk, and the link from the kept one before
    // a chunk to its first, read before any chunk moves its links.
    std::vector<size_t> keptBefore(chunks + 1, 0);
    std::vector<std::uint32_t> linkInto(chunks, 0);
    ForEachChunkOnThreads(count, chunk, workers, [&](size_t c, size_t first, size_t last) {
        size_t n = 0;
        for (size_t i = first; i < last; ++i) {
            if (!kept(i)) continue;
            if (n++ == 0 && i > 0) linkInto[c] = m_common[i - 1];
        }
        keptBefore[c + 1] = n;
    });
    std::partial_sum(keptBefore.begin(), keptBefore.end(), keptBefore.begin());
    const size_t total = keptBefore.back();

    AssignInParallel(m_alone, static_cast<size_t>(m_original.Size()) / 64 + 1, std::uint64_t{0});
    m_offsets.resize(total);
    m_ranks.resize(total);
    hashes.resize(total);
    std::vector<std::uint32_t> bucketStart(BucketCount + 1, static_cast<std::uint32_t>(total));
    const std::uint32_t lastRank = m_entered - 1;
    std::atomic<bool> lastDuplicate{false};
    ForEachChunkOnThreads(count, chunk, workers, [&](size_t c, size_t first, size_t last) {
        // The buckets that begin in the chunk begin at kept entries.
        size_t bucket = static_cast<size_t>(std::lower_bound(m_bucketStart.begin(), m_bucketStart.end(), first) -
                                            m_bucketStart.begin());
        size_t local = first;  // where the chunk gathers its kept ones' links
        size_t at = keptBefore[c];
        for (size_t i = first; i < last; ++i) {
            if (!kept(i)) continue;
            for (; bucket <= BucketCount && m_bucketStart[bucket] <= i; ++bucket)
                bucketStart[bucket] = static_cast<std::uint32_t>(at);
            // The run of entries equal to this one; equal contents hash alike.
            std::uint32_t hash = m_items[i].hash;
            size_t end = i;
            for (; end + 1 < count && (linkFlags[end] & LinkEqual); ++end) {
                if (m_items[end + 1].rank == lastRank) lastDuplicate.store(true, std::memory_order_relaxed);
                if (hash == NoHash) hash = m_items[end + 1].hash;
            }
            const std::uint32_t offset = m_items[i].offset;
            m_offsets[at] = offset;
            m_ranks[at] = m_items[i].rank;
            hashes[at] = hash;
            // Unless the walk stopped at its end, no other segment extends it.
            if (end + 1 == count || !(linkFlags[end] & LinkEnds))
                std::atomic_ref<std::uint64_t>(m_alone[offset / 64])
                    .fetch_or(std::uint64_t{1} << (offset % 64), std::memory_order_relaxed);
            if (local > first) m_common[local - 1] = m_common[i - 1];
            m_probeKeys[local] = m_probeKeys[i];
            ++local;
            ++at;
        }
    });
    if (lastDuplicate.load(std::memory_order_relaxed)) m_lastDuplicate = true;
    m_bucketStart.swap(bucketStart);
    // In file order each chunk's links move down or stay.
    for (size_t c = 0; c < chunks; ++c) {
        const size_t n = keptBefore[c + 1] - keptBefore[c];
        if (n == 0) continue;
        const size_t from = c * chunk;
        const size_t to = keptBefore[c];
        std::memmove(&m_probeKeys[to], &m_probeKeys[from], n * sizeof(std::uint32_t));
        if (n > 1) std::memmove(&m_common[to], &m_common[from], (n - 1) * sizeof(std::uint32_t));
        if (to > 0) m_common[to - 1] = linkInto[c];
    }
    m_common.resize(total > 0 ? total - 1 : 0);
    m_probeKeys.resize(total);
}

// The distinct segments by their content, as far as some entry that begins a
// segment of the file holds it.
void SegmentIndexBuilder::BuildContentTable(SegmentIndex& index, const LargeArray<std::uint32_t>& hashes,
                                            CTaskQueue& tasks) {
    const size_t hashed =
        static_cast<size_t>(std::count_if(hashes.begin(), hashes.end(), [](std::uint32_t h) { return h != NoHash; }));
    AssignInParallel(index.m_contentTable, hashed + hashed * 2 / 5 + 1, SegmentIndex::ContentSlot{0, 0, 0});
    // In parts on several threads, each slot taken by a swap: a lookup
    // compares contents, and no two are equal, so the order of the slots
    // does not change what it finds.
    constexpr size_t PartSize = size_t{1} << 14;
    for (size_t first = 0; first < hashes.size(); first += PartSize) {
        tasks.Add([&index, &hashes, first, last = std::min(hashes.size(), first + PartSize)](CTaskQueue&) {
            auto& table = index.m_contentTable;
            for (size_t i = first; i < last; ++i) {
                // The slots are scattered: they are fetched a few entries ahead.
                if (i + 8 < last && hashes[i + 8] != NoHash)
                    __builtin_prefetch(&table[index.FirstSlot(hashes[i + 8])], 1);
                if (hashes[i] == NoHash) continue;
                const std::uint32_t offset = index.m_offsets[i] + 1;
                size_t slot = index.FirstSlot(hashes[i]);
                for (std::uint32_t free = 0;
                     !std::atomic_ref<std::uint32_t>(table[slot].offset).compare_exchange_strong(free, offset);
                     free = 0)
                    slot = index.NextSlot(slot);
                table[slot].hash = hashes[i];
                table[slot].answer = UnknownAnswer | static_cast<std::uint32_t>(i);
            }
        });
    }
}

}  // namespace RorEdar
