/*
 * Compares written bytes with an expected file, read in step from its current position, in pieces
 * of up to 4096 bytes.
 */
#include "engine/facade/verify_stream.h"

#include <algorithm>
#include <cstring>

namespace RorEdar {

void CVerifyStream::Write(const void* buffer, UINT count) {
    const auto* in = static_cast<const BYTE*>(buffer);
    BYTE expected[4096];
    for (UINT done = 0; done < count && !m_differs;) {
        UINT want = std::min<UINT>(count - done, sizeof expected);
        UINT got = m_expected->Read(expected, want);
        // A short read means the expected file ended first, which counts as a difference.
        if (got < want || std::memcmp(expected, in + done, got) != 0) m_differs = true;
        done += want;
    }
    m_written += count;
}

bool CVerifyStream::Matches() {
    BYTE extra;
    // One more byte readable means the output was too short.
    return !m_differs && m_expected->Read(&extra, 1) == 0;
}

}  // namespace RorEdar
