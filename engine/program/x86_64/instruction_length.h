#pragma once
// The length of one x86-64 instruction in 64-bit mode, and where its address
// field lies: a rel32 branch operand or a RIP-relative disp32. What it finds
// is part of the patch format (the applier decodes the same bytes again), so
// the tables are our own and never change meaning: a new opcode may only turn
// bytes that decoded as nothing into an instruction, and only with a new
// version of the format.
#include <cstddef>
#include <cstdint>

namespace RorEdar::program::x86_64 {

// The longest instruction the processor accepts.
inline constexpr std::size_t MaxInstructionLength = 15;

struct Instruction {
    std::uint8_t length = 0;  // 0: the bytes decode as nothing
    std::uint8_t field = 0;   // where the 4-byte address field starts; 0: none
    std::uint8_t tail = 0;    // bytes after the field (immediates after a displacement)
    bool truncated = false;   // the instruction runs past the bytes given
};

// Reads at most min(available, MaxInstructionLength) bytes of code. An
// address-size prefix makes a RIP-relative operand EIP-relative; it is found
// all the same, as its field has the same shape.
Instruction DecodeInstruction(const std::uint8_t* code, std::size_t available);

}  // namespace RorEdar::program::x86_64
