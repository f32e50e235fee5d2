// The decoder against an independent one: libzydis, on the code of system
// programs and on random bytes. At every instruction start zydis finds, both
// must give the same length and the same address field (a rel32 branch
// operand, or the disp32 of a RIP- or EIP-relative memory operand).
#include <Zydis/Zydis.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/program/program_image.h"
#include "engine/program/x86_64/instruction_length.h"

using namespace RorEdar::program;
using x86_64::DecodeInstruction;
using x86_64::Instruction;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Decodes the same bytes with the project's x86-64 decoder and with Zydis, and fails when they
// disagree on an instruction that Zydis accepts. The input is executable sections of installed
// programs and seeded random bytes. Compare handles one position and adds to an Agreement, which
// Report prints and turns into expectations. The program test also lets Zydis's lengths drive a
// sweep and sets its fields against those of FindCodeReferences, but only prints that result.
std::uint64_t Little(const Bytes& data, size_t at, int width) {
    std::uint64_t value = 0;
    // Starts at the highest byte, so the bytes 34 12 at width 2 give 0x1234. The caller must make
    // sure that all width bytes lie inside data.
    for (int i = width - 1; i >= 0; --i) value = value << 8 | data[at + static_cast<size_t>(i)];
    return value;
}

// The bytes of every executable PROGBITS section of a 64-bit ELF file.
std::vector<Bytes> ExecutableSections(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Bytes> sections;
    // The size test comes first, so that the comparison and the header reads below stay inside the
    // file. A file that can't be opened reads as empty and leaves here too. The literal is in two
    // pieces because the E of ELF would otherwise be read as another hex digit of \x7F.
    if (file.size() < 64 || std::memcmp(file.data(),
                                        "\x7F"
                                        "ELF\x02\x01",
                                        6) != 0)
        return sections;
    const std::uint64_t table = Little(file, 0x28, 8);
    const std::uint64_t entrySize = Little(file, 0x3A, 2);
    const std::uint64_t count = Little(file, 0x3C, 2);
    // Each test protects the next: an entry size of at least 64 rules out division by zero, and a
    // table inside the file keeps the subtraction from wrapping. Dividing avoids the overflow that
    // count * entrySize could have. With 1000 bytes, a table at 872 and 64-byte entries, at most 2
    // entries pass.
    if (entrySize < 64 || table > file.size() || count > (file.size() - table) / entrySize) return sections;
    for (std::uint64_t i = 0; i < count; ++i) {
        const size_t entry = static_cast<size_t>(table + i * entrySize);
        const std::uint64_t type = Little(file, entry + 4, 4);
        const std::uint64_t flags = Little(file, entry + 8, 8);
        const std::uint64_t offset = Little(file, entry + 0x18, 8);
        const std::uint64_t size = Little(file, entry + 0x20, 8);
        // Type 1 is SHT_PROGBITS and flag 4 is SHF_EXECINSTR. The size is compared with what
        // remains after offset, since offset + size could wrap around.
        if (type != 1 || (flags & 4) == 0 || offset > file.size() || size > file.size() - offset) continue;
        sections.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(offset),
                              file.begin() + static_cast<std::ptrdiff_t>(offset + size));
    }
    return sections;
}

// Holds one decoder, set up for 64-bit mode in the constructor. Decode is const and carries
// nothing from one call to the next, so a test can use one object for all its positions.
class Zydis {
public:
    Zydis() { ZydisDecoderInit(&decoder_, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64); }

    // The instruction at code as ours would describe it; length 0 when zydis
    // rejects it. `coprocessor`: one of the many-core coprocessor's, which
    // ours leaves out on purpose.
    Instruction Decode(const std::uint8_t* code, size_t available, bool* coprocessor = nullptr) const {
        ZydisDecodedInstruction instruction;
        ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
        Instruction result;
        // On rejection *coprocessor is not written, so a caller has to preset it and look at the
        // length first, as Compare does.
        if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder_, code, available, &instruction, operands))) return result;
        if (coprocessor != nullptr)
            *coprocessor = instruction.encoding == ZYDIS_INSTRUCTION_ENCODING_MVEX ||
                           instruction.meta.isa_ext == ZYDIS_ISA_EXT_KNC ||
                           instruction.meta.isa_ext == ZYDIS_ISA_EXT_KNCE ||
                           instruction.meta.isa_ext == ZYDIS_ISA_EXT_KNCV;
        result.length = instruction.length;
        // Zero can stand for "no field" because at least one opcode byte comes before any
        // displacement or immediate.
        size_t field = 0;
        for (unsigned i = 0; i < instruction.operand_count; ++i) {
            const ZydisDecodedOperand& operand = operands[i];
            if (operand.type == ZYDIS_OPERAND_TYPE_MEMORY &&
                (operand.mem.base == ZYDIS_REGISTER_RIP || operand.mem.base == ZYDIS_REGISTER_EIP) &&
                instruction.raw.disp.size == 32)
                field = instruction.raw.disp.offset;
        }
        // Only 32-bit relative immediates count, so a short jump with its 8-bit operand has no
        // field. A call E8 with a rel32 gives field 1 and, at length 5, tail 0.
        for (const auto& immediate : instruction.raw.imm)
            if (immediate.is_relative && immediate.size == 32) field = immediate.offset;
        if (field != 0) {
            result.field = static_cast<std::uint8_t>(field);
            // The tail is the number of bytes after the four-byte field. C7 05 with a disp32 and
            // an imm32 is 10 bytes long with its field at 2, so its tail is 10 - 2 - 4 = 4.
            result.tail = static_cast<std::uint8_t>(instruction.length - field - 4);
        }
        return result;
    }

