#include "engine/program/container/address_map.h"

#include <algorithm>

namespace RorEdar::program {

AddressMap::AddressMap(const ProgramImage& image) {
    for (const Section& section : image.sections) {
        // Bytes past the size in memory are not the program's (PE pads its
        // raw data to the file alignment).
        std::uint64_t length = section.fileSize;
        if (section.memorySize != 0) length = std::min(length, section.memorySize);
        if (length == 0 || section.address == 0 || section.address + length < section.address) continue;
        m_ranges.push_back({section.address, section.address + length, section.fileOffset});
    }
    std::sort(m_ranges.begin(), m_ranges.end(), [](const Range& a, const Range& b) { return a.address < b.address; });
    // Overlapping sections (a hostile table) would make the answer depend on
    // the order: keep the first of each overlap.
    std::vector<Range> kept;
    for (const Range& range : m_ranges)
        if (kept.empty() || range.address >= kept.back().end) kept.push_back(range);
    m_ranges = std::move(kept);
}

std::optional<std::uint64_t> AddressMap::FileOffset(std::uint64_t address, std::uint64_t length) const {
    auto after = std::upper_bound(m_ranges.begin(), m_ranges.end(), address,
                                  [](std::uint64_t a, const Range& range) { return a < range.address; });
    if (after == m_ranges.begin()) return std::nullopt;
    const Range& range = *(after - 1);
    if (address >= range.end || length > range.end - address) return std::nullopt;
    return range.fileOffset + (address - range.address);
}

}  // namespace RorEdar::program
