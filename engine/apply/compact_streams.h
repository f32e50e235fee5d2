#pragma once
// The streams of a compact body, each decompressed on demand through a
// window of its own over the patch, and the operations and differences read
// from them, each checked as it is read.
#include <zstd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "engine/apply/compact_reader.h"
#include "engine/format/messages.h"
#include "platform/core/types.h"
#include "platform/file/file.h"

namespace RorEdar {

inline constexpr std::size_t ChunkSize = 64 * 1024;

// The pieces of a stream decompressed elsewhere, each as a reader of the
// stream itself would have made it; a piece stays valid until the next.
class CStreamPieces {
public:
    struct Piece {
        const BYTE* data = nullptr;
        std::size_t length = 0;  // 0: the end, or failure
        long long consumed = 0;  // packed bytes used up to it
        const char* failure = nullptr;
    };
    virtual Piece Next() = 0;

protected:
    ~CStreamPieces() = default;
};

class CStreamReader {
public:
    CStreamReader(CFile* file, DWORD start, DWORD packed, DWORD raw)
        : m_file(file), m_next(start), m_packedLeft(packed), m_rawLeft(raw), m_in(ChunkSize), m_out(ChunkSize) {
        Open();
    }
    // The stream's packed bytes held in memory, from any thread.
    CStreamReader(const BYTE* packedBytes, DWORD packed, DWORD raw)
        : m_file(nullptr), m_memory(packedBytes), m_next(0), m_packedLeft(packed), m_rawLeft(raw), m_out(ChunkSize) {
        Open();
    }
    ~CStreamReader() { ZSTD_freeDCtx(m_ctx); }
    // The stream's pieces as pieces gives them.
    explicit CStreamReader(CStreamPieces& pieces)
        : m_file(nullptr), m_next(0), m_packedLeft(0), m_rawLeft(0), m_pieces(&pieces) {}
    CStreamReader(const CStreamReader&) = delete;
    CStreamReader& operator=(const CStreamReader&) = delete;

    // count bytes, or false with failure() set.
    bool Read(BYTE* dest, size_t count) {
        while (count > 0) {
            if (m_outPos == m_outLength && !Refill()) return false;
            const size_t n = std::min(count, m_outLength - m_outPos);
            std::memcpy(dest, m_view + m_outPos, n);
            m_outPos += n;
            dest += n;
            count -= n;
        }
        return true;
    }

    // A varint of at most MaxVarintLength bytes; false at the clean end of
    // the stream (failure() null) or on a fault.
    bool Varint(std::uint64_t& value) {
        value = 0;
        for (int i = 0; i < MaxVarintLength; ++i) {
            if (m_outPos == m_outLength && !Refill()) return false;
            const BYTE byte = m_view[m_outPos++];
            value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
            if (!(byte & 0x80)) return true;
        }
        m_failure = MsgCompactBadControl;
        return false;
    }

    // Whether the stream was read to its end and nothing is left.
    bool Finished() {
        if (m_outPos != m_outLength) return false;
        return !Refill() && !m_failure;
    }

    // The next piece, for a reader on another thread: false at the end or
    // on a fault (failure()).
    bool TakePiece(const BYTE*& data, size_t& length) {
        if (!Refill()) return false;
        data = m_view;
        length = m_outLength;
        m_outPos = m_outLength;
        return true;
    }

    const char* failure() const { return m_failure; }
    long long consumed() const { return m_consumed; }

private:
    void Open() {
        if (m_packedLeft == 0) return;
        m_ctx = ZSTD_createDCtx();
        if (!m_ctx) throw std::bad_alloc();
        ZSTD_DCtx_setParameter(m_ctx, ZSTD_d_windowLogMax, CompactWindowLogMax);
    }

    // Decompresses the next piece; false at the end or on a fault.
    bool Refill() {
        m_outPos = m_outLength = 0;
        if (m_failure) return false;
        if (m_pieces) {
            const CStreamPieces::Piece piece = m_pieces->Next();
            m_consumed = piece.consumed;
            m_failure = piece.failure;
            m_view = piece.data;
            m_outLength = piece.length;
            return m_outLength > 0;
        }
        m_view = m_out.data();
        if (m_frameDone || !m_ctx) {
            if (m_rawLeft != 0) m_failure = MsgCompactCut;
            return false;
        }
        while (m_outLength == 0) {
            if (m_inBuffer.pos == m_inBuffer.size) {
                if (m_packedLeft == 0) return Fail(MsgCompactCut);
                const UINT want = static_cast<UINT>(std::min<DWORD>(m_packedLeft, ChunkSize));
                const BYTE* in = m_memory ? m_memory + m_next : m_in.data();
                if (!m_memory) {
                    m_file->Seek(static_cast<LONG>(m_next), CFile::begin);
                    if (m_file->ReadBytes(m_in.data(), want) != want) return Fail(MsgCompactCut);
                }
                if (m_consumed == 0) {
                    if (const char* fault = CheckFrameHeader(in, want, m_rawLeft)) return Fail(fault);
                }
                m_next += want;
                m_packedLeft -= want;
                m_consumed += want;
                m_inBuffer = {in, want, 0};
            }
            ZSTD_outBuffer out = {m_out.data(), m_out.size(), 0};
            const size_t result = ZSTD_decompressStream(m_ctx, &out, &m_inBuffer);
            if (ZSTD_isError(result)) return Fail(MsgCompactStreamDamaged);
            if (out.pos > m_rawLeft) return Fail(MsgCompactStreamTooLarge);
            m_rawLeft -= out.pos;
            m_outLength = out.pos;
            if (result == 0) {
                // One frame per stream, filling it exactly.
                m_frameDone = true;
                if (m_packedLeft != 0 || m_inBuffer.pos != m_inBuffer.size) return Fail(MsgCompactLengths);
                if (m_rawLeft != 0) return Fail(MsgCompactCut);
                break;
            }
        }
        return m_outLength > 0;
    }

