#pragma once
// The parts of an x86-64 ELF file's headers that the image and the structure
// passes read; both go through ReadElfHeaders, so that a file is read one way.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/program/container/bytes.h"

namespace RorEdar::program::elf {

inline constexpr std::uint32_t Null = 0;    // SHT_NULL
inline constexpr std::uint32_t NoBits = 8;  // SHT_NOBITS
inline constexpr std::uint64_t Alloc = 0x2;
inline constexpr std::uint64_t ExecInstr = 0x4;
inline constexpr std::uint64_t ProgramHeaderSize = 56;  // of an ELF64 program header

struct SectionHeader {
    std::string name;
    std::uint32_t type = 0;
    std::uint64_t flags = 0;
    std::uint64_t address = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
    std::uint64_t entrySize = 0;

    // The bytes it has in the file: none for SHT_NOBITS, nor for the null
    // section, whose size may hold the section count.
    std::uint64_t FileSize() const { return type == NoBits || type == Null ? 0 : size; }
};

struct Headers {
    std::uint64_t entry = 0;
    std::uint64_t programHeaderOffset = 0;
    std::uint16_t programHeaderCount = 0;  // 0 when the table is not whole in the file
    std::vector<SectionHeader> sections;   // index 0 is the null section
};

// The ELF header and section table of an x86-64 ET_EXEC or ET_DYN file,
// when every header, name and section's bytes lie inside the file.
std::optional<Headers> ReadElfHeaders(const FileBytes& file);

}  // namespace RorEdar::program::elf
