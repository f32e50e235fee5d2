// Which fields the model takes, and in what order: the writer and the
// reader both list them with this code, and the list is part of the format.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/program/model/field_list.h"

using namespace RorEdar::program;

namespace {

// A field marked by its baseAddress, so that the one kept can be told apart.
AddressField F(std::uint64_t offset, std::uint8_t width, std::uint64_t mark) {
    AddressField f;
    f.offset = offset;
    f.width = width;
    f.baseAddress = mark;
    return f;
}

std::vector<std::uint64_t> Listed(std::vector<std::vector<AddressField>> pieces, std::vector<AddressField> structures,
                                  std::size_t size, std::size_t stopAfter = SIZE_MAX) {
    SortFieldsByOffset(structures);
    std::vector<AddressField> sortedCode;
    std::vector<std::uint64_t> marks;
    ForEachModelledField(pieces, sortedCode, structures, size, [&](const AddressField& f) {
        marks.push_back(f.baseAddress);
        return marks.size() < stopAfter;
    });
    return marks;
}

TEST(FieldListTest, KeepsTheFirstOfOverlappingFieldsInOrderOfOffset) {
    struct Case {
        const char* what;
        std::vector<std::vector<AddressField>> pieces;
        std::vector<AddressField> structures;
        std::size_t size;
        std::vector<std::uint64_t> kept;
    };
    const std::vector<Case> cases = {
        {"code and structures merged", {{F(0, 4, 1), F(20, 4, 2)}}, {F(30, 8, 12), F(8, 8, 11)}, 64, {1, 11, 2, 12}},
        {"code first where offsets tie", {{F(8, 4, 1)}}, {F(8, 8, 11)}, 64, {1}},
        {"a field that overlaps the one before goes",
         {{F(0, 4, 1), F(10, 4, 2)}},
         {F(2, 8, 11), F(6, 8, 12), F(14, 4, 13)},
         64,
         {1, 12, 13}},
        {"structures tie in the order found", {}, {F(16, 8, 11), F(16, 4, 12), F(0, 4, 13)}, 64, {13, 11}},
        {"pieces out of order are sorted, stably",
         {{F(40, 4, 1), F(48, 4, 2)}, {F(0, 4, 3), F(40, 8, 4)}},
         {},
         64,
         {3, 1, 2}},
        {"only 4- and 8-byte fields", {{F(0, 2, 1), F(4, 4, 2)}}, {F(8, 1, 11), F(12, 8, 12)}, 64, {2, 12}},
        {"only fields whole in the file", {{F(56, 4, 1), F(60, 8, 2)}}, {F(64, 4, 11), F(62, 4, 12)}, 64, {1}},
    };
    for (const Case& c : cases) EXPECT_EQ(Listed(c.pieces, c.structures, c.size), c.kept) << c.what;
}

TEST(FieldListTest, StopsWhereTakeSaysSo) {
    EXPECT_EQ(Listed({{F(0, 4, 1), F(8, 4, 2)}}, {F(4, 4, 11)}, 64, 2), (std::vector<std::uint64_t>{1, 11}));
}

// Structures of a large program: a stable order by offset on threads.
TEST(FieldListTest, SortsManyStructureFieldsStably) {
    std::vector<AddressField> fields;
    for (std::uint64_t i = 0; i < 200000; ++i) fields.push_back(F((i * 7919) % 5000, 8, i));
    std::vector<AddressField> expected = fields;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const AddressField& a, const AddressField& b) { return a.offset < b.offset; });
    SortFieldsByOffset(fields);
    ASSERT_EQ(fields.size(), expected.size());
    for (std::size_t i = 0; i < fields.size(); ++i) ASSERT_EQ(fields[i].baseAddress, expected[i].baseAddress) << i;
}

TEST(FieldListTest, CutsExecutableSectionsWholeInTheFileIntoPieces) {
    constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
    ProgramImage image;
    const auto add = [&](std::uint64_t offset, std::uint64_t size, bool executable) {
        Section s;
        s.fileOffset = offset;
        s.fileSize = size;
        s.executable = executable;
        image.sections.push_back(s);
    };
    add(5 * MiB, MiB / 2, true);  // after the next in the file: kept in the table's order
    add(100, 2 * MiB + 7, true);  // pieces from its own start
    add(3 * MiB, MiB, false);     // data
    add(6 * MiB, 0, true);        // no bytes in the file
    add(6 * MiB, 2 * MiB, true);  // past the file's end
    std::vector<std::string> got;
    for (const CodePiece& p : CodePieces(image, 7 * MiB))
        got.push_back(std::to_string(p.offset) + "+" + std::to_string(p.length));
    const std::vector<std::string> expected = {std::to_string(5 * MiB) + "+" + std::to_string(MiB / 2),
                                               "100+" + std::to_string(MiB),
                                               std::to_string(100 + MiB) + "+" + std::to_string(MiB),
                                               std::to_string(100 + 2 * MiB) + "+7"};
    EXPECT_EQ(got, expected);
}

}  // namespace
