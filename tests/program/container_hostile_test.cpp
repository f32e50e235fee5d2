// Program headers broken one field at a time: a header that does not parse
// makes the file no program, a structure not in its usual form is left out,
// and nothing is read outside the file (the sanitizer build watches that).
#include <algorithm>
#include <functional>

#include "tests/program/container_support.h"
#include "tests/program/tiny_programs.h"

namespace ProgramTest {
namespace {

std::vector<AddressField> FieldsOf(const std::vector<std::uint8_t>& file, const ProgramImage& image) {
    std::vector<AddressField> fields;
    FindStructureFields(image, file.data(), file.size(), fields);
    for (const AddressField& field : fields) EXPECT_LE(field.offset + field.width, file.size());
    return fields;
}

struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> breakIt;
    bool parses;
    std::uint64_t fields;  // when it parses
};

void RunCases(const std::vector<std::uint8_t>& valid, const std::vector<Case>& cases) {
    const std::optional<ProgramImage> validImage = ParseProgram(valid.data(), valid.size());
    ASSERT_TRUE(validImage);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> file = valid;
        c.breakIt(file);
        const std::optional<ProgramImage> image = ParseProgram(file.data(), file.size());
        EXPECT_EQ(image.has_value(), c.parses);
        if (image) {
            EXPECT_EQ(FieldsOf(file, *image).size(), c.fields);
        }
        // The passes read the file again, whatever image they are given.
        FieldsOf(file, *validImage);
    }
}

// A change of one number, for the tables of cases.
std::function<void(std::vector<std::uint8_t>&)> Set(std::uint64_t offset, std::uint64_t value, unsigned width) {
    return [=](std::vector<std::uint8_t>& f) { Put(f, offset, value, width); };
}

struct ExpectedField {
    std::uint64_t offset;
    std::uint8_t width;
    Base base;
    std::uint64_t target;
};

// The fields of the file, by offset, are exactly those expected.
void ExpectFields(const std::vector<std::uint8_t>& file, const std::vector<ExpectedField>& expected) {
    const std::optional<ProgramImage> image = ParseProgram(file.data(), file.size());
    ASSERT_TRUE(image);
    std::vector<AddressField> fields = FieldsOf(file, *image);
    ASSERT_EQ(fields.size(), expected.size());
    std::sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fields[i].offset, expected[i].offset);
        EXPECT_EQ(fields[i].width, expected[i].width);
        EXPECT_EQ(fields[i].base, expected[i].base);
        EXPECT_EQ(Target(*image, file, fields[i]), expected[i].target);
    }
}

// Whose section table or last section's bytes end the file: any cut reaches them.
void ExpectEveryCutIsNoProgram(const std::vector<std::uint8_t>& valid) {
    const std::optional<ProgramImage> image = ParseProgram(valid.data(), valid.size());
    ASSERT_TRUE(image);
    for (size_t size = 0; size < valid.size(); ++size) {
        // A copy of exactly the cut length, so that a read past it is caught.
        const std::vector<std::uint8_t> cut(valid.begin(), valid.begin() + size);
        EXPECT_FALSE(ParseProgram(cut.data(), cut.size())) << size;
        EXPECT_TRUE(FieldsOf(cut, *image).empty()) << size;
    }
}

