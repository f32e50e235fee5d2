#include "engine/segment_index.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <iterator>
#include <numeric>
#include <utility>

#include "engine/first_touch.h"
#include "engine/parallel_sort.h"
#include "engine/parallel_tasks.h"
#include "engine/segment_scan.h"

using namespace RorEdar;

namespace {
constexpr std::uint32_t NoHash = CSegmentIndex::NoHash;
constexpr std::uint32_t NoOffset = 0x7FFFFFFFu;  // offsets stay below it
constexpr std::uint32_t UnknownAnswer = 0x80000000u;  // with the entry's sorted index below

// A hash of bytes taken eight at a time, the same however they are split.
class ContentHash {
public:
    void Add(const BYTE* p, LONG count) {
        LONG i = 0;
        for (; i < count && m_pending != 0; ++i) Push(p[i]);
        for (; i + 8 <= count; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            Mix(word);
        }
        for (; i < count; ++i) Push(p[i]);
    }
    std::uint32_t Value(LONG length) {
        if (m_pending != 0) Mix(m_word);
        std::uint64_t h = (m_value ^ static_cast<std::uint64_t>(length)) * 0x9E3779B97F4A7C15ULL;
        const std::uint32_t value = static_cast<std::uint32_t>((h ^ (h >> 29)) >> 32);
        return value == NoHash ? value - 1 : value;
    }

private:
    void Push(BYTE b) {
        m_word |= static_cast<std::uint64_t>(b) << (8 * m_pending);
        if (++m_pending == 8) Mix(m_word);
    }
    void Mix(std::uint64_t word) {
        m_value = (m_value ^ word) * 0x100000001B3ULL;
        m_value ^= m_value >> 31;
        m_word = 0;
        m_pending = 0;
    }
    std::uint64_t m_value = 0xCBF29CE484222325ULL;
    std::uint64_t m_word = 0;
    int m_pending = 0;
};

std::uint32_t HashOf(CByteSource& source, LONG offset, LONG length) {
    ContentHash hash;
    for (LONG done = 0; done < length;) {
        LONG available;
        const BYTE* p = source.Span(offset + done, available);
        if (available == 0) break;
        const LONG k = std::min(available, length - done);
        hash.Add(p, k);
        done += k;
    }
    return hash.Value(length);
}

// Seven symbols of nine bits: the byte value + 1, or 0 from the segment's end on.
constexpr int PrefixSymbols = 7;
constexpr int SymbolBits = 9;

// Buckets by the first two symbols of a segment, the top bits of its key;
// within them the search first compares the next three.
constexpr int BucketSymbols = 2;
constexpr int ProbeKeySymbols = 3;
constexpr size_t BucketCount = size_t{1} << (BucketSymbols * SymbolBits);
constexpr std::uint32_t ProbeKeyMask = (1u << (ProbeKeySymbols * SymbolBits)) - 1;
constexpr std::uint64_t SymbolMask = (1u << SymbolBits) - 1;
size_t BucketOf(std::uint64_t key) { return static_cast<size_t>(key >> (SymbolBits * (PrefixSymbols - BucketSymbols))); }
std::uint32_t ProbeKeyOf(std::uint64_t key) {
    return static_cast<std::uint32_t>(key >> (SymbolBits * (PrefixSymbols - BucketSymbols - ProbeKeySymbols))) &
           ProbeKeyMask;
}
}  // namespace

std::uint64_t CSegmentIndex::KeyAt(LONG offset, LONG depth) const {
    LONG available;
    const BYTE* p = m_original.Span(offset + depth, available);
    bool ended = false;
    std::uint64_t prefix = 0;
    for (int i = 0; i < PrefixSymbols; ++i) {
        std::uint64_t symbol = 0;
        if (!ended && i < available && p[i] != m_delimiter) symbol = p[i] + 1u;
        else ended = true;
        prefix = (prefix << SymbolBits) | symbol;
    }
    return prefix;
}

CSegmentIndex::CSegmentIndex(CByteSource& original, int delimiter)
    : CSegmentIndex(original, delimiter,
                    static_cast<size_t>(std::count(original.Data(), original.Data() + original.Size(),
                                                   static_cast<BYTE>(delimiter)))) {}

CSegmentIndex::CSegmentIndex(CByteSource& original, int delimiter, size_t delimiters)
    : m_original(original), m_delimiter(delimiter), m_repeats(original) {
    // Room for one entry per segment at once: growing by doubling would hold
    // the old and the new array together at the worst moment.
    const size_t segments = delimiters + 1;
    m_items.reserve(segments);
    // The table of contents seen starts large enough for every segment being
    // distinct, as growing it would move every slot again; but at a slot per
    // 16 bytes at most, since a file of many short segments holds few
    // distinct ones (one of zeros, a single one).
    const size_t bytes = static_cast<size_t>(original.Size());
    m_seenSlots = std::max<size_t>(16, std::min(segments + segments / 4, bytes / 16));
}

