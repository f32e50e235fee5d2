#pragma once
// Recently read blocks of a file that is only read. Applying a patch jumps
// back and forth through the original, often to places read long before; a
// copy from a kept block then costs neither a system call nor a block copy.
// The store is fixed (32 MiB), its pages touched only as blocks come; large
// pages where the system has them, since copies land all over it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/types.h"

class CBlockCache {
public:
    static constexpr std::size_t BlockSize = 4096;
    static constexpr std::size_t Ways = 8;  // the slots a block may take, their tags in one cache line
    static constexpr std::size_t Slots = 8192;

    CBlockCache();

    // The bytes of block `index` (BlockSize of them, from index * BlockSize)
    // or nullptr when the block is not held. They stay valid until the next
    // Claim or StoreSpan.
    const BYTE* Find(std::uint64_t index);
    // A slot to read block `index` into, in place of the least recently used
    // block of its set; the block is held once Keep is called for it.
    BYTE* Claim(std::uint64_t index);
    void Keep(std::uint64_t index);  // the block last claimed, now read in full
    // Keeps the whole blocks that lie in [start, start + length) of data,
    // each in place of the least recently used block of its set.
    void StoreSpan(std::uint64_t start, const BYTE* data, std::size_t length);

private:
    struct FreeStore {
        void operator()(BYTE* data) const;
    };
    // Not value-initialised: pages untouched cost no memory. Way-major, so a
    // small file's blocks lie together.
    std::unique_ptr<BYTE, FreeStore> m_data;
    std::vector<std::uint64_t> m_tags;  // index + 1 of the block held; 0: none
    std::vector<std::uint64_t> m_used;  // when each slot was last found or stored
    std::uint64_t m_clock = 0;
    std::size_t m_claimed = 0;
    std::size_t SlotFor(std::uint64_t index) const;  // the block's own slot, else its set's oldest
    BYTE* BlockAt(std::size_t slot) const;           // slots are numbered set-major, for the tags
};
