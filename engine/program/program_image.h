#pragma once
// What the program modelling knows of a program file: where its sections lie
// in the file and in memory, and which fields of it hold addresses. Both
// directions derive these from a file alone, the same way, so that a patch
// needs to carry only what the original cannot tell.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace RorEdar::program {

// Stored in patches: the values never change.
enum class Container : std::uint8_t { Elf = 1, Pe = 2 };
enum class Architecture : std::uint8_t { X86_64 = 1 };

struct Section {
    std::string name;
    std::uint64_t fileOffset = 0;
    std::uint64_t fileSize = 0;  // 0: no bytes in the file (.bss)
    std::uint64_t address = 0;   // ELF: virtual address; PE: image base + RVA
    std::uint64_t memorySize = 0;
    bool executable = false;
};

struct ProgramImage {
    Container container = Container::Elf;
    Architecture architecture = Architecture::X86_64;
    std::uint64_t imageBase = 0;    // PE: the preferred base; ELF: 0
    std::vector<Section> sections;  // in the order of the file's section table
};

// How a field's value turns into the address it refers to.
enum class Base : std::uint8_t {
    Absolute,         // the value is the address
    NextInstruction,  // address of the field + width + tail: rel32 and RIP-relative operands
    Field,            // address of the field itself: pc-relative data such as .eh_frame's
    Moving,           // baseAddress, which moves with the program (.eh_frame_hdr's table)
    Fixed,            // baseAddress, which stays: the image base under a PE RVA
};

struct AddressField {
    std::uint64_t offset = 0;  // of the field, in the file
    std::uint8_t width = 4;    // 4 or 8; a 4-byte field is signed unless Fixed or Absolute
    std::uint8_t tail = 0;     // NextInstruction: bytes of the instruction after the field
    Base base = Base::Absolute;
    std::uint64_t baseAddress = 0;  // Moving and Fixed
};

// The file as a program, when it is an x86-64 ELF (ET_EXEC or ET_DYN) or PE32+
// (AMD64) whose headers and section table lie whole inside it; nothing
// otherwise. Never reads outside [data, data + size).
std::optional<ProgramImage> ParseProgram(const std::uint8_t* data, std::size_t size);

// The rel32 operands of calls, jumps and conditional jumps and the RIP-relative
// disp32 fields in code[0, size), which lies at fileOffset in the file: a
// linear sweep; bytes that decode as nothing are stepped over one at a time.
// Appends in increasing offset, fields never overlapping.
void FindCodeReferences(Architecture architecture, const std::uint8_t* code, std::size_t size, std::uint64_t fileOffset,
                        std::vector<AddressField>& out);

// The address fields of the container's structures (relocations, symbol
// values, unwind tables), by container; any structure not in its usual
// encoding is left out. Appends; any order, fields may overlap code fields.
void FindStructureFields(const ProgramImage& image, const std::uint8_t* data, std::size_t size,
                         std::vector<AddressField>& out);

}  // namespace RorEdar::program