    bool Fail(const char* message) {
        m_failure = message;
        m_outPos = m_outLength = 0;
        return false;
    }

    CFile* m_file;
    const BYTE* m_memory = nullptr;
    DWORD m_next;  // in the file, or in m_memory
    DWORD m_packedLeft;
    DWORD m_rawLeft;
    ZSTD_DCtx* m_ctx = nullptr;
    std::vector<BYTE> m_in;
    ZSTD_inBuffer m_inBuffer = {nullptr, 0, 0};
    std::vector<BYTE> m_out;
    CStreamPieces* m_pieces = nullptr;
    const BYTE* m_view = nullptr;  // the piece being read: m_out's, or one of m_pieces
    size_t m_outPos = 0;
    size_t m_outLength = 0;
    bool m_frameDone = false;
    long long m_consumed = 0;
    const char* m_failure = nullptr;
};

// Sets failure to message, for a reader to return.
inline bool Fault(const char*& failure, const char* message) {
    failure = message;
    return false;
}

// The difference bytes of the copies, stored as pairs of a run of zeros and
// the byte that ends it; once the pairs end, every difference is zero.
class CDifferenceReader {
public:
    CDifferenceReader(CStreamReader& stream, DWORD newLength) : m_stream(stream), m_newLength(newLength) {}

    // Adds the next count bytes to dest's, or false with the fault in
    // failure. Mostly zeros: only the bytes that end a run are added.
    bool AddTo(BYTE* dest, size_t count, const char*& failure) {
        size_t filled = 0;
        while (filled < count) {
            if (!m_pending && !m_ended) {
                std::uint64_t zeros;
                BYTE value;
                if (!m_stream.Varint(zeros)) {
                    if (m_stream.failure()) return Fault(failure, m_stream.failure());
                    m_ended = true;
                } else if (zeros > m_newLength || !m_stream.Read(&value, 1)) {
                    return Fault(failure, m_stream.failure() ? m_stream.failure() : MsgCompactStreamDamaged);
                } else if (value == 0) {
                    return Fault(failure, MsgCompactStreamDamaged);
                } else {
                    m_zeros = zeros;
                    m_value = value;
                    m_pending = true;
                }
            }
            if (m_ended) break;
            const size_t run = static_cast<size_t>(std::min<std::uint64_t>(m_zeros, count - filled));
            filled += run;
            m_zeros -= run;
            if (filled < count && m_zeros == 0) {
                dest[filled] = static_cast<BYTE>(dest[filled] + m_value);
                ++filled;
                m_pending = false;
            }
        }
        return true;
    }

    // Whether no pair is left half used or unused.
    bool Finished() { return !m_pending && (m_ended || m_stream.Finished()); }

private:
    CStreamReader& m_stream;
    DWORD m_newLength;
    std::uint64_t m_zeros = 0;
    BYTE m_value = 0;
    bool m_pending = false;
    bool m_ended = false;
};

// The operations of the control stream, each checked against the lengths.
struct CompactControl {
    int kind = KindInsert;
    std::uint64_t length = 0;
    std::int64_t start = 0;  // copies: in the original
};

class CControlReader {
public:
    CControlReader(CStreamReader& stream, DWORD originalLength) : m_stream(stream), m_originalLength(originalLength) {}

    // The next operation, of at most room bytes; false with failure set.
    bool Next(CompactControl& control, std::uint64_t room, const char*& failure) {
        std::uint64_t value;
        if (!m_stream.Varint(value)) return Fault(failure, m_stream.failure() ? m_stream.failure() : MsgCompactShort);
        control.kind = static_cast<int>(value & 3);
        control.length = value >> 2;
        if (control.kind > KindCopyDifferences || control.length == 0) return Fault(failure, MsgCompactBadControl);
        if (control.length > room) return Fault(failure, MsgCompactPastNewLength);
        if (control.kind == KindInsert) return true;
        std::uint64_t distance;
        if (!m_stream.Varint(distance)) return Fault(failure, m_stream.failure() ? m_stream.failure() : MsgCompactCut);
        const std::int64_t delta = UnZigZag(distance);
        // Checked before adding, so that no distance can overflow.
        if (delta < -m_previousEnd || delta > static_cast<std::int64_t>(m_originalLength))
            return Fault(failure, MsgCompactPastOriginal);
        control.start = m_previousEnd + delta;
        if (control.start + static_cast<std::int64_t>(control.length) > static_cast<std::int64_t>(m_originalLength))
            return Fault(failure, MsgCompactPastOriginal);
        m_previousEnd = control.start + static_cast<std::int64_t>(control.length);
        return true;
    }

private:
    CStreamReader& m_stream;
    DWORD m_originalLength;
    std::int64_t m_previousEnd = 0;
};

inline StreamStarts LocateStreams(DWORD firstAt, const CompactBodyFacts& facts) {
    StreamStarts starts;
    DWORD at = firstAt;
    for (int s = 0; s < facts.streams; ++s) {
        starts.at[s] = at;
        at += facts.packedLength[s];
    }
    starts.end = at;
    return starts;
}

}  // namespace RorEdar
