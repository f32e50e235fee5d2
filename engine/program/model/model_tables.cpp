#include "engine/program/model/model_tables.h"

#include "engine/format/compact_format.h"

namespace RorEdar::program {
namespace {

void Put(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (; value >= 0x80; value >>= 7) out.push_back(static_cast<std::uint8_t>(value | 0x80));
    out.push_back(static_cast<std::uint8_t>(value));
}

class CReader {
public:
    CReader(const std::uint8_t* data, std::size_t size) : m_at(data), m_end(data + size) {}
    bool Get(std::uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64 && m_at < m_end; shift += 7) {
            const std::uint8_t byte = *m_at++;
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if (!(byte & 0x80)) return true;
        }
        return false;
    }
    bool GetSigned(std::int64_t& value) {
        std::uint64_t raw;
        if (!Get(raw)) return false;
        value = UnZigZag(raw);
        return true;
    }
    // A count of entries of at least one byte each: never more than are left.
    bool GetCount(std::uint64_t& count) { return Get(count) && count <= static_cast<std::uint64_t>(m_end - m_at); }
    bool AtEnd() const { return m_at == m_end; }

private:
    const std::uint8_t* m_at;
    const std::uint8_t* m_end;
};

}  // namespace

std::vector<std::uint8_t> EncodeTables(const ModelTables& tables) {
    std::vector<std::uint8_t> out;
    Put(out, static_cast<std::uint64_t>(tables.container));
    Put(out, static_cast<std::uint64_t>(tables.architecture));
    for (std::uint64_t count : {tables.counts.references, tables.counts.referencesPredicted,
                                tables.counts.structureFields, tables.counts.structuresPredicted})
        Put(out, count);
    Put(out, tables.newSections.size());
    std::uint64_t end = 0;
    for (const NewSection& s : tables.newSections) {
        Put(out, s.fileOffset - end);
        Put(out, s.fileSize);
        Put(out, s.address);
        end = s.fileOffset + s.fileSize;
    }
    Put(out, tables.sectionShift.size());
    for (std::int64_t shift : tables.sectionShift) Put(out, ZigZag(shift));
    for (const auto* list : {&tables.corrections, &tables.targetCorrections}) {
        Put(out, list->size());
        std::uint64_t key = 0;
        for (const Correction& c : *list) {
            Put(out, c.key - key);
            Put(out, ZigZag(c.delta));
            key = c.key;
        }
    }
    return out;
}

bool DecodeTables(const std::uint8_t* data, std::size_t size, std::uint64_t newLength, ModelTables& tables) {
    CReader in(data, size);
    std::uint64_t container, architecture;
    if (!in.Get(container) || !in.Get(architecture)) return false;
    if (container != static_cast<std::uint64_t>(Container::Elf) &&
        container != static_cast<std::uint64_t>(Container::Pe))
        return false;
    if (architecture != static_cast<std::uint64_t>(Architecture::X86_64)) return false;
    tables = ModelTables{};
    tables.container = static_cast<Container>(container);
    tables.architecture = static_cast<Architecture>(architecture);
    ModelCounts& c = tables.counts;
    if (!in.Get(c.references) || !in.Get(c.referencesPredicted) || !in.Get(c.structureFields) ||
        !in.Get(c.structuresPredicted))
        return false;
    std::uint64_t count;
    if (!in.GetCount(count)) return false;
    std::uint64_t end = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        NewSection s;
        std::uint64_t gap;
        if (!in.Get(gap) || !in.Get(s.fileSize) || !in.Get(s.address)) return false;
        // Each within the new file, after the one before: no sum can wrap.
        if (gap > newLength - end || s.fileSize == 0 || s.fileSize > newLength - end - gap) return false;
        s.fileOffset = end + gap;
        end = s.fileOffset + s.fileSize;
        tables.newSections.push_back(s);
    }
    if (!in.GetCount(count)) return false;
    tables.sectionShift.resize(count);
    for (std::int64_t& shift : tables.sectionShift)
        if (!in.GetSigned(shift)) return false;
    for (auto* list : {&tables.corrections, &tables.targetCorrections}) {
        if (!in.GetCount(count)) return false;
        std::uint64_t key = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t step;
            Correction correction;
            // Keys increase: a lookup finds one correction at most.
            if (!in.Get(step) || (i > 0 && step == 0) || step > ~key || !in.GetSigned(correction.delta)) return false;
            key += step;
            correction.key = key;
            list->push_back(correction);
        }
    }
    return in.AtEnd();
}

}  // namespace RorEdar::program
