#pragma once
// Gathers the operations of a compact body into its three streams, and
// writes the body compressed.
#include <vector>

#include "engine/format/compact_format.h"
#include "engine/format/operation.h"
#include "platform/core/types.h"

class CFile;

class CCompactEncoder {
public:
    // Both files stay the caller's, held whole until the last operation is added.
    CCompactEncoder(const BYTE* original, const BYTE* newBytes);

    // A copy with differences carries them where its bytes are not all
    // equal to the original's; a plain copy must have none.
    void Add(const RorEdar::Operation& operation);

    // Compresses the streams side by side (one thread each, so the bytes do
    // not depend on how many there are) and writes the marker and the body.
    void Write(CFile* patch);

private:
    void Insert(LONG at, LONG length);
    void Copy(LONG at, LONG from, LONG length, bool mayDiffer);
    void Control(std::uint64_t value);

    const BYTE* m_original;
    const BYTE* m_new;
    std::int64_t m_previousEnd = 0;
    std::uint64_t m_zeroRun = 0;  // zero differences since the last pair
    std::vector<BYTE> m_streams[RorEdar::CompactStreamCount];
};
