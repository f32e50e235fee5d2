// The engine's stream routines, as members: those of the format, unchanged.
#include "engine/calculator.h"
#include "engine/format/byte_order.h"
#include "engine/format/classic_reading.h"

DiffOperation DADRorEdarCalculator::ReadOperation(BYTE operationByte, CFile* diff) {
    // The RorEdar:: prefix is needed here and in the members below: inside a member function the
    // bare name finds the member first, so the call would come back to itself and recurse until
    // the stack ran out.
    return RorEdar::ReadOperation(operationByte, diff);
}

DWORD DADRorEdarCalculator::ReadBigEndian(CFile* stream, LONG count) { return RorEdar::ReadBigEndian(stream, count); }

void DADRorEdarCalculator::WriteBigEndian(DWORD value, CFile* stream, LONG count) {
    RorEdar::WriteBigEndian(value, stream, count);
}

void DADRorEdarCalculator::CopyWithSum(LONG count, CFile* source, CFile* destination, DWORD& sum) {
    RorEdar::CopyWithSum(count, source, destination, sum);
}
