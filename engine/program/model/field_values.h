#pragma once
// What the predictor and the writer of the model share: the values of
// fields as numbers, and ranges kept sorted and apart.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/program/program_image.h"

namespace RorEdar::program::fields {

// Fields are worked on in chunks of this many, each on a thread.
inline constexpr std::size_t FieldChunk = std::size_t{1} << 16;

inline std::uint64_t Load(const std::uint8_t* at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | at[i];
    return value;
}

inline void Store(std::uint8_t* at, int width, std::uint64_t value) {
    for (int i = 0; i < width; ++i, value >>= 8) at[i] = static_cast<std::uint8_t>(value);
}

inline bool Signed(const AddressField& field) {
    return field.width == 4 && field.base != Base::Fixed && field.base != Base::Absolute;
}

// The field's value as a 64-bit number: sign-extended where the field is signed.
inline std::uint64_t ValueOf(const AddressField& field, const std::uint8_t* at) {
    const std::uint64_t raw = Load(at, field.width);
    if (Signed(field)) return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(raw)));
    return raw;
}

inline bool Fits(const AddressField& field, std::uint64_t value) {
    if (field.width == 8) return true;
    if (Signed(field)) {
        const auto v = static_cast<std::int64_t>(value);
        return v >= INT32_MIN && v <= INT32_MAX;
    }
    return value <= UINT32_MAX;
}

// Sorted by start, none overlapping: where two overlap, the first keeps the bytes.
template <class Range>
void Tidy(std::vector<Range>& ranges) {
    std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
    std::vector<Range> kept;
    std::uint64_t end = 0;
    for (Range r : ranges) {
        if (r.size == 0 || r.start + r.size <= end) continue;
        if (r.start < end) {
            const std::uint64_t cut = end - r.start;
            r.start += cut;
            r.other += cut;
            r.size -= cut;
        }
        end = r.start + r.size;
        kept.push_back(r);
    }
    ranges.swap(kept);
}

}  // namespace RorEdar::program::fields
