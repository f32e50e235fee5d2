#pragma once
// The format's byte sum: byte values added into 32 bits that wrap.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/core/types.h"

namespace RorEdar {

// Adds the values of count bytes to sum, eight at a time in 16-bit lanes
// (128 words of at most 510 per lane fit before the lanes are folded).
inline DWORD AddByteValues(DWORD sum, const BYTE* data, size_t count) {
    constexpr std::uint64_t evenBytes = 0x00FF00FF00FF00FFull;
    constexpr size_t wordsPerFold = 128;
    while (count >= 8) {
        const size_t words = std::min(count / 8, wordsPerFold);
        std::uint64_t lanes = 0;
        for (size_t i = 0; i < words; ++i) {
            std::uint64_t word;
            std::memcpy(&word, data + 8 * i, 8);
            lanes += (word & evenBytes) + ((word >> 8) & evenBytes);
        }
        sum +=
            static_cast<DWORD>((lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48));
        data += 8 * words;
        count -= 8 * words;
    }
    for (; count > 0; --count) sum += *data++;
    return sum;
}

}  // namespace RorEdar
