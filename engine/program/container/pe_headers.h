#pragma once
// The parts of a PE32+ file's headers that the image and the structure
// passes read; both go through ReadPeHeaders, so that a file is read one way.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/program/container/address_map.h"
#include "engine/program/container/bytes.h"

namespace RorEdar::program::pe {

// Data directory indexes (IMAGE_DIRECTORY_ENTRY_*).
enum : unsigned {
    ExportDirectory = 0,
    ImportDirectory = 1,
    ExceptionDirectory = 3,
    SecurityDirectory = 4,  // holds a file offset, not an address
    RelocationDirectory = 5,
    TlsDirectory = 9,
    DirectoryCount = 16,
};

struct SectionHeader {
    std::string name;
    std::uint32_t virtualSize = 0;
    std::uint32_t virtualAddress = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawOffset = 0;
    std::uint32_t characteristics = 0;

    // Some linkers leave VirtualSize 0: the raw data's size is then the size.
    std::uint32_t MemorySize() const { return virtualSize != 0 ? virtualSize : rawSize; }
};

struct Directory {
    std::uint32_t address = 0;  // an RVA
    std::uint32_t size = 0;
};

struct Headers {
    std::uint64_t optionalHeader = 0;  // its file offset
    std::uint64_t imageBase = 0;
    std::uint32_t directoryCount = 0;  // at most DirectoryCount
    Directory directories[DirectoryCount];
    std::vector<SectionHeader> sections;
};

// The offset of the entry point's RVA and of the first data directory, from
// the start of the optional header.
inline constexpr std::uint64_t EntryPointField = 16;
inline constexpr std::uint64_t DirectoriesField = 112;

// Where the bytes at an RVA lie in the file, through the section table.
class Rvas {
public:
    explicit Rvas(const ProgramImage& image) : m_map(image), m_base(image.imageBase) {}
    std::uint64_t Base() const { return m_base; }
    std::optional<std::uint64_t> FileOffset(std::uint64_t rva, std::uint64_t length) const {
        return rva > ~m_base ? std::nullopt : m_map.FileOffset(m_base + rva, length);
    }
    const AddressMap& Addresses() const { return m_map; }

private:
    AddressMap m_map;
    std::uint64_t m_base;
};

// The headers of a PE32+ file for AMD64, when the headers, the section table
// and every section's raw data lie inside the file.
std::optional<Headers> ReadPeHeaders(const FileBytes& file);

}  // namespace RorEdar::program::pe
