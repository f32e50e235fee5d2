#pragma once
// A new file written under an unpredictable temporary name beside the file it
// replaces, and renamed over it only by Commit. Until then whatever is at the
// destination stays as it was; a replacement never committed is removed, by
// the destructor or, should the process end first, through PendingFiles.
#include <sys/types.h>

#include <initializer_list>

#include "platform/file/file.h"

class CReplacementFile : public CStdioFile {
    DECLARE_DYNAMIC(CReplacementFile)
public:
    CReplacementFile() = default;
    ~CReplacementFile() override;  // discards unless committed

    // Creates the temporary file that will replace destPath, with permission
    // bits mode. A symbolic link at destPath is followed: the file it names is
    // the one replaced. Refused, FALSE with error filled in for destPath: a
    // destination that is the same file as one of keep, a folder or another
    // file that is not a regular one, one that could not be opened for
    // writing, and a temporary file that cannot be created.
    BOOL OpenReplacement(const char* destPath, mode_t mode, std::initializer_list<const CFile*> keep,
                         CFileException* error);
    // Makes the data durable, renames it over the destination and makes the
    // rename durable. Throws CFileException*; the temporary file is then removed.
    void Commit();
    // Closes and removes the temporary file; never throws.
    void Discard();

    const CString& GetTempPath() const { return m_strTempPath; }
    BOOL IsPending() const { return !m_strTempPath.IsEmpty(); }

private:
    CString m_strTempPath;  // empty when nothing is pending
};

// The permission bits a newly created file gets from the process's umask.
mode_t DefaultCreationMode();
