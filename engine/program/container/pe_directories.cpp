// The address fields of a PE32+ program's export, import and TLS
// directories: RVAs (Fixed, on the image base) and addresses (Absolute).
#include <unordered_set>

#include "engine/program/container/pe_tables.h"

namespace RorEdar::program::pe {
namespace {

constexpr std::uint64_t ExportDirectorySize = 40;
constexpr std::uint64_t ImportDescriptorSize = 20;
constexpr std::uint64_t TlsDirectorySize = 40;
constexpr std::uint64_t ByOrdinal = 1ull << 63;  // IMAGE_ORDINAL_FLAG64

const Directory* Present(const Headers& headers, unsigned index) {
    if (headers.directoryCount <= index || headers.directories[index].address == 0) return nullptr;
    return &headers.directories[index];
}

// The 4-byte RVAs of a table of count entries at rva.
void AddRvaTable(std::uint32_t rva, std::uint64_t count, const Rvas& rvas, FieldList& fields) {
    const std::optional<std::uint64_t> at = rvas.FileOffset(rva, count * 4);
    if (!at) return;
    for (std::uint64_t i = 0; i < count; ++i) fields.AddNonZero(*at + 4 * i, 4, Base::Fixed, rvas.Base());
}

// A zero-ended table of 8-byte entries at rva, each through add; budget
// bounds the entries read over all tables, which may overlap.
template <typename Add>
void WalkTable(std::uint64_t rva, std::uint64_t& budget, const Rvas& rvas, FieldList& fields, Add add) {
    for (; budget > 0; --budget, rva += 8) {
        const std::optional<std::uint64_t> at = rvas.FileOffset(rva, 8);
        if (!at || fields.File().U64(*at) == 0) return;
        add(*at);
    }
}

}  // namespace

void FindExports(const Headers& headers, const Rvas& rvas, FieldList& fields) {
    const Directory* directory = Present(headers, ExportDirectory);
    if (!directory) return;
    const std::optional<std::uint64_t> at = rvas.FileOffset(directory->address, ExportDirectorySize);
    if (!at) return;
    const FileBytes& file = fields.File();
    for (std::uint64_t field : {12, 28, 32, 36}) fields.AddNonZero(*at + field, 4, Base::Fixed, rvas.Base());
    AddRvaTable(file.U32(*at + 28), file.U32(*at + 20), rvas, fields);  // functions
    AddRvaTable(file.U32(*at + 32), file.U32(*at + 24), rvas, fields);  // names
}

void FindImports(const Headers& headers, const Rvas& rvas, FieldList& fields) {
    const Directory* directory = Present(headers, ImportDirectory);
    if (!directory) return;
    const FileBytes& file = fields.File();
    std::uint64_t budget = file.Size() / 8;
    std::unordered_set<std::uint32_t> walked;
    auto addThunk = [&](std::uint64_t at) {
        if ((file.U64(at) & ByOrdinal) == 0) fields.Add(at, 8, Base::Fixed, rvas.Base());
    };
    for (std::uint64_t rva = directory->address;; rva += ImportDescriptorSize) {
        const std::optional<std::uint64_t> at = rvas.FileOffset(rva, ImportDescriptorSize);
        if (!at) return;
        const std::uint32_t lookup = file.U32(*at), name = file.U32(*at + 12), addresses = file.U32(*at + 16);
        if (lookup == 0 && name == 0 && addresses == 0) return;
        for (std::uint64_t field : {0, 12, 16}) fields.AddNonZero(*at + field, 4, Base::Fixed, rvas.Base());
        for (std::uint32_t table : {lookup, addresses})
            if (table != 0 && walked.insert(table).second) WalkTable(table, budget, rvas, fields, addThunk);
    }
}

void FindThreadStorage(const Headers& headers, const Rvas& rvas, FieldList& fields) {
    const Directory* directory = Present(headers, TlsDirectory);
    if (!directory) return;
    const std::optional<std::uint64_t> at = rvas.FileOffset(directory->address, TlsDirectorySize);
    if (!at) return;
    for (std::uint64_t field : {0, 8, 16, 24}) fields.AddNonZero(*at + field, 8, Base::Absolute);
    const std::uint64_t callbacks = fields.File().U64(*at + 24);
    std::uint64_t budget = fields.File().Size() / 8;
    if (callbacks > rvas.Base())
        WalkTable(callbacks - rvas.Base(), budget, rvas, fields,
                  [&](std::uint64_t slot) { fields.Add(slot, 8, Base::Absolute); });
}

}  // namespace RorEdar::program::pe
