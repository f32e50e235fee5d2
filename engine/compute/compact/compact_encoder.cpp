// Streams of a compact body. Each is compressed on its own, so that the
// controls, the mostly zero differences and the literals each find their own
// statistics.
#include "engine/compute/compact/compact_encoder.h"

#define ZSTD_STATIC_LINKING_ONLY  // for ZSTD_c_stableInBuffer
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "engine/compute/polled_wait.h"
#include "engine/format/byte_order.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"
#include "platform/threads/parallel_tasks.h"

namespace RorEdar {

namespace {

// Every stream compressed hard.
constexpr int StreamLevel[MaxCompactStreams] = {19, 19, 19, 19};
constexpr std::size_t JobSize = std::size_t{1} << 20;

}  // namespace

void ConfigureStreamCompressor(ZSTD_CCtx* ctx, int level, std::size_t size) {
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_contentSizeFlag, 1);
    // The byte sums miss much damage (a copy moved to bytes of the same sum).
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_checksumFlag, 1);
    // Levels up to 19 keep a window of at most 2^23, below what readers accept.
    static_assert(CompactWindowLogMax >= 23);
    // zstd's own workers on jobs of a fixed size, each seeing the end of the
    // job before it: the frame is the same for any number of them from one
    // on, so the bytes do not depend on the machine (0.1% more bytes than
    // one job seeing the whole window, for half the time). Tables for what a
    // job sees: a third of the memory of the level's own per worker, and the
    // same bytes on the streams measured.
    if (!ZSTD_isError(ZSTD_CCtx_setParameter(ctx, ZSTD_c_nbWorkers, static_cast<int>(WorkersFor(size, JobSize))))) {
        ZSTD_CCtx_setParameter(ctx, ZSTD_c_jobSize, static_cast<int>(JobSize));
        ZSTD_CCtx_setParameter(ctx, ZSTD_c_overlapLog, 4);
        ZSTD_CCtx_setParameter(ctx, ZSTD_c_chainLog, 22);
        ZSTD_CCtx_setParameter(ctx, ZSTD_c_hashLog, 21);
    }
}

namespace {

// Bytes given to the compressor at a time, and room for its output at a
// time: a stop asked is seen between two calls, each a small part of a
// second at the strong level.
constexpr size_t ChunkBytes = 128 << 10;

// What the compressors of one body share.
struct CompressionRun {
    std::atomic<std::uint64_t> done{0};  // bytes taken by the compressors, of all streams
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;  // threads still compressing
};

// One zstd frame of the stream, or nothing for an empty one; false when
// memory ran out or the run was stopped. Given a chunk at a time in place (a
// stable input buffer) and taken out a chunk at a time: the frame is byte
// for byte the one-shot one. between runs after each call.
bool Compress(const std::vector<BYTE>& raw, int level, std::vector<BYTE>& packed, CompressionRun& run,
              const std::function<void()>& between) {
    if (raw.empty()) return true;
    ZSTD_CCtx* ctx = ZSTD_createCCtx();
    if (!ctx) return false;
    ConfigureStreamCompressor(ctx, level, raw.size());
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_stableInBuffer, 1);
    ZSTD_CCtx_setPledgedSrcSize(ctx, raw.size());
    bool whole = false;
    try {
        packed.resize(ZSTD_compressBound(raw.size()));
        ZSTD_outBuffer out = {packed.data(), 0, 0};
        ZSTD_inBuffer in = {raw.data(), 0, 0};
        while (!run.stop) {
            const size_t before = in.pos;
            in.size = std::min(raw.size(), in.pos + ChunkBytes);
            out.size = std::min(packed.size(), out.pos + ChunkBytes);
            const ZSTD_EndDirective mode = in.size == raw.size() ? ZSTD_e_end : ZSTD_e_continue;
            const size_t left = ZSTD_compressStream2(ctx, &out, &in, mode);
            if (ZSTD_isError(left)) break;
            run.done += in.pos - before;
            if (mode == ZSTD_e_end && left == 0) {
                packed.resize(out.pos);
                whole = true;
                break;
            }
            if (between) between();
        }
    } catch (...) {
        ZSTD_freeCCtx(ctx);
        throw;
    }
    ZSTD_freeCCtx(ctx);
    return whole;
}
}  // namespace

CCompactEncoder::CCompactEncoder(const BYTE* original, const BYTE* newBytes) : m_original(original), m_new(newBytes) {}

namespace {
void PutVarint(std::vector<BYTE>& out, std::uint64_t value) {
    for (; value >= 0x80; value >>= 7) out.push_back(static_cast<BYTE>(value | 0x80));
    out.push_back(static_cast<BYTE>(value));
}
}  // namespace

