#pragma once
// Which bytes of the original reappear where in the new file: the copies of
// a compact body, read the same way by its writer and by its readers.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace RorEdar::program {

// Shorter copies say little about where code went, and leaving them out
// bounds the table by a sixteenth of the new file.
inline constexpr std::uint64_t MinAlignedCopy = 16;

class CAlignment {
public:
    // A copy of the body, in the body's order: length bytes of the original
    // from from, at at in the new file. Short ones are left out.
    void Add(std::uint64_t at, std::uint64_t from, std::uint64_t length);
    // Once every copy is added: in the original's order, none overlapping
    // (where two copies take the same bytes, the one starting first keeps them).
    void Finish();

    // Where the original's byte at offset went, and which copy took it.
    bool Map(std::uint64_t offset, std::uint64_t& mapped, std::size_t& copy) const {
        std::uint64_t end;
        return Map(offset, mapped, copy, end);
    }
    // The same, and where in the original that copy ends.
    bool Map(std::uint64_t offset, std::uint64_t& mapped, std::size_t& copy, std::uint64_t& end) const;
    std::size_t Count() const { return m_copies.size(); }

private:
    struct Copy {
        std::uint64_t start;  // in the original
        std::uint64_t size;
        std::uint64_t other;  // where start went in the new file
    };
    std::vector<Copy> m_copies;
    // For each block of the original, the first copy that starts after the
    // block's start: a lookup searches only the copies of one block.
    std::vector<std::uint32_t> m_blockEnds;
};

}  // namespace RorEdar::program
