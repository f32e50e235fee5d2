#include "platform/file/block_cache.h"

#include <cstring>

namespace {
constexpr std::size_t Sets = CBlockCache::Slots / CBlockCache::Ways;
}

CBlockCache::CBlockCache() : m_data(new BYTE[Slots * BlockSize]), m_tags(Slots, 0), m_used(Slots, 0) {}

const BYTE* CBlockCache::Find(std::uint64_t index) {
    const std::size_t first = index % Sets * Ways;
    for (std::size_t slot = first; slot < first + Ways; ++slot) {
        if (m_tags[slot] != index + 1) continue;
        m_used[slot] = ++m_clock;
        return m_data.get() + slot * BlockSize;
    }
    return nullptr;
}

std::size_t CBlockCache::SlotFor(std::uint64_t index) const {
    const std::size_t first = index % Sets * Ways;
    std::size_t oldest = first;
    for (std::size_t slot = first; slot < first + Ways; ++slot) {
        if (m_tags[slot] == index + 1) return slot;
        if (m_used[slot] < m_used[oldest]) oldest = slot;
    }
    return oldest;
}

void CBlockCache::StoreSpan(std::uint64_t start, const BYTE* data, std::size_t length) {
    for (std::uint64_t index = (start + BlockSize - 1) / BlockSize; (index + 1) * BlockSize <= start + length;
         ++index) {
        const std::size_t slot = SlotFor(index);
        std::memcpy(m_data.get() + slot * BlockSize, data + (index * BlockSize - start), BlockSize);
        m_tags[slot] = index + 1;
        m_used[slot] = ++m_clock;
    }
}
