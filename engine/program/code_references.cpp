#include "engine/program/x86_64/code_references.h"
#include "engine/program/program_image.h"

namespace RorEdar::program {

void FindCodeReferences(Architecture architecture, const std::uint8_t* code, std::size_t size, std::uint64_t fileOffset,
                        std::vector<AddressField>& out) {
    switch (architecture) {
    case Architecture::X86_64: x86_64::FindCodeReferences(code, size, fileOffset, out); return;
    }
    // An architecture this build does not know has no code references.
}

}  // namespace RorEdar::program
