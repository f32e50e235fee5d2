// Checks that any bytes applied as a patch to a small original end in a clear
// outcome (messages or a file exception), never write past the declared new
// length, and that a run without failures wrote exactly what the totals say.
#include <algorithm>
#include <cstring>

#include "engine/calculator.h"
#include "engine/format.h"
#include "fuzz/fuzz_support.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"

namespace {
// Declared new lengths this large are folded down, so that a run stays quick
// and small on disk; lengths past the engine's range stay as they are.
constexpr DWORD kMaxFuzzOutput = 1u << 20;

DWORD ReadTotal(const std::uint8_t* at) {
    return (DWORD(at[0]) << 24) | (DWORD(at[1]) << 16) | (DWORD(at[2]) << 8) | DWORD(at[3]);
}

void WriteTotal(std::uint8_t* at, DWORD value) {
    for (int i = 3; i >= 0; --i, value >>= 8) at[i] = static_cast<std::uint8_t>(value);
}

// The original: the first bytes of the fixtures' original, few enough that
// its checking pass does not dominate a run.
constexpr size_t kOriginalLength = 4096;

const std::string& OriginalPath() {
    static const std::string path = [] {
        std::string target = Fuzz::ScratchPath("original");
        auto bytes = Fuzz::ReadWholeFile(Fuzz::DataPath("original.bin"));
        Fuzz::WriteWholeFile(target, bytes.data(), std::min(bytes.size(), kOriginalLength));
        return target;
    }();
    return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace RorEdar;
    const size_t signatureLength = std::strlen(DefaultSignature);
    const size_t newLengthAt = signatureLength + 8;
    std::vector<std::uint8_t> patchBytes(data, data + size);
    DWORD declaredNewLength = 0;
    bool hasNewLength = size >= newLengthAt + 4;
    if (hasNewLength) {
        declaredNewLength = ReadTotal(&patchBytes[newLengthAt]);
        if (declaredNewLength > kMaxFuzzOutput && declaredNewLength <= MaxFileLength) {
            declaredNewLength &= kMaxFuzzOutput - 1;
            WriteTotal(&patchBytes[newLengthAt], declaredNewLength);
        }
    }
    const std::string patchPath = Fuzz::ScratchPath("patch");
    const std::string newPath = Fuzz::ScratchPath("new");
    Fuzz::WriteWholeFile(patchPath, patchBytes.data(), patchBytes.size());

    DADRorEdarCalculator engine;
    auto* reporter = new CRecordingProgress;
    engine.SetReporter(reporter);
    bool threw = false;
    {
        CStdioFile original(OriginalPath().c_str(), CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary);
        CStdioFile newFile(newPath.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary);
        CFile patch(patchPath.c_str(), CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary);
        try {
            engine.ApplyDiff(&original, &newFile, &patch, nullptr);
            newFile.Close();
        } catch (CException* e) {
            ExceptionGuard guard(e);
            threw = true;
        }
    }
    FUZZ_CHECK(reporter->m_openPhases == 0 || threw);
    FUZZ_CHECK(static_cast<size_t>(engine.GetFailureCount()) == reporter->m_reportCount);

    auto written = Fuzz::ReadWholeFile(newPath);
    FUZZ_CHECK(written.size() <= static_cast<size_t>(MaxFileLength));
    if (hasNewLength && declaredNewLength <= MaxFileLength) FUZZ_CHECK(written.size() <= declaredNewLength);
    if (!threw && engine.GetFailureCount() == 0) {
        // Success must mean the new file is the one the totals describe.
        FUZZ_CHECK(hasNewLength || written.empty());
        DWORD sum = 0;
        for (std::uint8_t byte : written) sum += byte;
        FUZZ_CHECK(written.size() == declaredNewLength);
        if (size >= newLengthAt + 8) FUZZ_CHECK(sum == ReadTotal(&patchBytes[newLengthAt + 4]));
    }
    return 0;
}
