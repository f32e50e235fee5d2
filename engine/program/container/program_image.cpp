// Which container a file is, and the passes that read it.
#include "engine/program/program_image.h"

#include "engine/program/container/parse_by_container.h"

namespace RorEdar::program {

std::optional<ProgramImage> ParseProgram(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr) return std::nullopt;
    const FileBytes file(data, size);
    if (std::optional<ProgramImage> image = elf::ParseImage(file)) return image;
    return pe::ParseImage(file);
}

void FindStructureFields(const ProgramImage& image, const std::uint8_t* data, std::size_t size,
                         std::vector<AddressField>& out) {
    if (data == nullptr) return;
    const FileBytes file(data, size);
    switch (image.container) {
    case Container::Elf: elf::FindFields(image, file, out); return;
    case Container::Pe: pe::FindFields(image, file, out); return;
    }
}

}  // namespace RorEdar::program
