/*
 * Turns operations into the bytes of the classic stream. Add holds the latest operation back and
 * lengthens it while the next ones continue it; one that does not sends it through Emit, which
 * cuts it into chunks and buffers them. Literals are read at m_position, which moves past copies
 * too, so operations must cover the new file in order without gaps. Finish has to come last, as it
 * writes the held operation and the final buffered bytes.
 */
#include "engine/compute/best/classic_writer.h"

#include <algorithm>

#include "engine/compute/best/classic_cost.h"
#include "platform/file/file.h"

namespace RorEdar {
namespace {
constexpr std::size_t BufferBytes = std::size_t{1} << 20;

// The chunk one operation carries of remaining bytes.
LONG Chunk(LONG remaining) { return std::min(remaining, LongMax); }

int Form(LONG length) { return length <= ShortMax ? FormShort : length <= MediumMax ? FormMedium : FormLong; }
}  // namespace

CClassicWriter::CClassicWriter(CFile* patch, const BYTE* newFile) : m_patch(patch), m_newFile(newFile) {
    m_buffer.reserve(BufferBytes);
}

void CClassicWriter::Add(const BestOperation& operation) {
    if (operation.length == 0) return;
    if (m_held.length > 0) {
        // A held copy of 50 bytes from 100 takes in a copy from 150 but not one from 151; inserts
        // carry no offset, so neighbours join.
        const bool joins = operation.IsCopy() ? m_held.IsCopy() && m_held.offset + m_held.length == operation.offset
                                              : !m_held.IsCopy();
        if (joins) {
            m_held.length += operation.length;
            return;
        }
        Emit(m_held);
    }
    m_held = operation;
}

void CClassicWriter::Finish() {
    if (m_held.length > 0) Emit(m_held);
    m_held = {};
    m_buffer.push_back(EndByte);
    Flush();
}

void CClassicWriter::Emit(const BestOperation& operation) {
    DWORD offset = static_cast<DWORD>(operation.offset);
    for (LONG left = operation.length; left > 0;) {
        const LONG chunk = Chunk(left);
        if (operation.IsCopy()) {
            const int width = OffsetWidth(offset);
            Head(TagCopy2Short + 3 * (width - 2) + Form(chunk), chunk);
            for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
                m_buffer.push_back(static_cast<BYTE>(offset >> shift));
            offset += static_cast<DWORD>(chunk);
        } else {
            Head(TagInsertShort + Form(chunk), chunk);
            const BYTE* literals = m_newFile + m_position;
            for (LONG done = 0; done < chunk;) {
                if (m_buffer.size() == BufferBytes) Flush();
                const auto part = static_cast<LONG>(std::min<std::size_t>(chunk - done, BufferBytes - m_buffer.size()));
                m_buffer.insert(m_buffer.end(), literals + done, literals + done + part);
                done += part;
            }
        }
        m_position += chunk;
        left -= chunk;
    }
}

// The operation byte and the extra length bytes.
void CClassicWriter::Head(int tag, LONG length) {
    // The operation byte, two length bytes and four offset bytes make seven at most, so Emit can
    // add the offset after this without a check.
    if (m_buffer.size() + 8 > BufferBytes) Flush();
    const int form = Form(length);
    const LONG value = length - (form == FormShort ? ShortBias : form == FormMedium ? MediumBias : LongBias);
    const int shift = 8 * form;  // the length nibble is the top of the biased value
    // With a shift of 8, a value of 0x2AB puts 2 in the upper nibble and 0xAB in the byte after.
    m_buffer.push_back(static_cast<BYTE>(((value >> shift) << 4) | tag));
    for (int s = shift - 8; s >= 0; s -= 8) m_buffer.push_back(static_cast<BYTE>(value >> s));
}

void CClassicWriter::Flush() {
    if (!m_buffer.empty()) m_patch->Write(m_buffer.data(), static_cast<UINT>(m_buffer.size()));
    m_buffer.clear();
}

}  // namespace RorEdar