void CCompactEncoder::Control(std::uint64_t value) { PutVarint(m_streams[StreamControls], value); }

void CCompactEncoder::Add(const Operation& operation) {
    if (m_record) {
        m_record->push_back(operation);
        return;
    }
    if (operation.IsCopy())
        Copy(operation.at, operation.from, operation.length, operation.kind == Operation::CopyWithDifferences);
    else Insert(operation.at, operation.length);
}

void CCompactEncoder::Insert(LONG at, LONG length) {
    if (length <= 0) return;
    Control(static_cast<std::uint64_t>(length) << 2 | KindInsert);
    m_streams[StreamLiterals].insert(m_streams[StreamLiterals].end(), m_new + at, m_new + at + length);
}

void CCompactEncoder::Copy(LONG at, LONG from, LONG length, bool mayDiffer) {
    if (length <= 0) return;
    const BYTE* a = m_original + from;
    const BYTE* b = m_new + at;
    const bool equal = !mayDiffer || std::equal(a, a + length, b);
    Control(static_cast<std::uint64_t>(length) << 2 | (equal ? KindCopy : KindCopyDifferences));
    Control(ZigZag(static_cast<std::int64_t>(from) - m_previousEnd));
    m_previousEnd = static_cast<std::int64_t>(from) + length;
    if (equal) return;
    // Runs of zeros as counts: a tenth of the bytes to compress, which the
    // strong level then handles several times faster, and a little smaller.
    std::vector<BYTE>& out = m_streams[StreamDifferences];
    for (LONG i = 0; i < length; ++i) {
        const BYTE difference = static_cast<BYTE>(b[i] - a[i]);
        if (difference == 0) {
            ++m_zeroRun;
            continue;
        }
        PutVarint(out, m_zeroRun);
        out.push_back(difference);
        m_zeroRun = 0;
    }
}

std::uint64_t CCompactEncoder::RawSize() const {
    std::uint64_t size = 0;
    for (const auto& stream : m_streams) size += stream.size();
    return size;
}

void CCompactEncoder::Write(CFile* patch, const std::function<void(std::uint64_t)>& progress) {
    const int streams = m_program ? MaxCompactStreams : CompactStreamCount;
    std::vector<BYTE> packed[MaxCompactStreams];
    bool done[MaxCompactStreams] = {};
    CompressionRun run;
    const auto poll = [&] {
        if (progress) progress(run.done);
    };
    {
        std::vector<std::thread> workers;
        // However this block is left (poll may throw), the threads stop at
        // their next call and are waited for.
        struct Stopper {
            CompressionRun& run;
            std::vector<std::thread>& workers;
            ~Stopper() {
                run.stop = true;
                for (std::thread& worker : workers) worker.join();
            }
        } stopper{run, workers};
        std::vector<int> here;  // streams whose thread could not start
        for (int s = 0; s < streams; ++s) {
            std::lock_guard<std::mutex> lock(run.mutex);
            try {
                workers.emplace_back([&, s] {
                    try {
                        done[s] = Compress(m_streams[s], StreamLevel[s], packed[s], run, {});
                    } catch (const std::bad_alloc&) {}
                    std::lock_guard<std::mutex> finished(run.mutex);
                    --run.running;
                    run.changed.notify_all();
                });
                ++run.running;
            } catch (const std::system_error&) {
                here.push_back(s);
            }
        }
        for (int s : here) done[s] = Compress(m_streams[s], StreamLevel[s], packed[s], run, poll);
        WaitPolling(
            run.mutex, run.changed, [&] { return run.running == 0; }, poll);
    }
    poll();  // all compressed: told at least once, however fast
    for (int s = 0; s < streams; ++s)
        if (!done[s]) AfxThrowMemoryException();
    std::vector<BYTE> head(CompactMarker, CompactMarker + sizeof CompactMarker);
    head.push_back(m_program ? CompactProgramVersion : CompactVersion);
    DWORD body = 8 * streams;
    for (const auto& p : packed) body += static_cast<DWORD>(p.size());
    AppendBigEndian(head, body, 4);
    for (int s = 0; s < streams; ++s) {
        AppendBigEndian(head, static_cast<DWORD>(m_streams[s].size()), 4);
        AppendBigEndian(head, static_cast<DWORD>(packed[s].size()), 4);
    }
    patch->Write(head.data(), static_cast<UINT>(head.size()));
    for (const auto& p : packed)
        if (!p.empty()) patch->Write(p.data(), static_cast<UINT>(p.size()));
}

}  // namespace RorEdar
