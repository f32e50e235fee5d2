#pragma once
// Recently read blocks of a file that is only read. Applying a patch jumps
// back and forth through the original; a copy from a place read shortly
// before then costs a memory copy instead of a system call, in a fixed 1 MiB.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/core/types.h"

class CBlockCache {
public:
    static constexpr std::size_t BlockSize = 4096;
    static constexpr std::size_t Slots = 256;

    CBlockCache();

    // Copies block `index` (its bytes from index * BlockSize) into out and
    // returns how many it holds; -1 when the block is not held.
    long Find(std::uint64_t index, BYTE* out) const;
    // Keeps the whole blocks that lie in [start, start + length) of data.
    void StoreSpan(std::uint64_t start, const BYTE* data, std::size_t length);

private:
    std::vector<BYTE> m_data;
    std::vector<std::uint64_t> m_tags;  // index + 1 of the block held; 0: none
};
