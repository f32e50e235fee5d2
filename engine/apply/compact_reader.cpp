// Reading a compact body. The three streams lie one after another in the
// patch; each is decompressed as it is needed through a window of its own
// over the file, so memory stays bounded by the zstd windows and a few
// buffers whatever the sizes involved.
#include "engine/apply/compact_reader.h"

// For ZSTD_getFrameHeader, which the shared library exports.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/format/byte_order.h"
#include "engine/format/byte_sum.h"
#include "engine/format/format.h"
#include "engine/format/messages.h"
#include "engine/format/seal.h"
#include "platform/file/file.h"

namespace RorEdar {
namespace {

constexpr size_t ChunkSize = 64 * 1024;
constexpr long long ProgressStep = 256 * 1024;

bool ReadMarker(CFile* diff, BYTE marker[CompactMarkerLength]) {
    return diff->ReadBytes(marker, CompactMarkerLength) == CompactMarkerLength &&
           std::memcmp(marker, CompactMarker, sizeof CompactMarker) == 0;
}

// Reads the marker and the body's header; leaves diff after the header.
CompactBodyFacts ReadHeader(CFile* diff, DWORD newLength) {
    CompactBodyFacts facts;
    BYTE marker[CompactMarkerLength];
    if (!ReadMarker(diff, marker)) return facts;
    facts.marked = true;
    facts.version = marker[CompactMarkerLength - 1];
    if (facts.version != CompactVersion) {
        facts.failure = MsgUnknownTag;
        return facts;
    }
    facts.compact = true;
    BYTE header[CompactHeaderLength];
    if (diff->ReadBytes(header, CompactHeaderLength) != CompactHeaderLength) {
        facts.failure = MsgCompactCut;
        return facts;
    }
    ParseCompactHeader(header, facts);
    // A body that runs past the patch is cut short, whatever its lengths: a
    // header cut and followed by other bytes (a seal) reads lengths of no
    // meaning. Only a body length that no new file of this length allows is
    // wrong first: a reader of a stream stops right after it.
    const unsigned long long bodyAt = diff->GetPosition() - (CompactHeaderLength - 4);
    if (facts.bodyLength > MaxCompactBodyLength(newLength)) facts.failure = MsgCompactLengths;
    else if (bodyAt + facts.bodyLength > StreamLength(diff)) facts.failure = MsgCompactCut;
    else facts.failure = CheckCompactLengths(facts, newLength);
    return facts;
}

// One compressed stream of the body, decompressed on demand.
class CStreamReader {
public:
    CStreamReader(CFile* file, DWORD start, DWORD packed, DWORD raw)
        : m_file(file), m_next(start), m_packedLeft(packed), m_rawLeft(raw), m_in(ChunkSize), m_out(ChunkSize) {
        if (packed == 0) return;
        m_ctx = ZSTD_createDCtx();
        if (!m_ctx) throw std::bad_alloc();
        ZSTD_DCtx_setParameter(m_ctx, ZSTD_d_windowLogMax, CompactWindowLogMax);
    }
    ~CStreamReader() { ZSTD_freeDCtx(m_ctx); }
    CStreamReader(const CStreamReader&) = delete;
    CStreamReader& operator=(const CStreamReader&) = delete;

