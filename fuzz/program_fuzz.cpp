// Checks that any bytes either are no program or give sections whose file
// bytes lie inside them, and that the structure passes find only fields
// inside the file, also when the file is cut short of the image it had.
#include <cstring>
#include <vector>

#include "engine/program/program_image.h"
#include "fuzz/fuzz_support.h"

using namespace RorEdar::program;

namespace {
void CheckFields(const ProgramImage& image, const std::uint8_t* data, size_t size) {
    // A copy of exactly size bytes, so that the sanitizer sees a read past it.
    std::vector<std::uint8_t> file(data, data + size);
    std::vector<AddressField> fields;
    FindStructureFields(image, file.data(), file.size(), fields);
    for (const AddressField& field : fields) {
        FUZZ_CHECK(field.width == 4 || field.width == 8);
        FUZZ_CHECK(field.offset <= size && field.width <= size - field.offset);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::optional<ProgramImage> image = ParseProgram(data, size);
    if (!image) return 0;
    FUZZ_CHECK(!image->sections.empty());
    for (const Section& section : image->sections)
        FUZZ_CHECK(section.fileOffset <= size && section.fileSize <= size - section.fileOffset);
    CheckFields(*image, data, size);
    CheckFields(*image, data, size / 2);
    return 0;
}
