#pragma once
// Which fields of an original the model takes, and in what order: the
// writer lists them all at once, the reader a chunk at a time while it
// predicts, and both by this code, as the list is part of the format.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/program/program_image.h"

namespace RorEdar::program {

// A stretch of code that one linear sweep decodes from its first byte.
struct CodePiece {
    std::uint64_t offset;
    std::uint64_t length;
};

// Every executable section with bytes whole in the file's size bytes, cut
// into pieces of a fixed size from its start, in the sections' order.
std::vector<CodePiece> CodePieces(const ProgramImage& image, std::size_t size);

// The code references of one piece, appended to out in order of offset.
void FindPieceFields(const ProgramImage& image, const std::uint8_t* data, const CodePiece& piece,
                     std::vector<AddressField>& out);

// The structures' fields in a stable order by offset, on the engine's threads.
void SortFieldsByOffset(std::vector<AddressField>& fields);

// Whether a field is kept, given end, where the last one kept ends: it must
// not overlap that one, and must be a 4- or 8-byte field whole in the file.
inline bool KeptField(const AddressField& f, std::uint64_t end, std::size_t size) {
    return f.offset >= end && (f.width == 4 || f.width == 8) && f.offset <= size && f.width <= size - f.offset;
}

// Calls take(field) for each field the model takes, in order: the pieces'
// (each piece's list as FindPieceFields made it) and the structures' (as
// SortFieldsByOffset left them) as one stable sort of the two lists one
// after the other, the first of overlapping fields kept. Pieces that come
// out of order are moved into sortedCode and sorted there; the references
// take is given stay valid while pieces, sortedCode and structures do.
// take returns false to stop the listing.
template <class Take>
void ForEachModelledField(std::vector<std::vector<AddressField>>& pieces, std::vector<AddressField>& sortedCode,
                          const std::vector<AddressField>& structures, std::size_t size, Take&& take) {
    const auto byOffset = [](const AddressField& a, const AddressField& b) { return a.offset < b.offset; };
    // Code sections in the file's order give the pieces' fields in order
    // already; any others are put in order first, as one list.
    std::size_t count = 0;
    std::uint64_t last = 0;
    bool inOrder = true;
    for (const std::vector<AddressField>& found : pieces) {
        if (found.empty()) continue;
        if (count > 0 && found.front().offset < last) inOrder = false;
        count += found.size();
        last = found.back().offset;
    }
    if (!inOrder) {
        sortedCode.reserve(sortedCode.size() + count);
        for (std::vector<AddressField>& found : pieces) {
            sortedCode.insert(sortedCode.end(), found.begin(), found.end());
            std::vector<AddressField>().swap(found);
        }
        std::stable_sort(sortedCode.begin(), sortedCode.end(), byOffset);
    }
    std::size_t piece = 0, at = 0, s = 0;
    const auto nextCode = [&]() -> const AddressField* {
        if (!inOrder) return at < sortedCode.size() ? &sortedCode[at] : nullptr;
        for (; piece < pieces.size() && at == pieces[piece].size(); ++piece) at = 0;
        return piece < pieces.size() ? &pieces[piece][at] : nullptr;
    };
    std::uint64_t end = 0;
    // The code's field first where offsets tie.
    for (const AddressField* c = nextCode(); c || s < structures.size(); c = nextCode()) {
        const AddressField* f;
        if (c && (s == structures.size() || c->offset <= structures[s].offset)) {
            f = c;
            ++at;
        } else {
            f = &structures[s++];
        }
        if (!KeptField(*f, end, size)) continue;
        end = f->offset + f->width;
        if (!take(*f)) return;
    }
}

}  // namespace RorEdar::program
