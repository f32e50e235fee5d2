#include "engine/compute/best/suffix_matcher.h"

#include <divsufsort.h>

#include <algorithm>
#include <new>

#include "engine/compute/byte_source.h"

namespace RorEdar {

CSuffixMatcher::CSuffixMatcher(const BYTE* original, LONG length)
    : m_text(original), m_length(length), m_pairStarts(PairCount + 1, 0) {
    m_suffixes.resize(static_cast<std::size_t>(length));
    if (length > 0 && divsufsort(original, m_suffixes.data(), length) != 0) throw std::bad_alloc();
    // Sorted by their bytes, the suffixes of one first byte begin with the
    // one-byte suffix at the end, if that is the byte, then go by their second byte.
    std::vector<LONG> pairs(PairCount, 0);
    std::vector<LONG> firsts(256, 0);
    for (LONG i = 0; i + 1 < length; ++i) ++pairs[(original[i] << 8) | original[i + 1]];
    for (LONG i = 0; i < length; ++i) ++firsts[original[i]];
    LONG start = 0;
    for (int first = 0; first < 256; ++first) {
        LONG at = start + (length > 0 && original[length - 1] == first ? 1 : 0);
        for (int second = 0; second < 256; ++second) {
            m_pairStarts[(first << 8) | second] = at;
            at += pairs[(first << 8) | second];
        }
        start += firsts[first];
    }
    m_pairStarts[PairCount] = length;
}

CSuffixMatcher::Match CSuffixMatcher::Longest(const BYTE* query, LONG count) const {
    if (count < 2) return {};
    const std::size_t pair = (query[0] << 8) | query[1];
    LONG low = m_pairStarts[pair];
    LONG high = m_pairStarts[pair + 1] - 1;
    if (low > high) return {};
    // Bytes the query shares with the suffixes at low and at high; every
    // suffix between them shares the lesser of the two.
    LONG lowCommon = 2 + AgreeAt(m_suffixes[low] + 2, query + 2, count - 2);
    LONG highCommon = 2 + AgreeAt(m_suffixes[high] + 2, query + 2, count - 2);
    while (high - low > 1) {
        const LONG middle = low + (high - low) / 2;
        const LONG at = m_suffixes[middle];
        const LONG known = std::min(lowCommon, highCommon);
        const LONG common = known + AgreeAt(at + known, query + known, count - known);
        if (common == count) return {at, common};
        if (at + common == m_length || m_text[at + common] < query[common]) {
            low = middle;
            lowCommon = common;
        } else {
            high = middle;
            highCommon = common;
        }
    }
    return lowCommon >= highCommon ? Match{m_suffixes[low], lowCommon} : Match{m_suffixes[high], highCommon};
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
