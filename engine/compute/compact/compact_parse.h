#pragma once
// Chooses the operations of a compact body: long copies that may carry
// differences, found from the longest matches anywhere in the original,
// with either index of it.
#include <functional>

#include "platform/core/types.h"

namespace RorEdar {

class CCompactEncoder;
class CSampledIndex;
class CSuffixMatcher;

void ParseCompact(const BYTE* original, LONG originalLength, const BYTE* newBytes, LONG newLength,
                  const CSuffixMatcher& matcher, CCompactEncoder& encoder, const std::function<void(LONG)>& progress);
void ParseCompact(const BYTE* original, LONG originalLength, const BYTE* newBytes, LONG newLength,
                  const CSampledIndex& index, CCompactEncoder& encoder, const std::function<void(LONG)>& progress);

}  // namespace RorEdar
