#pragma once
// The x86-64 half of FindCodeReferences.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/program/program_image.h"

namespace RorEdar::program::x86_64 {

void FindCodeReferences(const std::uint8_t* code, std::size_t size, std::uint64_t fileOffset,
                        std::vector<AddressField>& out);

}  // namespace RorEdar::program::x86_64