private:
    ZydisDecoder decoder_;
};

struct Agreement {
    size_t both = 0;         // instructions both decode
    size_t differ = 0;       // of those, with another length or field
    size_t onlyZydis = 0;    // zydis decodes, ours does not
    size_t onlyOurs = 0;     // ours decodes where zydis rejects
    size_t fields = 0;       // fields both find
    size_t coprocessor = 0;  // zydis decodes as the coprocessor's: not compared
};

std::string Hex(const std::uint8_t* code, size_t size) {
    std::string out;
    char digits[4];
    // Stops at 15 bytes, the longest x86 instruction. Each round needs four chars: two digits, a
    // space and the terminating null.
    for (size_t i = 0; i < size && i < 15; ++i) {
        std::snprintf(digits, sizeof digits, "%02X ", code[i]);
        out += digits;
    }
    return out;
}

// Compares the two at `at`; reports the first few disagreements.
void Compare(const Zydis& zydis, const std::uint8_t* code, size_t available, Agreement& agreement) {
    bool coprocessor = false;
    const Instruction theirs = zydis.Decode(code, available, &coprocessor);
    const Instruction ours = DecodeInstruction(code, available);
    // This must come before the other tallies, or the instructions left out on purpose would count
    // as onlyZydis and fail the test.
    if (theirs.length != 0 && coprocessor) {
        ++agreement.coprocessor;
        return;
    }
    if (theirs.length == 0) {
        // An instruction that only ours accepts is counted but is no failure; Report prints the
        // number without expecting zero.
        agreement.onlyOurs += ours.length != 0;
        return;
    }
    if (ours.length == 0) {
        // The count goes on after the tenth message, so Report still shows the full number and
        // fails on it.
        if (++agreement.onlyZydis <= 10) ADD_FAILURE() << "ours rejects " << Hex(code, theirs.length);
        return;
    }
    ++agreement.both;
    // Counts a field when both place it at the same nonzero offset, even if length or tail then
    // differ.
    agreement.fields += theirs.field != 0 && ours.field == theirs.field;
    if (ours.length == theirs.length && ours.field == theirs.field && ours.tail == theirs.tail) return;
    if (++agreement.differ <= 20)
        ADD_FAILURE() << Hex(code, theirs.length) << ": length " << int{ours.length} << " field " << int{ours.field}
                      << " tail " << int{ours.tail} << ", zydis " << int{theirs.length} << " field "
                      << int{theirs.field} << " tail " << int{theirs.tail};
}

void Report(const std::string& what, const Agreement& a) {
    std::printf(
        "%s: %zu instructions both decode, %zu differ, %zu fields; zydis only %zu, ours only %zu, "
        "coprocessor %zu\n",
        what.c_str(), a.both, a.differ, a.fields, a.onlyZydis, a.onlyOurs, a.coprocessor);
    EXPECT_EQ(a.differ, 0u);
    EXPECT_EQ(a.onlyZydis, 0u);
}

class ZydisCrossCheck : public testing::TestWithParam<const char*> {};

