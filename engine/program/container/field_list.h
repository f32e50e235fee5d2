#pragma once
// Appending the fields a structure pass finds, each only when it lies whole
// in the file.
#include <cstdint>
#include <vector>

#include "engine/program/container/bytes.h"
#include "engine/program/program_image.h"

namespace RorEdar::program {

class FieldList {
public:
    FieldList(const FileBytes& file, std::vector<AddressField>& out) : m_file(file), m_out(out) {}

    void Add(std::uint64_t offset, std::uint8_t width, Base base, std::uint64_t baseAddress = 0) {
        if (!m_file.Holds(offset, width)) return;
        AddressField field;
        field.offset = offset;
        field.width = width;
        field.base = base;
        field.baseAddress = baseAddress;
        m_out.push_back(field);
    }

    // A value of 0 is no address (an unset entry, an entry point a library
    // has not): nothing to predict.
    void AddNonZero(std::uint64_t offset, std::uint8_t width, Base base, std::uint64_t baseAddress = 0) {
        if (m_file.Holds(offset, width) && m_file.Number(offset, width) != 0) Add(offset, width, base, baseAddress);
    }

    const FileBytes& File() const { return m_file; }

private:
    const FileBytes& m_file;
    std::vector<AddressField>& m_out;
};

}  // namespace RorEdar::program
