#include "engine/compute/sampled/sampled_index.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/compute/byte_source.h"
#include "platform/threads/parallel_tasks.h"

namespace RorEdar {

namespace {
// Samples per task: a fixed number, so that nothing depends on the threads.
constexpr std::size_t ChunkSamples = std::size_t{1} << 20;
// The sort is cut by the top bits of the bucket into this many parts.
constexpr int PartBits = 8;

std::uint64_t Rotate(std::uint64_t x, int by) { return x << by | x >> (64 - by); }

// What std::lower_bound finds in [first, last), ascending offsets of the
// original. A crowded bucket holds places spread over the whole original:
// the search starts where near would lie if they were spread evenly and
// widens from there, a few loads close together instead of a binary
// search's many far apart.
const std::int32_t* FirstNotBelow(const std::int32_t* first, const std::int32_t* last, std::int32_t near) {
    const std::ptrdiff_t count = last - first;
    if (count <= 16) return std::lower_bound(first, last, near);
    const std::int64_t low = first[0], high = last[-1];
    if (near <= low) return first;
    if (near > high) return last;
    const std::ptrdiff_t guess = static_cast<std::ptrdiff_t>((near - low) * (count - 1) / (high - low));
    // first[guess] lies in [low, high]; widen away from it until near is passed.
    std::ptrdiff_t from = guess, to = guess + 1, step = 8;
    if (first[guess] < near) {
        while (to < count && first[to] < near) {
            from = to;
            to = std::min(count, to + step);
            step *= 2;
        }
    } else {
        while (from > 0 && first[from - 1] >= near) {
            to = from;
            from = std::max(std::ptrdiff_t{0}, from - step);
            step *= 2;
        }
    }
    return std::lower_bound(first + from, first + to, near);
}

}  // namespace

std::uint64_t CSampledIndex::Hash(const BYTE* at) {
    static_assert(GramLength == 16);
    std::uint64_t low, high;
    std::memcpy(&low, at, 8);
    std::memcpy(&high, at + 8, 8);
    return (low * 0x9E3779B97F4A7C15ull + Rotate(high, 31)) * 0xC2B2AE3D27D4EB4Full;
}

CSampledIndex::CSampledIndex(const BYTE* original, LONG length, const std::function<bool(LONG)>& keepGoing)
    : m_text(original), m_length(length) {
    const std::size_t samples =
        length < GramLength ? 0 : static_cast<std::size_t>(length - GramLength) / SampleStep + 1;
    // About one sample per bucket, at most.
    int bits = 10;
    while (bits < 31 && (std::size_t{2} << bits) <= samples) ++bits;
    m_shift = 64 - bits;
    const int partShift = bits - PartBits;
    const std::size_t parts = std::size_t{1} << PartBits;
    const std::size_t chunks = (samples + ChunkSamples - 1) / ChunkSamples;
    const std::size_t steps = 2 * chunks + parts;  // tasks in all, for the progress
    const unsigned workers = WorkersFor(samples, ChunkSamples / 4);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> stopped{false};
    std::atomic<std::size_t> finished{0};
    // Runs work(k) for k below count; the reporter is asked between tasks.
    auto each = [&](std::size_t count, const auto& work) {
        ForEachOnThreads(count, workers, [&](std::size_t k) {
            if (stopped) return;
            work(k);
            const std::size_t done = ++finished;
            if (std::this_thread::get_id() == caller &&
                !keepGoing(static_cast<LONG>(static_cast<double>(done) / static_cast<double>(steps) * length)))
                stopped = true;
        });
        return !stopped && keepGoing(static_cast<LONG>(static_cast<double>(finished) / steps * length));
    };
    auto bucketOf = [&](std::size_t sample) {
        return static_cast<std::size_t>(Hash(original + sample * SampleStep) >> m_shift);
    };

    // How many samples of each chunk fall in each part, then where they go.
    std::vector<std::size_t> place(chunks * parts, 0);
    if (!each(chunks, [&](std::size_t k) {
            std::size_t* counts = &place[k * parts];
            for (std::size_t s = k * ChunkSamples, end = std::min(samples, s + ChunkSamples); s < end; ++s)
                ++counts[bucketOf(s) >> partShift];
        }))
        return;
    std::vector<std::size_t> partStart(parts + 1, 0);
    for (std::size_t p = 0, at = 0; p < parts; ++p) {
        partStart[p] = at;
        for (std::size_t k = 0; k < chunks; ++k) {
            const std::size_t count = place[k * parts + p];
            place[k * parts + p] = at;
            at += count;
        }
    }
    partStart[parts] = samples;

    // The offsets go to their parts, then each part is sorted by (bucket,
    // offset): unique keys, so one order however the work was cut.
    m_offsets.resize(samples);
    // Each offset's bucket beside it: the sort of a part would otherwise
    // hash again strings spread over the whole original, a cache miss each.
    LargeArray<std::uint32_t> placedBuckets;
    placedBuckets.resize(samples);
    if (!each(chunks, [&](std::size_t k) {
            std::size_t* next = &place[k * parts];
            for (std::size_t s = k * ChunkSamples, end = std::min(samples, s + ChunkSamples); s < end; ++s) {
                const std::size_t bucket = bucketOf(s);
                const std::size_t to = next[bucket >> partShift]++;
                m_offsets[to] = static_cast<std::int32_t>(s * SampleStep);
                placedBuckets[to] = static_cast<std::uint32_t>(bucket);
            }
        }))
        return;
    m_starts.resize((std::size_t{1} << bits) + 1);
    std::vector<std::size_t> crowded(parts, 0);
    // Each part holds its offsets in ascending order (chunk after chunk), so
    // a stable counting sort by bucket puts them in (bucket, offset) order.
    if (!each(parts, [&](std::size_t p) {
            const std::size_t first = p << partShift, count = std::size_t{1} << partShift;
            const std::size_t from = partStart[p], to = partStart[p + 1];
            const std::uint32_t* buckets = placedBuckets.data() + from;
            std::vector<std::uint32_t> next(count, 0);
            for (std::size_t i = 0; i < to - from; ++i) ++next[buckets[i] - first];
            for (std::size_t b = 0, at = from; b < count; ++b) {
                m_starts[first + b] = static_cast<std::uint32_t>(at);
                if (next[b] > Candidates) crowded[p] += next[b];
                at += next[b];
                next[b] = m_starts[first + b];
            }
            const std::vector<std::int32_t> ascending(m_offsets.begin() + static_cast<std::ptrdiff_t>(from),
                                                      m_offsets.begin() + static_cast<std::ptrdiff_t>(to));
            for (std::size_t i = 0; i < ascending.size(); ++i) m_offsets[next[buckets[i] - first]++] = ascending[i];
        }))
        return;
    m_starts.back() = static_cast<std::uint32_t>(samples);
    for (std::size_t count : crowded) m_crowded += count;
    m_complete = true;
}

void CSampledIndex::Prefetch(const BYTE* query, int level) const {
    if (!m_complete) return;
    const std::size_t bucket = static_cast<std::size_t>(Hash(query) >> m_shift);
    if (level == 0) return __builtin_prefetch(&m_starts[bucket]);
    const std::uint32_t first = m_starts[bucket];
    if (first == m_starts[bucket + 1]) return;
    if (level == 1) return __builtin_prefetch(&m_offsets[first]);
    const std::uint32_t last = std::min(m_starts[bucket + 1], first + Candidates / 2);
    for (std::uint32_t i = first; i < last; ++i) __builtin_prefetch(m_text + m_offsets[i] + 16);
}

CSampledIndex::Match CSampledIndex::Longest(const BYTE* query, LONG count, LONG near) const {
    if (count < GramLength || !m_complete) return {};
    const std::size_t bucket = static_cast<std::size_t>(Hash(query) >> m_shift);
    const std::uint32_t first = m_starts[bucket], last = m_starts[bucket + 1];
    Match best;
    // Whether one of [from, to) agrees with all count bytes.
    auto consider = [&](std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t i = from; i < to; ++i) {
            const LONG at = m_offsets[i];
            const LONG most = std::min(count, m_length - at);
            // Only a longer match counts: one that differs in the word ending
            // at the best length so far cannot be, and most differ there.
            if (best.length >= 8 && (most <= best.length ||
                                     CompareWord(m_text + at + best.length - 7, query + best.length - 7) != Word::Same))
                continue;
            const LONG found = EqualPrefix(m_text + at, query, most);
            if (found > best.length && found >= GramLength) best = {at, found};
            if (found == count) return true;
        }
        return false;
    };
    const std::uint32_t lowest = std::min(last, first + Candidates / 2);
    if (consider(first, lowest) || lowest == last) return best;
    // After an insertion or a deletion in repetitive data the match sought
    // is close to where the copy would continue, among many that begin as well.
    const auto at = static_cast<std::uint32_t>(FirstNotBelow(m_offsets.data() + lowest, m_offsets.data() + last, near) -
                                               m_offsets.data());
    const std::uint32_t from = std::max(lowest, at > Candidates / 4 ? at - Candidates / 4 : 0);
    consider(from, std::min(last, from + Candidates / 2));
    return best;
}

}  // namespace RorEdar