TEST_P(ZydisCrossCheck, AgreesOnEveryInstructionOfTheProgram) {
    const std::vector<Bytes> sections = ExecutableSections(GetParam());
    // The list is empty for an absent file, but also for one that isn't a 64-bit little-endian ELF
    // or has no executable section; all of these skip the test.
    if (sections.empty()) GTEST_SKIP() << GetParam() << " is not here";
    const Zydis zydis;
    Agreement agreement;
    size_t common = 0, onlyOurs = 0, onlyZydis = 0;
    for (const Bytes& code : sections) {
        // zydis's own linear sweep gives the starting points.
        std::set<std::uint64_t> theirFields;
        size_t at = 0;
        while (at < code.size()) {
            Compare(zydis, code.data() + at, code.size() - at, agreement);
            const Instruction theirs = zydis.Decode(code.data() + at, code.size() - at);
            if (theirs.field != 0) theirFields.insert(at + theirs.field);
            // Where Zydis rejects the bytes, the sweep moves on by one, so it always advances and
            // can find its way back to real instructions.
            at += theirs.length != 0 ? theirs.length : 1;
        }
        // The two sweeps part only where one of them takes data for an instruction.
        std::vector<AddressField> ours;
        FindCodeReferences(Architecture::X86_64, code.data(), code.size(), 0, ours);
        for (const AddressField& field : ours) {
            // erase returns 1 for an offset Zydis also found and removes it, so what is left in
            // theirFields after the loop is what only Zydis found.
            const bool shared = theirFields.erase(field.offset) != 0;
            common += shared;
            onlyOurs += !shared;
        }
        onlyZydis += theirFields.size();
    }
    Report(GetParam(), agreement);
    std::printf("  whole sweeps: %zu fields in both, %zu in ours only, %zu in zydis's only\n", common, onlyOurs,
                onlyZydis);
    // Guards against a run that passes because hardly anything was compared.
    EXPECT_GT(agreement.fields, 100u);
}

INSTANTIATE_TEST_SUITE_P(SystemPrograms, ZydisCrossCheck,
                         testing::Values("/usr/bin/ls", "/usr/lib/x86_64-linux-gnu/libc.so.6",
                                         "/usr/lib/x86_64-linux-gnu/libcrypto.so.3",
                                         "/usr/lib/x86_64-linux-gnu/libm.so.6",
                                         "/usr/lib/x86_64-linux-gnu/libstdc++.so.6", "/usr/bin/cmake"));

// Random bytes reach the encodings compilers never emit: every offset of them
// is an instruction start for both.
TEST(ZydisCrossCheckRandom, AgreesOnRandomBytes) {
    // The fixed seed gives the same bytes on every run, so a disagreement can be reproduced.
    std::mt19937_64 random(20270104);
    Bytes code(1 << 20);
    for (std::uint8_t& byte : code) byte = static_cast<std::uint8_t>(random());
    const Zydis zydis;
    Agreement agreement;
    // Moves by one byte whatever the length decoded. Near the end fewer bytes are available, so
    // cut instructions are compared as well.
    for (size_t at = 0; at < code.size(); ++at) Compare(zydis, code.data() + at, code.size() - at, agreement);
    Report("random bytes", agreement);
}

// Random tails after each escape and prefix, so that every entry of every
// opcode map is met many times.
TEST(ZydisCrossCheckRandom, AgreesAfterEveryEscape) {
    const std::vector<Bytes> leads = {{},
                                      {0x0F},
                                      {0x0F, 0x38},
                                      {0x0F, 0x3A},
                                      {0x66, 0x0F},
                                      {0x66, 0x0F, 0x38},
                                      {0x66, 0x0F, 0x3A},
                                      {0xF2, 0x0F},
                                      {0xF3, 0x0F},
                                      {0xF2, 0x0F, 0x38},
                                      {0x66},
                                      {0x67},
                                      {0x48},
                                      {0x66, 0x48},
                                      {0xC5},
                                      {0xC4},
                                      {0xC4, 0xE1},
                                      {0xC4, 0xE2},
                                      {0xC4, 0xE3},
                                      {0x62},
                                      {0x62, 0xF1},
                                      {0x62, 0xF2},
                                      {0x62, 0xF3},
                                      {0x62, 0xF5},
                                      {0x62, 0xF6},
                                      {0x8F},
                                      {0x8F, 0xE8},
                                      {0x8F, 0xE9},
                                      {0x8F, 0xEA}};
    // One generator serves all leads in turn, so adding or moving a lead changes the random tails
    // of those after it.
    std::mt19937_64 random(4);
    const Zydis zydis;
    for (const Bytes& lead : leads) {
        Agreement agreement;
        for (int i = 0; i < 1 << 16; ++i) {
            // The lead is filled up to the maximum length, so a rejection comes from the encoding
            // and not from missing bytes.
            Bytes code = lead;
            while (code.size() < x86_64::MaxInstructionLength) code.push_back(static_cast<std::uint8_t>(random()));
            Compare(zydis, code.data(), code.size(), agreement);
        }
        // Each lead has its own Agreement, so the printed line and any failed expectation name the
        // lead concerned.
        Report("after " + Hex(lead.data(), lead.size()), agreement);
    }
}

}  // namespace
