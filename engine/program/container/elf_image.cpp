// The ELF half of ParseProgram: the header, the section table and the
// section names, each checked against the file before it is read.
#include <cstring>

#include "engine/program/container/elf_headers.h"
#include "engine/program/container/parse_by_container.h"

namespace RorEdar::program::elf {
namespace {

constexpr std::uint16_t Executable = 2;      // ET_EXEC
constexpr std::uint16_t Shared = 3;          // ET_DYN
constexpr std::uint16_t MachineX86_64 = 62;  // EM_X86_64
constexpr std::uint64_t HeaderSize = 64;
constexpr std::uint64_t SectionHeaderSize = 64;
constexpr std::uint16_t ExtendedIndex = 0xFFFF;  // SHN_XINDEX: the real value is in section 0

// The whole 64-byte header must be present before anything is compared, so the fixed offsets read
// here and in ReadElfHeaders lie inside the file. Ident stops before the byte for the system ABI,
// so that byte does not decide.
bool IsX86_64Program(const FileBytes& file) {
    static const std::uint8_t Ident[] = {0x7F, 'E', 'L', 'F', 2 /* 64-bit */, 1 /* little-endian */, 1};
    if (!file.Holds(0, HeaderSize) || std::memcmp(file.Data(), Ident, sizeof Ident) != 0) return false;
    const std::uint16_t type = file.U16(16);
    return (type == Executable || type == Shared) && file.U16(18) == MachineX86_64;
}

// The caller has checked that the 64 bytes from at lie in the file. The name stays empty: its
// index, at offset 0, can be resolved only once the string table is known.
SectionHeader ReadSectionHeader(const FileBytes& file, std::uint64_t at) {
    SectionHeader header;
    header.type = file.U32(at + 4);
    header.flags = file.U64(at + 8);
    header.address = file.U64(at + 16);
    header.offset = file.U64(at + 24);
    header.size = file.U64(at + 32);
    header.link = file.U32(at + 40);
    header.entrySize = file.U64(at + 56);
    return header;
}

// The NUL-terminated name at index in the string table, when it ends inside it.
std::optional<std::string> NameAt(const FileBytes& file, const SectionHeader& table, std::uint32_t index) {
    // Relies on ReadElfHeaders having checked the table's bytes against the file. A table without
    // file bytes has size 0 and fails for every index; in one of 10 bytes, index 9 can only give
    // an empty name and index 10 fails.
    if (index >= table.FileSize()) return std::nullopt;
    const char* begin = reinterpret_cast<const char*>(file.Data() + table.offset + index);
    const void* end = std::memchr(begin, 0, table.FileSize() - index);
    if (end == nullptr) return std::nullopt;
    return std::string(begin, static_cast<const char*>(end));
}

}  // namespace

std::optional<Headers> ReadElfHeaders(const FileBytes& file) {
    if (!IsX86_64Program(file)) return std::nullopt;
    Headers headers;
    headers.entry = file.U64(24);
    headers.programHeaderOffset = file.U64(32);
    const std::uint64_t sectionOffset = file.U64(40);
    const std::uint16_t programEntrySize = file.U16(54);
    const std::uint16_t programCount = file.U16(56);
    const std::uint16_t sectionEntrySize = file.U16(58);
    std::uint64_t sectionCount = file.U16(60);
    // Wider than the 16-bit field, since section 0's 32-bit link may replace it.
    std::uint32_t namesIndex = file.U16(62);

    // A program header table of another entry size, or one cut off, does not reject the file: the
    // count stays 0 and FindHeaderFields visits no entry.
    if (programEntrySize == ProgramHeaderSize &&
        file.Holds(headers.programHeaderOffset, programCount * ProgramHeaderSize))
        headers.programHeaderCount = programCount;

    // A file without a section table (stripped of it) is not modelled.
    if (sectionOffset == 0 || sectionEntrySize != SectionHeaderSize || !file.Holds(sectionOffset, SectionHeaderSize))
        return std::nullopt;
    // Past 0xFF00 sections the count and the names' index move into section 0.
    const SectionHeader first = ReadSectionHeader(file, sectionOffset);
    if (sectionCount == 0) sectionCount = first.size;
    if (namesIndex == ExtendedIndex) namesIndex = first.link;
    // The table must lie in the file, which also bounds the count.
    if (sectionCount == 0 || sectionCount > file.Size() / SectionHeaderSize ||
        !file.Holds(sectionOffset, sectionCount * SectionHeaderSize) || namesIndex >= sectionCount)
        return std::nullopt;

    // The checks above bound this allocation: a file of 6400 bytes can claim at most 100 sections.
    // Comparing with the divided size first also keeps the product from overflowing.
    headers.sections.reserve(sectionCount);
    for (std::uint64_t i = 0; i < sectionCount; ++i) {
        SectionHeader section = ReadSectionHeader(file, sectionOffset + i * SectionHeaderSize);
        // Only receives the sum. The address check takes the full size, so a section without file
        // bytes must not wrap around the address space either.
        std::uint64_t end = 0;
        if (!file.Holds(section.offset, section.FileSize()) || AddOverflows(section.address, section.size, &end))
            return std::nullopt;
        headers.sections.push_back(section);
    }
    const SectionHeader names = headers.sections[namesIndex];
    // A second pass, because the section that holds the names may stand anywhere in the table. One
    // name that cannot be read rejects the whole file.
    for (std::uint64_t i = 0; i < sectionCount; ++i) {
        const std::uint32_t nameIndex = file.U32(sectionOffset + i * SectionHeaderSize);
        std::optional<std::string> name = NameAt(file, names, nameIndex);
        if (!name) return std::nullopt;
        headers.sections[i].name = std::move(*name);
    }
    return headers;
}

std::optional<ProgramImage> ParseImage(const FileBytes& file) {
    std::optional<Headers> headers = ReadElfHeaders(file);
    if (!headers) return std::nullopt;
    ProgramImage image;
    image.container = Container::Elf;
    image.architecture = Architecture::X86_64;
    image.sections.reserve(headers->sections.size());
    for (const SectionHeader& header : headers->sections) {
        Section section;
        section.name = header.name;
        section.fileOffset = header.offset;
        section.fileSize = header.FileSize();
        section.address = header.address;
        // The full size even where fileSize is 0: a SHT_NOBITS section of 0x100 bytes gets
        // fileSize 0 and memorySize 0x100, and AddressMap passes over it.
        section.memorySize = header.size;
        section.executable = (header.flags & ExecInstr) != 0;
        image.sections.push_back(std::move(section));
    }
    return image;
}

}  // namespace RorEdar::program::elf
