#pragma once
// What the parts of the segment index share: keys of a segment's first
// symbols and the buckets they fall in, and the hash of a segment's content.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/compute/byte_source.h"
#include "engine/compute/index/segment_index_builder.h"
#include "platform/core/types.h"

namespace RorEdar::SegmentKeys {
inline constexpr std::uint32_t NoHash = SegmentIndexBuilder::NoHash;
inline constexpr std::uint32_t NoOffset = 0x7FFFFFFFu;       // offsets stay below it
inline constexpr std::uint32_t UnknownAnswer = 0x80000000u;  // with the entry's sorted index below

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

inline std::uint32_t HashOf(ByteSource& source, LONG offset, LONG length) {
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
inline constexpr int PrefixSymbols = 7;
inline constexpr int SymbolBits = 9;

// Buckets by the first two symbols of a segment, the top bits of its key;
// within them the search first compares the next three.
inline constexpr int BucketSymbols = 2;
inline constexpr int ProbeKeySymbols = 3;
inline constexpr size_t BucketCount = size_t{1} << (BucketSymbols * SymbolBits);
inline constexpr std::uint32_t ProbeKeyMask = (1u << (ProbeKeySymbols * SymbolBits)) - 1;
inline constexpr std::uint64_t SymbolMask = (1u << SymbolBits) - 1;
inline size_t BucketOf(std::uint64_t key) {
    return static_cast<size_t>(key >> (SymbolBits * (PrefixSymbols - BucketSymbols)));
}
inline std::uint32_t ProbeKeyOf(std::uint64_t key) {
    return static_cast<std::uint32_t>(key >> (SymbolBits * (PrefixSymbols - BucketSymbols - ProbeKeySymbols))) &
           ProbeKeyMask;
}
}  // namespace RorEdar::SegmentKeys

namespace RorEdar {

// Here, to be inlined: it is read for every entry as the index is entered and sorted.
inline std::uint64_t SegmentIndexBuilder::KeyAt(LONG offset, LONG depth) const {
    LONG available;
    const BYTE* p = m_original.Span(offset + depth, available);
    bool ended = false;
    std::uint64_t prefix = 0;
    for (int i = 0; i < SegmentKeys::PrefixSymbols; ++i) {
        std::uint64_t symbol = 0;
        if (!ended && i < available && p[i] != m_delimiter) symbol = p[i] + 1u;
        else ended = true;
        prefix = (prefix << SegmentKeys::SymbolBits) | symbol;
    }
    return prefix;
}

}  // namespace RorEdar