TEST(TinyElfTest, FindsOneFieldOfEachStructure) {
    using namespace TinyElf;
    const std::vector<std::uint8_t> file = Build();
    const std::optional<ProgramImage> image = ParseProgram(file.data(), file.size());
    ASSERT_TRUE(image);
    ASSERT_EQ(image->sections.size(), kCount);
    EXPECT_EQ(image->sections[kTextIndex].name, ".text");
    EXPECT_TRUE(image->sections[kTextIndex].executable);
    EXPECT_EQ(image->sections[kNamesIndex].name, ".shstrtab");
    ExpectFields(file, {{24, 8, Base::Absolute, kLoad + kText},
                        {64 + 16, 8, Base::Absolute, kLoad},
                        {64 + 24, 8, Base::Absolute, kLoad},
                        {kData, 8, Base::Absolute, kLoad + kText + 4},
                        {Rela, 8, Base::Absolute, kLoad + kData},
                        {Rela + 16, 8, Base::Absolute, kLoad + kText + 4},
                        {Rela + 24, 8, Base::Absolute, kLoad + kData + 8},
                        {kSymbols + 32, 8, Base::Absolute, kLoad + kText},
                        {kFrames + 32, 4, Base::Field, kLoad + kText},
                        {kFrameIndex + 4, 4, Base::Field, kLoad + kFrames},
                        {kFrameIndex + 12, 4, Base::Moving, kLoad + kText},
                        {kFrameIndex + 16, 4, Base::Moving, kLoad + kFrames + 24}});
}

TEST(TinyElfTest, EveryCutIsNoProgram) { ExpectEveryCutIsNoProgram(TinyElf::Build()); }

TEST(TinyElfTest, HostileHeaders) {
    using namespace TinyElf;
    const std::uint64_t rela = SectionHeader(kRelaIndex), frames = SectionHeader(kFramesIndex);
    const std::uint64_t index = SectionHeader(kFrameIndexIndex), names = SectionHeader(kNamesIndex);
    const std::vector<Case> cases = {
        {"32-bit class", Set(4, 1, 1), false, 0},
        {"big-endian", Set(5, 2, 1), false, 0},
        {"relocatable object", Set(16, 1, 2), false, 0},
        {"another machine", Set(18, 183, 2), false, 0},
        {"no section table", Set(40, 0, 8), false, 0},
        {"section table past the end", Set(40, 1 << 20, 8), false, 0},
        {"section table offset that wraps", Set(40, ~0ull - 63, 8), false, 0},
        {"huge section count", Set(60, 0xFFFE, 2), false, 0},
        {"section entries of another size", Set(58, 40, 2), false, 0},
        {"names index past the table", Set(62, kCount, 2), false, 0},
        {"section bytes past the end", Set(rela + 32, 1 << 20, 8), false, 0},
        {"section offset plus size wraps", Set(rela + 24, ~0ull - 15, 8), false, 0},
        {"name past the names", Set(rela, 1000, 4), false, 0},
        {"name running off the names", [](std::vector<std::uint8_t>& f) { f[kNames + 64] = 'x'; }, false, 0},
        {"extended section count",
         [](std::vector<std::uint8_t>& f) {
             Put(f, 60, 0, 2);
             Put(f, SectionHeader(0) + 32, kCount, 8);
         },
         true, kFieldCount},
        {"program headers past the end", Set(32, 1 << 20, 8), true, kFieldCount - 2},
        {"relocations of another entry size", Set(rela + 56, 16, 8), true, kFieldCount - 4},
        {"relocations not a whole number of entries", Set(rela + 32, 47, 8), true, kFieldCount - 4},
        {"relocation outside every section", Set(Rela, 0x90000, 8), true, kFieldCount - 1},
        {"absolute symbol", Set(kSymbols + 24 + 6, 0xFFF1, 2), true, kFieldCount - 1},
        {"TLS symbol", Set(kSymbols + 24 + 4, 0x16, 1), true, kFieldCount - 1},
        {"CIE running past its section", Set(kFrames, 0x1000, 4), true, kFieldCount - 1},
        {"FDE running past its section", Set(kFrames + 24, 0x1000, 4), true, kFieldCount - 1},
        {"FDE pointing before the section", Set(kFrames + 28, 0x10000, 4), true, kFieldCount - 1},
        {"FDE pointing at no CIE", Set(kFrames + 28, 12, 4), true, kFieldCount - 1},
        {"CIE of version 2", Set(kFrames + 8, 2, 1), true, kFieldCount - 1},
        {"CIE with an unknown augmentation", Set(kFrames + 10, 'Q', 1), true, kFieldCount - 1},
        {"absolute FDE starts", Set(kFrames + 16, 0x00, 1), true, kFieldCount - 1},
        {"frames section cut short", Set(frames + 32, 30, 8), true, kFieldCount - 1},
        {"index of version 2", Set(kFrameIndex, 2, 1), true, kFieldCount - 3},
        {"index count past its section", Set(kFrameIndex + 8, 0x40000000, 4), true, kFieldCount - 2},
        {"index table of another encoding", Set(kFrameIndex + 3, 0x1B, 1), true, kFieldCount - 2},
        {"index cut inside the table", Set(index + 32, 18, 8), true, kFieldCount - 2},
        {"names section of no bytes", Set(names + 4, 8, 4), false, 0},
    };
    RunCases(Build(), cases);
}

