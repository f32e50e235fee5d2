// The address fields of an ELF program's tables: relocations, symbols, the
// dynamic section, the init and fini arrays and the headers. Unwind tables
// are in elf_unwind.cpp.
#include "engine/program/container/address_map.h"
#include "engine/program/container/elf_headers.h"
#include "engine/program/container/elf_unwind.h"
#include "engine/program/container/field_list.h"
#include "engine/program/container/parse_by_container.h"

namespace RorEdar::program::elf {
namespace {

constexpr std::uint32_t SymbolTable = 2;      // SHT_SYMTAB
constexpr std::uint32_t Rela = 4;             // SHT_RELA
constexpr std::uint32_t Dynamic = 6;          // SHT_DYNAMIC
constexpr std::uint32_t DynamicSymbols = 11;  // SHT_DYNSYM
constexpr std::uint32_t InitArray = 14;       // SHT_INIT_ARRAY
constexpr std::uint32_t FiniArray = 15;       // SHT_FINI_ARRAY
constexpr std::uint32_t PreinitArray = 16;    // SHT_PREINIT_ARRAY
constexpr std::uint32_t Relr = 19;            // SHT_RELR

constexpr std::uint64_t RelaSize = 24;
constexpr std::uint64_t SymbolSize = 24;
constexpr std::uint64_t DynamicSize = 16;

constexpr std::uint32_t RelocJumpSlot = 7;    // R_X86_64_JUMP_SLOT
constexpr std::uint32_t RelocRelative = 8;    // R_X86_64_RELATIVE
constexpr std::uint32_t RelocIRelative = 37;  // R_X86_64_IRELATIVE

constexpr std::uint16_t Undefined = 0;           // SHN_UNDEF
constexpr std::uint16_t ReservedIndex = 0xFF00;  // SHN_LORESERVE: absolute, common, ...
constexpr std::uint8_t TlsSymbol = 6;            // STT_TLS: an offset in the TLS block, no address

// The number of whole entries of a table with the usual entry size, or 0.
std::uint64_t EntryCount(const SectionHeader& section, std::uint64_t entrySize) {
    if (section.entrySize != entrySize || section.FileSize() % entrySize != 0) return 0;
    return section.FileSize() / entrySize;
}

// r_offset of every entry; the addend of RELATIVE and IRELATIVE ones and the
// slot they fill, which the static linker writes too; the slot of a lazy
// JUMP_SLOT, which holds the address of its PLT entry's second half.
void FindRelocations(const SectionHeader& section, const AddressMap& map, FieldList& fields) {
    const FileBytes& file = fields.File();
    const std::uint64_t count = EntryCount(section, RelaSize);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = section.offset + i * RelaSize;
        fields.AddNonZero(at, 8, Base::Absolute);
        const std::uint32_t type = file.U32(at + 8);
        if (type != RelocRelative && type != RelocIRelative && type != RelocJumpSlot) continue;
        if (type != RelocJumpSlot) fields.AddNonZero(at + 16, 8, Base::Absolute);
        if (std::optional<std::uint64_t> slot = map.FileOffset(file.U64(at), 8))
            fields.AddNonZero(*slot, 8, Base::Absolute);
    }
}

// The relative relocations in their packed form: an even entry is the
// address of a slot, an odd one a bitmap of the 63 slots after the last.
void FindPackedRelocations(const SectionHeader& section, const AddressMap& map, FieldList& fields) {
    const FileBytes& file = fields.File();
    const std::uint64_t count = EntryCount(section, 8);
    auto addSlot = [&](std::uint64_t address) {
        if (std::optional<std::uint64_t> slot = map.FileOffset(address, 8)) fields.AddNonZero(*slot, 8, Base::Absolute);
    };
    std::uint64_t next = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = section.offset + i * 8;
        const std::uint64_t entry = file.U64(at);
        if ((entry & 1) == 0) {
            fields.AddNonZero(at, 8, Base::Absolute);
            addSlot(entry);
            next = entry + 8;
            continue;
        }
        for (unsigned bit = 1; bit < 64; ++bit)
            if ((entry >> bit) & 1) addSlot(next + 8 * (bit - 1));
        next += 8 * 63;
    }
}

