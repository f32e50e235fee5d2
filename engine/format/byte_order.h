#pragma once
// Numbers in a patch are big-endian, 1 to 4 bytes wide.
#include <vector>

#include "platform/core/types.h"

class CFile;

namespace RorEdar {

inline DWORD LoadBigEndian(const BYTE* bytes, int count) {
    DWORD value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

inline void StoreBigEndian(DWORD value, BYTE* bytes, int count) {
    for (int i = count - 1; i >= 0; --i, value >>= 8) bytes[i] = static_cast<BYTE>(value);
}

inline void AppendBigEndian(std::vector<BYTE>& out, DWORD value, int count) {
    for (int shift = 8 * (count - 1); shift >= 0; shift -= 8) out.push_back(static_cast<BYTE>(value >> shift));
}

// count bytes of stream, one read each; a stream that ends early gives the
// number of the bytes it had. More than 4 bytes keep the last 4.
DWORD ReadBigEndian(CFile* stream, LONG count);
// count bytes; past 4 the leading ones are zeros. Nothing for count <= 0.
void WriteBigEndian(DWORD value, CFile* stream, LONG count);

}  // namespace RorEdar
