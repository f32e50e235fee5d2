/*
 * Sweeps a run of machine code once from its start, turning each decoded instruction's address
 * operand into an AddressField placed by file offset.
 */
#include "engine/program/x86_64/code_references.h"

#include "engine/program/x86_64/instruction_length.h"

namespace RorEdar::program::x86_64 {

void FindCodeReferences(const std::uint8_t* code, std::size_t size, std::uint64_t fileOffset,
                        std::vector<AddressField>& out) {
    std::size_t at = 0;
    while (at < size) {
        const Instruction instruction = DecodeInstruction(code + at, size - at);
        // An instruction cut off by the end of the code ends the sweep, so its leftover bytes give
        // no field.
        if (instruction.truncated) return;
        if (instruction.length == 0) {
            ++at;  // data, padding or an encoding we do not know: resynchronise byte by byte
            continue;
        }
        if (instruction.field != 0) {
            AddressField field;
            // A call E8 at 0x10 in code from file offset 0x400 has field 1, giving 0x411.
            field.offset = fileOffset + at + instruction.field;
            field.width = 4;
            field.tail = instruction.tail;
            field.base = Base::NextInstruction;
            out.push_back(field);
        }
        at += instruction.length;
    }
}

}  // namespace RorEdar::program::x86_64
