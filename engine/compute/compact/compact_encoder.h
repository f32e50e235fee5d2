#pragma once
// Gathers the operations of a compact body into its three streams, and
// writes the body compressed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/format/compact_format.h"
#include "engine/format/operation.h"
#include "platform/core/types.h"

class CFile;
struct ZSTD_CCtx_s;

namespace RorEdar {

// The parameters every stream of a compact body is compressed with, for
// size bytes: the frame they give is the same however the bytes are fed.
void ConfigureStreamCompressor(ZSTD_CCtx_s* ctx, int level, std::size_t size);

class CCompactEncoder {
public:
    // Both files stay the caller's, held whole until the last operation is added.
    CCompactEncoder(const BYTE* original, const BYTE* newBytes);

    // A copy with differences carries them where its bytes are not all
    // equal to the original's; a plain copy must have none.
    void Add(const Operation& operation);

    // While set, Add only appends to operations, encoding nothing.
    void Record(std::vector<Operation>* operations) { m_record = operations; }
    // The bytes copies take from from now on (held by the caller until the last Add).
    void SetOriginal(const BYTE* original) { m_original = original; }
    // A program body: its model stream's raw bytes, written as a fourth stream.
    void SetModel(std::vector<BYTE> model) {
        m_streams[StreamModel] = std::move(model);
        m_program = true;
    }

    // Bytes of the three streams before compression.
    std::uint64_t RawSize() const;
    // Compresses the streams side by side (a thread each, or this one where
    // one cannot start: the bytes do not depend on how many there are) and
    // writes the marker and the body. progress is told the bytes compressed
    // so far, from this thread, often; it may throw to stop the work.
    void Write(CFile* patch, const std::function<void(std::uint64_t compressed)>& progress = {});

private:
    void Insert(LONG at, LONG length);
    void Copy(LONG at, LONG from, LONG length, bool mayDiffer);
    void Control(std::uint64_t value);

    const BYTE* m_original;
    const BYTE* m_new;
    std::int64_t m_previousEnd = 0;
    std::uint64_t m_zeroRun = 0;  // zero differences since the last pair
    std::vector<BYTE> m_streams[MaxCompactStreams];
    std::vector<Operation>* m_record = nullptr;
    bool m_program = false;
};

}  // namespace RorEdar
