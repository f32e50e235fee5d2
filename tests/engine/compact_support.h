#pragma once
// What the tests of compact patches share: computing one, applying one by
// names as roredar does, and building bodies by hand.
#include <zstd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/calculator.h"
#include "engine/format/compact_format.h"
#include "engine/format/format.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"
#include "tests/engine/apply_support.h"

// Where the body starts in a patch with the default signature.
inline constexpr size_t CompactBodyAt = 11 + RorEdar::TotalsBlockLength;

// When nothing was left, rebuilt stays empty, just as it is for an empty new file; only left tells
// the two apart.
struct CompactRun {
    Bytes rebuilt;
    bool left = false;  // a new file was left in place
    int failures = 0;
    std::vector<std::string> log;
};

class CompactTest : public ScratchFolder {
protected:
    static constexpr UINT ReadFlags = CFile::modeRead | CFile::typeBinary;
    static constexpr UINT CreateFlags = CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary;

    Bytes CompactDiff(const Bytes& original, const Bytes& newFile) {
        Write("original", original);
        Write("new", newFile);
        DADRorEdarCalculator engine;
        std::vector<std::string> log;
        engine.SetReporter(new RecordingReporter(&log));
        {
            CStdioFile o(Path("original").c_str(), ReadFlags);
            CStdioFile n(Path("new").c_str(), ReadFlags);
            CStdioFile p(Path("patch").c_str(), CreateFlags);
            engine.ComputeCompactDiff(&o, &n, &p, nullptr);
            p.Close();
        }
        EXPECT_EQ(engine.GetFailureCount(), 0);
        return Read("patch");
    }

    // Applies by names into a fresh path, as roredar apply does.
    CompactRun ApplyByName(const Bytes& original, const Bytes& patch, bool readsCompact = true) {
        Write("original", original);
        Write("patch", patch);
        // Tests call this in loops, so a file from an earlier call must not pass for the output of
        // this one.
        std::remove(Path("rebuilt").c_str());
        CompactRun run;
        DADRorEdarCalculator engine;
        engine.SetReporter(new RecordingReporter(&run.log));
        engine.SetReadsCompactBodies(readsCompact);
        try {
            engine.ApplyDiffByName(Path("original").c_str(), Path("rebuilt").c_str(), Path("patch").c_str(), nullptr);
        } catch (CException* e) {
            ExceptionGuard guard(e);
            run.log.push_back("exception");
        }
        run.failures = engine.GetFailureCount();
        run.left = std::filesystem::exists(Path("rebuilt"));
        if (run.left) run.rebuilt = Read("rebuilt");
        return run;
    }
};

// Builders of compact bodies from raw streams.
inline void PutVarint(Bytes& out, std::uint64_t value) {
    // Seven bits a byte, lowest first, with the high bit set on all but the last: 300 becomes AC
    // 02.
    for (; value >= 0x80; value >>= 7) out += static_cast<char>(value | 0x80);
    out += static_cast<char>(value);
}
inline Bytes Varint(std::uint64_t value) {
    Bytes out;
    PutVarint(out, value);
    return out;
}
inline Bytes Control(int kind, std::uint64_t length) {
    Bytes out;
    // The kind takes the low two bits, so kind 3 with length 2 gives 11.
    PutVarint(out, length << 2 | static_cast<std::uint64_t>(kind));
    return out;
}
inline Bytes Distance(std::int64_t delta) {
    Bytes out;
    PutVarint(out, RorEdar::ZigZag(delta));
    return out;
}
inline Bytes Zstd(const Bytes& raw, bool checksum = true) {
    // An empty stream is stored as no bytes at all, not as a frame with empty content.
    if (raw.empty()) return {};
    Bytes packed(ZSTD_compressBound(raw.size()), '\0');
    ZSTD_CCtx* ctx = ZSTD_createCCtx();
    // The reader refuses a frame without a checksum, so only tests of that refusal pass false.
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_checksumFlag, checksum ? 1 : 0);
    packed.resize(ZSTD_compress2(ctx, packed.data(), packed.size(), raw.data(), raw.size()));
    ZSTD_freeCCtx(ctx);
    return packed;
}

// A frame whose window is 2^windowLog whatever its content: the size is not
// known when compression starts, so no content size shrinks it.
inline Bytes ZstdWindow(const Bytes& raw, int windowLog) {
    Bytes packed(ZSTD_compressBound(raw.size()) + 64, '\0');
    ZSTD_CCtx* ctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_windowLog, windowLog);
    ZSTD_outBuffer out = {packed.data(), packed.size(), 0};
    ZSTD_inBuffer in = {raw.data(), raw.size(), 0};
    ZSTD_compressStream2(ctx, &out, &in, ZSTD_e_continue);
    ZSTD_inBuffer none = {nullptr, 0, 0};
    ZSTD_compressStream2(ctx, &out, &none, ZSTD_e_end);
    ZSTD_freeCCtx(ctx);
    packed.resize(out.pos);
    return packed;
}
// The legacy frame format v0.6 (magic 26 B5 2F FD), which the library still
// decodes: one raw block and no checksum, though bit 2 of its descriptor is
// set as a current frame's checksum flag is.
inline Bytes LegacyFrame(const Bytes& raw) {
    const char size = static_cast<char>(raw.size());
    return Bytes("\x26\xB5\x2F\xFD\x44", 5) + size + Bytes("\x40\x00", 2) + size + raw + Bytes("\xC0\x00\x00", 3);
}

struct BodyStreams {
    Bytes raw[RorEdar::CompactStreamCount];
    Bytes packed[RorEdar::CompactStreamCount];
    // Lengths written into the header; by default the true ones.
    std::int64_t rawLength[RorEdar::CompactStreamCount] = {-1, -1, -1};
    std::int64_t bodyLength = -1;
    int version = RorEdar::CompactVersion;
};

inline Bytes Body(BodyStreams s) {
    Bytes out(reinterpret_cast<const char*>(RorEdar::CompactMarker), sizeof RorEdar::CompactMarker);
    out += static_cast<char>(s.version);
    // The stated length leaves out the four bytes of the length field itself.
    DWORD body = RorEdar::CompactHeaderLength - 4;
    for (int i = 0; i < RorEdar::CompactStreamCount; ++i) {
        // Packed bytes set by a test are kept, so a stream can be damaged while its raw length
        // still comes from raw.
        if (s.packed[i].empty()) s.packed[i] = Zstd(s.raw[i]);
        body += static_cast<DWORD>(s.packed[i].size());
    }
    out += BigEndian(s.bodyLength >= 0 ? static_cast<DWORD>(s.bodyLength) : body);
    for (int i = 0; i < RorEdar::CompactStreamCount; ++i) {
        out += BigEndian(static_cast<DWORD>(s.rawLength[i] >= 0 ? s.rawLength[i] : s.raw[i].size()));
        out += BigEndian(static_cast<DWORD>(s.packed[i].size()));
    }
    for (const Bytes& p : s.packed) out += p;
    return out;
}
