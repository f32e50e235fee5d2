#pragma once
// What the fuzz targets share: a private scratch folder, a reporter that
// records instead of ending the process, and a check that aborts loudly so
// the fuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/types.h"
#include "progress/diff_progress.h"

// Records failures and never asks to stop; keeps the first few texts only,
// so a patch of a million reserved tags cannot grow memory.
class CRecordingProgress : public DADDiffProgress {
public:
    static constexpr size_t kKeptMessages = 64;

    void StartPhase(LONG minimum, LONG maximum, const char* caption) override;
    BOOL SetProgress(LONG position) override;
    void ReportError(const char* message) override;
    void EndPhase() override;

    std::vector<std::string> m_messages;
    size_t m_reportCount = 0;
    int m_openPhases = 0;
};

namespace Fuzz {

// A folder of our own under TMPDIR, made once and removed at exit.
const std::string& ScratchFolder();
std::string ScratchPath(const char* name);
void WriteWholeFile(const std::string& path, const std::uint8_t* data, size_t size);
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);

// Folder of the committed test data (tests/data).
std::string DataPath(const char* name);

// The original the patch targets apply to: the first bytes of the test
// data's original.bin, in memory and as a file in the scratch folder.
inline constexpr size_t SampleOriginalLength = 4096;
const std::vector<std::uint8_t>& SampleOriginal();
const std::string& SampleOriginalPath();
// Whether the patch read as it arrives, with the default signature, meets a
// byte that makes it wrong.
bool ScannerFindsItWrong(const std::vector<std::uint8_t>& patch, bool readsCompact);
// The 32-bit byte sum of bytes, as the totals hold it.
DWORD ByteSum(const std::vector<std::uint8_t>& bytes);

[[noreturn]] void Fail(const char* what, const char* file, int line);

}  // namespace Fuzz

#define FUZZ_CHECK(condition)                                           \
    do {                                                                \
        if (!(condition)) ::Fuzz::Fail(#condition, __FILE__, __LINE__); \
    } while (0)
