// PE32+ programs as the cross compiler builds them: the sections against
// objdump's headers, and the structure fields against objdump's view of the
// base relocations, the imports and the entry point.
#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

#include "tests/program/container_support.h"

namespace ProgramTest {
namespace {

class PeContainerTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        path = ProgramPath(GetParam());
        if (!std::filesystem::exists(path) || !CommandOutput("objdump --version"))
            GTEST_SKIP() << "no compiled " << GetParam() << " or no objdump";
        bytes = ReadWholeFile(path);
        std::optional<ProgramImage> parsed = ParseProgram(bytes.data(), bytes.size());
        ASSERT_TRUE(parsed) << "not parsed as a program";
        image = *parsed;
        FindStructureFields(image, bytes.data(), bytes.size(), fields);
    }
    std::string Objdump(const char* options) const {
        return CommandOutput(std::string("objdump ") + options + " '" + path + "'").value_or("");
    }
    std::string path;
    std::vector<std::uint8_t> bytes;
    ProgramImage image;
    std::vector<AddressField> fields;
};

TEST_P(PeContainerTest, SectionsAreObjdumps) {
    EXPECT_EQ(image.container, Container::Pe);
    std::istringstream text(Objdump("-h"));
    std::vector<std::string> row;
    size_t compared = 0;
    for (std::string line; std::getline(text, line);) {
        const std::vector<std::string> words = Words(line);
        // Idx Name Size VMA LMA File-off Align, then a line of flags.
        if (!row.empty()) {
            const size_t index = std::stoul(row[0]);
            ASSERT_LT(index, image.sections.size());
            const Section& section = image.sections[index];
            SCOPED_TRACE(row[1]);
            EXPECT_EQ(section.name, row[1]);
            EXPECT_EQ(section.memorySize, Hex(row[2]));
            EXPECT_EQ(section.address, Hex(row[3]));
            EXPECT_EQ(section.fileOffset, Hex(row[5]));
            const bool contents = line.find("CONTENTS") != std::string::npos;
            EXPECT_EQ(section.fileSize != 0, contents);
            if (contents) {
                EXPECT_GE(section.fileSize, section.memorySize);
            }
            EXPECT_EQ(section.executable, line.find("CODE") != std::string::npos);
            ++compared;
            row.clear();
        } else if (words.size() == 7 && std::isdigit(static_cast<unsigned char>(words[0][0]))) {
            row = words;
        }
    }
    EXPECT_EQ(compared, image.sections.size());
}

TEST_P(PeContainerTest, EntryPointAndExceptionTable) {
    const Section* pdata = SectionNamed(image, ".pdata");
    ASSERT_NE(pdata, nullptr);
    const std::vector<AddressField> entries = FieldsIn(fields, *pdata);
    ASSERT_FALSE(entries.empty());
    size_t begins = 0;
    for (const AddressField& field : entries) {
        ASSERT_EQ(field.base, Base::Fixed);
        EXPECT_EQ(field.baseAddress, image.imageBase);
        const std::uint64_t target = Target(image, bytes, field);
        const std::uint64_t column = (field.offset - pdata->fileOffset) % 12;
        if (column == 0) {
            ++begins;
            EXPECT_TRUE(InsideExecutable(image, target));
            EXPECT_GT(ValueAt(bytes, field.offset + 4, 4), ValueAt(bytes, field.offset, 4));
        } else if (column == 8) {
            EXPECT_TRUE(Inside(*SectionNamed(image, ".xdata"), target));
        }
    }
    EXPECT_EQ(begins, pdata->memorySize / 12);

    std::uint64_t entry = 0;
    std::istringstream text(Objdump("-p"));
    for (std::string line; std::getline(text, line);) {
        const std::vector<std::string> words = Words(line);
        if (words.size() == 2 && words[0] == "AddressOfEntryPoint") entry = Hex(words[1]);
    }
    const auto found = std::find_if(fields.begin(), fields.end(), [&](const AddressField& field) {
        return field.base == Base::Fixed && SectionHolding(image, field.offset) == nullptr &&
               Target(image, bytes, field) == image.imageBase + entry;
    });
    ASSERT_NE(found, fields.end());
    EXPECT_TRUE(InsideExecutable(image, image.imageBase + entry));
}

