/*
 * Turns operations into the classic byte stream, gathered in a 1 MiB buffer that goes to the patch
 * when room runs out. Add cuts an operation into chunks, and each gets its head, then its offset
 * or its literals. Finish must come last, since the tail of the stream stays in the buffer until
 * then.
 */
#include "engine/format/classic_encoder.h"

#include <stdexcept>

#include "engine/format/byte_order.h"
#include "platform/file/file.h"

namespace RorEdar {
namespace {
constexpr std::size_t BufferBytes = std::size_t{1} << 20;
constexpr int LongestHead = 3 + 4;  // operation byte, two length bytes, a 4-byte offset
}  // namespace

CClassicEncoder::CClassicEncoder(CFile* patch, const BYTE* newBytes) : m_patch(patch), m_newBytes(newBytes) {
    m_buffer.reserve(BufferBytes);
}

CClassicEncoder::CClassicEncoder(CFile* patch, CFile* newFile) : m_patch(patch), m_newFile(newFile) {
    m_buffer.reserve(BufferBytes);
}

void CClassicEncoder::Add(const Operation& operation) {
    if (operation.kind == Operation::CopyWithDifferences)
        throw std::logic_error("a copy with differences has no classic form");
    DWORD offset = static_cast<DWORD>(operation.from);
    LONG at = operation.at;
    // A copy of 1052689 bytes from 0 becomes 1052688 bytes with a two-byte offset, then 1 byte
    // from 1052688, whose offset takes three.
    for (LONG left = operation.length; left > 0;) {
        const LONG chunk = ChunkLength(left);
        if (operation.IsCopy()) {
            const int width = OffsetWidth(offset);
            Head(CopyTag(width, LengthForm(chunk)), chunk);
            BYTE bytes[4];
            StoreBigEndian(offset, bytes, width);
            m_buffer.insert(m_buffer.end(), bytes, bytes + width);
            offset += static_cast<DWORD>(chunk);
        } else {
            Head(TagInsertShort + LengthForm(chunk), chunk);
            Literals(at, chunk);
        }
        at += chunk;
        left -= chunk;
    }
}

void CClassicEncoder::Finish() {
    m_buffer.push_back(EndByte);
    Flush();
}

// The operation byte and the extra length bytes: the length nibble is the top
// of the biased length.
void CClassicEncoder::Head(int tag, LONG length) {
    // Leaves room for the offset too, which Add appends without a check of its own.
    if (m_buffer.size() + LongestHead > BufferBytes) Flush();
    const int form = LengthForm(length);
    // Length 300 is medium: 300 - 17 = 283, or 0x11B, so the nibble is 1 and one extra byte, 0x1B,
    // follows.
    const LONG value = length - (form == FormShort ? ShortBias : form == FormMedium ? MediumBias : LongBias);
    const int shift = 8 * form;
    m_buffer.push_back(static_cast<BYTE>(((value >> shift) << 4) | tag));
    for (int s = shift - 8; s >= 0; s -= 8) m_buffer.push_back(static_cast<BYTE>(value >> s));
}

void CClassicEncoder::Literals(LONG at, LONG length) {
    if (m_newFile) m_newFile->Seek(at, CFile::begin);
    for (LONG done = 0; done < length;) {
        if (m_buffer.size() == BufferBytes) Flush();
        const auto part = static_cast<LONG>(std::min<std::size_t>(length - done, BufferBytes - m_buffer.size()));
        const std::size_t start = m_buffer.size();
        if (m_newBytes) {
            m_buffer.insert(m_buffer.end(), m_newBytes + at + done, m_newBytes + at + done + part);
        } else {
            // The resize zero-fills the part first, so a short read still leaves as many bytes as
            // the head announced.
            m_buffer.resize(start + static_cast<std::size_t>(part));
            m_newFile->Read(m_buffer.data() + start, static_cast<UINT>(part));
        }
        done += part;
    }
}

void CClassicEncoder::Flush() {
    if (!m_buffer.empty()) m_patch->Write(m_buffer.data(), static_cast<UINT>(m_buffer.size()));
    // Clearing keeps the reserved capacity, so the next chunks reuse the same memory.
    m_buffer.clear();
}

}  // namespace RorEdar
