#pragma once
// Hands chosen operations to the classic encoder joined as the parse cannot
// see them: inserts that follow each other become one, and so do copies that
// go on where the one before ended.
#include "engine/format/classic_encoder.h"

namespace RorEdar {

class CClassicWriter {
public:
    // The literals of inserts come from newFile.
    CClassicWriter(CFile* patch, const BYTE* newFile) : m_encoder(patch, newFile) {}

    void Add(const Operation& operation);
    // Writes what is held and the end byte.
    void Finish();

private:
    CClassicEncoder m_encoder;
    Operation m_held;
};

}  // namespace RorEdar
