#include "engine/program/model/predictor.h"

#include <algorithm>
#include <cstring>

#include "engine/program/model/field_list.h"
#include "engine/program/model/field_values.h"
#include "platform/threads/parallel_tasks.h"

namespace RorEdar::program {
using namespace fields;
namespace {

constexpr std::size_t Granule = 16;
// Keys of targets mapped by their section: its index, the block of the target.
constexpr std::uint64_t FallbackKeys = std::uint64_t{1} << 63;
constexpr std::uint64_t FallbackBlock = 256;

}  // namespace

std::vector<AddressField> ModelledFields(const ProgramImage& image, const std::uint8_t* data, std::size_t size,
                                         const std::function<void()>& progress) {
    const std::vector<CodePiece> pieces = CodePieces(image, size);
    std::vector<std::vector<AddressField>> found(pieces.size());
    std::size_t count = 0;
    ForEachPieceInOrder(
        pieces.size(), WorkersFor(pieces.size(), 1),
        [&](std::size_t k) { FindPieceFields(image, data, pieces[k], found[k]); },
        [&](std::size_t k) {
            count += found[k].size();
            if (progress) progress();
        });
    std::vector<AddressField> structures;
    FindStructureFields(image, data, size, structures);
    SortFieldsByOffset(structures);
    std::vector<AddressField> sortedCode, fields;
    fields.reserve(count + structures.size());
    ForEachModelledField(found, sortedCode, structures, size, [&](const AddressField& f) {
        fields.push_back(f);
        return true;
    });
    return fields;
}

CZeroGranules::CZeroGranules(const std::uint8_t* data, std::size_t size) : m_bits((size / Granule + 63) / 64, 0) {
    for (std::size_t g = 0; g < size / Granule; ++g) {
        std::uint64_t half[2];
        std::memcpy(half, data + g * Granule, Granule);
        if ((half[0] | half[1]) == 0) m_bits[g / 64] |= std::uint64_t{1} << (g % 64);
    }
}

bool CZeroGranules::Blank(std::uint64_t offset) const {
    const std::uint64_t granule = offset / Granule;
    for (std::uint64_t g = granule == 0 ? 0 : granule - 1; g <= granule + 1; ++g)
        if (g / 64 >= m_bits.size() || !(m_bits[g / 64] >> (g % 64) & 1)) return false;
    return true;
}

CPredictor::CPredictor(const ProgramImage& original, const CZeroGranules& zeros, const CAlignment& alignment,
                       const ModelTables& tables)
    : m_zeros(zeros), m_alignment(alignment), m_tables(tables) {
    for (std::size_t i = 0; i < original.sections.size(); ++i) {
        const Section& s = original.sections[i];
        if (s.address == 0 || s.memorySize == 0 || s.address + s.memorySize < s.address) continue;
        // Bytes in the file first, so that they keep an address they share.
        m_byAddress.push_back({s.address, s.memorySize, s.fileOffset, i});
        if (s.fileSize > 0) m_byOffset.push_back({s.fileOffset, std::min(s.fileSize, s.memorySize), s.address, i});
    }
    std::stable_sort(m_byAddress.begin(), m_byAddress.end(), [&](const Range& a, const Range& b) {
        return a.start != b.start ? a.start < b.start
                                  : original.sections[a.index].fileSize > original.sections[b.index].fileSize;
    });
    Tidy(m_byAddress);
    Tidy(m_byOffset);
    // Each section has at most one range of bytes, which its own range of
    // addresses points to: a target's bytes are then looked for there alone.
    std::vector<std::size_t> bytesOfSection(original.sections.size(), SIZE_MAX);
    for (std::size_t b = 0; b < m_byOffset.size(); ++b) bytesOfSection[m_byOffset[b].index] = b;
    for (const Range& r : m_byAddress) m_bytesOf.push_back(bytesOfSection[r.index]);
    for (const NewSection& s : tables.newSections) m_newByOffset.push_back({s.fileOffset, s.fileSize, s.address, 0});
}

const CPredictor::Range* CPredictor::Find(const std::vector<Range>& ranges, std::uint64_t value) {
    auto after = std::upper_bound(ranges.begin(), ranges.end(), value,
                                  [](std::uint64_t v, const Range& r) { return v < r.start; });
    if (after == ranges.begin()) return nullptr;
    const Range& r = *(after - 1);
    return value - r.start < r.size ? &r : nullptr;
}

bool CPredictor::NewAddressOf(std::uint64_t newOffset, std::uint64_t& address) const {
    const Range* r = Find(m_newByOffset, newOffset);
    if (!r) return false;
    address = r->other + (newOffset - r->start);
    return true;
}

bool CPredictor::MapAddress(std::uint64_t address, std::uint64_t& mapped, std::uint64_t& key) const {
    const Range* section = Find(m_byAddress, address);
    if (!section) return false;
    const std::uint64_t into = address - section->start;
    const std::size_t own = m_bytesOf[static_cast<std::size_t>(section - m_byAddress.data())];
    const std::uint64_t offset = section->other + into;
    std::uint64_t newOffset;
    std::size_t copy;
    if (own != SIZE_MAX && offset - m_byOffset[own].start < m_byOffset[own].size && !m_zeros.Blank(offset) &&
        m_alignment.Map(offset, newOffset, copy) && NewAddressOf(newOffset, mapped)) {
        key = copy;
        return true;
    }
    // Where no copy tells, the section moved as its namesake did, and its
    // blocks are corrected each on its own (objects inserted before them).
    const std::int64_t shift =
        section->index < m_tables.sectionShift.size() ? m_tables.sectionShift[section->index] : 0;
    mapped = address + static_cast<std::uint64_t>(shift);
    key =
        FallbackKeys | static_cast<std::uint64_t>(section->index) << 40 | ((into / FallbackBlock) & ((1ull << 40) - 1));
    return true;
}

namespace {
std::int64_t CorrectionOf(const std::vector<Correction>& corrections, std::uint64_t key) {
    auto found = std::lower_bound(corrections.begin(), corrections.end(), key,
                                  [](const Correction& c, std::uint64_t k) { return c.key < k; });
    return found != corrections.end() && found->key == key ? found->delta : 0;
}
}  // namespace

bool CPredictor::Uncorrected(const AddressField& field, const std::uint8_t* original, Prediction& p) const {
    // The field's own bytes must reach the new file in one copy.
    std::size_t copy;
    std::uint64_t copyEnd;
    if (!m_alignment.Map(field.offset, p.newOffset, copy, copyEnd) || field.offset + field.width > copyEnd)
        return false;
    const std::uint64_t old = ValueOf(field, original + field.offset);
    std::uint64_t oldField = 0, newField = 0;
    if (field.base == Base::NextInstruction || field.base == Base::Field) {
        const Range* r = Find(m_byOffset, field.offset);
        if (!r || !NewAddressOf(p.newOffset, newField)) return false;
        oldField = r->other + (field.offset - r->start);
    }
    const std::uint64_t next = field.base == Base::NextInstruction ? field.width + field.tail : 0;
    std::uint64_t newBase = 0, ignored;
    switch (field.base) {
    case Base::Absolute: p.target = old; break;
    case Base::NextInstruction:
    case Base::Field:
        p.target = oldField + next + old;
        newBase = newField + next;
        break;
    case Base::Moving:
        p.target = field.baseAddress + old;
        if (!MapAddress(field.baseAddress, newBase, ignored)) return false;
        break;
    case Base::Fixed:
        p.target = field.baseAddress + old;
        newBase = field.baseAddress;
        break;
    }
    std::uint64_t mapped;
    if (!MapAddress(p.target, mapped, p.key)) return false;
    p.value = mapped - newBase;
    return true;
}

bool CPredictor::Correct(const AddressField& field, Prediction& p, Corrections corrections) const {
    if (corrections != Corrections::None) {
        p.value += static_cast<std::uint64_t>(CorrectionOf(m_tables.corrections, p.key));
        if (corrections == Corrections::All)
            p.value += static_cast<std::uint64_t>(CorrectionOf(m_tables.targetCorrections, p.target));
    }
    return Fits(field, p.value);
}

bool CPredictor::Predict(const AddressField& field, const std::uint8_t* original, Prediction& p,
                         Corrections corrections) const {
    return Uncorrected(field, original, p) && Correct(field, p, corrections);
}

void WritePredictions(const std::vector<AddressField>& fields, const CPredictor& predictor, std::uint8_t* bytes,
                      const std::function<void()>& progress) {
    const std::size_t chunks = (fields.size() + FieldChunk - 1) / FieldChunk;
    // Fields never overlap: each chunk reads and writes bytes of its own.
    ForEachPieceInOrder(
        chunks, WorkersFor(chunks, 1),
        [&](std::size_t k) {
            const std::size_t end = std::min(fields.size(), (k + 1) * FieldChunk);
            for (std::size_t i = k * FieldChunk; i < end; ++i) {
                CPredictor::Prediction p;
                if (predictor.Predict(fields[i], bytes, p)) Store(bytes + fields[i].offset, fields[i].width, p.value);
            }
        },
        [&](std::size_t) {
            if (progress) progress();
        });
}

void WriteValues(const std::vector<AddressField>& fields, const std::vector<PredictedValue>& values,
                 std::uint8_t* bytes) {
    for (std::size_t i = 0; i < fields.size() && i < values.size(); ++i)
        if (values[i].ok) Store(bytes + fields[i].offset, fields[i].width, values[i].value);
}

}  // namespace RorEdar::program
