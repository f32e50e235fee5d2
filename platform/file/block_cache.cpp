#include "platform/file/block_cache.h"

#include <cstring>

CBlockCache::CBlockCache() : m_data(Slots * BlockSize), m_tags(Slots, 0) {}

long CBlockCache::Find(std::uint64_t index, BYTE* out) const {
    const std::size_t slot = index % Slots;
    if (m_tags[slot] != index + 1) return -1;
    std::memcpy(out, m_data.data() + slot * BlockSize, BlockSize);
    return static_cast<long>(BlockSize);
}

void CBlockCache::StoreSpan(std::uint64_t start, const BYTE* data, std::size_t length) {
    std::uint64_t index = (start + BlockSize - 1) / BlockSize;
    for (; (index + 1) * BlockSize <= start + length; ++index) {
        const std::size_t slot = index % Slots;
        std::memcpy(m_data.data() + slot * BlockSize, data + (index * BlockSize - start), BlockSize);
        m_tags[slot] = index + 1;
    }
}
