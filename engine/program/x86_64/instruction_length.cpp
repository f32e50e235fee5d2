#include "engine/program/x86_64/instruction_length.h"

#include "engine/program/x86_64/opcode_tables.h"

namespace RorEdar::program::x86_64 {
namespace {

using namespace opcode;

struct Prefixes {
    bool operandSize = false;  // 66
    bool addressSize = false;  // 67
    bool lock = false;         // F0
    std::uint8_t repeat = 0;   // the last of F2 and F3
    std::uint8_t rex = 0;      // counts only directly before the opcode
};

Instruction Truncated() {
    Instruction result;
    result.truncated = true;
    return result;
}

// A byte needed at `at` is missing: past the bytes given, or past the longest
// instruction, which no amount of bytes would make valid.
Instruction Missing(std::size_t at) { return at >= MaxInstructionLength ? Instruction{} : Truncated(); }

bool Has(std::size_t at, std::size_t available) { return at < available && at < MaxInstructionLength; }

// The operands from `at`: ModRM with its SIB and displacement when the opcode
// has one, then `immediate` bytes, which are the address field when
// `relative` and 4 bytes long. Reads only ModRM and SIB.
Instruction Operands(const std::uint8_t* code, std::size_t available, std::size_t at, bool modrm, unsigned immediate,
                     bool relative) {
    std::size_t field = 0;
    if (modrm) {
        if (!Has(at, available)) return Missing(at);
        const unsigned mod = code[at] >> 6;
        const unsigned rm = code[at] & 7;
        ++at;
        if (mod != 3) {
            if (rm == 4) {
                if (!Has(at, available)) return Missing(at);
                // A SIB base of 101 without displacement means disp32 and no base: absolute, not RIP.
                if (mod == 0 && (code[at] & 7) == 5) at += 4;
                ++at;
            } else if (mod == 0 && rm == 5) {
                field = at;
                at += 4;
            }
            at += mod == 1 ? 1 : mod == 2 ? 4 : 0;
        }
    }
    if (relative && immediate == 4) field = at;
    at += immediate;
    if (at > MaxInstructionLength) return {};
    if (at > available) return Truncated();
    Instruction result;
    result.length = static_cast<std::uint8_t>(at);
    if (field != 0) {
        result.field = static_cast<std::uint8_t>(field);
        result.tail = static_cast<std::uint8_t>(at - field - 4);
    }
    return result;
}

unsigned ImmediateOf(std::uint8_t entry) { return (entry & KindMask) == Ib ? 1 : 0; }

// 0F, then the opcode at `at`.
Instruction TwoByte(const std::uint8_t* code, std::size_t available, std::size_t at, const Prefixes& prefixes) {
    if (!Has(at, available)) return Missing(at);
    const std::uint8_t entry = TwoByteMap[code[at++]];
    const bool modrm = (entry & ModRM) != 0;
    switch (entry & KindMask) {
    case None:
    case Ib: return Operands(code, available, at, modrm, ImmediateOf(entry), false);
    case Rel32: return Operands(code, available, at, false, 4, true);
    case Sse4a: {
        const bool immediates = prefixes.repeat == 0xF2 || (prefixes.repeat == 0 && prefixes.operandSize);
        return Operands(code, available, at, true, immediates ? 2 : 0, false);
    }
    case Control: return Operands(code, available, at + 1, false, 0, false);
    case Map38:
    case Map3A:
        if (!Has(at, available)) return Missing(at);
        return Operands(code, available, at + 1, true, (entry & KindMask) == Map3A ? 1 : 0, false);
    default: return {};
    }
}

// The opcode at `at` in map `map` of a VEX, EVEX or XOP prefix.
Instruction Mapped(const std::uint8_t* code, std::size_t available, std::size_t at, unsigned map) {
    if (!Has(at, available)) return Missing(at);
    switch (map) {
    case 1: {
        const std::uint8_t entry = VexTwoByte[code[at]];
        return Operands(code, available, at + 1, (entry & ModRM) != 0, ImmediateOf(entry), false);
    }
    case 2:  // 0F38
    case 5:  // EVEX maps of half-precision arithmetic
    case 6:
    case 9:  // XOP
        return Operands(code, available, at + 1, true, 0, false);
    case 3:  // 0F3A
    case 8:  // XOP
        return Operands(code, available, at + 1, true, 1, false);
    case 10:  // XOP
        return Operands(code, available, at + 1, true, 4, false);
    default: return {};
    }
}

}  // namespace

Instruction DecodeInstruction(const std::uint8_t* code, std::size_t available) {
    Prefixes prefixes;
    std::size_t at = 0;
    std::uint8_t entry = 0;
    for (;; ++at) {
        if (!Has(at, available)) return Missing(at);
        const std::uint8_t byte = code[at];
        entry = OneByte[byte];
        if (entry == Rex) {
            prefixes.rex = byte;
            continue;
        }
        if (entry != Prefix) break;
        prefixes.rex = 0;
        if (byte == 0x66) prefixes.operandSize = true;
        if (byte == 0x67) prefixes.addressSize = true;
        if (byte == 0xF0) prefixes.lock = true;
        if (byte == 0xF2 || byte == 0xF3) prefixes.repeat = byte;
    }
    const std::uint8_t opcodeByte = code[at++];
    const bool modrm = (entry & ModRM) != 0;
    const bool wide = (prefixes.rex & 0x08) != 0;
    const unsigned z = prefixes.operandSize && !wide ? 2 : 4;
    // VEX, EVEX and XOP carry their own operand size, REX and mandatory prefix.
    const bool vexAllowed = !prefixes.operandSize && !prefixes.lock && prefixes.repeat == 0 && prefixes.rex == 0;
    switch (entry & KindMask) {
    case None: return Operands(code, available, at, modrm, 0, false);
    case Ib: return Operands(code, available, at, modrm, 1, false);
    case Iw: return Operands(code, available, at, modrm, 2, false);
    case Iz: return Operands(code, available, at, modrm, z, false);
    case Iv: return Operands(code, available, at, modrm, wide ? 8 : z, false);
    case Rel32:
        // 66 does not shorten a near branch in 64-bit mode.
        return Operands(code, available, at, false, 4, true);
    case Enter: return Operands(code, available, at, false, 3, false);
    case Moffs: return Operands(code, available, at, false, prefixes.addressSize ? 4 : 8, false);
    case Test: {
        if (!Has(at, available)) return Missing(at);
        const bool immediate = ((code[at] >> 3) & 7) < 2;
        return Operands(code, available, at, true, !immediate ? 0 : (opcodeByte & 1) != 0 ? z : 1, false);
    }
    case Xbegin:
        if (!Has(at, available)) return Missing(at);
        return Operands(code, available, at, true, z, code[at] == 0xF8);
    case Escape: return TwoByte(code, available, at, prefixes);
    case Vex2:
        if (!vexAllowed) return {};
        return Mapped(code, available, at + 1, 1);
    case Vex3:
        if (!vexAllowed) return {};
        if (!Has(at, available)) return Missing(at);
        if ((code[at] & 0x1F) == 0 || (code[at] & 0x1F) > 3) return {};
        return Mapped(code, available, at + 2, code[at] & 0x1F);
    case Evex: {
        if (!vexAllowed) return {};
        if (!Has(at + 1, available)) return Missing(at + 1);
        const unsigned map = code[at] & 0x0F;
        if ((code[at + 1] & 0x04) == 0 || map > 6 || map == 4 || map == 0) return {};
        return Mapped(code, available, at + 3, map);
    }
    case XopOrPop: {
        if (!Has(at, available)) return Missing(at);
        const unsigned map = code[at] & 0x1F;
        if (map < 8) return Operands(code, available, at, true, 0, false);
        if (!vexAllowed || map > 10) return {};
        return Mapped(code, available, at + 2, map);
    }
    default: return {};
    }
}

}  // namespace RorEdar::program::x86_64
