#pragma once
// What an operation costs in the classic operation stream, in bytes: its
// operation byte, its extra length bytes and, for a copy, its offset.
#include "engine/format/classic_encoder.h"

namespace RorEdar {

// Operations of one kind over length bytes are cut as the encoder cuts them:
// as many of the longest as fit, then the rest.
constexpr LONG InsertHeadCost(LONG length) {
    LONG cost = 0;
    for (; length > LongMax; length -= LongMax) cost += 3;
    return cost + 1 + LengthBytes(length);
}

constexpr LONG CopyCost(DWORD offset, LONG length) {
    LONG cost = 0;
    for (; length > LongMax; length -= LongMax, offset += LongMax) cost += 3 + OffsetWidth(offset);
    return cost + 1 + LengthBytes(length) + OffsetWidth(offset);
}

}  // namespace RorEdar
