// The stream routines that applying and computing share: the operation
// byte's length forms and offsets, big-endian numbers, and copying with a sum.
#include <algorithm>

#include "engine/calculator.h"
#include "engine/format/byte_sum.h"
#include "platform/file/file.h"

using namespace RorEdar;

namespace {

// Length of one insert or copy from its form and the extra length bytes.
LONG DecodeLength(int form, int nibble, const BYTE extra[2]) {
    switch (form) {
    case FormShort: return nibble + ShortBias;
    case FormMedium: return nibble * 256 + extra[0] + MediumBias;
    default: return nibble * 65536 + extra[0] * 256 + extra[1] + LongBias;
    }
}

// The extra length bytes of a form, one read each; false when the patch ends.
bool ReadLengthBytes(CFile* diff, int form, BYTE extra[2]) {
    for (int i = 0; i < form; ++i) {
        const int byte = diff->ReadByte();
        if (byte < 0) return false;
        extra[i] = static_cast<BYTE>(byte);
    }
    return true;
}
}  // namespace

DiffOperation DADRorEdarCalculator::ReadOperation(BYTE operationByte, CFile* diff) {
    DiffOperation op;
    const int tag = operationByte & 0x0F;
    if (tag == TagEnd) return op;
    if (tag >= TagReservedFirst) {
        op.kind = DiffOperation::Reserved;
        return op;
    }
    const int form = tag % 3;
    BYTE extra[2] = {0, 0};
    if (!ReadLengthBytes(diff, form, extra)) {
        op.kind = DiffOperation::Dropped;
        return op;
    }
    op.lengthBytes = form;
    op.length = DecodeLength(form, operationByte >> 4, extra);
    if (tag <= TagInsertLong) {
        op.kind = DiffOperation::Insert;
        return op;
    }
    op.kind = DiffOperation::Copy;
    op.offsetWidth = 2 + (tag - TagCopy2Short) / 3;
    op.offset = ReadBigEndian(diff, op.offsetWidth);
    return op;
}

DWORD DADRorEdarCalculator::ReadBigEndian(CFile* stream, LONG count) {
    DWORD value = 0;
    for (LONG i = 0; i < count; ++i) {
        const int byte = stream->ReadByte();
        if (byte < 0) break;
        value = value * 256 + static_cast<DWORD>(byte);
    }
    return value;
}

void DADRorEdarCalculator::WriteBigEndian(DWORD value, CFile* stream, LONG count) {
    const BYTE zero = 0;
    for (; count > 4; --count) stream->Write(&zero, 1);
    for (; count > 0; --count) {
        const BYTE byte = static_cast<BYTE>(value >> (8 * (count - 1)));
        stream->Write(&byte, 1);
    }
}

void DADRorEdarCalculator::CopyWithSum(LONG count, CFile* source, CFile* destination, DWORD& sum) {
    CopyCounted(count, source, destination, sum);
}

// CopyWithSum that tells how many bytes it copied: fewer than count only when
// the source ran out.
LONG DADRorEdarCalculator::CopyCounted(LONG count, CFile* source, CFile* destination, DWORD& sum) {
    BYTE buffer[CopyBufferSize];
    LONG copied = 0;
    while (count > 0) {
        const UINT got = source->Read(buffer, static_cast<UINT>(std::min<LONG>(count, CopyBufferSize)));
        if (got == 0) break;
        destination->Write(buffer, got);
        sum = AddByteValues(sum, buffer, got);
        count -= static_cast<LONG>(got);
        copied += static_cast<LONG>(got);
    }
    return copied;
}
