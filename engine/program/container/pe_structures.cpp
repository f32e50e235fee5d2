// The address fields of a PE32+ program: the entry point, the data
// directories, the exception table and the base relocations. Exports,
// imports and TLS are in pe_directories.cpp.
#include <unordered_set>

#include "engine/program/container/parse_by_container.h"
#include "engine/program/container/pe_tables.h"

namespace RorEdar::program::pe {
namespace {

constexpr std::uint64_t RuntimeFunctionSize = 12;
constexpr std::uint8_t Handlers = 0x3;  // UNW_FLAG_EHANDLER | UNW_FLAG_UHANDLER
constexpr std::uint8_t Chained = 0x4;   // UNW_FLAG_CHAININFO
constexpr std::uint16_t Dir64 = 10;     // IMAGE_REL_BASED_DIR64

// Begin, end and unwind information of RUNTIME_FUNCTIONs at offset.
void AddRuntimeFunctions(std::uint64_t offset, std::uint64_t count, const Rvas& rvas, FieldList& fields) {
    for (std::uint64_t i = 0; i < count; ++i)
        for (std::uint64_t column = 0; column < 3; ++column)
            fields.AddNonZero(offset + i * RuntimeFunctionSize + 4 * column, 4, Base::Fixed, rvas.Base());
}

// The handler's RVA, or the chained RUNTIME_FUNCTION, after the unwind codes.
void FindUnwindInfo(std::uint32_t rva, const Rvas& rvas, FieldList& fields) {
    const std::optional<std::uint64_t> at = rvas.FileOffset(rva, 4);
    if (!at) return;
    const FileBytes& file = fields.File();
    const std::uint8_t version = file.U8(*at) & 0x7;
    const std::uint8_t flags = file.U8(*at) >> 3;
    if (version != 1 && version != 2) return;
    const std::uint64_t codes = (file.U8(*at + 2) + 1u) & ~1u;  // slots of 2 bytes, an even count
    const std::uint64_t tail = rva + 4 + 2 * codes;
    if (flags & Chained) {
        if (std::optional<std::uint64_t> chained = rvas.FileOffset(tail, RuntimeFunctionSize))
            AddRuntimeFunctions(*chained, 1, rvas, fields);
    } else if (flags & Handlers) {
        if (std::optional<std::uint64_t> handler = rvas.FileOffset(tail, 4))
            fields.AddNonZero(*handler, 4, Base::Fixed, rvas.Base());
    }
}

}  // namespace

void FindExceptionTable(const Headers& headers, const Rvas& rvas, FieldList& fields) {
    if (headers.directoryCount <= ExceptionDirectory) return;
    const Directory& table = headers.directories[ExceptionDirectory];
    const std::optional<std::uint64_t> at = rvas.FileOffset(table.address, table.size);
    if (!at || table.size % RuntimeFunctionSize != 0) return;
    const std::uint64_t count = table.size / RuntimeFunctionSize;
    AddRuntimeFunctions(*at, count, rvas, fields);
    // Functions share their unwind information: read each once.
    std::unordered_set<std::uint32_t> read;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint32_t unwind = fields.File().U32(*at + i * RuntimeFunctionSize + 8);
        // An odd RVA points at another RUNTIME_FUNCTION, not unwind information.
        if ((unwind & 1) == 0 && read.insert(unwind).second) FindUnwindInfo(unwind, rvas, fields);
    }
}

void FindBaseRelocations(const Headers& headers, const Rvas& rvas, FieldList& fields) {
    if (headers.directoryCount <= RelocationDirectory) return;
    const Directory& table = headers.directories[RelocationDirectory];
    const std::optional<std::uint64_t> at = rvas.FileOffset(table.address, table.size);
    if (!at) return;
    const FileBytes& file = fields.File();
    const std::uint64_t end = *at + table.size;
    for (std::uint64_t block = *at; end - block >= 8;) {
        const std::uint32_t page = file.U32(block);
        const std::uint32_t size = file.U32(block + 4);
        if (size < 8 || size > end - block) return;
        for (std::uint64_t entry = block + 8; entry + 2 <= block + size; entry += 2) {
            const std::uint16_t value = file.U16(entry);
            if (value >> 12 != Dir64) continue;
            if (std::optional<std::uint64_t> slot = rvas.FileOffset(std::uint64_t(page) + (value & 0xFFF), 8))
                fields.AddNonZero(*slot, 8, Base::Absolute);
        }
        block += size;
    }
}

void FindFields(const ProgramImage& image, const FileBytes& file, std::vector<AddressField>& out) {
    std::optional<Headers> headers = ReadPeHeaders(file);
    if (!headers) return;
    FieldList fields(file, out);
    const Rvas rvas(image);
    fields.AddNonZero(headers->optionalHeader + EntryPointField, 4, Base::Fixed, rvas.Base());
    for (unsigned i = 0; i < headers->directoryCount; ++i)
        if (i != SecurityDirectory)
            fields.AddNonZero(headers->optionalHeader + DirectoriesField + 8 * i, 4, Base::Fixed, rvas.Base());
    FindExceptionTable(*headers, rvas, fields);
    FindBaseRelocations(*headers, rvas, fields);
    FindExports(*headers, rvas, fields);
    FindImports(*headers, rvas, fields);
    FindThreadStorage(*headers, rvas, fields);
}

}  // namespace RorEdar::program::pe
