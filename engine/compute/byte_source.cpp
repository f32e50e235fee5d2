/*
 * Serves a file's bytes from memory, and measures how far two sources agree. A whole source is
 * read completely by the constructor; FetchSpan instead loads aligned blocks on demand and reuses
 * the one unused longest. Both read through ReadAt. AgreeForward and AgreeBackward compare span by
 * span, since a run of equal bytes may cross block borders.
 */
#include "engine/compute/byte_source.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/format/format.h"
#include "platform/file/file.h"
#include "platform/memory/first_touch.h"

namespace RorEdar {

ByteSource::ByteSource(CFile* file, bool whole) : m_file(file), m_whole(whole) {
    if (!whole) return;
    // Positions are signed 32-bit: a stream is held up to MaxFileLength bytes.
    const auto limit = static_cast<size_t>(MaxFileLength);
    // The extra byte lets the end be seen without growing: a file stating 100 bytes gets room for
    // 101, and the read into the last byte delivers nothing.
    m_data.resize(std::min(static_cast<size_t>(StatedLength()) + 1, limit));
    TouchPages(m_data.data(), m_data.size());
    // Reads until a read delivers nothing, as one-byte reads would.
    for (;;) {
        // A full buffer means the stream holds more than it stated, so the room doubles until the
        // limit, where reading stops.
        if (static_cast<size_t>(m_size) == m_data.size()) {
            if (m_data.size() == limit) break;
            m_data.resize(std::min(m_data.size() * 2, limit));
        }
        const size_t room = m_data.size() - static_cast<size_t>(m_size);
        const LONG got = ReadAt(m_size, m_data.data() + m_size, static_cast<LONG>(room));
        if (got == 0) break;
        m_size += got;
    }
    // A stream shorter than it said gives its memory back; the usual one byte
    // of room for telling the end is not worth a copy.
    if (m_data.size() - static_cast<size_t>(m_size) > 1) {
        m_data.resize(static_cast<size_t>(m_size));
        m_data.shrink_to_fit();
    }
}

// The size is taken from m_data because bytes has been moved from; m_data must therefore be
// declared before m_size.
ByteSource::ByteSource(LONG first, LargeArray<BYTE> bytes)
    : m_whole(true), m_data(std::move(bytes)), m_first(first), m_size(static_cast<LONG>(m_data.size())) {}

// Without a file this is the position after the last byte held: 24 bytes starting at 1000 give
// 1024.
LONG ByteSource::StatedLength() const {
    return m_file ? static_cast<LONG>(std::min<DWORD>(m_file->GetLength(), static_cast<DWORD>(MaxFileLength)))
                  : m_first + m_size;
}

LONG ByteSource::ReadAt(LONG pos, BYTE* buffer, LONG count) {
    m_file->Seek(pos, CFile::begin);
    LONG done = 0;
    // Short reads are continued, so a result below count means that a read delivered nothing.
    while (done < count) {
        const UINT got = m_file->Read(buffer + done, static_cast<UINT>(count - done));
        if (got == 0) break;
        done += static_cast<LONG>(got);
    }
    return done;
}

// Returns the bytes from pos to the end of its block, or null with available 0 past the end. The
// pointer holds only until its block is loaded with another part of the file.
const BYTE* ByteSource::FetchSpan(LONG pos, LONG& available) {
    available = 0;
    if (m_end >= 0 && pos >= m_end) return nullptr;
    const LONG start = pos / BlockSize * BlockSize;
    Block* block = nullptr;
    for (Block& b : m_blocks)
        if (b.start == start) block = &b;
    if (!block) {
        block = std::min_element(std::begin(m_blocks), std::end(m_blocks),
                                 [](const Block& a, const Block& b) { return a.lastUse < b.lastUse; });
        block->bytes.resize(static_cast<size_t>(BlockSize));
        block->start = start;
        block->length = ReadAt(start, block->bytes.data(), BlockSize);
        // A short block reveals where the file ends, so later requests past that point return
        // without reading.
        if (block->length < BlockSize) m_end = start + block->length;
    }
    // The growing counter makes the smallest lastUse mark the block to replace.
    block->lastUse = ++m_uses;
    const LONG at = pos - start;
    if (at >= block->length) return nullptr;
    available = block->length - at;
    return block->bytes.data() + at;
}

// With a first difference at index 11, the first word matches, the second does not, and the byte
// loop goes from 8 to 11.
LONG EqualPrefix(const BYTE* a, const BYTE* b, LONG count) {
    LONG i = 0;
    for (; i + 8 <= count; i += 8) {  // a word at a time, then the exact byte
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) break;
    }
    while (i < count && a[i] == b[i]) ++i;
    return i;
}

namespace {
// The equal bytes that end at a and b, up to count of them.
LONG EqualSuffix(const BYTE* a, const BYTE* b, LONG count) {
    LONG i = 0;
    for (; i + 8 <= count; i += 8) {  // a word at a time, then the exact byte
        std::uint64_t x;
        std::uint64_t y;
        // a and b point just past the bytes compared, so the first word covers a[-8] to a[-1].
        std::memcpy(&x, a - i - 8, 8);
        std::memcpy(&y, b - i - 8, 8);
        if (x != y) break;
    }
    while (i < count && a[-1 - i] == b[-1 - i]) ++i;
    return i;
}
}  // namespace

// The first from bytes are taken as equal and are not compared again.
LONG AgreeForward(ByteSource& as, LONG a, ByteSource& bs, LONG b, LONG from) {
    LONG length = from;
    for (;;) {
        LONG na;
        LONG nb;
        const BYTE* pa = as.Span(a + length, na);
        const BYTE* pb = bs.Span(b + length, nb);
        const LONG k = std::min(na, nb);
        if (k == 0) return length;
        const LONG equal = EqualPrefix(pa, pb, k);
        length += equal;
        // When all k bytes agree, only the shorter span ran out, so the next spans are fetched.
        if (equal < k) return length;
    }
}

LONG AgreeBackward(ByteSource& as, LONG a, ByteSource& bs, LONG b) {
    LONG length = 0;
    for (;;) {
        LONG na;
        LONG nb;
        const BYTE* pa = as.SpanBefore(a - length, na);
        const BYTE* pb = bs.SpanBefore(b - length, nb);
        const LONG k = std::min(na, nb);
        const LONG equal = EqualSuffix(pa, pb, k);
        length += equal;
        // With k at 0 equal is 0 too, so the first test alone would loop forever at the start of a
        // source.
        if (equal < k || k == 0) return length;
    }
}

}  // namespace RorEdar
