#pragma once
// Small hand-made program files with one structure of each kind, for the
// hostile-header table and the fuzz seeds. Offsets are named so that a
// test can break one header at a time.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ProgramTest {

inline void Put(std::vector<std::uint8_t>& bytes, std::uint64_t offset, std::uint64_t value, unsigned width) {
    if (bytes.size() < offset + width) bytes.resize(offset + width);
    for (unsigned i = 0; i < width; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

namespace TinyElf {

// Where things are: each section's bytes lie at its address minus kLoad.
constexpr std::uint64_t kLoad = 0x1000;
constexpr std::uint64_t kText = 0x100, kData = 0x110, Rela = 0x120, kSymbols = 0x150, kFrames = 0x180,
                        kFrameIndex = 0x1B0, kNames = 0x1C4, kSectionTable = 0x208;
constexpr std::uint64_t kFrameSize = 48, kFrameIndexSize = 20;
// Section indexes.
enum : unsigned {
    Null,
    kTextIndex,
    kDataIndex,
    kRelaIndex,
    kSymbolsIndex,
    kFramesIndex,
    kFrameIndexIndex,
    kNamesIndex,
    kCount
};
constexpr std::uint64_t SectionHeader(unsigned index) { return kSectionTable + 64 * index; }
constexpr std::uint64_t kFieldCount = 12;  // what FindStructureFields finds in Build()

inline std::vector<std::uint8_t> Build() {
    std::vector<std::uint8_t> f(SectionHeader(kCount), 0);
    const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
    std::memcpy(f.data(), ident, sizeof ident);
    Put(f, 16, 3, 2);   // ET_DYN
    Put(f, 18, 62, 2);  // EM_X86_64
    Put(f, 20, 1, 4);
    Put(f, 24, kLoad + kText, 8);  // e_entry
    Put(f, 32, 64, 8);             // e_phoff
    Put(f, 40, kSectionTable, 8);
    Put(f, 52, 64, 2);
    Put(f, 54, 56, 2);
    Put(f, 56, 1, 2);
    Put(f, 58, 64, 2);
    Put(f, 60, kCount, 2);
    Put(f, 62, kNamesIndex, 2);
    // One PT_LOAD over the whole file.
    Put(f, 64, 1, 4);
    Put(f, 64 + 16, kLoad, 8);
    Put(f, 64 + 24, kLoad, 8);
    Put(f, 64 + 32, f.size(), 8);
    Put(f, 64 + 40, f.size(), 8);

    for (std::uint64_t i = 0; i < 16; ++i) f[kText + i] = 0x90;
    Put(f, kData, kLoad + kText + 4, 8);  // the slot a RELATIVE fills, holding its addend
    // .rela.dyn: a RELATIVE entry and a GLOB_DAT one.
    Put(f, Rela, kLoad + kData, 8);
    Put(f, Rela + 8, 8, 8);
    Put(f, Rela + 16, kLoad + kText + 4, 8);
    Put(f, Rela + 24, kLoad + kData + 8, 8);
    Put(f, Rela + 32, (1ull << 32) | 6, 8);
    // .dynsym: the null symbol and a function in .text.
    Put(f, kSymbols + 24 + 4, 0x12, 1);
    Put(f, kSymbols + 24 + 6, kTextIndex, 2);
    Put(f, kSymbols + 24 + 8, kLoad + kText, 8);
    // .eh_frame: a "zR" CIE with pcrel sdata4 starts, one FDE, the terminator.
    const std::uint8_t cie[] = {20, 0, 0, 0, 0, 0, 0, 0, 1, 'z', 'R', 0, 1, 0x78, 16, 1, 0x1B};
    std::memcpy(&f[kFrames], cie, sizeof cie);
    Put(f, kFrames + 24, 16, 4);
    Put(f, kFrames + 28, 28, 4);  // back to the CIE
    Put(f, kFrames + 32, (kText - (kFrames + 32)) & 0xFFFFFFFF, 4);
    Put(f, kFrames + 36, 16, 4);
    // .eh_frame_hdr: pcrel eh_frame_ptr, udata4 count, one datarel entry.
    const std::uint8_t index[] = {1, 0x1B, 0x03, 0x3B};
    std::memcpy(&f[kFrameIndex], index, sizeof index);
    Put(f, kFrameIndex + 4, (kFrames - (kFrameIndex + 4)) & 0xFFFFFFFF, 4);
    Put(f, kFrameIndex + 8, 1, 4);
    Put(f, kFrameIndex + 12, (kText - kFrameIndex) & 0xFFFFFFFF, 4);
    Put(f, kFrameIndex + 16, (kFrames + 24 - kFrameIndex) & 0xFFFFFFFF, 4);

    const std::string names =
        std::string("\0.text\0.data\0.rela.dyn\0.dynsym\0.eh_frame\0.eh_frame_hdr\0.shstrtab\0", 65);
    std::memcpy(&f[kNames], names.data(), names.size());
    struct Row {
        std::uint32_t name, type;
        std::uint64_t flags, offset, size, entrySize;
    };
    const Row rows[kCount] = {{0, 0, 0, 0, 0, 0},
                              {1, 1, 6, kText, 16, 0},
                              {7, 1, 3, kData, 16, 0},
                              {13, 4, 2, Rela, 48, 24},
                              {23, 11, 2, kSymbols, 48, 24},
                              {31, 1, 2, kFrames, kFrameSize, 0},
                              {41, 1, 2, kFrameIndex, kFrameIndexSize, 0},
                              {55, 3, 0, kNames, names.size(), 0}};
    for (unsigned i = 1; i < kCount; ++i) {
        const std::uint64_t at = SectionHeader(i);
        Put(f, at, rows[i].name, 4);
        Put(f, at + 4, rows[i].type, 4);
        Put(f, at + 8, rows[i].flags, 8);
        Put(f, at + 16, rows[i].flags & 2 ? kLoad + rows[i].offset : 0, 8);
        Put(f, at + 24, rows[i].offset, 8);
        Put(f, at + 32, rows[i].size, 8);
        Put(f, at + 56, rows[i].entrySize, 8);
    }
    return f;
}

}  // namespace TinyElf
namespace TinyPe {

constexpr std::uint64_t kImageBase = 0x140000000;
constexpr std::uint64_t kPeHeader = 0x40, kOptionalHeader = kPeHeader + 24, kOptionalSize = 240,
                        kSectionTable = kOptionalHeader + kOptionalSize;
constexpr std::uint64_t Directory(unsigned index) { return kOptionalHeader + 112 + 8 * index; }
constexpr std::uint64_t SectionHeader(unsigned index) { return kSectionTable + 40 * index; }
// Sections: .text, .data (imports, a pointer, unwind information), .pdata, .reloc.
enum : unsigned { kTextIndex, kDataIndex, kExceptionIndex, kRelocIndex, kCount };
constexpr std::uint64_t kData = 0x400;     // in the file; RVA 0x2000
constexpr std::uint64_t kUnwind = 0x490;   // RVA 0x2090
constexpr std::uint64_t kExports = 0x4A0;  // RVA 0x20A0
constexpr std::uint64_t kFieldCount = 20;

inline std::vector<std::uint8_t> Build() {
    std::vector<std::uint8_t> f(0xA00, 0);
    Put(f, 0, 0x5A4D, 2);  // "MZ"
    Put(f, 0x3C, kPeHeader, 4);
    Put(f, kPeHeader, 0x00004550, 4);  // "PE\0\0"
    Put(f, kPeHeader + 4, 0x8664, 2);
    Put(f, kPeHeader + 6, kCount, 2);
    Put(f, kPeHeader + 20, kOptionalSize, 2);
    Put(f, kPeHeader + 22, 0x22, 2);
    Put(f, kOptionalHeader, 0x20B, 2);
    Put(f, kOptionalHeader + 16, 0x1000, 4);  // the entry point
    Put(f, kOptionalHeader + 24, kImageBase, 8);
    Put(f, kOptionalHeader + 108, 16, 4);
    Put(f, Directory(0), 0x20A0, 4);  // exports
    Put(f, Directory(0) + 4, 0x3C, 4);
    Put(f, Directory(1), 0x2000, 4);  // imports
    Put(f, Directory(1) + 4, 40, 4);
    Put(f, Directory(3), 0x3000, 4);  // exceptions
    Put(f, Directory(3) + 4, 12, 4);
    Put(f, Directory(5), 0x4000, 4);  // base relocations
    Put(f, Directory(5) + 4, 12, 4);
    const char* names[kCount] = {".text", ".data", ".pdata", ".reloc"};
    const std::uint32_t characteristics[kCount] = {0x60000020, 0xC0000040, 0x40000040, 0x42000040};
    for (unsigned i = 0; i < kCount; ++i) {
        const std::uint64_t at = SectionHeader(i);
        std::memcpy(&f[at], names[i], std::strlen(names[i]));
        Put(f, at + 8, i == kDataIndex ? 0x100 : 12, 4);  // VirtualSize
        Put(f, at + 12, 0x1000 * (i + 1), 4);             // VirtualAddress
        Put(f, at + 16, 0x200, 4);                        // SizeOfRawData
        Put(f, at + 20, 0x200 * (i + 1), 4);              // PointerToRawData
        Put(f, at + 36, characteristics[i], 4);
    }
    for (std::uint64_t i = 0; i < 16; ++i) f[0x200 + i] = 0x90;
    // One import descriptor and the null one; the lookup and address tables
    // name one function.
    Put(f, kData, 0x2040, 4);
    Put(f, kData + 12, 0x2060, 4);
    Put(f, kData + 16, 0x2050, 4);
    Put(f, kData + 0x40, 0x2070, 8);
    Put(f, kData + 0x50, 0x2070, 8);
    std::memcpy(&f[kData + 0x60], "k.dll", 5);
    std::memcpy(&f[kData + 0x72], "f", 1);
    Put(f, kData + 0x80, kImageBase + 0x1000, 8);  // a pointer the loader relocates
    Put(f, kUnwind, 1, 1);                         // version 1, no flags, no codes
    // An export directory naming one function "f" of "k.dll".
    Put(f, kExports + 12, 0x2060, 4);
    Put(f, kExports + 16, 1, 4);
    Put(f, kExports + 20, 1, 4);
    Put(f, kExports + 24, 1, 4);
    Put(f, kExports + 28, 0x20D0, 4);
    Put(f, kExports + 32, 0x20D4, 4);
    Put(f, kExports + 36, 0x20D8, 4);
    Put(f, kData + 0xD0, 0x1000, 4);
    Put(f, kData + 0xD4, 0x2072, 4);
    // .pdata: one function; .reloc: one block with a DIR64 entry and padding.
    Put(f, 0x600, 0x1000, 4);
    Put(f, 0x604, 0x1010, 4);
    Put(f, 0x608, 0x2090, 4);
    Put(f, 0x800, 0x2000, 4);
    Put(f, 0x804, 12, 4);
    Put(f, 0x808, 0xA080, 2);
    return f;
}

}  // namespace TinyPe
}  // namespace ProgramTest