// Every DIR64 slot that holds an address is a field, and every 8-byte
// absolute field is such a slot.
TEST_P(PeContainerTest, BaseRelocationSlots) {
    std::set<std::uint64_t> slots;
    std::istringstream text(Objdump("-p"));
    for (std::string line; std::getline(text, line);) {
        const std::vector<std::string> words = Words(line);
        if (words.size() != 6 || words[0] != "reloc" || words[5] != "DIR64") continue;
        const std::uint64_t address = image.imageBase + Hex(words[4].substr(1, words[4].size() - 2));
        const Section* section = nullptr;
        for (const Section& s : image.sections)
            if (s.fileSize != 0 && Inside(s, address)) section = &s;
        ASSERT_NE(section, nullptr) << line;
        const std::uint64_t slot = section->fileOffset + (address - section->address);
        if (ValueAt(bytes, slot, 8) != 0) slots.insert(slot);
    }
    ASSERT_FALSE(slots.empty());
    std::set<std::uint64_t> absolute;
    for (const AddressField& field : fields) {
        if (field.base != Base::Absolute) continue;
        EXPECT_EQ(field.width, 8);
        absolute.insert(field.offset);
        const std::uint64_t target = Target(image, bytes, field);
        EXPECT_GE(target, image.imageBase);
        EXPECT_LE(target, image.sections.back().address + image.sections.back().memorySize);
    }
    EXPECT_EQ(absolute, slots);
}

// The import lookup and address tables hold the hint/name RVAs objdump lists.
TEST_P(PeContainerTest, ImportTables) {
    std::set<std::uint64_t> names;
    std::istringstream text(Objdump("-p"));
    bool inImports = false;
    for (std::string line; std::getline(text, line);) {
        if (line.find("The Import Tables") != std::string::npos) inImports = true;
        if (line.find("The Export Tables") != std::string::npos || line.find("PE File Base") != std::string::npos)
            inImports = false;
        const std::vector<std::string> words = Words(line);
        if (inImports && words.size() >= 3 && line[0] == '\t' &&
            words[0].find_first_not_of("0123456789abcdef") == std::string::npos)
            names.insert(image.imageBase + Hex(words[0]));
    }
    ASSERT_FALSE(names.empty());
    std::set<std::uint64_t> thunks;
    for (const AddressField& field : fields)
        if (field.base == Base::Fixed && field.width == 8) thunks.insert(Target(image, bytes, field));
    EXPECT_EQ(thunks, names);
}

// The export directory's RVAs, its function table (the RVAs objdump lists)
// and its name table: all in .edata, where the DLLs keep them.
TEST_P(PeContainerTest, ExportTables) {
    std::multiset<std::uint64_t> functions;
    size_t names = 0;
    bool inNames = false;
    std::istringstream text(Objdump("-p"));
    for (std::string line; std::getline(text, line);) {
        const std::vector<std::string> words = Words(line);
        if (line.find("[Ordinal/Name Pointer] Table") == 0) inNames = true;
        if (words.empty() || line.find("The Function Table") != std::string::npos) inNames = false;
        if (words.size() >= 3 && words[words.size() - 2] == "Export" && words.back() == "RVA")
            functions.insert(image.imageBase + Hex(words[words.size() - 3]));
        else if (inNames && line[0] == '\t' && words[0] == "[") ++names;
    }
    const Section* exports = SectionNamed(image, ".edata");
    if (functions.empty()) {
        EXPECT_EQ(exports, nullptr);
        return;
    }
    ASSERT_NE(exports, nullptr);
    std::multiset<std::uint64_t> targets;
    for (const AddressField& field : FieldsIn(fields, *exports)) {
        EXPECT_EQ(field.base, Base::Fixed);
        targets.insert(Target(image, bytes, field));
    }
    for (std::uint64_t function : functions) EXPECT_EQ(targets.count(function), functions.count(function));
    // Name, function table, name table, ordinal table; each function; each name.
    EXPECT_EQ(targets.size(), 4 + functions.size() + names);
}

INSTANTIATE_TEST_SUITE_P(Compiled, PeContainerTest,
                         ::testing::Values("version1.exe", "version2.exe", "version1.dll", "version2.dll"),
                         ProgramTestName);

}  // namespace
}  // namespace ProgramTest
