// Reading the classic operation stream: the operation byte's length forms and
// offsets, the walk over the operations, and copying with a sum.
#include "engine/format/classic_reading.h"

#include <algorithm>

#include "engine/format/byte_order.h"
#include "engine/format/byte_sum.h"
#include "engine/format/format.h"
#include "platform/file/file.h"

namespace RorEdar {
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

// Inline in the walk: a returned operation read back at once would stall on
// its own stores.
[[gnu::always_inline]] inline DiffOperation DecodeOperation(BYTE operationByte, CFile* diff) {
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
}  // namespace

DiffOperation ReadOperation(BYTE operationByte, CFile* diff) { return DecodeOperation(operationByte, diff); }

LONG CopyWithSum(LONG count, CFile* source, CFile* destination, DWORD& sum) {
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

COperationWalker::COperationWalker(CFile* diff, unsigned long long limit) : m_diff(diff), m_limit(limit) {}

bool COperationWalker::Next(DiffOperation& op) {
    m_at = m_diff->GetPosition();
    if (m_at >= m_limit) return false;
    const int operationByte = m_diff->ReadByte();
    if (operationByte < 0) return false;
    m_operationByteAt = ++m_consumed;
    op = DecodeOperation(static_cast<BYTE>(operationByte), m_diff);
    m_after = m_diff->GetPosition();
    if (op.kind == DiffOperation::Insert || op.kind == DiffOperation::Copy)
        m_consumed += op.lengthBytes + op.offsetWidth;
    if (op.kind == DiffOperation::Insert) m_consumed += op.length;
    return true;
}

bool COperationWalker::HeadWhole(const DiffOperation& op) const {
    return op.kind != DiffOperation::Dropped && m_after == HeadEnd(op) && m_after <= m_limit;
}

bool COperationWalker::LiteralsWhole(const DiffOperation& op) const {
    return op.kind != DiffOperation::Insert || HeadEnd(op) + static_cast<unsigned long long>(op.length) <= m_limit;
}

unsigned long long COperationWalker::HeadEnd(const DiffOperation& op) const {
    return m_at + 1 + static_cast<unsigned long long>(op.lengthBytes + op.offsetWidth);
}

}  // namespace RorEdar
