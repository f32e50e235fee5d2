/*
 * Reads and writes the text a patch file starts with, stored without a length or terminator.
 * Loading and saving each open a short-lived archive on the file and use the same two routines as
 * Serialize; a short read or a differing text throws an archive exception.
 */
#include "engine/format/header.h"

#include <cstring>
#include <string>

#include "engine/format/format.h"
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
    // With bNoFlushOnDelete the destructor writes nothing, so the buffered signature reaches the
    // file through Close.
    CArchive ar(file, CArchive::store | CArchive::bNoFlushOnDelete, ArchiveBufferSize);
    WriteSignature(ar);
    ar.Close();
}

void DADDiffFileHeader::ReadSignature(CArchive& ar, BOOL verify) {
    // The expected text sets the byte count: "RorEdar0001" reads 11 bytes, whatever follows them.
    const UINT length = static_cast<UINT>(m_strSignature.GetLength());
    std::string buffer(length, '\0');
    if (ar.Read(buffer.data(), length) < length) AfxThrowArchiveException(CArchiveException::endOfFile);
    // Compared as zero-terminated texts: a zero byte read ends the text early.
    if (verify && std::strcmp(buffer.c_str(), m_strSignature) != 0)
        AfxThrowArchiveException(CArchiveException::badSchema);
}

void DADDiffFileHeader::WriteSignature(CArchive& ar) {
    ar.Write(static_cast<LPCTSTR>(m_strSignature), static_cast<UINT>(m_strSignature.GetLength()));
}

void DADDiffFileHeader::Serialize(CArchive& ar) {
    if (ar.IsLoading()) ReadSignature(ar, TRUE);
    else WriteSignature(ar);
}
