// The PE32+ half of ParseProgram: the MZ stub's pointer to the PE header,
// the file and optional headers, and the section table.
#include <algorithm>
#include <cstring>

#include "engine/program/container/parse_by_container.h"
#include "engine/program/container/pe_headers.h"

namespace RorEdar::program::pe {
namespace {

constexpr std::uint16_t Amd64 = 0x8664;
constexpr std::uint16_t Pe32Plus = 0x20B;
constexpr std::uint64_t FileHeaderSize = 24;  // "PE\0\0" and IMAGE_FILE_HEADER
constexpr std::uint64_t SectionHeaderSize = 40;
constexpr std::uint64_t SymbolSize = 18;
constexpr std::uint32_t Code = 0x20;           // IMAGE_SCN_CNT_CODE
constexpr std::uint32_t Execute = 0x20000000;  // IMAGE_SCN_MEM_EXECUTE

// A name longer than 8 bytes is "/" and the decimal offset of the name in
// the COFF string table, which follows the symbols.
std::optional<std::string> LongName(const FileBytes& file, const std::string& name, std::uint64_t strings) {
    if (name.size() < 2 || name[0] != '/' || strings == 0) return name;
    std::uint64_t index = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return name;
        index = index * 10 + std::uint64_t(name[i] - '0');
    }
    std::uint64_t at = 0;
    if (AddOverflows(strings, index, &at) || at >= file.Size()) return std::nullopt;
    const char* begin = reinterpret_cast<const char*>(file.Data() + at);
    const void* end = std::memchr(begin, 0, file.Size() - at);
    if (end == nullptr) return std::nullopt;
    return std::string(begin, static_cast<const char*>(end));
}

}  // namespace

std::optional<Headers> ReadPeHeaders(const FileBytes& file) {
    if (!file.Holds(0, 64) || file.U16(0) != 0x5A4D) return std::nullopt;  // "MZ"
    const std::uint64_t peHeader = file.U32(0x3C);
    if (!file.Holds(peHeader, FileHeaderSize) || file.U32(peHeader) != 0x00004550 ||  // "PE\0\0"
        file.U16(peHeader + 4) != Amd64)
        return std::nullopt;
    const std::uint64_t sectionCount = file.U16(peHeader + 6);
    const std::uint64_t symbols = file.U32(peHeader + 12);
    const std::uint64_t symbolCount = file.U32(peHeader + 16);
    const std::uint64_t optionalSize = file.U16(peHeader + 20);

    Headers headers;
    headers.optionalHeader = peHeader + FileHeaderSize;
    const std::uint64_t at = headers.optionalHeader;
    if (optionalSize < DirectoriesField || !file.Holds(at, optionalSize) || file.U16(at) != Pe32Plus)
        return std::nullopt;
    headers.imageBase = file.U64(at + 24);
    headers.directoryCount = std::min<std::uint32_t>(file.U32(at + 108), DirectoryCount);
    if (DirectoriesField + 8 * headers.directoryCount > optionalSize) return std::nullopt;
    for (unsigned i = 0; i < headers.directoryCount; ++i)
        headers.directories[i] = {file.U32(at + DirectoriesField + 8 * i), file.U32(at + DirectoriesField + 8 * i + 4)};

    const std::uint64_t table = at + optionalSize;
    if (sectionCount == 0 || !file.Holds(table, sectionCount * SectionHeaderSize)) return std::nullopt;
    // Long names are in the string table after the symbols, when the file keeps them.
    const std::uint64_t strings = symbols == 0 ? 0 : symbols + symbolCount * SymbolSize;

    headers.sections.reserve(sectionCount);
    for (std::uint64_t i = 0; i < sectionCount; ++i) {
        const std::uint64_t row = table + i * SectionHeaderSize;
        SectionHeader section;
        const char* name = reinterpret_cast<const char*>(file.Data() + row);
        std::optional<std::string> longName = LongName(file, std::string(name, strnlen(name, 8)), strings);
        if (!longName) return std::nullopt;
        section.name = std::move(*longName);
        section.virtualSize = file.U32(row + 8);
        section.virtualAddress = file.U32(row + 12);
        section.rawSize = file.U32(row + 16);
        section.rawOffset = file.U32(row + 20);
        section.characteristics = file.U32(row + 36);
        if (section.rawOffset == 0) section.rawSize = 0;  // uninitialized data
        std::uint64_t end = 0;
        if (!file.Holds(section.rawOffset, section.rawSize) ||
            AddOverflows(headers.imageBase, std::uint64_t(section.virtualAddress) + section.MemorySize(), &end))
            return std::nullopt;
        headers.sections.push_back(std::move(section));
    }
    return headers;
}

std::optional<ProgramImage> ParseImage(const FileBytes& file) {
    std::optional<Headers> headers = ReadPeHeaders(file);
    if (!headers) return std::nullopt;
    ProgramImage image;
    image.container = Container::Pe;
    image.architecture = Architecture::X86_64;
    image.imageBase = headers->imageBase;
    for (const SectionHeader& header : headers->sections) {
        Section section;
        section.name = header.name;
        section.fileOffset = header.rawOffset;
        section.fileSize = header.rawSize;
        section.address = headers->imageBase + header.virtualAddress;
        section.memorySize = header.MemorySize();
        section.executable = (header.characteristics & (Code | Execute)) != 0;
        image.sections.push_back(std::move(section));
    }
    return image;
}

}  // namespace RorEdar::program::pe