TEST(TinyPeTest, FindsOneFieldOfEachStructure) {
    using namespace TinyPe;
    const std::vector<std::uint8_t> file = Build();
    const std::optional<ProgramImage> image = ParseProgram(file.data(), file.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->container, Container::Pe);
    EXPECT_EQ(image->imageBase, kImageBase);
    ASSERT_EQ(image->sections.size(), kCount);
    EXPECT_EQ(image->sections[kExceptionIndex].name, ".pdata");
    EXPECT_EQ(image->sections[kDataIndex].address, kImageBase + 0x2000);
    EXPECT_TRUE(image->sections[kTextIndex].executable);
    EXPECT_FALSE(image->sections[kDataIndex].executable);
    ExpectFields(file, {{kOptionalHeader + 16, 4, Base::Fixed, kImageBase + 0x1000},
                        {Directory(0), 4, Base::Fixed, kImageBase + 0x20A0},
                        {Directory(1), 4, Base::Fixed, kImageBase + 0x2000},
                        {Directory(3), 4, Base::Fixed, kImageBase + 0x3000},
                        {Directory(5), 4, Base::Fixed, kImageBase + 0x4000},
                        {kData, 4, Base::Fixed, kImageBase + 0x2040},
                        {kData + 12, 4, Base::Fixed, kImageBase + 0x2060},
                        {kData + 16, 4, Base::Fixed, kImageBase + 0x2050},
                        {kData + 0x40, 8, Base::Fixed, kImageBase + 0x2070},
                        {kData + 0x50, 8, Base::Fixed, kImageBase + 0x2070},
                        {kData + 0x80, 8, Base::Absolute, kImageBase + 0x1000},
                        {kExports + 12, 4, Base::Fixed, kImageBase + 0x2060},
                        {kExports + 28, 4, Base::Fixed, kImageBase + 0x20D0},
                        {kExports + 32, 4, Base::Fixed, kImageBase + 0x20D4},
                        {kExports + 36, 4, Base::Fixed, kImageBase + 0x20D8},
                        {kData + 0xD0, 4, Base::Fixed, kImageBase + 0x1000},
                        {kData + 0xD4, 4, Base::Fixed, kImageBase + 0x2072},
                        {0x600, 4, Base::Fixed, kImageBase + 0x1000},
                        {0x604, 4, Base::Fixed, kImageBase + 0x1010},
                        {0x608, 4, Base::Fixed, kImageBase + 0x2090}});
}

TEST(TinyPeTest, EveryCutIsNoProgram) { ExpectEveryCutIsNoProgram(TinyPe::Build()); }

