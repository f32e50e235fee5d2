#pragma once
// Helpers of the fault tests: the file that must survive and the open flags,
// a scratch folder whose entries can be listed (to show that no temporary
// file was left), whole-file reads and writes, the committed test data, and
// running a program to see its output and status.
#include <string>
#include <vector>

#include "platform/file/file.h"

// What an existing file at the new path holds: it must survive every fault.
inline const std::string kPrecious = "an existing file that must survive\n";
inline constexpr UINT kReadFlags = CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary;
inline constexpr UINT kCreateFlags = CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary;

// Names in folder, sorted, hidden ones included.
std::vector<std::string> FolderEntries(const std::string& folder);

class CScratchFolder {
public:
    CScratchFolder();
    ~CScratchFolder();
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;

    const std::string& Folder() const { return m_strFolder; }
    std::string Path(const std::string& name) const { return m_strFolder + "/" + name; }
    std::vector<std::string> Entries() const { return FolderEntries(m_strFolder); }

private:
    std::string m_strFolder;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
std::string DataPath(const std::string& name);  // a file of tests/data

struct ProgramRun {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};
// Runs argv[0] with the arguments, standard input from /dev/null.
ProgramRun RunProgram(const std::vector<std::string>& argv);
