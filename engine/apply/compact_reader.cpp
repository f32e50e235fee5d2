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

#include "engine/apply/compact_streams.h"
#include "engine/apply/program_original.h"
#include "engine/apply/stream_ahead.h"
#include "engine/format/byte_order.h"
#include "engine/format/byte_sum.h"
#include "engine/format/format.h"
#include "engine/format/messages.h"
#include "engine/format/seal.h"
#include "platform/file/file.h"
#include "platform/threads/parallel_tasks.h"

namespace RorEdar {
namespace {

constexpr long long ProgressStep = 256 * 1024;
// The new file's bytes gathered before they are written: a few pieces.
constexpr size_t GatherSize = 4 * ChunkSize;
// Streams that are worth a thread of their own.
constexpr DWORD AheadFrom = 1 << 20;

// Moves diff past the bytes it reads even when they do not match, so a caller that only wants to
// look must seek back.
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
    if (!KnownCompactVersion(facts.version)) {
        facts.failure = MsgUnknownTag;
        return facts;
    }
    facts.compact = true;
    facts.streams = CompactStreamsOf(facts.version);
    const UINT headerLength = static_cast<UINT>(CompactHeaderLengthOf(facts.version));
    BYTE header[MaxCompactHeaderLength];
    if (diff->ReadBytes(header, headerLength) != headerLength) {
        facts.failure = MsgCompactCut;
        return facts;
    }
    ParseCompactHeader(header, facts);
    // A body that runs past the patch is cut short, whatever its lengths: a
    // header cut and followed by other bytes (a seal) reads lengths of no
    // meaning. Only a body length that no new file of this length allows is
    // wrong first: a reader of a stream stops right after it.
    const unsigned long long bodyAt = diff->GetPosition() - (headerLength - 4);
    if (facts.bodyLength > MaxCompactBodyLength(newLength, facts.streams)) facts.failure = MsgCompactLengths;
    else if (bodyAt + facts.bodyLength > StreamLength(diff)) facts.failure = MsgCompactCut;
    else facts.failure = CheckCompactLengths(facts, newLength);
    return facts;
}

// One compressed stream of the body, decompressed on demand.
}  // namespace

void ParseCompactHeader(const BYTE* header, CompactBodyFacts& facts) {
    facts.bodyLength = LoadBigEndian(header, 4);
    for (int s = 0; s < facts.streams; ++s) {
        facts.rawLength[s] = LoadBigEndian(header + 4 + 8 * s, 4);
        facts.packedLength[s] = LoadBigEndian(header + 8 + 8 * s, 4);
    }
}

unsigned long long MaxCompactBodyLength(DWORD newLength, int streams) {
    const unsigned long long n = newLength;
    const unsigned long long model = streams > StreamModel ? ZSTD_COMPRESSBOUND(MaxModelLength(n)) : 0;
    return 8ull * streams + ZSTD_COMPRESSBOUND(n * MaxControlLength) + ZSTD_COMPRESSBOUND(n * MaxDifferenceLength) +
           ZSTD_COMPRESSBOUND(n) + model;
}

const char* CheckCompactLengths(const CompactBodyFacts& facts, DWORD newLength) {
    unsigned long long packed = 0;
    for (int s = 0; s < facts.streams; ++s) {
        packed += facts.packedLength[s];
        // Nothing zstd writes is longer than its bound: no stream is padded out.
        if ((facts.rawLength[s] == 0) != (facts.packedLength[s] == 0) ||
            facts.packedLength[s] > ZSTD_COMPRESSBOUND(static_cast<unsigned long long>(facts.rawLength[s])))
            return MsgCompactLengths;
    }
    const unsigned long long controlsMax = static_cast<unsigned long long>(newLength) * MaxControlLength;
    const unsigned long long differencesMax = static_cast<unsigned long long>(newLength) * MaxDifferenceLength;
    if (packed + 8ull * facts.streams != facts.bodyLength || facts.rawLength[StreamControls] > controlsMax ||
        facts.rawLength[StreamDifferences] > differencesMax || facts.rawLength[StreamLiterals] > newLength)
        return MsgCompactLengths;
    if (facts.streams > StreamModel && facts.rawLength[StreamModel] > MaxModelLength(newLength))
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
    // ApplyDiff reads on from this byte either way, as a compact body or as an operation stream.
    diff->Seek(static_cast<LONG>(at), CFile::begin);
    return marked;
}

