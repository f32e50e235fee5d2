#include "engine/program/model/field_list.h"

#include <algorithm>
#include <functional>

#include "platform/threads/parallel_sort.h"
#include "platform/threads/parallel_tasks.h"

namespace RorEdar::program {
namespace {

// Code is decoded in pieces of a fixed size, side by side: a sweep that
// starts inside an instruction finds its step again within a few bytes.
constexpr std::uint64_t PieceLength = std::uint64_t{1} << 20;

}  // namespace

std::vector<CodePiece> CodePieces(const ProgramImage& image, std::size_t size) {
    std::vector<CodePiece> pieces;
    for (const Section& s : image.sections) {
        if (!s.executable || s.fileSize == 0 || s.fileOffset > size || s.fileSize > size - s.fileOffset) continue;
        for (std::uint64_t at = 0; at < s.fileSize; at += PieceLength)
            pieces.push_back({s.fileOffset + at, std::min(PieceLength, s.fileSize - at)});
    }
    return pieces;
}

void FindPieceFields(const ProgramImage& image, const std::uint8_t* data, const CodePiece& piece,
                     std::vector<AddressField>& out) {
    FindCodeReferences(image.architecture, data + piece.offset, piece.length, piece.offset, out);
}

void SortFieldsByOffset(std::vector<AddressField>& fields) {
    // Each field's offset and index as one key, where both fit in 32 bits.
    constexpr std::size_t Alone = std::size_t{1} << 15;
    const auto far = [](const AddressField& f) { return f.offset >= UINT32_MAX; };
    if (fields.size() > UINT32_MAX || std::any_of(fields.begin(), fields.end(), far)) {
        std::stable_sort(fields.begin(), fields.end(),
                         [](const AddressField& a, const AddressField& b) { return a.offset < b.offset; });
        return;
    }
    std::vector<std::uint64_t> keys(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) keys[i] = fields[i].offset << 32 | i;
    SortOnThreads(keys.begin(), keys.end(), Alone, std::less<>());
    std::vector<AddressField> sorted(fields.size());
    ForEachChunkOnThreads(keys.size(), Alone, WorkersFor(keys.size(), Alone),
                          [&](std::size_t, std::size_t first, std::size_t last) {
                              for (std::size_t i = first; i < last; ++i) sorted[i] = fields[keys[i] & UINT32_MAX];
                          });
    fields.swap(sorted);
}

}  // namespace RorEdar::program
