#include "engine/header.h"

#include <cstring>
#include <vector>

#include "engine/format.h"
#include "platform/core/exception.h"
#include "platform/file/archive.h"
#include "platform/file/file.h"

IMPLEMENT_DYNAMIC(DADDiffFileHeader, CObject)

using namespace RorEdar;

DADDiffFileHeader::DADDiffFileHeader(CString signature) : m_strSignature(std::move(signature)) {}

void DADDiffFileHeader::LoadFrom(CFile* file) {
    CArchive ar(file, CArchive::load, ArchiveBufferSize);
    ReadSignature(ar, TRUE);
    // Hands the read-ahead back, so the totals block is next.
    ar.Close();
}

void DADDiffFileHeader::SaveTo(CFile* file) {
    CArchive ar(file, CArchive::store | CArchive::bNoFlushOnDelete, ArchiveBufferSize);
    WriteSignature(ar);
    ar.Flush();
    ar.Close();
}

void DADDiffFileHeader::ReadSignature(CArchive& ar, BOOL verify) {
    const UINT length = static_cast<UINT>(m_strSignature.GetLength());
    // One spare byte for the terminator; a longer signature than any in use
    // gets a buffer of its own size.
    char fixed[MaxSignatureLength + 1];
    std::vector<char> large;
    char* buffer = fixed;
    if (length > MaxSignatureLength) {
        large.resize(length + 1);
        buffer = large.data();
    }
    if (ar.Read(buffer, length) < length) AfxThrowArchiveException(CArchiveException::endOfFile);
    buffer[length] = '\0';
    // Compared as zero-terminated texts: a zero byte read ends the text early.
    if (verify && std::strcmp(buffer, m_strSignature) != 0)
        AfxThrowArchiveException(CArchiveException::badSchema);
}

void DADDiffFileHeader::WriteSignature(CArchive& ar) {
    ar.Write(static_cast<LPCTSTR>(m_strSignature), static_cast<UINT>(m_strSignature.GetLength()));
}

void DADDiffFileHeader::Serialize(CArchive& ar) {
    if (ar.IsLoading()) ReadSignature(ar, TRUE);
    else WriteSignature(ar);
}
