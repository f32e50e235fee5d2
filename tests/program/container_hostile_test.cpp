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

TEST(TinyElfTest, FindsOneFieldOfEachStructure) {
    using namespace TinyElf;
    const std::vector<std::uint8_t> file = Build();
    const std::optional<ProgramImage> image = ParseProgram(file.data(), file.size());
    ASSERT_TRUE(image);
    ASSERT_EQ(image->sections.size(), kCount);
    EXPECT_EQ(image->sections[kTextIndex].name, ".text");
    EXPECT_TRUE(image->sections[kTextIndex].executable);
    EXPECT_EQ(image->sections[kNamesIndex].name, ".shstrtab");
    std::vector<AddressField> fields = FieldsOf(file, *image);
    ASSERT_EQ(fields.size(), kFieldCount);
    std::sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    const struct {
        std::uint64_t offset;
        std::uint8_t width;
        Base base;
        std::uint64_t target;
    } expected[] = {{24, 8, Base::Absolute, kLoad + kText},
                    {64 + 16, 8, Base::Absolute, kLoad},
                    {64 + 24, 8, Base::Absolute, kLoad},
                    {kData, 8, Base::Absolute, kLoad + kText + 4},
                    {kRela, 8, Base::Absolute, kLoad + kData},
                    {kRela + 16, 8, Base::Absolute, kLoad + kText + 4},
                    {kRela + 24, 8, Base::Absolute, kLoad + kData + 8},
                    {kSymbols + 32, 8, Base::Absolute, kLoad + kText},
                    {kFrames + 32, 4, Base::Field, kLoad + kText},
                    {kFrameIndex + 4, 4, Base::Field, kLoad + kFrames},
                    {kFrameIndex + 12, 4, Base::Moving, kLoad + kText},
                    {kFrameIndex + 16, 4, Base::Moving, kLoad + kFrames + 24}};
    for (size_t i = 0; i < kFieldCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fields[i].offset, expected[i].offset);
        EXPECT_EQ(fields[i].width, expected[i].width);
        EXPECT_EQ(fields[i].base, expected[i].base);
        EXPECT_EQ(Target(*image, file, fields[i]), expected[i].target);
    }
}

TEST(TinyElfTest, EveryCutIsNoProgram) {
    const std::vector<std::uint8_t> valid = TinyElf::Build();
    const std::optional<ProgramImage> image = ParseProgram(valid.data(), valid.size());
    ASSERT_TRUE(image);
    for (size_t size = 0; size < valid.size(); ++size) {
        // A copy of exactly the cut length, so that a read past it is caught.
        const std::vector<std::uint8_t> cut(valid.begin(), valid.begin() + size);
        EXPECT_FALSE(ParseProgram(cut.data(), cut.size())) << size;
        EXPECT_TRUE(FieldsOf(cut, *image).empty()) << size;
    }
}

TEST(TinyElfTest, HostileHeaders) {
    using namespace TinyElf;
    auto set = [](std::uint64_t offset, std::uint64_t value, unsigned width) {
        return [=](std::vector<std::uint8_t>& f) { Put(f, offset, value, width); };
    };
    const std::uint64_t rela = SectionHeader(kRelaIndex), frames = SectionHeader(kFramesIndex);
    const std::uint64_t index = SectionHeader(kFrameIndexIndex), names = SectionHeader(kNamesIndex);
    const std::vector<Case> cases = {
        {"32-bit class", set(4, 1, 1), false, 0},
        {"big-endian", set(5, 2, 1), false, 0},
        {"relocatable object", set(16, 1, 2), false, 0},
        {"another machine", set(18, 183, 2), false, 0},
        {"no section table", set(40, 0, 8), false, 0},
        {"section table past the end", set(40, 1 << 20, 8), false, 0},
        {"section table offset that wraps", set(40, ~0ull - 63, 8), false, 0},
        {"huge section count", set(60, 0xFFFE, 2), false, 0},
        {"section entries of another size", set(58, 40, 2), false, 0},
        {"names index past the table", set(62, kCount, 2), false, 0},
        {"section bytes past the end", set(rela + 32, 1 << 20, 8), false, 0},
        {"section offset plus size wraps", set(rela + 24, ~0ull - 15, 8), false, 0},
        {"name past the names", set(rela, 1000, 4), false, 0},
        {"name running off the names", [](std::vector<std::uint8_t>& f) { f[kNames + 64] = 'x'; }, false, 0},
        {"extended section count",
         [](std::vector<std::uint8_t>& f) {
             Put(f, 60, 0, 2);
             Put(f, SectionHeader(0) + 32, kCount, 8);
         },
         true, kFieldCount},
        {"program headers past the end", set(32, 1 << 20, 8), true, kFieldCount - 2},
        {"relocations of another entry size", set(rela + 56, 16, 8), true, kFieldCount - 4},
        {"relocations not a whole number of entries", set(rela + 32, 47, 8), true, kFieldCount - 4},
        {"relocation outside every section", set(kRela, 0x90000, 8), true, kFieldCount - 1},
        {"absolute symbol", set(kSymbols + 24 + 6, 0xFFF1, 2), true, kFieldCount - 1},
        {"TLS symbol", set(kSymbols + 24 + 4, 0x16, 1), true, kFieldCount - 1},
        {"CIE running past its section", set(kFrames, 0x1000, 4), true, kFieldCount - 1},
        {"FDE running past its section", set(kFrames + 24, 0x1000, 4), true, kFieldCount - 1},
        {"FDE pointing before the section", set(kFrames + 28, 0x10000, 4), true, kFieldCount - 1},
        {"FDE pointing at no CIE", set(kFrames + 28, 12, 4), true, kFieldCount - 1},
        {"CIE of version 2", set(kFrames + 8, 2, 1), true, kFieldCount - 1},
        {"CIE with an unknown augmentation", set(kFrames + 10, 'Q', 1), true, kFieldCount - 1},
        {"absolute FDE starts", set(kFrames + 16, 0x00, 1), true, kFieldCount - 1},
        {"frames section cut short", set(frames + 32, 30, 8), true, kFieldCount - 1},
        {"index of version 2", set(kFrameIndex, 2, 1), true, kFieldCount - 3},
        {"index count past its section", set(kFrameIndex + 8, 0x40000000, 4), true, kFieldCount - 2},
        {"index table of another encoding", set(kFrameIndex + 3, 0x1B, 1), true, kFieldCount - 2},
        {"index cut inside the table", set(index + 32, 18, 8), true, kFieldCount - 2},
        {"names section of no bytes", set(names + 4, 8, 4), false, 0},
    };
    RunCases(Build(), cases);
}

}  // namespace
}  // namespace ProgramTest
