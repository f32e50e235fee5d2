/*
 * A set-associative cache: the block index modulo Sets picks a set of Ways slots, and the slot
 * with the oldest m_used stamp gives way. Filling takes Claim, then Keep, joined by m_claimed, so
 * no other claim may come between them.
 */
#include "platform/file/block_cache.h"

#include <cstring>

#include "platform/memory/large_pages.h"

namespace {
constexpr std::size_t Sets = CBlockCache::Slots / CBlockCache::Ways;
constexpr std::size_t StoreSize = CBlockCache::Slots * CBlockCache::BlockSize;

// A jump lands anywhere in the store: on small pages nearly every one would
// miss the address translation cache.
BYTE* AllocateStore() { return static_cast<BYTE*>(MapLargePages(StoreSize)); }
}  // namespace

void CBlockCache::FreeStore::operator()(BYTE* data) const { UnmapLargePages(data, StoreSize); }

CBlockCache::CBlockCache() : m_data(AllocateStore()), m_tags(Slots, 0), m_used(Slots, 0) {}

const BYTE* CBlockCache::Find(std::uint64_t index) {
    // Block 1030 falls in set 6 of 1024, whose slots are 48 to 55.
    const std::size_t first = index % Sets * Ways;
    for (std::size_t slot = first; slot < first + Ways; ++slot) {
        if (m_tags[slot] != index + 1) continue;
        m_used[slot] = ++m_clock;
        return BlockAt(slot);
    }
    return nullptr;
}

BYTE* CBlockCache::BlockAt(std::size_t slot) const {
    // Slot 49 is way 1 of set 6, so its bytes are at block position 1 * 1024 + 6 = 1030.
    return m_data.get() + (slot % Ways * Sets + slot / Ways) * BlockSize;
}

std::size_t CBlockCache::SlotFor(std::uint64_t index) const {
    const std::size_t first = index % Sets * Ways;
    std::size_t oldest = first;
    for (std::size_t slot = first; slot < first + Ways; ++slot) {
        if (m_tags[slot] == index + 1) return slot;
        // A slot never filled has stamp 0 and so goes before any kept block.
        if (m_used[slot] < m_used[oldest]) oldest = slot;
    }
    return oldest;
}

BYTE* CBlockCache::Claim(std::uint64_t index) {
    m_claimed = SlotFor(index);
    m_tags[m_claimed] = 0;  // holds nothing until read in full
    return BlockAt(m_claimed);
}

void CBlockCache::Keep(std::uint64_t index) {
    m_tags[m_claimed] = index + 1;
    m_used[m_claimed] = ++m_clock;
}

void CBlockCache::StoreSpan(std::uint64_t start, const BYTE* data, std::size_t length) {
    // For start 1000 and length 8000 only block 1 is whole: it ends at 8192, within 9000, and its
    // bytes begin at data + 3096.
    for (std::uint64_t index = (start + BlockSize - 1) / BlockSize; (index + 1) * BlockSize <= start + length;
         ++index) {
        std::memcpy(Claim(index), data + (index * BlockSize - start), BlockSize);
        Keep(index);
    }
}
