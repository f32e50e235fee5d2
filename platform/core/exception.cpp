/*
 * Implements the exception classes: their class records, their messages and the functions that
 * throw them from the heap. Each message override builds its text and passes it to CopyMessage,
 * which fits it to the caller's buffer. The overload returning a CString goes through the virtual
 * one, so it serves derived classes unchanged.
 */
#include "platform/core/exception.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CFileException, CException)
IMPLEMENT_DYNAMIC(CArchiveException, CException)

namespace {
BOOL CopyMessage(const std::string& text, char* buffer, UINT maxLength) {
    if (!buffer || maxLength == 0) return FALSE;
    // A longer text is cut to maxLength - 1 characters and still terminated; the result is TRUE
    // all the same.
    std::snprintf(buffer, maxLength, "%s", text.c_str());
    return TRUE;
}
}  // namespace

BOOL CException::GetErrorMessage(char* buffer, UINT maxLength, UINT*) const {
    // A caller who ignores the result still finds a terminated, empty string.
    if (buffer && maxLength) buffer[0] = '\0';
    return FALSE;
}

CString CException::GetErrorMessage() const {
    char buffer[1024];
    if (!GetErrorMessage(buffer, sizeof buffer)) return CString("Unknown error");
    return CString(buffer);
}

BOOL CMemoryException::GetErrorMessage(char* buffer, UINT maxLength, UINT*) const {
    return CopyMessage("Out of memory", buffer, maxLength);
}

int CFileException::OsErrorToException(long osError) {
    switch (osError) {
    case 0: return none;
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return accessDenied;
    case EBADF: return invalidFile;
    case ESPIPE:
    case EINVAL: return badSeek;
    case EIO: return hardIO;
    case EBUSY: return sharingViolation;
    // An exhausted quota and a file grown past its size limit count as a full disk too.
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return diskFull;
    default: return genericException;
    }
}

BOOL CFileException::GetErrorMessage(char* buffer, UINT maxLength, UINT*) const {
    std::string text;
    // A positive system error number decides the text and the cause is then ignored; with 0 or the
    // default -1 the cause is used.
    if (m_lOsError > 0) text = std::strerror(static_cast<int>(m_lOsError));
    else if (m_cause == endOfFile) text = "Unexpected end of file";
    else text = "File error";
    if (!m_strFileName.IsEmpty()) text += ": " + m_strFileName.str();
    return CopyMessage(text, buffer, maxLength);
}

BOOL CArchiveException::GetErrorMessage(char* buffer, UINT maxLength, UINT*) const {
    const char* text = m_cause == endOfFile   ? "Unexpected end of archive"
                       : m_cause == badSchema ? "Unexpected data in archive"
                                              : "Archive error";
    std::string full = text;
    if (!m_strFileName.IsEmpty()) full += ": " + m_strFileName.str();
    return CopyMessage(full, buffer, maxLength);
}

void AfxThrowMemoryException() { throw new CMemoryException; }

void AfxThrowFileException(int cause, long osError, const char* fileName) {
    // The exception keeps its own copy of the name, so the caller's string may vanish as the stack
    // unwinds.
    throw new CFileException(cause, osError, fileName);
}

void AfxThrowArchiveException(int cause, const char* archiveName) { throw new CArchiveException(cause, archiveName); }
