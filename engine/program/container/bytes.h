#pragma once
// Reading a file's headers in place: little-endian numbers at offsets that
// are checked against the file first, so that no read ever leaves it.
#include <cstddef>
#include <cstdint>

namespace RorEdar::program {

class FileBytes {
public:
    FileBytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::size_t Size() const { return m_size; }
    const std::uint8_t* Data() const { return m_data; }

    // Whether [offset, offset + length) lies inside the file, overflow included.
    bool Holds(std::uint64_t offset, std::uint64_t length) const {
        return offset <= m_size && length <= m_size - offset;
    }

    // A number read outside the file is 0: callers check Holds() for the
    // whole record before they trust what they read.
    std::uint64_t Number(std::uint64_t offset, unsigned width) const {
        if (!Holds(offset, width)) return 0;
        std::uint64_t value = 0;
        for (unsigned i = width; i-- > 0;) value = (value << 8) | m_data[offset + i];
        return value;
    }
    std::uint8_t U8(std::uint64_t offset) const { return static_cast<std::uint8_t>(Number(offset, 1)); }
    std::uint16_t U16(std::uint64_t offset) const { return static_cast<std::uint16_t>(Number(offset, 2)); }
    std::uint32_t U32(std::uint64_t offset) const { return static_cast<std::uint32_t>(Number(offset, 4)); }
    std::uint64_t U64(std::uint64_t offset) const { return Number(offset, 8); }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

// Whether a + b overflows; the sum in *sum otherwise.
inline bool AddOverflows(std::uint64_t a, std::uint64_t b, std::uint64_t* sum) {
    *sum = a + b;
    return *sum < a;
}

}  // namespace RorEdar::program
