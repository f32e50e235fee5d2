/*
 * Moves big-endian numbers between a DWORD and a stream, reading byte by byte and writing the last
 * four bytes at most in one call.
 */
#include "engine/format/byte_order.h"

#include "platform/file/file.h"

namespace RorEdar {

DWORD ReadBigEndian(CFile* stream, LONG count) {
    DWORD value = 0;
    for (LONG i = 0; i < count; ++i) {
        const int byte = stream->ReadByte();
        if (byte < 0) break;
        // Bytes 01 02 give 258; a fifth byte pushes the first out.
        value = value * 256 + static_cast<DWORD>(byte);
    }
    return value;
}

void WriteBigEndian(DWORD value, CFile* stream, LONG count) {
    const BYTE zero = 0;
    for (; count > 4; --count) stream->Write(&zero, 1);
    if (count <= 0) return;
    BYTE bytes[4];
    StoreBigEndian(value, bytes, count);
    stream->Write(bytes, static_cast<UINT>(count));
}

}  // namespace RorEdar
