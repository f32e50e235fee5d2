#pragma once
// Bytes of a read-only stream by position, for the computation: either the
// whole stream in memory, or blocks fetched through the stream on demand and
// kept in a few buffers, so that a file need not be held whole.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/core/types.h"
#include "platform/memory/large_array.h"

class CFile;

namespace RorEdar {

// Cache lines of its own: what reading in memory needs comes first and is
// read by many threads, while the blocks of another source change.
class alignas(64) ByteSource {
public:
    // whole: reads the stream into memory now; otherwise blocks are read as needed.
    ByteSource(CFile* file, bool whole);
    // A window: the bytes from first on, held in memory; the data ends after them.
    ByteSource(LONG first, LargeArray<BYTE> bytes);
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // The bytes from pos on that lie together; available is 0 at the end of the data.
    const BYTE* Span(LONG pos, LONG& available) {
        if (m_whole) {
            const LONG at = pos - m_first;
            available = at >= 0 && at < m_size ? m_size - at : 0;
            return m_data.data() + at;
        }
        return FetchSpan(pos, available);
    }

    // The bytes before pos that lie together, ending at the returned pointer.
    const BYTE* SpanBefore(LONG pos, LONG& available) {
        if (pos <= 0) {
            available = 0;
            return nullptr;
        }
        if (m_whole) {
            const LONG at = std::min(pos - m_first, m_size);
            available = std::max(at, LONG{0});
            return available == 0 ? nullptr : m_data.data() + at;
        }
        const LONG start = (pos - 1) / BlockSize * BlockSize;
        const BYTE* p = FetchSpan(start, available);
        if (available < pos - start) {  // the data ends before pos
            available = 0;
            return nullptr;
        }
        available = pos - start;
        return p + available;
    }

    bool IsWhole() const { return m_whole; }
    // The length the stream states: a stream may still end sooner or later.
    LONG StatedLength() const;
    const BYTE* Data() const { return m_data.data(); }  // whole, from 0
    LONG Size() const { return m_size; }                // whole, from 0

    // The bytes held, for a window read later to reuse their pages: this
    // source holds nothing after.
    LargeArray<BYTE> Release() {
        m_size = 0;
        return std::move(m_data);
    }

    // Reads count bytes of the file from pos on into buffer, past the blocks;
    // fewer at the end of the data. Not for a window.
    LONG ReadAt(LONG pos, BYTE* buffer, LONG count);

private:
    static constexpr LONG BlockSize = 64 * 1024;
    static constexpr int BlockCount = 8;
    struct Block {
        LONG start = -1;
        LONG length = 0;
        unsigned long long lastUse = 0;
        std::vector<BYTE> bytes;
    };
    const BYTE* FetchSpan(LONG pos, LONG& available);

    CFile* m_file = nullptr;
    bool m_whole;
    LargeArray<BYTE> m_data;
    LONG m_first = 0;  // the position of m_data[0]
    LONG m_size = 0;
    LONG m_end = -1;  // where a read found the end of the data; -1 while unknown
    Block m_blocks[BlockCount];
    unsigned long long m_uses = 0;
};

// How the eight bytes at a and b compare: all agree, none does, or some.
enum class Word { Same, Apart, Mixed };
inline Word CompareWord(const BYTE* a, const BYTE* b) {
    std::uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    const std::uint64_t d = x ^ y;
    if (d == 0) return Word::Same;
    // Whether d holds a zero byte (a byte that agrees).
    const bool someAgree = ((d - 0x0101010101010101ull) & ~d & 0x8080808080808080ull) != 0;
    return someAgree ? Word::Mixed : Word::Apart;
}

// Equal bytes from the start of two spans of count bytes.
LONG EqualPrefix(const BYTE* a, const BYTE* b, LONG count);
// Bytes that agree in as from a and in bs from b on, counted from from on:
// up to the first difference or the end of either.
LONG AgreeForward(ByteSource& as, LONG a, ByteSource& bs, LONG b, LONG from = 0);
// Bytes that agree just before a in as and just before b in bs.
LONG AgreeBackward(ByteSource& as, LONG a, ByteSource& bs, LONG b);

}  // namespace RorEdar