// Segments that begin where a segment of the file begins are told apart by
// content at once: repeated ones, however many, then cost no entry. (Hashing
// them all reads the file once; later runs of a segment are left to the sort.)
CSegmentIndex::Prepared CSegmentIndex::Prepare(LONG offset, EndCache& ends) const {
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
void CSegmentIndex::Enter(const std::vector<std::span<const Prepared>>& parts, const TaskSizes& sizes) {
    const size_t partCount = parts.size();
    std::vector<std::uint32_t> firstRank(partCount + 1, m_entered);
    for (size_t p = 0; p < partCount; ++p)
        firstRank[p + 1] = firstRank[p] + static_cast<std::uint32_t>(parts[p].size());
    const size_t count = firstRank.back() - m_entered;
    if (count == 0) return;
    if (m_shards.empty()) {
        m_shards = std::vector<Shard>(sizes.shards > 0 ? sizes.shards : WorkersFor(SIZE_MAX, 1));
        ForEachOnThreads(m_shards.size(), WorkersFor(m_seenSlots), [&](size_t s) {
            m_shards[s].seen.assign(m_seenSlots / m_shards.size() + 1, 0);
        });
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
            if (!dropped[i]) m_items[at++] = Item{e.key, e.offset, firstRank[p] + static_cast<std::uint32_t>(i), e.hash};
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
void CSegmentIndex::GrowItems(size_t count) {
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
void CSegmentIndex::TellApart(Shard& shard, size_t s, const std::vector<std::span<const Prepared>>& parts,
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
bool CSegmentIndex::SeenBefore(Shard& shard, const Prepared& entry) const {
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
size_t CSegmentIndex::SlotOf(const Shard& shard, std::uint32_t hash) const {
    const auto within = static_cast<std::uint32_t>(std::uint64_t{hash} * m_shards.size());
    return static_cast<size_t>((std::uint64_t{within} * shard.seen.size()) >> 32);
}

void CSegmentIndex::GrowSeen(Shard& shard) const {
    LargeArray<std::uint64_t> old(shard.seen.size() * 2, 0);
    old.swap(shard.seen);
    for (std::uint64_t entry : old) {
        if (entry == 0) continue;
        size_t slot = SlotOf(shard, static_cast<std::uint32_t>(entry >> 32));
        while (shard.seen[slot] != 0) slot = NextSeen(shard, slot);
        shard.seen[slot] = entry;
    }
}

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
void CSegmentIndex::SortEntries(LargeArray<BYTE>& linkFlags, size_t chunk) {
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
    std::sort(smallestFirst.begin(), smallestFirst.end(), [&](size_t a, size_t b) {
        return parts[a + 1] - parts[a] < parts[b + 1] - parts[b];
    });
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
void CSegmentIndex::SortByKey(size_t first, size_t last) {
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
        std::copy_if(from, to, std::back_inserter(sorted), [key = keys[k]](const Item& item) { return item.key == key; });
    std::copy(sorted.begin(), sorted.end(), from);
}

// Parts of about equal size, each a run of whole buckets; partOf tells each
// bucket's part. The parts' starts, by position, rising, and the end.
std::vector<size_t> CSegmentIndex::SplitIntoParts(std::vector<std::uint16_t>& partOf) const {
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
void CSegmentIndex::GatherParts(const std::vector<size_t>& parts, const std::vector<std::uint16_t>& partOf,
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
void CSegmentIndex::LinkByKeys(size_t j, LONG depth, LargeArray<BYTE>& linkFlags) {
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
void CSegmentIndex::OnThreadsIfLarge(size_t first, size_t last, const Work& work) {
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
void CSegmentIndex::Refine(Range range, LargeArray<BYTE>& linkFlags, CTaskQueue& queue) {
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
        if (unsplit && !r.runsTried && SortByBytes(r.first, r.last, r.depth + PrefixSymbols, linkFlags, true))
            continue;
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
bool CSegmentIndex::SortByBytes(size_t first, size_t last, LONG known, LargeArray<BYTE>& linkFlags,
                               bool onlyInRuns) {
    auto compare = [this, known](const Item& a, const Item& b, LONG& common) {
        return CompareRepeating(m_repeats, static_cast<LONG>(a.offset), m_repeats, static_cast<LONG>(b.offset),
                                m_delimiter, common, known);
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

void CSegmentIndex::Finish(const TaskSizes& sizes) {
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
    // Three tables that do not depend on each other.
    CTaskQueue builds;
    BuildContentTable(hashes, builds);
    builds.Add([this](CTaskQueue&) { m_rankMinimum.Build(m_ranks); });
    builds.Add([this](CTaskQueue&) { m_commonMinimum.Build(m_common); });
    builds.Run(WorkersFor(m_offsets.size()));
}

// Duplicates go; the one entered first stands for both. A duplicate's
// content is its keeper's, and so are its links. In chunks on several
// threads: each takes the runs of equal entries that begin in it, and
// gathers its kept ones' links at its own start, moved into place after.
void CSegmentIndex::DropDuplicates(const LargeArray<BYTE>& linkFlags, size_t chunk,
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

// Bytes of the segment at offset before its end.
LONG CSegmentIndex::ContentLength(LONG offset, EndCache& cache) const {
    if (offset >= cache.from && offset <= cache.end) return cache.end - offset;
    const EndCache shared = UnpackEnds(m_lastEnd.load(std::memory_order_relaxed));
    if (offset >= shared.from && offset <= shared.end) {
        cache = shared;
        return cache.end - offset;
    }
    const BYTE* data = m_original.Data();
    const LONG size = m_original.Size();
    const void* end = offset < size ? std::memchr(data + offset, m_delimiter, static_cast<size_t>(size - offset)) : nullptr;
    cache.from = offset;
    cache.end = end ? static_cast<LONG>(static_cast<const BYTE*>(end) - data) : size;
    // Only long ones: stores from every thread would contend for the line.
    if (cache.end - offset >= LongSegment) m_lastEnd.store(PackEnds(cache), std::memory_order_relaxed);
    return cache.end - offset;
}

// The distinct segments by their content, as far as some entry that begins a
// segment of the file holds it.
void CSegmentIndex::BuildContentTable(const LargeArray<std::uint32_t>& hashes, CTaskQueue& tasks) {
    const size_t hashed = static_cast<size_t>(std::count_if(hashes.begin(), hashes.end(),
                                                            [](std::uint32_t h) { return h != NoHash; }));
    AssignInParallel(m_contentTable, hashed + hashed * 2 / 5 + 1, ContentSlot{0, 0, 0});
    // In parts on several threads, each slot taken by a swap: a lookup
    // compares contents, and no two are equal, so the order of the slots
    // does not change what it finds.
    constexpr size_t PartSize = size_t{1} << 14;
    for (size_t first = 0; first < hashes.size(); first += PartSize) {
        tasks.Add([this, &hashes, first, last = std::min(hashes.size(), first + PartSize)](CTaskQueue&) {
            for (size_t i = first; i < last; ++i) {
                // The slots are scattered: they are fetched a few entries ahead.
                if (i + 8 < last && hashes[i + 8] != NoHash)
                    __builtin_prefetch(&m_contentTable[FirstSlot(hashes[i + 8])], 1);
                if (hashes[i] == NoHash) continue;
                const std::uint32_t offset = m_offsets[i] + 1;
                size_t slot = FirstSlot(hashes[i]);
                for (std::uint32_t free = 0;
                     !std::atomic_ref<std::uint32_t>(m_contentTable[slot].offset).compare_exchange_strong(free, offset);
                     free = 0)
                    slot = NextSlot(slot);
                m_contentTable[slot].hash = hashes[i];
                m_contentTable[slot].answer = UnknownAnswer | static_cast<std::uint32_t>(i);
            }
        });
    }
}

bool CSegmentIndex::IsAloneAt(LONG offset) const {
    if (offset < 0 || offset >= m_original.Size()) return false;
    const auto at = static_cast<std::uint32_t>(offset);
    return (m_alone[at / 64] >> (at % 64)) & 1;
}

LONG CSegmentIndex::FindSegment(CRepeats& probes, LONG probe, LONG length, LONG& bestLength) const {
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
LONG CSegmentIndex::AnswerFor(std::int64_t first, LONG length, LONG& bestLength) const {
    bestLength = length;
    if (length == 0) return -1;
    const std::int64_t last = BlockEdge(first, static_cast<std::uint32_t>(length), +1);
    return Offset(static_cast<size_t>(m_rankMinimum.ArgMin(first, last)));
}

LONG CSegmentIndex::FindLongestPrefix(CRepeats& probes, LONG probe, LONG& bestLength) const {
    CByteSource& source = probes.Source();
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
    if (low == bucketFirst)
        below = low > 0 ? CommonWith(probes, probe, low - 1) : 0;
    if (high == bucketEnd)
        above = high < count ? CommonWith(probes, probe, high) : 0;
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
bool CSegmentIndex::NarrowByNeighbour(std::int64_t& low, std::int64_t& high, LONG& below, LONG& above,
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

LONG CSegmentIndex::CommonWith(CRepeats& probes, LONG probe, std::int64_t i) const {
    LONG common;
    CompareRepeating(probes, probe, m_repeats, Offset(static_cast<size_t>(i)), m_delimiter, common);
    return common;
}

// The end of the block around seed whose neighbours share at least need
// bytes, towards direction.
std::int64_t CSegmentIndex::BlockEdge(std::int64_t seed, std::uint32_t need, int direction) const {
    // m_common[i] joins segments i and i + 1.
    if (direction > 0) return m_commonMinimum.FirstBelow(seed, need);
    return m_commonMinimum.LastBelow(seed, need) + 1;
}
