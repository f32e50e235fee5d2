#pragma once
// What follows each opcode byte, by opcode map, in 64-bit mode: whether a
// ModRM byte comes next, and which immediate or special form. Plain data: the
// lengths these give are part of the patch format.
#include <array>
#include <cstdint>

namespace RorEdar::program::x86_64::opcode {

// The low bits of an entry.
enum Kind : std::uint8_t {
    None = 0,
    Ib = 1,        // imm8, also rel8 (no address field)
    Iw = 2,        // imm16
    Iz = 3,        // imm16 with 66, else imm32
    Iv = 4,        // mov r, imm: imm64 with REX.W, imm16 with 66, else imm32
    Id = 5,        // imm32 always
    Rel32 = 6,     // call, jmp, jcc: the address field
    Enter = 7,     // imm16 then imm8
    Moffs = 8,     // a 64-bit address, 32-bit with 67
    Test = 9,      // group 3: /0 and /1 carry an immediate (Ib or Iz by the opcode's low bit)
    Xbegin = 10,   // C7: Iz, and with ModRM F8 a relative branch
    Sse4a = 11,    // 0F 78: imm8 imm8 with 66 or F2
    Control = 12,  // mov to or from a control or debug register: ModRM is a register whatever its mod
    Prefix = 13,
    Rex = 14,
    Escape = 15,  // 0F
    Map38 = 16,
    Map3A = 17,
    Vex3 = 18,
    Vex2 = 19,
    Evex = 20,
    XopOrPop = 21,  // 8F: XOP when the next byte's map field is 8 or more
    Invalid = 22,
};

inline constexpr std::uint8_t ModRM = 0x80;
inline constexpr std::uint8_t KindMask = 0x7F;

namespace entries {
inline constexpr std::uint8_t _ = None, B = Ib, W = Iw, Z = Iz, V = Iv, R = Rel32, E = Enter, O = Moffs, M = ModRM,
                              MB = ModRM | Ib, MZ = ModRM | Iz, MT = ModRM | Test, MX = ModRM | Xbegin,
                              MS = ModRM | Sse4a, CR = ModRM | Control, P = Prefix, X = Rex, T = Escape, T38 = Map38,
                              T3A = Map3A, C4 = Vex3, C5 = Vex2, EV = Evex, XP = XopOrPop, I = Invalid;
}  // namespace entries

using Table = std::array<std::uint8_t, 256>;

// clang-format off
inline constexpr Table OneByte = [] {
    using namespace entries;
    return Table{
    //  0   1   2   3   4   5   6   7   8   9   A   B   C   D   E   F
        M,  M,  M,  M,  B,  Z,  I,  I,  M,  M,  M,  M,  B,  Z,  I,  T,   // 0
        M,  M,  M,  M,  B,  Z,  I,  I,  M,  M,  M,  M,  B,  Z,  I,  I,   // 1
        M,  M,  M,  M,  B,  Z,  P,  I,  M,  M,  M,  M,  B,  Z,  P,  I,   // 2
        M,  M,  M,  M,  B,  Z,  P,  I,  M,  M,  M,  M,  B,  Z,  P,  I,   // 3
        X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,  X,   // 4
        _,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _,  _,   // 5
        I,  I,  EV, M,  P,  P,  P,  P,  Z,  MZ, B,  MB, _,  _,  _,  _,   // 6
        B,  B,  B,  B,  B,  B,  B,  B,  B,  B,  B,  B,  B,  B,  B,  B,   // 7
        MB, MZ, I,  MB, M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  XP,  // 8
        _,  _,  _,  _,  _,  _,  _,  _,  _,  _,  I,  _,  _,  _,  _,  _,   // 9
        O,  O,  O,  O,  _,  _,  _,  _,  B,  Z,  _,  _,  _,  _,  _,  _,   // A
        B,  B,  B,  B,  B,  B,  B,  B,  V,  V,  V,  V,  V,  V,  V,  V,   // B
        MB, MB, W,  _,  C4, C5, MB, MX, E,  _,  W,  _,  _,  B,  I,  _,   // C
        M,  M,  M,  M,  I,  I,  I,  _,  M,  M,  M,  M,  M,  M,  M,  M,   // D
        B,  B,  B,  B,  B,  B,  B,  B,  R,  R,  I,  B,  _,  _,  _,  _,   // E
        P,  _,  P,  P,  _,  _,  MT, MT, _,  _,  _,  _,  _,  _,  M,  M,   // F
    };
}();

inline constexpr Table TwoByteMap = [] {
    using namespace entries;
    return Table{
    //  0   1   2   3   4   5   6   7   8   9   A   B   C   D   E   F
        M,  M,  M,  M,  I,  _,  _,  _,  _,  _,  I,  _,  I,  M,  _,  MB,  // 0 (0F 0F: 3DNow!, its opcode last)
        M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,   // 1
        CR, CR, CR, CR, I,  I,  I,  I,  M,  M,  M,  M,  M,  M,  M,  M,   // 2
        _,  _,  _,  _,  _,  _,  I,  _,  T38,I,  T3A,I,  I,  I,  I,  I,   // 3
        M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,   // 4
        M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,   // 5
        M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,   // 6
        MB, MB, MB, MB, M,  M,  M,  _,  MS, M,  I,  I,  M,  M,  M,  M,   // 7
        R,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R,  R,   // 8
        M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,   // 9
        _,  _,  _,  M,  MB, M,  M,  M,  _,  _,  _,  M,  MB, M,  M,  M,   // A (A6, A7: a vendor's cipher and hash)
        M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  MB, M,  M,  M,  M,  M,   // B
        M,  M,  MB, M,  MB, MB, MB, M,  _,  _,  _,  _,  _,  _,  _,  _,   // C
        M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,   // D
        M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,   // E
        M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,   // F
    };
}();

// Map 1 (0F) under VEX and EVEX: every opcode has ModRM but vzeroupper/vzeroall.
// 84 and 85 are left out: only a many-core coprocessor had them (as mask
// branches), as it alone had the EVEX form without its fixed bit (MVEX).
inline constexpr Table VexTwoByte = [] {
    using namespace entries;
    return Table{
    //  0   1   2   3   4   5   6   7   8   9   A   B   C   D   E   F
        M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,   // 0
        M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,   // 1
        M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,   // 2
        M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,   // 3
        M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,   // 4
        M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,   // 5
        M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,   // 6
        MB, MB, MB, MB, M,  M,  M,  _,  M,  M,  M,  M,  M,  M,  M,  M,   // 7
        M,  M,  M,  M,  I,  I,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,   // 8
        M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,   // 9
        M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,   // A
        M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,   // B
        M,  M,  MB, M,  MB, MB, MB, M,  M,  M,  M,  M,  M,  M,  M,  M,   // C
        M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,   // D
        M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,   // E
        M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,  M,   // F
    };
}();
// clang-format on

}  // namespace RorEdar::program::x86_64::opcode
