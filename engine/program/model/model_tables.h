#pragma once
// What a patch carries for the applier to predict as its writer did: the new
// file's sections, how each section of the original moved, the corrections
// voted for, and what the writer counted. Coded as varints, in this order.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/program/program_image.h"

namespace RorEdar::program {

// Where the new file's bytes lie in its memory: sorted by offset, none overlapping.
struct NewSection {
    std::uint64_t fileOffset = 0;
    std::uint64_t fileSize = 0;
    std::uint64_t address = 0;
    bool operator==(const NewSection&) const = default;
};

// Added to every prediction of a target that the key names.
struct Correction {
    std::uint64_t key = 0;  // increasing
    std::int64_t delta = 0;
    bool operator==(const Correction&) const = default;
};

struct ModelCounts {
    std::uint64_t references = 0;  // code references found in the original
    std::uint64_t referencesPredicted = 0;
    std::uint64_t structureFields = 0;
    std::uint64_t structuresPredicted = 0;
};

struct ModelTables {
    Container container = Container::Elf;
    Architecture architecture = Architecture::X86_64;
    ModelCounts counts;
    std::vector<NewSection> newSections;
    std::vector<std::int64_t> sectionShift;     // by the original's section index
    std::vector<Correction> corrections;        // by key: where the target was mapped from
    std::vector<Correction> targetCorrections;  // then by the target's address in the original
};

std::vector<std::uint8_t> EncodeTables(const ModelTables& tables);
// False when the bytes are not tables of a known container and architecture,
// end early or go on, or name a new section outside newLength bytes.
bool DecodeTables(const std::uint8_t* data, std::size_t size, std::uint64_t newLength, ModelTables& tables);

}  // namespace RorEdar::program
