// The patch's grammar, one byte at a time, with the runs that need no look
// (literal bytes, compressed streams) passed in bulk.
#include "engine/apply/patch_scanner.h"

#include <algorithm>
#include <utility>

#include "engine/apply/compact_reader.h"
#include "engine/format/format.h"

namespace RorEdar {

namespace {
// The most patch bytes one byte of the new file costs: a copy of one byte
// with a 4-byte offset.
constexpr unsigned long long MaxBytesPerNewByte = 5;
}  // namespace

// Each total is four bytes wide, so m_fieldLeft starts at 4 for the first, whether or not a
// signature comes before it.
CPatchScanner::CPatchScanner(std::string signature, bool readsCompact)
    : m_signature(std::move(signature)),
      m_readsCompact(readsCompact),
      m_state(m_signature.empty() ? State::Totals : State::Signature),
      m_fieldLeft(4) {}

// Tries three ways in turn: a run that needs no look, a whole operation head, then a single byte
// through Step. m_taken grows only after Step returns, so inside Step it is the position, from 0,
// of the byte in hand; the signature is indexed with it and End stores it as the end byte's place.
size_t CPatchScanner::Take(const BYTE* data, size_t count) {
    size_t used = 0;
    while (used < count && m_state != State::Complete) {
        if (m_left > 0) {
            const unsigned long long run = std::min<unsigned long long>(m_left, count - used);
            Skip(run);
            used += static_cast<size_t>(run);
            continue;
        }
        // WholeOperation reads up to 7 bytes without checking how many there are, so a head near
        // the end of the data goes through Step.
        if (m_state == State::Operation && count - used >= MaxOperationHead) {
            if (const size_t head = WholeOperation(data + used); head > 0) {
                used += head;
                continue;
            }
        }
        const bool wasWrong = m_wrong;
        Step(data[used++]);
        ++m_taken;
        // The states after the end byte are exempt: End takes one byte past the seal, which would
        // put a patch of exactly the bound one over it.
        if (m_taken > m_bound && m_state != State::Trailing && m_state != State::Complete) Fault();
        // Only the byte that first makes the patch wrong stops the loop; a later call goes on from
        // there.
        if (m_wrong && !wasWrong) break;
    }
    return used;
}

// An insert's or copy's head at once, when nothing in it can be wrong: as
// Step would take its bytes one by one. 0, and nothing taken, otherwise.
size_t CPatchScanner::WholeOperation(const BYTE* head) {
    const int tag = head[0] & 0x0F;
    if (m_wrong || tag >= TagReservedFirst) return 0;
    const int nibble = head[0] >> 4;
    // The tag modulo 3 gives the number of length bytes after the first byte, 0, 1 or 2. In the
    // medium form, nibble 2 and a next byte of 5 give 2 * 256 + 5 = 517, plus MediumBias.
    const int form = tag % 3;
    unsigned long long length = 0;
    switch (form) {
    case FormShort: length = nibble + static_cast<unsigned long long>(ShortBias); break;
    case FormMedium: length = nibble * 256ull + head[1] + MediumBias; break;
    default: length = nibble * 65536ull + head[1] * 256ull + head[2] + LongBias; break;
    }
    const int offsetWidth = tag <= TagInsertLong ? 0 : 2 + (tag - TagCopy2Short) / 3;
    const size_t taken = 1 + static_cast<size_t>(form + offsetWidth);
    unsigned long long offset = 0;
    for (int i = 0; i < offsetWidth; ++i) offset = offset << 8 | head[1 + form + i];
    // Each check here matches a fault Step would raise. Members are written only after it, so a
    // refused head leaves nothing to undo and Step finds the exact byte at fault.
    if (m_made + length > m_totals[2] || m_taken + taken > m_bound ||
        (offsetWidth > 0 && offset + length > m_totals[0]))
        return 0;
    m_tag = tag;
    m_nibble = nibble;
    m_length = length;
    m_made += length;
    m_taken += taken;
    m_fieldLeft = 0;
    m_field = offset;
    if (offsetWidth == 0) {
        m_left = length;
        m_state = State::Literals;
    }
    return taken;
}

unsigned long long CPatchScanner::Skippable() const { return m_left; }

// count must not exceed Skippable(): m_left is unsigned and would wrap. Reaching 0 moves the state
// on at once, so no run stays open with nothing left in it.
void CPatchScanner::Skip(unsigned long long count) {
    m_left -= count;
    m_taken += count;
    if (m_left == 0) RunPassed();
}

void CPatchScanner::RunPassed() {
    if (m_state == State::Literals) m_state = State::Operation;
    else if (m_state == State::Stream) NextStream();
}

// Bytes taken already, read again from the operation state: the ones that
// followed a reserved tag that did not start a compact body.
void CPatchScanner::Replay(const BYTE* bytes, int count) {
    // The last of the bytes is the one Step is handling now, at position m_taken. With two bytes
    // and m_taken at 40, they are stepped as positions 39 and 40, so an end byte among them gets
    // its true place. Runs are counted down by hand, since Skip would add to m_taken again. The
    // old value is put back because Take still adds one for the current byte.
    const unsigned long long now = m_taken;
    for (int i = 0; i < count; ++i) {
        m_taken = now - static_cast<unsigned long long>(count - 1 - i);
        if (m_left > 0) {
            if (--m_left == 0) RunPassed();
        } else {
            Step(bytes[i]);
        }
    }
    m_taken = now;
}

void CPatchScanner::Step(BYTE byte) {
    switch (m_state) {
    case State::Signature:
        // m_taken serves as the index, which holds because the signature is the first thing taken.
        if (byte != static_cast<BYTE>(m_signature[m_taken])) {
            // Nothing after another signature means anything.
            Fault();
            m_state = State::Complete;
        } else if (m_taken + 1 == m_signature.size()) {
            m_state = State::Totals;
        }
        return;
    case State::Totals:
        m_field = m_field << 8 | byte;
        if (--m_fieldLeft > 0) return;
        m_totals[m_totalsRead++] = static_cast<DWORD>(m_field);
        m_field = 0;
        m_fieldLeft = 4;
        if (m_totalsRead < 4) return;
        if (m_totals[0] > MaxFileLength || m_totals[2] > MaxFileLength) {
            // Refused before anything is read further.
            Fault();
            m_state = State::Complete;
            return;
        }
        // Signature, totals, the costliest operations, the first end byte, then the second one and
        // the seal. A new length of 100 allows 500 bytes of operations. Until this point the bound
        // is the largest value, so it stops nothing.
        m_bound = m_signature.size() + TotalsBlockLength + MaxBytesPerNewByte * m_totals[2] + 1 + SealRegionLength;
        m_state = State::FirstOperation;
        return;
    case State::FirstOperation:
        // Only the first operation byte can open a compact body; later the same byte is just a
        // reserved tag.
        if (m_readsCompact && byte == CompactMarker[0]) {
            m_head[0] = byte;
            m_headLength = 1;
            m_state = State::Marker;
        } else {
            Operation(byte);
        }
        return;
    case State::Marker:
        m_head[m_headLength++] = byte;
        // While the marker is incomplete each byte must match its place in it; the byte after the
        // whole marker is the version, which settles the number of streams and the header's
        // length.
        if (m_headLength <= static_cast<int>(sizeof CompactMarker)) {
            if (byte == CompactMarker[m_headLength - 1]) return;
            // Not a compact body: a reserved tag, then operations.
            Fault();
            m_state = State::Operation;
            BYTE held[CompactMarkerLength];
            std::copy(m_head + 1, m_head + m_headLength, held);
            Replay(held, m_headLength - 1);
        } else if (!KnownCompactVersion(byte)) {
            // A later version: nothing of it is read.
            Fault();
            m_state = State::Complete;
        } else {
            m_streams = CompactStreamsOf(byte);
            m_headWanted = CompactMarkerLength + CompactHeaderLengthOf(byte);
            m_state = State::CompactHeader;
        }
        return;
    case State::CompactHeader: {
        m_head[m_headLength++] = byte;
        if (m_headLength < m_headWanted) return;
        CompactBodyFacts facts;
        facts.streams = m_streams;
        ParseCompactHeader(m_head + CompactMarkerLength, facts);
        // The bound from the totals gives way to one from the body's own length. The 4 is the
        // width of that length field, which does not count itself but does count the 8 bytes of
        // lengths per stream.
        m_bound =
            m_signature.size() + TotalsBlockLength + CompactMarkerLength + 4 + facts.bodyLength + 1 + SealRegionLength;
        std::copy(std::begin(facts.rawLength), std::end(facts.rawLength), m_raw);
        std::copy(std::begin(facts.packedLength), std::end(facts.packedLength), m_packed);
        // NextStream steps forward before it looks, so -1 makes it begin at stream 0.
        m_stream = -1;
        if (facts.bodyLength > MaxCompactBodyLength(m_totals[2], m_streams)) {
            // No patch of this new length holds such a body: read no more of it.
            Fault();
            m_state = State::Complete;
            return;
        }
        // Set only now: the fault for an oversized body above must reach m_wrong at once, while
        // those from here on wait for CompactEnd.
        m_inBody = true;
        if (CheckCompactLengths(facts, m_totals[2])) {
            // The body ends where its length says, whatever its streams.
            Fault();
            // A body shorter than its own length table has nothing to pass, and the subtraction
            // below would wrap. Fault has only marked the body here, so m_wrong is set directly.
            if (facts.bodyLength < 8ull * m_streams) {
                m_state = State::Complete;
                m_wrong = true;
                return;
            }
            // The single stream lengths cannot be relied on, so the rest is passed as one run
            // posing as the last stream. With 3 streams and a body of 100 bytes, 24 were in the
            // header and 76 remain; NextStream then goes to CompactEnd.
            m_stream = m_streams - 1;
            m_left = facts.bodyLength - 8ull * m_streams;
            m_state = State::Stream;
            if (m_left == 0) NextStream();
            return;
        }
        NextStream();
        return;
    }
    case State::StreamStart:
        m_frameStart[m_frameStartLength++] = byte;
        if (m_frameStartLength < m_frameStartWanted) return;
        if (CheckFrameHeader(m_frameStart, static_cast<size_t>(m_frameStartLength), m_raw[m_stream])) Fault();
        // Cannot go below 0, since NextStream asks for no more than the packed length. Of 50
        // packed bytes, 18 are gathered and 32 passed.
        m_left = m_packed[m_stream] - static_cast<DWORD>(m_frameStartLength);
        m_state = State::Stream;
        if (m_left == 0) NextStream();
        return;
    case State::CompactEnd:
        m_inBody = false;
        // Faults held back inside the body count from here, whether or not the end byte follows.
        m_wrong = m_wrong || m_bodyWrong;
        if ((byte & 0x0F) == TagEnd) {
            End();
        } else {
            Fault();
            m_state = State::Complete;
        }
        return;
    case State::Operation: Operation(byte); return;
    case State::Length:
        m_field = m_field << 8 | byte;
        if (--m_fieldLeft > 0) return;
        m_length = m_tag % 3 == FormMedium ? m_nibble * 256ull + m_field + MediumBias
                                           : m_nibble * 65536ull + m_field + LongBias;
        LengthKnown();
        return;
    case State::Offset:
        m_field = m_field << 8 | byte;
        if (--m_fieldLeft > 0) return;
        if (m_field + m_length > m_totals[0]) Fault();
        m_state = State::Operation;
        return;
    case State::Trailing:
        if (--m_fieldLeft == 0) m_state = State::Complete;
        return;
    case State::Literals:
    case State::Stream:
    case State::Complete: return;
    }
}

void CPatchScanner::Operation(BYTE byte) {
    m_tag = byte & 0x0F;
    m_nibble = byte >> 4;
    if (m_tag == TagEnd) {
        End();
        return;
    }
    if (m_tag >= TagReservedFirst) {
        // A reserved tag counts as an operation of one byte, so reading goes on with the next
        // byte.
        Fault();
        m_state = State::Operation;
        return;
    }
    if (m_tag % 3 == FormShort) {
        m_length = static_cast<unsigned long long>(m_nibble) + ShortBias;
        LengthKnown();
        return;
    }
    m_field = 0;
    m_fieldLeft = m_tag % 3;
    m_state = State::Length;
}

void CPatchScanner::LengthKnown() {
    m_made += m_length;
    if (m_made > m_totals[2]) Fault();
    m_field = 0;
    if (m_tag <= TagInsertLong) {
        m_left = m_length;
        m_state = State::Literals;
        return;
    }
    // Offsets widen by one byte every three tags: 2 bytes from TagCopy2Short, 3 bytes from the tag
    // three above it.
    m_fieldLeft = 2 + (m_tag - TagCopy2Short) / 3;
    m_state = State::Offset;
}

void CPatchScanner::NextStream() {
    // Streams with a packed length of 0 have no bytes in the body, so no frame start is awaited
    // for them.
    do ++m_stream;
    while (m_stream < m_streams && m_packed[m_stream] == 0);
    if (m_stream == m_streams) {
        m_state = State::CompactEnd;
        return;
    }
    m_frameStartWanted = static_cast<int>(std::min<DWORD>(m_packed[m_stream], FrameStartLength));
    m_frameStartLength = 0;
    m_state = State::StreamStart;
}

// The first end byte: then the second end byte and the seal, and one more
// byte to tell that there is no seal.
void CPatchScanner::End() {
    m_ended = true;
    // m_taken does not yet count the byte in hand, so this is the end byte's own position.
    m_endAt = m_taken;
    m_fieldLeft = SealRegionLength + 1;
    m_state = State::Trailing;
}

}  // namespace RorEdar