CompactOutcome ApplyCompactBody(CFile* original, CFile* newFile, CFile* diff, DWORD originalLength, DWORD newLength,
                                const std::function<void(LONG)>& progress) {
    CCompactApplication body(original, diff, originalLength, newLength);
    return body.Apply(newFile, progress);
}

CompactOutcome CheckCompactBody(CFile* diff, DWORD originalLength, DWORD newLength) {
    const DWORD at = diff->GetPosition();
    // Null files and a progress call that does nothing send the body through the same loop as
    // applying, so both make the same checks of the body.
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

bool ReadProgramModel(CFile* diff, const CompactBodyFacts& facts, DWORD newLength, program::ModelTables& tables) {
    if (facts.streams <= StreamModel || facts.failure) return false;
    const DWORD at = diff->GetPosition();
    const StreamStarts starts = LocateStreams(at + CompactMarkerLength + CompactHeaderLengthOf(facts.version), facts);
    const bool read = LoadModel(diff, starts.at[StreamModel], facts, newLength, tables);
    diff->Seek(static_cast<LONG>(at), CFile::begin);
    return read;
}

CCompactApplication::CCompactApplication(CFile* original, CFile* diff, DWORD originalLength, DWORD newLength)
    : m_original(original), m_diff(diff), m_originalLength(originalLength), m_newLength(newLength) {
    const DWORD at = diff->GetPosition();
    m_facts = ReadHeader(diff, newLength);
    m_headerBytes = at + CompactMarkerLength + CompactHeaderLengthOf(m_facts.version);
    if (!m_facts.failure && m_facts.compact) m_starts = LocateStreams(diff->GetPosition(), m_facts);
    // Streams are read from the patch's mapping, on threads of their own.
    if (!m_facts.failure && m_facts.compact) diff->MapForReading();
    // From a mapping, the original is predicted while it is checked.
    if (original && original->MappedBytes()) StartProgram();
    diff->Seek(static_cast<LONG>(at), CFile::begin);
}

CCompactApplication::~CCompactApplication() = default;

void CCompactApplication::StartProgram() {
    if (m_programStarted || m_facts.failure || !m_facts.compact || m_facts.streams <= StreamModel) return;
    m_programStarted = true;
    m_programFailure =
        StartPredicting(m_original, m_originalLength, m_diff, m_facts, m_starts, m_newLength, m_predicted);
}

CompactOutcome CCompactApplication::Apply(CFile* newFile, const std::function<void(LONG)>& progress) {
    CompactOutcome outcome;
    CFile* const original = m_original;
    CFile* const diff = m_diff;
    const DWORD originalLength = m_originalLength;
    const DWORD newLength = m_newLength;
    const CompactBodyFacts& facts = m_facts;
    const StreamStarts& starts = m_starts;
    if (facts.failure || !facts.compact) {
        outcome.failure = facts.failure ? facts.failure : MsgUnknownTag;
        return outcome;
    }
    auto fail = [&](const char* message) {
        outcome.failure = message;
        return outcome;
    };
    const long long headerBytes = m_headerBytes;
    // A program body copies from the original as its model predicts it.
    const auto poll = [&] { progress(static_cast<LONG>(std::min<long long>(headerBytes, 0x7FFFFFFF))); };
    CPredictedOriginal* predicted = nullptr;
    if (facts.streams > StreamModel) {
        StartProgram();
        if (m_programFailure) return fail(m_programFailure);
        if (original && !m_predicted) return outcome;
        predicted = m_predicted.get();
    }
    // Long streams are decompressed ahead on threads of their own, from the
    // patch's mapping; the others here, as they are needed.
    const BYTE* patch = diff->MappedLength() >= starts.end ? diff->MappedBytes() : nullptr;
    std::unique_ptr<CStreamAhead> ahead[CompactStreamCount];
    std::unique_ptr<CStreamReader> streams[CompactStreamCount];
    for (int s = 0; s < CompactStreamCount; ++s) {
        if (patch && WorkerLimit() > 1 && facts.rawLength[s] >= AheadFrom)
            ahead[s] = CStreamAhead::Start(patch + starts.at[s], facts.packedLength[s], facts.rawLength[s]);
        streams[s] =
            ahead[s] ? std::make_unique<CStreamReader>(*ahead[s])
                     : std::make_unique<CStreamReader>(diff, starts.at[s], facts.packedLength[s], facts.rawLength[s]);
    }
    CStreamReader& differences = *streams[StreamDifferences];
    CStreamReader& literals = *streams[StreamLiterals];
    CControlReader controls(*streams[StreamControls], originalLength);
    CDifferenceReader differenceBytes(differences, newLength);
    // The new file's bytes are gathered in a buffer: the writes, the sum and
    // the seal's hashing then cost per buffer, not per operation. Each
    // operation is read a piece at a time as before, so that a fault stops
    // it with the same bytes written.
    std::vector<BYTE> gathered(GatherSize);
    size_t held = 0;
    auto flush = [&] {
        if (held == 0) return;
        if (newFile) newFile->Write(gathered.data(), static_cast<UINT>(held));
        outcome.newSum = AddByteValues(outcome.newSum, gathered.data(), held);
        outcome.writtenNewLength += static_cast<long long>(held);
        held = 0;
    };
    auto stop = [&](const char* message) {
        flush();
        return fail(message);
    };
    const char* fault = nullptr;
    auto streamFailure = [&](CStreamReader& stream) {
        return stop(stream.failure() ? stream.failure() : MsgCompactCut);
    };
    // Copies of a plain body come straight from the original's mapping.
    const BYTE* mapped =
        original && !predicted && original->MappedLength() >= originalLength ? original->MappedBytes() : nullptr;

    long long lastReported = 0;
    while (outcome.declaredNewLength < newLength) {
        CompactControl control;
        if (!controls.Next(control, static_cast<std::uint64_t>(newLength - outcome.declaredNewLength), fault))
            return stop(fault);
        const int kind = control.kind;
        std::int64_t readAt = control.start;
        if (kind != KindInsert && original && !predicted && !mapped)
            original->Seek(static_cast<LONG>(control.start), CFile::begin);
        outcome.declaredNewLength += static_cast<long long>(control.length);
        ++outcome.operations[kind];
        outcome.bytes[kind] += static_cast<long long>(control.length);
        for (std::uint64_t left = control.length; left > 0;) {
            const size_t n = static_cast<size_t>(std::min<std::uint64_t>(left, ChunkSize));
            if (GatherSize - held < n) flush();
            BYTE* into = gathered.data() + held;
            if (kind == KindInsert) {
                if (!literals.Read(into, n)) return streamFailure(literals);
            } else {
                if (!original) {
                    std::memset(into, 0, n);
                } else if (predicted) {
                    predicted->Read(into, static_cast<std::uint64_t>(readAt), n, poll);
                } else if (mapped) {
                    std::memcpy(into, mapped + readAt, n);
                } else if (original->ReadBytes(into, static_cast<UINT>(n)) != n) {
                    // An original shorter than the totals say: the checks after report it.
                    flush();
                    return outcome;
                }
                readAt += static_cast<std::int64_t>(n);
                if (kind == KindCopyDifferences) {
                    if (!differenceBytes.AddTo(into, n, fault)) return stop(fault);
                }
            }
            held += n;
            left -= n;
        }
        const long long consumed =
            headerBytes + streams[StreamControls]->consumed() + differences.consumed() + literals.consumed();
        if (consumed - lastReported >= ProgressStep) {
            progress(static_cast<LONG>(std::min<long long>(consumed, 0x7FFFFFFF)));
            lastReported = consumed;
        }
    }
    flush();
    if (predicted) predicted->Finish(poll);
    if (!differenceBytes.Finished()) return fail(differences.failure() ? differences.failure() : MsgCompactLeftover);
    for (CStreamReader* stream : {streams[StreamControls].get(), &literals})
        if (!stream->Finished()) return fail(stream->failure() ? stream->failure() : MsgCompactLeftover);
    diff->Seek(static_cast<LONG>(starts.end), CFile::begin);
    const int end = diff->ReadByte();
    // Exactly the end byte: a compact body has no older writer to allow for.
    if (end != EndByte) return fail(MsgCompactNoEnd);
    return outcome;
}

}  // namespace RorEdar
