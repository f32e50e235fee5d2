#pragma once
// Each container's half of ParseProgram and FindStructureFields.
#include <optional>
#include <vector>

#include "engine/program/container/bytes.h"
#include "engine/program/program_image.h"

namespace RorEdar::program {
namespace elf {
std::optional<ProgramImage> ParseImage(const FileBytes& file);
void FindFields(const ProgramImage& image, const FileBytes& file, std::vector<AddressField>& out);
}  // namespace elf
namespace pe {
std::optional<ProgramImage> ParseImage(const FileBytes& file);
void FindFields(const ProgramImage& image, const FileBytes& file, std::vector<AddressField>& out);
}  // namespace pe
}  // namespace RorEdar::program
