// ELF programs as the system's compiler builds them: the sections against
// what readelf prints, and the structure fields against readelf's view of
// the relocations, symbols, dynamic entries and unwind tables.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>

#include "tests/program/container_support.h"

namespace ProgramTest {
namespace {

struct ElfProgram {
    std::vector<std::uint8_t> bytes;
    ProgramImage image;
    std::vector<AddressField> fields;
    std::string path;
};

// The compiled program, or a skip when it was not built or readelf is missing.
std::optional<ElfProgram> LoadElf(const std::string& name) {
    ElfProgram program;
    program.path = ProgramPath(name);
    if (!std::filesystem::exists(program.path) || !CommandOutput("readelf --version")) return std::nullopt;
    program.bytes = ReadWholeFile(program.path);
    std::optional<ProgramImage> image = ParseProgram(program.bytes.data(), program.bytes.size());
    if (!image) return program;
    program.image = *image;
    FindStructureFields(program.image, program.bytes.data(), program.bytes.size(), program.fields);
    return program;
}

std::string Readelf(const ElfProgram& program, const char* options) {
    std::optional<std::string> text = CommandOutput(std::string("readelf ") + options + " '" + program.path + "'");
    return text.value_or("");
}

class ElfContainerTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        std::optional<ElfProgram> loaded = LoadElf(GetParam());
        if (!loaded) GTEST_SKIP() << "no compiled " << GetParam() << " or no readelf";
        program = std::move(*loaded);
        ASSERT_FALSE(program.image.sections.empty()) << "not parsed as a program";
    }
    ElfProgram program;
};

TEST_P(ElfContainerTest, SectionsAreReadelfs) {
    std::istringstream text(Readelf(program, "-SW"));
    size_t compared = 0;
    for (std::string row; std::getline(text, row);) {
        // [Nr] Name Type Address Off Size ES Flg Lk Inf Al, the flags possibly empty
        const size_t open = row.find('['), close = row.find(']');
        if (open == std::string::npos || close == std::string::npos || !std::isdigit(row[close - 1])) continue;
        const size_t index = std::stoul(row.substr(open + 1, close - open - 1));
        const std::vector<std::string> t = Words(row.substr(close + 1));
        if (index == 0 || t.size() < 9) continue;
        ASSERT_LT(index, program.image.sections.size());
        const Section& section = program.image.sections[index];
        SCOPED_TRACE(row);
        EXPECT_EQ(section.name, t[0]);
        EXPECT_EQ(section.address, Hex(t[2]));
        EXPECT_EQ(section.fileOffset, Hex(t[3]));
        EXPECT_EQ(section.memorySize, Hex(t[4]));
        EXPECT_EQ(section.fileSize, t[1] == "NOBITS" ? 0 : Hex(t[4]));
        EXPECT_EQ(section.executable, t.size() == 10 && t[6].find('X') != std::string::npos);
        ++compared;
    }
    // Every row but the null section's, which has no name to match.
    EXPECT_EQ(compared + 1, program.image.sections.size());
    EXPECT_EQ(program.image.sections[0].name, "");
    EXPECT_EQ(program.image.container, Container::Elf);
}

TEST_P(ElfContainerTest, FieldsLieInTheFileAndPointIntoTheProgram) {
    ASSERT_FALSE(program.fields.empty());
    std::uint64_t end = 0;
    for (const Section& section : program.image.sections)
        if (section.address != 0) end = std::max(end, section.address + section.memorySize);
    for (const AddressField& field : program.fields) {
        ASSERT_TRUE(field.width == 4 || field.width == 8);
        ASSERT_LE(field.offset + field.width, program.bytes.size());
        const std::uint64_t target = Target(program.image, program.bytes, field);
        EXPECT_GT(target, 0u) << "field at " << field.offset;
        EXPECT_LE(target, end) << "field at " << field.offset;
    }
}

// Each RELATIVE entry's r_offset and addend, and its slot, which holds the
// addend; each slot of the packed relative relocations.
TEST_P(ElfContainerTest, RelativeRelocationsAndTheirSlots) {
    std::set<std::uint64_t> offsets;
    for (const AddressField& field : program.fields) {
        EXPECT_TRUE(field.base != Base::Absolute || field.width == 8);
        if (field.base == Base::Absolute) offsets.insert(field.offset);
    }
    auto slotOf = [&](std::uint64_t address) -> std::uint64_t {
        for (const Section& s : program.image.sections)
            if (s.fileSize != 0 && s.address != 0 && Inside(s, address)) return s.fileOffset + (address - s.address);
        ADD_FAILURE() << "no section holds " << address;
        return 0;
    };
    std::istringstream text(Readelf(program, "-rW"));
    std::uint64_t tableOffset = 0, index = 0, relative = 0;
    bool packed = false;
    for (std::string row; std::getline(text, row);) {
        const size_t header = row.find("' at offset 0x");
        if (row.rfind("Relocation section '", 0) == 0 && header != std::string::npos) {
            tableOffset = Hex(row.substr(header + 14));
            index = 0;
            packed = row.find(".relr.") != std::string::npos;
            continue;
        }
        const std::vector<std::string> t = Words(row);
        if (packed && t.size() == 1 && t[0].size() == 16) {
            const std::uint64_t slot = slotOf(Hex(t[0]));
            EXPECT_TRUE(ValueAt(program.bytes, slot, 8) == 0 || offsets.count(slot)) << row;
            ++relative;
            continue;
        }
        if (t.size() < 3 || t[0].size() != 16 || t[2].rfind("R_X86_64_", 0) != 0) continue;
        const std::uint64_t at = tableOffset + 24 * index++;
        EXPECT_TRUE(offsets.count(at)) << row;
        if (t[2] != "R_X86_64_RELATIVE") continue;
        ++relative;
        EXPECT_TRUE(offsets.count(at + 16)) << row;
        const std::uint64_t slot = slotOf(Hex(t[0]));
        EXPECT_TRUE(offsets.count(slot)) << row;
        EXPECT_EQ(ValueAt(program.bytes, slot, 8), ValueAt(program.bytes, at + 16, 8)) << row;
    }
    EXPECT_GT(relative, 0u);
}

