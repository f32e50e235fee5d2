#pragma once
// The apply pass reads ahead and writes behind. Operations are decoded a
// batch at a time, their literals kept beside them, so that the original's
// bytes of the copies to come are asked for before they are needed; the new
// file's bytes are gathered, summed and written in large pieces.
#include <cstddef>
#include <vector>

#include "engine/format/classic_reading.h"

namespace RorEdar {

struct BatchedOperation {
    DiffOperation op;
    long long operationByteAt = 0;
    std::size_t literalsAt = 0;  // an insert's literals in the batch's store
    LONG literalsHeld = 0;       // how many of them it holds; -1: left in the stream, which is right at them
};

class COperationBatch {
public:
    COperationBatch(CFile* diff, CFile* original);

    // The next operations, up to the end byte (included) or the end of the
    // stream; false when none came. Only the last may leave its literals in
    // the stream.
    bool Fill();
    const std::vector<BatchedOperation>& Operations() const { return m_operations; }
    const BYTE* Literals(const BatchedOperation& op) const { return m_literals.data() + op.literalsAt; }

private:
    COperationWalker m_walker;
    CFile* m_diff;
    CFile* m_original;
    std::vector<BatchedOperation> m_operations;
    std::vector<BYTE> m_literals;
    bool m_ended = false;
};

// The new file's bytes on their way: gathered, then added to sum and written
// together.
class CGatheredWrites {
public:
    CGatheredWrites(CFile* destination, DWORD& sum);

    void Put(const BYTE* bytes, std::size_t count);
    // As CopyWithSum: count bytes of source, fewer only when it runs out.
    LONG CopyFrom(CFile* source, LONG count);
    // Everything gathered to the destination; the caller's last call.
    void Flush();

private:
    CFile* m_destination;
    DWORD& m_sum;
    std::vector<BYTE> m_bytes;
    std::size_t m_used = 0;
};

}  // namespace RorEdar
