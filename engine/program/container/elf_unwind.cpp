#include "engine/program/container/elf_unwind.h"

#include <optional>
#include <string>
#include <unordered_map>

namespace RorEdar::program::elf {
namespace {

// DWARF pointer encodings (DW_EH_PE_*).
constexpr std::uint8_t Udata4 = 0x03;
constexpr std::uint8_t Sdata4 = 0x0B;
constexpr std::uint8_t PcRelSdata4 = 0x1B;
constexpr std::uint8_t DataRelSdata4 = 0x3B;
constexpr std::uint8_t Indirect = 0x80;
constexpr std::uint8_t Omit = 0xFF;

// The bytes a pointer of the encoding takes; 0 for the variable-length ones.
unsigned EncodedWidth(std::uint8_t encoding) {
    switch (encoding & 0x0F) {
    case 0x00: return 8;  // absptr
    case 0x02:
    case 0x0A: return 2;
    case 0x03:
    case 0x0B: return 4;
    case 0x04:
    case 0x0C: return 8;
    default: return 0;
    }
}

// A cursor through one record that never passes its end.
class Record {
public:
    Record(const FileBytes& file, std::uint64_t at, std::uint64_t end) : m_file(file), m_at(at), m_end(end) {}

    std::uint64_t At() const { return m_at; }
    bool Skip(std::uint64_t count) {
        if (count > m_end - m_at) return false;
        m_at += count;
        return true;
    }
    std::optional<std::uint8_t> Byte() {
        if (m_at >= m_end) return std::nullopt;
        return m_file.U8(m_at++);
    }
    // An unsigned or signed LEB128 number; only its length matters here.
    bool SkipLeb() {
        for (unsigned i = 0; i < 10; ++i) {
            std::optional<std::uint8_t> byte = Byte();
            if (!byte) return false;
            if ((*byte & 0x80) == 0) return true;
        }
        return false;
    }
    std::optional<std::uint64_t> Uleb() {
        std::uint64_t value = 0;
        for (unsigned shift = 0; shift < 64; shift += 7) {
            std::optional<std::uint8_t> byte = Byte();
            if (!byte) return std::nullopt;
            value |= std::uint64_t(*byte & 0x7F) << shift;
            if ((*byte & 0x80) == 0) return value;
        }
        return std::nullopt;
    }

private:
    const FileBytes& m_file;
    std::uint64_t m_at;
    std::uint64_t m_end;
};

struct Cie {
    std::uint8_t fdeEncoding = 0;  // absptr unless 'R' says otherwise
    std::uint8_t lsdaEncoding = Omit;
    bool augmented = false;  // 'z': FDEs carry augmentation data
};

// The CIE whose fields start after its id at cursor; the personality pointer
// goes to fields. Nothing when its form is not the usual one.
std::optional<Cie> ReadCie(Record cursor, FieldList& fields) {
    std::optional<std::uint8_t> version = cursor.Byte();
    if (!version || (*version != 1 && *version != 3)) return std::nullopt;
    std::string augmentation;
    for (;;) {
        std::optional<std::uint8_t> c = cursor.Byte();
        if (!c) return std::nullopt;
        if (*c == 0) break;
        augmentation.push_back(static_cast<char>(*c));
    }
    if (!cursor.SkipLeb() || !cursor.SkipLeb()) return std::nullopt;               // code and data alignment
    if (*version == 1 ? !cursor.Skip(1) : !cursor.SkipLeb()) return std::nullopt;  // return address register
    Cie cie;
    if (augmentation.empty() || augmentation[0] != 'z') return augmentation.empty() ? std::optional(cie) : std::nullopt;
    cie.augmented = true;
    if (!cursor.SkipLeb()) return std::nullopt;  // the augmentation data's length
    for (std::size_t i = 1; i < augmentation.size(); ++i) {
        std::optional<std::uint8_t> encoding;
        switch (augmentation[i]) {
        case 'R':
            if (!(encoding = cursor.Byte())) return std::nullopt;
            cie.fdeEncoding = *encoding;
            break;
        case 'L':
            if (!(encoding = cursor.Byte())) return std::nullopt;
            cie.lsdaEncoding = *encoding;
            break;
        case 'P': {
            if (!(encoding = cursor.Byte())) return std::nullopt;
            const unsigned width = EncodedWidth(*encoding);
            if (width == 0) return std::nullopt;
            if ((*encoding & ~Indirect) == PcRelSdata4) fields.AddNonZero(cursor.At(), 4, Base::Field);
            if (!cursor.Skip(width)) return std::nullopt;
            break;
        }
        case 'S':
        case 'B':
        case 'G': break;
        default: return std::nullopt;
        }
    }
    return cie;
}

}  // namespace

void FindFrameIndex(const SectionHeader& section, FieldList& fields) {
    const FileBytes& file = fields.File();
    const std::uint64_t end = section.offset + section.FileSize();
    std::uint64_t at = section.offset;
    if (section.FileSize() < 4 || file.U8(at) != 1) return;
    const std::uint8_t pointerEncoding = file.U8(at + 1);
    const std::uint8_t countEncoding = file.U8(at + 2);
    const std::uint8_t tableEncoding = file.U8(at + 3);
    at += 4;
    if (pointerEncoding != Omit) {
        const unsigned width = EncodedWidth(pointerEncoding);
        if (width == 0 || width > end - at) return;
        if (pointerEncoding == PcRelSdata4) fields.Add(at, 4, Base::Field);
        at += width;
    }
    if ((countEncoding != Udata4 && countEncoding != Sdata4) || tableEncoding != DataRelSdata4 || end - at < 4) return;
    const std::uint64_t count = file.U32(at);
    at += 4;
    if (count > (end - at) / 8) return;
    for (std::uint64_t i = 0; i < count; ++i) {
        fields.Add(at + i * 8, 4, Base::Moving, section.address);
        fields.Add(at + i * 8 + 4, 4, Base::Moving, section.address);
    }
}

void FindFrames(const SectionHeader& section, FieldList& fields) {
    const FileBytes& file = fields.File();
    const std::uint64_t end = section.offset + section.FileSize();
    std::unordered_map<std::uint64_t, std::optional<Cie>> cies;  // by the offset of their length
    std::uint64_t at = section.offset;
    while (end - at >= 8) {
        const std::uint64_t length = file.U32(at);
        // The terminator, the 64-bit form and a length past the section end
        // the walk.
        if (length < 4 || length == 0xFFFFFFFF || length > end - at - 4) return;
        const std::uint64_t idAt = at + 4;
        const std::uint64_t recordEnd = idAt + length;
        const std::uint32_t id = file.U32(idAt);
        Record cursor(file, idAt + 4, recordEnd);
        if (id == 0) {
            cies[at] = ReadCie(cursor, fields);
        } else if (id <= idAt - section.offset) {
            auto found = cies.find(idAt - id);
            if (found != cies.end() && found->second && found->second->fdeEncoding == PcRelSdata4 &&
                recordEnd - cursor.At() >= 8) {
                const Cie& cie = *found->second;
                fields.Add(cursor.At(), 4, Base::Field);  // pc_begin
                std::optional<std::uint64_t> augmentationLength;
                if (cie.augmented && cie.lsdaEncoding == PcRelSdata4 && cursor.Skip(8) &&
                    (augmentationLength = cursor.Uleb()) && *augmentationLength >= 4 && recordEnd - cursor.At() >= 4)
                    fields.AddNonZero(cursor.At(), 4, Base::Field);
            }
        }
        at = recordEnd;
    }
}

}  // namespace RorEdar::program::elf