// The defined symbols of .dynsym and .symtab, as readelf counts them.
TEST_P(ElfContainerTest, DefinedSymbolValues) {
    std::map<std::string, size_t> expected;
    std::istringstream text(Readelf(program, "-sW"));
    std::string table;
    for (std::string row; std::getline(text, row);) {
        if (row.rfind("Symbol table '", 0) == 0) table = row.substr(14, row.find('\'', 14) - 14);
        // Num: Value Size Type Bind Vis Ndx Name
        const std::vector<std::string> t = Words(row);
        if (t.size() < 7 || t[0].back() != ':' || t[1].size() != 16) continue;
        const std::string& index = t[6];
        if (Hex(t[1]) != 0 && t[3] != "TLS" && index != "UND" && index != "ABS" && index != "COM") ++expected[table];
    }
    ASSERT_FALSE(expected.empty());
    for (const auto& [name, count] : expected) {
        const Section* section = SectionNamed(program.image, name);
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(FieldsIn(program.fields, *section).size(), count) << name;
    }
}

TEST_P(ElfContainerTest, DynamicEntriesThatHoldAddresses) {
    const std::set<std::string> tags = {"(INIT)",     "(FINI)",          "(HASH)",       "(VERDEF)",
                                        "(RELR)",     "(PREINIT_ARRAY)", "(INIT_ARRAY)", "(FINI_ARRAY)",
                                        "(GNU_HASH)", "(STRTAB)",        "(SYMTAB)",     "(PLTGOT)",
                                        "(JMPREL)",   "(RELA)",          "(VERNEED)",    "(VERSYM)"};
    std::multiset<std::uint64_t> expected;
    std::istringstream text(Readelf(program, "-dW"));
    for (std::string row; std::getline(text, row);) {
        const std::vector<std::string> t = Words(row);
        if (t.size() >= 3 && tags.count(t[1])) expected.insert(Hex(t[2]));
    }
    const Section* dynamic = SectionNamed(program.image, ".dynamic");
    ASSERT_NE(dynamic, nullptr);
    std::multiset<std::uint64_t> found;
    for (const AddressField& field : FieldsIn(program.fields, *dynamic))
        found.insert(ValueAt(program.bytes, field.offset, 8));
    EXPECT_EQ(found, expected);
}

// pc_begin of every FDE is what readelf decodes, and .eh_frame_hdr's table
// lists the same starts, each with its FDE in .eh_frame.
TEST_P(ElfContainerTest, UnwindTablesAgreeWithReadelf) {
    const Section* frames = SectionNamed(program.image, ".eh_frame");
    const Section* index = SectionNamed(program.image, ".eh_frame_hdr");
    ASSERT_TRUE(frames && index);
    // "OFFSET LENGTH CIE-POINTER FDE cie=... pc=START..END"
    std::map<std::uint64_t, std::uint64_t> starts;  // by the file offset of pc_begin
    std::set<std::uint64_t> fdes;                   // their addresses
    std::istringstream text(Readelf(program, "--debug-dump=frames"));
    for (std::string row; std::getline(text, row);) {
        const std::vector<std::string> t = Words(row);
        if (t.size() < 6 || t[3] != "FDE" || t[5].rfind("pc=", 0) != 0) continue;
        starts[frames->fileOffset + Hex(t[0]) + 8] = Hex(t[5].substr(3, t[5].find("..") - 3));
        fdes.insert(frames->address + Hex(t[0]));
    }
    ASSERT_FALSE(starts.empty());

    std::map<std::uint64_t, std::uint64_t> fromFrames;
    for (const AddressField& field : FieldsIn(program.fields, *frames)) {
        ASSERT_EQ(field.base, Base::Field);
        if (starts.count(field.offset)) fromFrames[field.offset] = Target(program.image, program.bytes, field);
    }
    EXPECT_EQ(fromFrames, starts);

    std::set<std::uint64_t> fromIndex, indexedFrames, expectedStarts;
    size_t column = 0;
    for (const AddressField& field : FieldsIn(program.fields, *index)) {
        const std::uint64_t target = Target(program.image, program.bytes, field);
        if (field.base == Base::Field) {
            EXPECT_EQ(target, frames->address);  // eh_frame_ptr
            continue;
        }
        ASSERT_EQ(field.base, Base::Moving);
        EXPECT_EQ(field.baseAddress, index->address);
        (column++ % 2 == 0 ? fromIndex : indexedFrames).insert(target);
    }
    for (const auto& [offset, start] : starts) {
        expectedStarts.insert(start);
        EXPECT_TRUE(InsideExecutable(program.image, start));
    }
    EXPECT_EQ(fromIndex, expectedStarts);
    EXPECT_EQ(indexedFrames, fdes);
}

INSTANTIATE_TEST_SUITE_P(Compiled, ElfContainerTest,
                         ::testing::Values("version1.so", "version2.so", "version1.pie", "version2.pie",
                                           "/usr/lib/x86_64-linux-gnu/libc.so.6",
                                           "/usr/lib/x86_64-linux-gnu/libcrypto.so.3"),
                         ProgramTestName);

}  // namespace
}  // namespace ProgramTest
