// The code references found in hand-assembled x86-64 bytes: where each
// rel32 and RIP-relative disp32 lies and how many immediate bytes follow it.
// These positions are part of the patch format: a change here breaks patches.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/program/program_image.h"

using namespace RorEdar::program;

namespace {

using Code = std::vector<std::uint8_t>;

// Instructions joined into one stream; the four bytes 11 22 33 44 stand for
// every displacement and branch operand.
Code Join(std::initializer_list<Code> parts) {
    Code out;
    for (const Code& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

const Code d32 = {0x11, 0x22, 0x33, 0x44};
Code With(std::initializer_list<std::uint8_t> head, std::initializer_list<std::uint8_t> tail = {}) {
    Code out(head);
    out.insert(out.end(), d32.begin(), d32.end());
    out.insert(out.end(), tail);
    return out;
}
const Code call = With({0xE8});
Code Repeat(std::uint8_t byte, int count) { return Code(static_cast<size_t>(count), byte); }

struct Expected {
    std::uint64_t at;  // of the field in the code
    std::uint8_t tail;
};

struct Case {
    const char* what;
    Code code;
    std::vector<Expected> fields;
};

std::vector<Case> Cases() {
    return {
        {"call and jmp rel32", Join({call, With({0xE9})}), {{1, 0}, {6, 0}}},
        {"jcc rel32", Join({With({0x0F, 0x84}), With({0x0F, 0x8F})}), {{2, 0}, {8, 0}}},
        {"short branches and loops carry no field",
         Join({{0xEB, 0x00, 0x74, 0x00, 0xE3, 0x00, 0xE2, 0x00}, call}),
         {{9, 0}}},
        {"mov and lea from RIP", Join({With({0x48, 0x8B, 0x05}), With({0x48, 0x8D, 0x0D})}), {{3, 0}, {10, 0}}},
        {"cmp byte [rip], imm8", With({0x80, 0x3D}, {0x05}), {{2, 1}}},
        {"mov word [rip], imm16", With({0x66, 0xC7, 0x05}, {0x34, 0x12}), {{3, 2}}},
        {"mov dword and qword [rip], imm32",
         Join({With({0xC7, 0x05}, {1, 2, 3, 4}), With({0x48, 0xC7, 0x05}, {1, 2, 3, 4})}),
         {{2, 4}, {13, 4}}},
        {"group 3: test has an immediate, not does not",
         Join({With({0xF6, 0x05}, {0x01}), With({0xF7, 0x15}), With({0xF7, 0x05}, {1, 2, 3, 4}),
               With({0x66, 0xF7, 0x05}, {1, 2})}),
         {{2, 1}, {9, 0}, {15, 4}, {26, 2}}},
        {"imul with imm8 and imm32",
         Join({With({0x6B, 0x05}, {0x08}), With({0x69, 0x05}, {1, 2, 3, 4})}),
         {{2, 1}, {9, 4}}},
        {"two-byte opcodes: movzx, bt imm8, shld imm8",
         Join({With({0x0F, 0xB6, 0x05}), With({0x0F, 0xBA, 0x25}, {0x03}), With({0x0F, 0xA4, 0x05}, {0x04})}),
         {{3, 0}, {10, 1}, {18, 1}}},
        {"0F38 and 0F3A maps",
         Join({With({0x66, 0x0F, 0x38, 0x00, 0x05}), With({0x66, 0x0F, 0x3A, 0x0A, 0x05}, {0x04})}),
         {{5, 0}, {14, 1}}},
        {"SSE with imm8: pshufd, cmpps",
         Join({With({0x66, 0x0F, 0x70, 0x05}, {0x1B}), With({0x0F, 0xC2, 0x05}, {0x01})}),
         {{4, 1}, {12, 1}}},
        {"VEX: two-byte, three-byte 0F38, 0F3A with imm8, 0F with imm8",
         Join({With({0xC5, 0xFC, 0x28, 0x05}), With({0xC4, 0xE2, 0x75, 0x00, 0x05}),
               With({0xC4, 0xE3, 0xFD, 0x00, 0x05}, {0x4E}), With({0xC5, 0xFD, 0x70, 0x05}, {0x00})}),
         {{4, 0}, {13, 0}, {22, 1}, {31, 1}}},
        {"EVEX: map 1, map 3 with imm8, map 2",
         Join({With({0x62, 0xF1, 0xFE, 0x48, 0x6F, 0x05}), With({0x62, 0xF3, 0x75, 0x48, 0x25, 0x05}, {0xFF}),
               With({0x62, 0xF2, 0x75, 0x48, 0x36, 0x05})}),
         {{6, 0}, {16, 1}, {27, 0}}},
        {"XOP map 9", With({0x8F, 0xE9, 0x78, 0x81, 0x05}), {{5, 0}}},
        {"SIB base 101 without mod is disp32, not RIP",
         Join({With({0x8B, 0x04, 0x25}), With({0x8B, 0x04, 0x2D}), call}),
         {{15, 0}}},
        {"displacements after a base",
         Join({{0x8B, 0x44, 0x24, 0x08}, With({0x8B, 0x84, 0x24}), {0x8B, 0x45, 0x08}, With({0x8B, 0x85}), call}),
         {{21, 0}}},
        {"EIP-relative under 67 is found the same", With({0x67, 0x8B, 0x05}), {{3, 0}}},
        {"prefixes: nopw cs:, lock cmpxchg [rip], fs:, endbr64, bnd call",
         Join({{0x66, 0x2E, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
               With({0xF0, 0x48, 0x0F, 0xB1, 0x0D}),
               {0x64, 0x48, 0x8B, 0x04, 0x25, 0x28, 0x00, 0x00, 0x00},
               {0xF3, 0x0F, 0x1E, 0xFA},
               With({0xF2, 0xE8})}),
         {{15, 0}, {34, 0}}},
        {"mov r, imm by operand size; REX counts only before the opcode",
         Join({{0x48, 0xB8},
               Repeat(1, 8),
               {0xB8},
               Repeat(1, 4),
               {0x66, 0xB8, 1, 2},
               {0x48, 0x66, 0xB8, 1, 2},
               {0x66, 0x48, 0xB8},
               Repeat(1, 8),
               call}),
         {{36, 0}}},
        {"moffs: 8 bytes, 4 with 67",
         Join({{0xA1}, Repeat(1, 8), {0x67, 0xA1}, Repeat(1, 4), {0x66, 0xA3}, Repeat(1, 8), call}),
         {{26, 0}}},
        {"enter and ret imm16", Join({{0xC8, 0x10, 0x00, 0x00, 0xC2, 0x08, 0x00, 0xCA, 0x08, 0x00}, call}), {{11, 0}}},
        {"group 3 on registers",
         Join({{0xF7, 0xC0, 1, 2, 3, 4},
               {0xF7, 0xD8},
               {0x66, 0xF7, 0xC0, 1, 2},
               {0xF6, 0xC1, 0x01},
               {0xF6, 0xD9},
               call}),
         {{19, 0}}},
        {"push immediates", Join({{0x68, 1, 2, 3, 4}, {0x66, 0x68, 1, 2}, {0x6A, 0x01}, call}), {{12, 0}}},
        {"3DNow! opcode after the operand", With({0x0F, 0x0F, 0x05}, {0xB4}), {{3, 1}}},
        {"xbegin rel32", With({0xC7, 0xF8}), {{2, 0}}},
        {"66 keeps a near call rel32", Join({With({0x66, 0xE8}), call}), {{2, 0}, {7, 0}}},
        {"mov to and from control registers ignores mod", Join({{0x0F, 0x20, 0x05, 0x0F, 0x22, 0x05}, call}), {{7, 0}}},
        {"pop [rip]", With({0x8F, 0x05}), {{2, 0}}},
        {"x87 from RIP", Join({With({0xDD, 0x05}), {0xD9, 0xC9}, call}), {{2, 0}, {9, 0}}},
        {"invalid bytes are stepped over", Join({{0x06, 0xD6}, call}), {{3, 0}}},
        {"more than 15 bytes is no instruction", Join({Repeat(0x2E, 11), With({0x48, 0x8B, 0x05})}), {{14, 0}}},
        {"a call cut by the end", Join({call, {0xE8, 0x11, 0x22}}), {{1, 0}}},
        {"a RIP-relative operand cut by the end", {0x48, 0x8B, 0x05, 0x11, 0x22}, {}},
        {"prefixes and REX at the end", Join({call, {0x66, 0x48}}), {{1, 0}}},
    };
}

TEST(CodeReferencesTest, GoldenPositions) {
    constexpr std::uint64_t fileOffset = 0x1000;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        std::vector<AddressField> found;
        FindCodeReferences(Architecture::X86_64, c.code.data(), c.code.size(), fileOffset, found);
        ASSERT_EQ(found.size(), c.fields.size());
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].offset, fileOffset + c.fields[i].at) << "field " << i;
            EXPECT_EQ(found[i].tail, c.fields[i].tail) << "field " << i;
            EXPECT_EQ(found[i].width, 4);
            EXPECT_EQ(found[i].base, Base::NextInstruction);
        }
    }
}

TEST(CodeReferencesTest, AppendsAndNeverReadsPastTheEnd) {
    // Every cut of a stream of instructions: the sanitizers see any read past it.
    const Code code = Join({With({0x62, 0xF3, 0x75, 0x48, 0x25, 0x05}, {0xFF}),
                            With({0xC4, 0xE3, 0xFD, 0x00, 0x05}, {0x4E}),
                            With({0x66, 0x0F, 0x3A, 0x0A, 0x05}, {0x04}),
                            {0x0F, 0x0F, 0x05}});
    for (size_t size = 0; size <= code.size(); ++size) {
        std::vector<std::uint8_t> exact(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(size));
        std::vector<AddressField> found(1);
        FindCodeReferences(Architecture::X86_64, exact.data(), exact.size(), 0, found);
        EXPECT_EQ(found.size(), 1 + (size >= 11) + (size >= 21) + (size >= 31)) << size;
    }
}

}  // namespace
