#include "engine/compute/suffix_matcher.h"

#include <divsufsort.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "engine/compute/byte_source.h"
#include "engine/compute/polled_wait.h"

namespace RorEdar {

namespace {
LargeArray<std::int32_t> SortedSuffixes(const BYTE* text, LONG length) {
    LargeArray<std::int32_t> suffixes(static_cast<std::size_t>(length));
    if (length > 0 && divsufsort(text, suffixes.data(), length) != 0) throw std::bad_alloc();
    return suffixes;
}

int KeyBytesFor(LONG length, int keyBytes) { return keyBytes != 0 ? keyBytes : length >= (1 << 26) ? 3 : 2; }

// What the sorting thread owns: it may outlive the matcher that started it.
struct SortJob {
    LargeArray<BYTE> text;  // the original's bytes, once the matcher gave up waiting
    LargeArray<std::int32_t> suffixes;
    bool failed = false;
    bool done = false;
    std::mutex mutex;
    std::condition_variable changed;
};

// The suffixes of original's bytes, sorted on another thread while this one polls.
LargeArray<std::int32_t> SortPolling(ByteSource& original, LONG length, const std::function<void()>& poll) {
    const BYTE* text = original.Data();
    auto job = std::make_shared<SortJob>();
    job->suffixes.resize(static_cast<std::size_t>(length));
    std::thread worker;
    try {
        worker = std::thread([job, text, length] {
            const bool failed = length > 0 && divsufsort(text, job->suffixes.data(), length) != 0;
            std::lock_guard<std::mutex> lock(job->mutex);
            job->failed = failed;
            job->done = true;
            job->changed.notify_all();
        });
    } catch (const std::system_error&) {
        return SortedSuffixes(text, length);  // no thread: no look until it is done
    }
    try {
        WaitPolling(
            job->mutex, job->changed, [&] { return job->done; }, poll);
    } catch (...) {
        // Stopped: the thread still reads the bytes and writes the array.
        job->text = original.Release();
        worker.detach();
        throw;
    }
    worker.join();
    if (job->failed) throw std::bad_alloc();
    return std::move(job->suffixes);
}
}  // namespace

CSuffixMatcher::CSuffixMatcher(const BYTE* original, LONG length, int keyBytes)
    : m_text(original),
      m_length(length),
      m_keyBytes(KeyBytesFor(length, keyBytes)),
      m_suffixes(SortedSuffixes(original, length)) {
    CountKeys({});
}

CSuffixMatcher::CSuffixMatcher(ByteSource& original, LONG length, const std::function<void()>& poll, int keyBytes)
    : m_text(original.Data()),
      m_length(length),
      m_keyBytes(KeyBytesFor(length, keyBytes)),
      m_suffixes(SortPolling(original, length, poll)) {
    CountKeys(poll);
}

void CSuffixMatcher::CountKeys(const std::function<void()>& poll) {
    const BYTE* original = m_text;
    const LONG length = m_length;
    // Sorted by their bytes, the suffixes that begin with a key follow those
    // of the keys before it and the few suffixes shorter than a key that
    // come before it: those that are no greater than the key filled with zeros.
    const std::size_t keys = std::size_t{1} << (8 * m_keyBytes);
    m_keyStarts.assign(keys + 1, 0);
    constexpr LONG Stretch = 16 << 20;
    for (LONG i = 0; i <= length - m_keyBytes; ++i) {
        ++m_keyStarts[Key(original + i) + 1];
        if (poll && i % Stretch == Stretch - 1) poll();
    }
    for (LONG i = std::max(LONG{0}, length - m_keyBytes + 1); i < length; ++i) {
        std::size_t filled = 0;
        for (int k = 0; k < m_keyBytes; ++k) filled = filled << 8 | (i + k < length ? original[i + k] : 0);
        ++m_keyStarts[filled];  // counted for this key and every one after
    }
    for (std::size_t key = 1; key <= keys; ++key) m_keyStarts[key] += m_keyStarts[key - 1];
}

CSuffixMatcher::Match CSuffixMatcher::Longest(const BYTE* query, LONG count) const {
    if (count < m_keyBytes) return {};
    const std::size_t key = Key(query);
    LONG low = m_keyStarts[key];
    LONG high = m_keyStarts[key + 1] - 1;
    // A suffix shorter than a key that the next key would begin with comes
    // before that key's suffixes, at the end of this range.
    while (high >= low && m_suffixes[high] > m_length - m_keyBytes) --high;
    if (low > high) return {};
    // Bytes the query shares with the suffixes at low and at high; every
    // suffix between them shares the lesser of the two.
    const LONG keyed = m_keyBytes;
    LONG lowCommon = keyed + AgreeAt(m_suffixes[low] + keyed, query + keyed, count - keyed);
    LONG highCommon = keyed + AgreeAt(m_suffixes[high] + keyed, query + keyed, count - keyed);
    while (high - low > 1) {
        const LONG middle = low + (high - low) / 2;
        const LONG at = m_suffixes[middle];
        const LONG known = std::min(lowCommon, highCommon);
        const LONG common = known + AgreeAt(at + known, query + known, count - known);
        if (common == count) return Narrowest(middle, common, query);
        if (at + common == m_length || m_text[at + common] < query[common]) {
            low = middle;
            lowCommon = common;
        } else {
            high = middle;
            highCommon = common;
        }
    }
    return lowCommon >= highCommon ? Narrowest(low, lowCommon, query) : Narrowest(high, highCommon, query);
}

// Of the suffixes next to rank that share length bytes with query, a few on
// each side, the one at the lowest offset: a copy from it may take a
// narrower offset.
CSuffixMatcher::Match CSuffixMatcher::Narrowest(LONG rank, LONG length, const BYTE* query) const {
    constexpr LONG Neighbours = 8;
    LONG best = m_suffixes[rank];
    for (const int step : {-1, 1}) {
        for (LONG r = rank + step, n = 0; r >= 0 && r < m_length && n < Neighbours; r += step, ++n) {
            const LONG at = m_suffixes[r];
            if (AgreeAt(at, query, length) < length) break;
            best = std::min(best, at);
        }
    }
    return {best, length};
}

LONG CSuffixMatcher::AgreeAt(LONG offset, const BYTE* query, LONG count) const {
    if (offset < 0 || offset >= m_length) return 0;
    return EqualPrefix(m_text + offset, query, std::min(count, m_length - offset));
}

LONG CSuffixMatcher::AgreeBefore(LONG offset, const BYTE* query, LONG count) const {
    LONG n = 0;
    const LONG most = std::min(count, std::clamp(offset, LONG{0}, m_length));
    while (n < most && m_text[offset - 1 - n] == query[-1 - n]) ++n;
    return n;
}

}  // namespace RorEdar
