#pragma once
// A new file written as a temporary file in the folder of the file it
// replaces, and put in its place only by Commit. Until then whatever is at
// the destination stays as it was. Where the filesystem allows, the temporary
// file has no name until Commit, so that nothing is left however the process
// ends; elsewhere it is named ".NAME.<16 hex digits>.tmp" beside NAME, and a
// replacement never committed is removed, by the destructor or, should the
// process end first, through PendingFiles.
#include <sys/types.h>

#include <initializer_list>

#include "platform/file/file.h"

class CReplacementFile : public CStdioFile {
    DECLARE_DYNAMIC(CReplacementFile)
public:
    CReplacementFile() = default;
    ~CReplacementFile() override;  // discards unless committed

    // Creates the temporary file that will replace destPath. It gets the
    // permission bits of the file it replaces, or, when destPath does not
    // exist yet, mode less the umask. A symbolic link at destPath is
    // followed: the file it names is the one replaced. Refused, FALSE with error filled in for destPath: a
    // destination that is the same file as one of keep, a folder or another
    // file that is not a regular one, one that could not be opened for
    // writing, and a temporary file that cannot be created.
    BOOL OpenReplacement(const char* destPath, mode_t mode, std::initializer_list<const CFile*> keep,
                         CFileException* error);
    // For what a descriptor (a pipe, standard output) receives: the data is
    // kept in a temporary file without a name in folder, and Commit copies it
    // to fd, which it does not close. Messages name the temporary file
    // displayName and the descriptor streamName.
    BOOL OpenForStream(int fd, const char* streamName, const char* folder, const char* displayName,
                       CFileException* error);
    // Makes the data durable, puts it in place and makes that durable; or,
    // for a stream, copies it all to the descriptor. An unnamed file takes
    // a destination that did not exist in one step (a link); otherwise it is
    // first named beside it and then renamed over it, and a process killed
    // between the two leaves that name.
    // Throws CFileException*; the temporary file is then removed. While a
    // stop is asked (PendingFiles::StopAsked) it is only discarded.
    void Commit();
    // Closes and removes the temporary file; never throws.
    void Discard();

    // The temporary file's name beside the destination: empty while it has none.
    const CString& GetTempPath() const { return m_strTempPath; }
    BOOL IsPending() const { return m_folderFd >= 0; }

private:
    bool LinkToTarget();  // links the unnamed file as the destination; false when that appeared meanwhile
    void LinkUnnamed();   // gives the unnamed temporary file its name, listed as pending
    void RenameIntoPlace();
    void CopyToStream();
    void CloseFolder();

    int m_folderFd = -1;         // the destination's folder while a replacement is pending
    bool m_folderSyncs = false;  // opened so that it can be synced
    bool m_destinationExisted = false;
    int m_streamFd = -1;      // for a stream: where Commit copies the data
    CString m_strTargetName;  // the destination's name in its folder
    CString m_strTempName;    // the temporary name in that folder: empty while it has none
    CString m_strTempPath;
    CString m_strStreamName;
};

// Opens file as a temporary file without a name in folder, to read and
// write, gone when it is closed; displayName names it in messages. FALSE
// with error filled in for folder when none can be made.
BOOL OpenScratchFile(CFile& file, const char* folder, const char* displayName, CFileException* error);

// The permission bits a newly created file gets from the process's umask.
mode_t DefaultCreationMode();
