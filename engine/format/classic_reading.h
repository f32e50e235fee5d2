#pragma once
// Reading the classic operation stream: one operation after its operation
// byte, and the walk over the stream that applying and surveying share.
#include "platform/core/types.h"

class CFile;

// One operation of a patch's operation stream, as read after its operation byte.
struct DiffOperation {
    enum Kind { Insert, Copy, Reserved, End, Dropped };  // Dropped: the patch ended inside its length
    Kind kind = End;
    LONG length = 0;      // inserts and copies
    DWORD offset = 0;     // copies
    int offsetWidth = 0;  // copies: 2, 3 or 4
    int lengthBytes = 0;  // extra length bytes read
};

namespace RorEdar {

// Reads the length bytes and the offset that follow an operation byte; the
// literal bytes of an insert are left in the stream.
DiffOperation ReadOperation(BYTE operationByte, CFile* diff);

// Copies count bytes from source to destination, adding them to sum; returns
// how many it copied: fewer than count only when the source ran out.
LONG CopyWithSum(LONG count, CFile* source, CFile* destination, DWORD& sum);

// Reads operations from the stream's position until the end byte, the end of
// the stream or limit. An insert's literals are left to the caller, who reads
// or skips exactly its length.
class COperationWalker {
public:
    explicit COperationWalker(CFile* diff, unsigned long long limit = ~0ULL);

    // The next operation; false when the stream or the limit ends before an
    // operation byte. The end byte comes as an End operation.
    bool Next(DiffOperation& op);
    // Bytes of the stream taken up to and with the latest operation byte,
    // the literals of earlier inserts counted as read.
    long long OperationByteAt() const { return m_operationByteAt; }
    // Whether the latest operation's length bytes and offset were read whole
    // and lie before the limit.
    bool HeadWhole(const DiffOperation& op) const;
    // Whether an insert's literals end at the limit or before (true for any
    // other operation).
    bool LiteralsWhole(const DiffOperation& op) const;

private:
    unsigned long long HeadEnd(const DiffOperation& op) const;

    CFile* m_diff;
    unsigned long long m_limit;
    long long m_consumed = 0;
    long long m_operationByteAt = 0;
    unsigned long long m_at = 0;     // the position of the latest operation byte
    unsigned long long m_after = 0;  // the position after what ReadOperation read
};

}  // namespace RorEdar
