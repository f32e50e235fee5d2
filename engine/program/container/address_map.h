#pragma once
// From addresses to the file offsets of the bytes that hold them, through the
// sections that have bytes in the file.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/program/program_image.h"

namespace RorEdar::program {

class AddressMap {
public:
    explicit AddressMap(const ProgramImage& image);

    // The file offset of [address, address + length) when one section holds
    // all of it in the file.
    std::optional<std::uint64_t> FileOffset(std::uint64_t address, std::uint64_t length) const;

private:
    struct Range {
        std::uint64_t address;
        std::uint64_t end;
        std::uint64_t fileOffset;
    };
    std::vector<Range> m_ranges;  // by address, never overlapping
};

}  // namespace RorEdar::program
