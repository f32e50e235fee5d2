#pragma once
// What every matcher hands to an encoder: a stretch of the new file, given as
// literal bytes or copied from the original, in new-file order.
#include "platform/core/types.h"

namespace RorEdar {

struct Operation {
    enum Kind : BYTE {
        Insert,
        Copy,                 // the original's bytes as they are
        CopyWithDifferences,  // the original's bytes plus a difference each (compact bodies only; may be all zero)
    };
    Kind kind = Insert;
    LONG at = 0;  // in the new file
    LONG length = 0;
    LONG from = 0;  // copies: in the original

    bool IsCopy() const { return kind != Insert; }
    LONG End() const { return at + length; }
};

}  // namespace RorEdar
