#pragma once
// Writes chosen operations as the classic operation stream, in the forms the
// engine's emitter uses: inserts that follow each other become one, and so do
// copies that go on where the one before ended; each is then cut into chunks
// of the longest form.
#include <vector>

#include "engine/compute/best/cost_parse.h"

class CFile;

namespace RorEdar {

class CClassicWriter {
public:
    // The literals of inserts come from newFile, taken in order.
    CClassicWriter(CFile* patch, const BYTE* newFile);
    CClassicWriter(const CClassicWriter&) = delete;
    CClassicWriter& operator=(const CClassicWriter&) = delete;

    void Add(const BestOperation& operation);
    // Writes what is held and the end byte.
    void Finish();

private:
    void Emit(const BestOperation& operation);
    void Head(int tag, LONG length);
    void Flush();

    CFile* m_patch;
    const BYTE* m_newFile;
    LONG m_position = 0;  // in the new file, of the held operation
    BestOperation m_held;
    std::vector<BYTE> m_buffer;
};

}  // namespace RorEdar
