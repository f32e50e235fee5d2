// The compressors take the streams a chunk at a time, so that a stop is seen
// soon; the frames must still be byte for byte the one-shot ones, which the
// patches written before were made of.
#include <gtest/gtest.h>
#include <zstd.h>

#include <random>
#include <vector>

#include "engine/compute/compact/compact_encoder.h"
#include "engine/format/byte_order.h"
#include "engine/format/compact_format.h"
#include "platform/file/file.h"
#include "tests/support/patch_bytes.h"
#include "tests/support/scratch_folder.h"

namespace {
using namespace RorEdar;

DWORD DwordAt(const Bytes& bytes, size_t at) {
    return LoadBigEndian(reinterpret_cast<const BYTE*>(bytes.data() + at), 4);
}

class CompactEncoderTest : public ScratchFolder {};

TEST_F(CompactEncoderTest, ChunkedFramesAreTheOneShotFrames) {
    // Text-like literals of several of zstd's jobs, and longer than the window
    // of the strong level (2^23), where on one thread chunks given otherwise
    // than in place would make another frame.
    std::mt19937 rng(5);
    std::vector<BYTE> literals;
    while (literals.size() < (9u << 20)) {
        const int word = static_cast<int>(rng() % 5000);
        for (char c : "entry " + std::to_string(word * word) + (rng() % 7 == 0 ? "\n" : " ")) literals.push_back(c);
    }
    CCompactEncoder encoder(nullptr, literals.data());
    encoder.Add({Operation::Insert, 0, static_cast<LONG>(literals.size())});
    int told = 0;
    {
        CStdioFile body(Path("body").c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary);
        encoder.Write(&body, [&](std::uint64_t) { ++told; });
        body.Close();
    }
    EXPECT_GT(told, 0);
    const Bytes written = Read("body");
    // The marker, the body's length, then the raw and packed length of each stream.
    size_t at = CompactMarkerLength + 4 + 8 * CompactStreamCount;
    for (int s = 0; s < StreamLiterals; ++s) at += DwordAt(written, CompactMarkerLength + 4 + 8 * s + 4);
    const DWORD packed = DwordAt(written, CompactMarkerLength + 4 + 8 * StreamLiterals + 4);

    ZSTD_CCtx* ctx = ZSTD_createCCtx();
    ConfigureStreamCompressor(ctx, 19, literals.size());
    std::vector<char> expected(ZSTD_compressBound(literals.size()));
    expected.resize(ZSTD_compress2(ctx, expected.data(), expected.size(), literals.data(), literals.size()));
    ZSTD_freeCCtx(ctx);
    ASSERT_EQ(packed, expected.size());
    EXPECT_TRUE(written.compare(at, packed, expected.data(), expected.size()) == 0);
}

}  // namespace