    // count bytes, or false with failure() set.
    bool Read(BYTE* dest, size_t count) {
        while (count > 0) {
            if (m_outPos == m_outLength && !Refill()) return false;
            const size_t n = std::min(count, m_outLength - m_outPos);
            std::memcpy(dest, m_out.data() + m_outPos, n);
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
            const BYTE byte = m_out[m_outPos++];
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

    const char* failure() const { return m_failure; }
    long long consumed() const { return m_consumed; }

private:
    // Decompresses the next piece; false at the end or on a fault.
    bool Refill() {
        m_outPos = m_outLength = 0;
        if (m_failure) return false;
        if (m_frameDone || !m_ctx) {
            if (m_rawLeft != 0) m_failure = MsgCompactCut;
            return false;
        }
        while (m_outLength == 0) {
            if (m_inBuffer.pos == m_inBuffer.size) {
                if (m_packedLeft == 0) return Fail(MsgCompactCut);
                const UINT want = static_cast<UINT>(std::min<DWORD>(m_packedLeft, ChunkSize));
                m_file->Seek(static_cast<LONG>(m_next), CFile::begin);
                if (m_file->ReadBytes(m_in.data(), want) != want) return Fail(MsgCompactCut);
                if (m_consumed == 0) {
                    if (const char* fault = CheckFrameHeader(m_in.data(), want, m_rawLeft)) return Fail(fault);
                }
                m_next += want;
                m_packedLeft -= want;
                m_consumed += want;
                m_inBuffer = {m_in.data(), want, 0};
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
    DWORD m_next;
    DWORD m_packedLeft;
    DWORD m_rawLeft;
    ZSTD_DCtx* m_ctx = nullptr;
    std::vector<BYTE> m_in;
    ZSTD_inBuffer m_inBuffer = {nullptr, 0, 0};
    std::vector<BYTE> m_out;
    size_t m_outPos = 0;
    size_t m_outLength = 0;
    bool m_frameDone = false;
    long long m_consumed = 0;
    const char* m_failure = nullptr;
};

// The difference bytes of the copies, stored as pairs of a run of zeros and
// the byte that ends it; once the pairs end, every difference is zero.
class CDifferenceReader {
public:
    CDifferenceReader(CStreamReader& stream, DWORD newLength) : m_stream(stream), m_newLength(newLength) {}

    // count bytes, or false with the fault in failure.
    bool Read(BYTE* dest, size_t count, const char*& failure) {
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
            const size_t run =
                m_ended ? count - filled : static_cast<size_t>(std::min<std::uint64_t>(m_zeros, count - filled));
            std::memset(dest + filled, 0, run);
            filled += run;
            if (m_ended) break;
            m_zeros -= run;
            if (filled < count && m_zeros == 0) {
                dest[filled++] = m_value;
                m_pending = false;
            }
        }
        return true;
    }

    // Whether no pair is left half used or unused.
    bool Finished() { return !m_pending && (m_ended || m_stream.Finished()); }

private:
    static bool Fault(const char*& failure, const char* message) {
        failure = message;
        return false;
    }

    CStreamReader& m_stream;
    DWORD m_newLength;
    std::uint64_t m_zeros = 0;
    BYTE m_value = 0;
    bool m_pending = false;
    bool m_ended = false;
};

}  // namespace

void ParseCompactHeader(const BYTE header[CompactHeaderLength], CompactBodyFacts& facts) {
    facts.bodyLength = LoadBigEndian(header, 4);
    for (int s = 0; s < CompactStreamCount; ++s) {
        facts.rawLength[s] = LoadBigEndian(header + 4 + 8 * s, 4);
        facts.packedLength[s] = LoadBigEndian(header + 8 + 8 * s, 4);
    }
}

unsigned long long MaxCompactBodyLength(DWORD newLength) {
    const unsigned long long n = newLength;
    return CompactHeaderLength - 4 + ZSTD_COMPRESSBOUND(n * MaxControlLength) +
           ZSTD_COMPRESSBOUND(n * MaxDifferenceLength) + ZSTD_COMPRESSBOUND(n);
}

const char* CheckCompactLengths(const CompactBodyFacts& facts, DWORD newLength) {
    unsigned long long packed = 0;
    for (int s = 0; s < CompactStreamCount; ++s) {
        packed += facts.packedLength[s];
        // Nothing zstd writes is longer than its bound: no stream is padded out.
        if ((facts.rawLength[s] == 0) != (facts.packedLength[s] == 0) ||
            facts.packedLength[s] > ZSTD_COMPRESSBOUND(static_cast<unsigned long long>(facts.rawLength[s])))
            return MsgCompactLengths;
    }
    const unsigned long long controlsMax = static_cast<unsigned long long>(newLength) * MaxControlLength;
    const unsigned long long differencesMax = static_cast<unsigned long long>(newLength) * MaxDifferenceLength;
    if (packed + CompactHeaderLength - 4 != facts.bodyLength || facts.rawLength[StreamControls] > controlsMax ||
        facts.rawLength[StreamDifferences] > differencesMax || facts.rawLength[StreamLiterals] > newLength)
        return MsgCompactLengths;
    return nullptr;
}

// Only current frames are read (the library also decodes legacy ones, which
// carry no checksum and allow larger windows): the frame magic, its content's
// checksum (which zstd then verifies), a window the format allows, no
// dictionary, and no more content stated than the stream's header allows.
const char* CheckFrameHeader(const BYTE* start, size_t available, unsigned long long rawLength) {
    static constexpr BYTE FrameMagic[4] = {0x28, 0xB5, 0x2F, 0xFD};
    ZSTD_frameHeader frame;
    if (available < sizeof FrameMagic || std::memcmp(start, FrameMagic, sizeof FrameMagic) != 0 ||
        ZSTD_getFrameHeader(&frame, start, available) != 0 || frame.frameType != ZSTD_frame || !frame.checksumFlag ||
        frame.dictID != 0 || frame.windowSize > (1ull << CompactWindowLogMax))
        return MsgCompactStreamDamaged;
    if (frame.frameContentSize != ZSTD_CONTENTSIZE_UNKNOWN && frame.frameContentSize > rawLength)
        return MsgCompactStreamTooLarge;
    return nullptr;
}

bool IsCompactBody(CFile* diff) {
    const DWORD at = diff->GetPosition();
    BYTE marker[CompactMarkerLength];
    const bool marked = ReadMarker(diff, marker);
    diff->Seek(static_cast<LONG>(at), CFile::begin);
    return marked;
}

CompactOutcome CheckCompactBody(CFile* diff, DWORD originalLength, DWORD newLength) {
    const DWORD at = diff->GetPosition();
    CompactOutcome outcome = ApplyCompactBody(nullptr, nullptr, diff, originalLength, newLength, [](LONG) {});
    diff->Seek(static_cast<LONG>(at), CFile::begin);
    return outcome;
}

CompactBodyFacts DescribeCompactBody(CFile* diff) {
    const DWORD at = diff->GetPosition();
    // The new length is not known here: the checks against it are left to applying.
    CompactBodyFacts facts = ReadHeader(diff, 0x7FFFFFFF);
    diff->Seek(static_cast<LONG>(at), CFile::begin);
    return facts;
}

CompactOutcome ApplyCompactBody(CFile* original, CFile* newFile, CFile* diff, DWORD originalLength, DWORD newLength,
                                const std::function<void(LONG)>& progress) {
    CompactOutcome outcome;
    const DWORD bodyAt = diff->GetPosition();
    const CompactBodyFacts facts = ReadHeader(diff, newLength);
    if (facts.failure || !facts.compact) {
        outcome.failure = facts.failure ? facts.failure : MsgUnknownTag;
        return outcome;
    }
    DWORD streamAt = diff->GetPosition();
    std::unique_ptr<CStreamReader> streams[CompactStreamCount];
    for (int s = 0; s < CompactStreamCount; ++s) {
        streams[s] = std::make_unique<CStreamReader>(diff, streamAt, facts.packedLength[s], facts.rawLength[s]);
        streamAt += facts.packedLength[s];
    }
    CStreamReader& controls = *streams[StreamControls];
    CStreamReader& differences = *streams[StreamDifferences];
    CStreamReader& literals = *streams[StreamLiterals];
    CDifferenceReader differenceBytes(differences, newLength);
    const char* differenceFault = nullptr;
    auto fail = [&](const char* message) {
        outcome.failure = message;
        return outcome;
    };
    auto streamFailure = [&](CStreamReader& stream) {
        return fail(stream.failure() ? stream.failure() : MsgCompactCut);
    };

    std::vector<BYTE> bytes(ChunkSize);
    std::vector<BYTE> added(ChunkSize);
    std::int64_t previousEnd = 0;
    long long lastReported = 0;
    const long long headerBytes = bodyAt + CompactMarkerLength + CompactHeaderLength;
    while (outcome.declaredNewLength < newLength) {
        std::uint64_t control;
        if (!controls.Varint(control)) return fail(controls.failure() ? controls.failure() : MsgCompactShort);
        const auto kind = static_cast<int>(control & 3);
        const std::uint64_t length = control >> 2;
        if (kind > KindCopyDifferences || length == 0) return fail(MsgCompactBadControl);
        if (length > static_cast<std::uint64_t>(newLength - outcome.declaredNewLength))
            return fail(MsgCompactPastNewLength);
        std::int64_t start = 0;
        if (kind != KindInsert) {
            std::uint64_t distance;
            if (!controls.Varint(distance)) return streamFailure(controls);
            const std::int64_t delta = UnZigZag(distance);
            // Checked before adding, so that no distance can overflow.
            if (delta < -previousEnd || delta > static_cast<std::int64_t>(originalLength))
                return fail(MsgCompactPastOriginal);
            start = previousEnd + delta;
            if (start + static_cast<std::int64_t>(length) > static_cast<std::int64_t>(originalLength))
                return fail(MsgCompactPastOriginal);
            previousEnd = start + static_cast<std::int64_t>(length);
            if (original) original->Seek(static_cast<LONG>(start), CFile::begin);
        }
        outcome.declaredNewLength += static_cast<long long>(length);
        ++outcome.operations[kind];
        outcome.bytes[kind] += static_cast<long long>(length);
        for (std::uint64_t left = length; left > 0;) {
            const size_t n = static_cast<size_t>(std::min<std::uint64_t>(left, ChunkSize));
            if (kind == KindInsert) {
                if (!literals.Read(bytes.data(), n)) return streamFailure(literals);
            } else {
                // An original shorter than the totals say: the checks after report it.
                if (!original) std::memset(bytes.data(), 0, n);
                else if (original->ReadBytes(bytes.data(), static_cast<UINT>(n)) != n) return outcome;
                if (kind == KindCopyDifferences) {
                    if (!differenceBytes.Read(added.data(), n, differenceFault)) return fail(differenceFault);
                    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<BYTE>(bytes[i] + added[i]);
                }
            }
            if (newFile) newFile->Write(bytes.data(), static_cast<UINT>(n));
            outcome.newSum = AddByteValues(outcome.newSum, bytes.data(), n);
            outcome.writtenNewLength += static_cast<long long>(n);
            left -= n;
        }
        const long long consumed = headerBytes + controls.consumed() + differences.consumed() + literals.consumed();
        if (consumed - lastReported >= ProgressStep) {
            progress(static_cast<LONG>(std::min<long long>(consumed, 0x7FFFFFFF)));
            lastReported = consumed;
        }
    }
    if (!differenceBytes.Finished()) return fail(differences.failure() ? differences.failure() : MsgCompactLeftover);
    for (CStreamReader* stream : {&controls, &literals})
        if (!stream->Finished()) return fail(stream->failure() ? stream->failure() : MsgCompactLeftover);
    diff->Seek(static_cast<LONG>(streamAt), CFile::begin);
    const int end = diff->ReadByte();
    // Exactly the end byte: a compact body has no older writer to allow for.
    if (end != EndByte) return fail(MsgCompactNoEnd);
    return outcome;
}

}  // namespace RorEdar