TEST(TinyPeTest, HostileHeaders) {
    using namespace TinyPe;
    const std::uint64_t data = SectionHeader(kDataIndex);
    const std::vector<Case> cases = {
        {"no MZ", Set(0, 0x4D5A, 2), false, 0},
        {"PE header past the end", Set(0x3C, 0x10000, 4), false, 0},
        {"PE header at the last offset", Set(0x3C, 0xFFFFFFFF, 4), false, 0},
        {"no PE signature", Set(kPeHeader, 0x00004551, 4), false, 0},
        {"i386", Set(kPeHeader + 4, 0x14C, 2), false, 0},
        {"PE32", Set(kOptionalHeader, 0x10B, 2), false, 0},
        {"optional header too short", Set(kPeHeader + 20, 100, 2), false, 0},
        {"optional header past the end", Set(kPeHeader + 20, 0xFFFF, 2), false, 0},
        {"no sections", Set(kPeHeader + 6, 0, 2), false, 0},
        {"huge section count", Set(kPeHeader + 6, 0xFFFF, 2), false, 0},
        {"raw data past the end", Set(data + 16, 0x10000, 4), false, 0},
        {"raw data at the last offset", Set(data + 20, 0xFFFFFFFF, 4), false, 0},
        {"image base that wraps", Set(kOptionalHeader + 24, ~0ull - 0x1000, 8), false, 0},
        {"long name with its string table past the end",
         [](std::vector<std::uint8_t>& f) {
             std::memcpy(&f[SectionHeader(kTextIndex)], "/4\0\0\0", 5);
             Put(f, kPeHeader + 12, 0x9000, 4);  // PointerToSymbolTable
         },
         false, 0},
        {"long name without a string table",
         [](std::vector<std::uint8_t>& f) { std::memcpy(&f[SectionHeader(kTextIndex)], "/4\0\0\0", 5); }, true,
         kFieldCount},
        {"huge directory count", Set(kOptionalHeader + 108, 0xFFFFFFFF, 4), true, kFieldCount},
        {"exception table not whole entries", Set(Directory(3) + 4, 13, 4), true, kFieldCount - 3},
        {"exception table outside every section", Set(Directory(3), 0x9000, 4), true, kFieldCount - 3},
        {"exception table running past its section", Set(Directory(3) + 4, 0x1200, 4), true, kFieldCount - 3},
        {"unwind information with a handler",
         [](std::vector<std::uint8_t>& f) {
             Put(f, kUnwind, 1 | (1 << 3), 1);
             Put(f, kUnwind + 4, 0x1000, 4);
         },
         true, kFieldCount + 1},
        {"unwind information with a handler past its section",
         [](std::vector<std::uint8_t>& f) {
             Put(f, 0x608, 0x20FC, 4);
             Put(f, kData + 0xFC, 1 | (1 << 3) | (2 << 16), 4);
         },
         true, kFieldCount},
        {"relocation block shorter than its header", Set(0x804, 4, 4), true, kFieldCount - 1},
        {"relocation block past its table", Set(0x804, 0x1000, 4), true, kFieldCount - 1},
        {"relocation slot outside every section", Set(0x808, 0xAFFC, 2), true, kFieldCount - 1},
        {"relocation of another type", Set(0x808, 0x3080, 2), true, kFieldCount - 1},
        {"import descriptor running off its section", Set(Directory(1), 0x20F0, 4), true, kFieldCount - 5},
        {"export directory running off its section", Set(Directory(0), 0x20E0, 4), true, kFieldCount - 6},
        {"export function table past its section", Set(kExports + 20, 0x10000000, 4), true, kFieldCount - 1},
        {"export name table past its section", Set(kExports + 24, 0x100, 4), true, kFieldCount - 1},
        {"import table by ordinal", Set(kData + 0x47, 0x80, 1), true, kFieldCount - 1},
        // Both tables run up to the export directory, the address table
        // inside the lookup table: 12 and 10 entries, each read for each table.
        {"import tables without their ends",
         [](std::vector<std::uint8_t>& f) {
             for (std::uint64_t at = kData + 0x40; at < kData + 0xA0; at += 8) Put(f, at, 0x2070, 8);
         },
         true, kFieldCount - 2 + 12 + 10},
    };
    RunCases(Build(), cases);
}

}  // namespace
}  // namespace ProgramTest