// st_value of symbols defined in a section of the file.
void FindSymbols(const SectionHeader& section, FieldList& fields) {
    const FileBytes& file = fields.File();
    const std::uint64_t count = EntryCount(section, SymbolSize);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = section.offset + i * SymbolSize;
        const std::uint16_t index = file.U16(at + 6);
        if (index == Undefined || index >= ReservedIndex || (file.U8(at + 4) & 0xF) == TlsSymbol) continue;
        fields.AddNonZero(at + 8, 8, Base::Absolute);
    }
}

bool HoldsAddress(std::uint64_t tag) {
    switch (tag) {
    case 3:           // DT_PLTGOT
    case 4:           // DT_HASH
    case 5:           // DT_STRTAB
    case 6:           // DT_SYMTAB
    case 7:           // DT_RELA
    case 12:          // DT_INIT
    case 13:          // DT_FINI
    case 17:          // DT_REL
    case 23:          // DT_JMPREL
    case 25:          // DT_INIT_ARRAY
    case 26:          // DT_FINI_ARRAY
    case 32:          // DT_PREINIT_ARRAY
    case 34:          // DT_SYMTAB_SHNDX
    case 36:          // DT_RELR
    case 0x6FFFFEF5:  // DT_GNU_HASH
    case 0x6FFFFFF0:  // DT_VERSYM
    case 0x6FFFFFFC:  // DT_VERDEF
    case 0x6FFFFFFE:  // DT_VERNEED
        return true;
    default: return false;
    }
}

// d_val of the entries whose tag names an address, up to DT_NULL.
void FindDynamic(const SectionHeader& section, FieldList& fields) {
    const FileBytes& file = fields.File();
    const std::uint64_t count = EntryCount(section, DynamicSize);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = section.offset + i * DynamicSize;
        const std::uint64_t tag = file.U64(at);
        if (tag == 0) break;
        if (HoldsAddress(tag)) fields.AddNonZero(at + 8, 8, Base::Absolute);
    }
}

void FindArray(const SectionHeader& section, FieldList& fields) {
    const std::uint64_t count = EntryCount(section, 8);
    for (std::uint64_t i = 0; i < count; ++i) fields.AddNonZero(section.offset + i * 8, 8, Base::Absolute);
}

// e_entry, and p_vaddr and p_paddr of every program header.
void FindHeaderFields(const Headers& headers, FieldList& fields) {
    fields.AddNonZero(24, 8, Base::Absolute);
    for (std::uint64_t i = 0; i < headers.programHeaderCount; ++i) {
        const std::uint64_t at = headers.programHeaderOffset + i * ProgramHeaderSize;
        fields.AddNonZero(at + 16, 8, Base::Absolute);
        fields.AddNonZero(at + 24, 8, Base::Absolute);
    }
}

}  // namespace

void FindFields(const ProgramImage& image, const FileBytes& file, std::vector<AddressField>& out) {
    std::optional<Headers> headers = ReadElfHeaders(file);
    if (!headers) return;
    FieldList fields(file, out);
    const AddressMap map(image);
    FindHeaderFields(*headers, fields);
    for (const SectionHeader& section : headers->sections) {
        switch (section.type) {
        case Rela: FindRelocations(section, map, fields); break;
        case Relr: FindPackedRelocations(section, map, fields); break;
        case SymbolTable:
        case DynamicSymbols: FindSymbols(section, fields); break;
        case Dynamic: FindDynamic(section, fields); break;
        case InitArray:
        case FiniArray:
        case PreinitArray: FindArray(section, fields); break;
        default: break;
        }
        if (section.name == ".eh_frame_hdr") FindFrameIndex(section, fields);
        if (section.name == ".eh_frame") FindFrames(section, fields);
    }
}

}  // namespace RorEdar::program::elf
