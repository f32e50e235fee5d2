#pragma once
// The framework's exception family. Exceptions are thrown as pointers to heap
// objects; whoever catches one deletes it with Delete(), or hands it to an
// ExceptionGuard that does so on every path.
#include <memory>
#include <new>
#include <utility>

#include "platform/core/cobject.h"
#include "platform/core/cstring.h"

class CException : public CObject {
    DECLARE_DYNAMIC(CException)
public:
    ~CException() override = default;
    void Delete() { delete this; }
    // A one-line description for people; false when there is nothing to say.
    virtual BOOL GetErrorMessage(char* buffer, UINT maxLength, UINT* helpContext = nullptr) const;
    CString GetErrorMessage() const;

protected:
    CException() = default;
};

class CMemoryException : public CException {
    DECLARE_DYNAMIC(CMemoryException)
public:
    BOOL GetErrorMessage(char* buffer, UINT maxLength, UINT* helpContext = nullptr) const override;
};

class CFileException : public CException {
    DECLARE_DYNAMIC(CFileException)
public:
    enum {
        none = 0,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile
    };

    explicit CFileException(int cause = none, long osError = -1, const char* fileName = nullptr)
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}

    // The cause that best describes an operating-system error number.
    static int OsErrorToException(long osError);

    BOOL GetErrorMessage(char* buffer, UINT maxLength, UINT* helpContext = nullptr) const override;

    int m_cause;
    long m_lOsError;
    CString m_strFileName;
};

class CArchiveException : public CException {
    DECLARE_DYNAMIC(CArchiveException)
public:
    enum { none = 0, genericException, readOnly, endOfFile, writeOnly, badIndex, badClass, badSchema };

    explicit CArchiveException(int cause = none, const char* archiveName = nullptr)
        : m_cause(cause), m_strFileName(archiveName) {}

    BOOL GetErrorMessage(char* buffer, UINT maxLength, UINT* helpContext = nullptr) const override;

    int m_cause;
    CString m_strFileName;
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowFileException(int cause, long osError = -1, const char* fileName = nullptr);
[[noreturn]] void AfxThrowArchiveException(int cause, const char* archiveName = nullptr);

// new that fails as the platform does: a memory exception, not std::bad_alloc.
template <class T, class... Args>
T* AfxNew(Args&&... args) {
    try {
        return new T(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
}

// Owns a caught exception so that no path leaks it.
struct ExceptionDeleter {
    void operator()(CException* e) const {
        if (e) e->Delete();
    }
};
using ExceptionGuard = std::unique_ptr<CException, ExceptionDeleter>;
