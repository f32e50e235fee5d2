#pragma once
// Writing the classic operation stream: each operation cut into chunks of the
// longest length form (short, medium, long), a copy's offset as wide as it
// needs, the literals of an insert after its operation byte.
#include <algorithm>
#include <vector>

#include "engine/format/format.h"
#include "engine/format/operation.h"

class CFile;

namespace RorEdar {

// The form of a chunk of at most LongMax bytes, and its extra length bytes.
constexpr int LengthForm(LONG length) {
    return length <= ShortMax ? FormShort : length <= MediumMax ? FormMedium : FormLong;
}
constexpr LONG LengthBytes(LONG length) { return LengthForm(length); }
// The chunk that the next operation carries of remaining bytes.
constexpr LONG ChunkLength(LONG remaining) { return std::min(remaining, LongMax); }
constexpr int OffsetWidth(DWORD offset) { return offset <= Offset2Max ? 2 : offset <= Offset3Max ? 3 : 4; }
constexpr int CopyTag(int offsetWidth, int form) { return TagCopy2Short + 3 * (offsetWidth - 2) + form; }

class CClassicEncoder {
public:
    // Inserts take their literals from the new file held whole.
    CClassicEncoder(CFile* patch, const BYTE* newBytes);
    // Inserts read their literals from newFile at their place. A short read
    // keeps the patch's framing; its byte sum then fails.
    CClassicEncoder(CFile* patch, CFile* newFile);
    CClassicEncoder(const CClassicEncoder&) = delete;
    CClassicEncoder& operator=(const CClassicEncoder&) = delete;

    // Copies with differences have no classic form.
    void Add(const Operation& operation);
    // Writes what is held and the end byte.
    void Finish();

private:
    void Head(int tag, LONG length);
    void Literals(LONG at, LONG length);
    void Flush();

    CFile* m_patch;
    const BYTE* m_newBytes = nullptr;
    CFile* m_newFile = nullptr;
    std::vector<BYTE> m_buffer;
};

}  // namespace RorEdar
