// Checks that any bytes applied as a compact patch to a small original never
// crash, hang or write past the declared new length, leave no phase open,
// and pass only when the new file is what the totals say. The seeds are real
// compact patches of that original.
#include <algorithm>
#include <cstring>

#include "engine/calculator.h"
#include "engine/format/format.h"
#include "fuzz/fuzz_support.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"

namespace {
using Bytes = std::vector<std::uint8_t>;
using namespace RorEdar;

// The original: the first bytes of the fixtures' original, as the seeds use.
constexpr DWORD kMaxFuzzOutput = 1u << 20;

DWORD ReadTotal(const std::uint8_t* at) {
    return (DWORD(at[0]) << 24) | (DWORD(at[1]) << 16) | (DWORD(at[2]) << 8) | DWORD(at[3]);
}

void WriteTotal(std::uint8_t* at, DWORD value) {
    for (int i = 3; i >= 0; --i, value >>= 8) at[i] = static_cast<std::uint8_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    Bytes patchBytes(data, data + size);
    const size_t totalsAt = std::strlen(DefaultSignature);
    if (size < totalsAt + TotalsBlockLength) return 0;
    // Large declared lengths folded down, so that a run stays quick and small.
    DWORD declared = ReadTotal(&patchBytes[totalsAt + 8]);
    if (declared > kMaxFuzzOutput && declared <= MaxFileLength) {
        declared &= kMaxFuzzOutput - 1;
        WriteTotal(&patchBytes[totalsAt + 8], declared);
    }
    const std::string patchPath = Fuzz::ScratchPath("patch");
    const std::string newPath = Fuzz::ScratchPath("new");
    Fuzz::WriteWholeFile(patchPath, patchBytes.data(), patchBytes.size());

    DADRorEdarCalculator engine;
    auto* reporter = new CRecordingProgress;
    engine.SetReporter(reporter);
    bool threw = false;
    {
        CStdioFile original(Fuzz::SampleOriginalPath().c_str(),
                            CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary);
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
    const size_t bodyAt = totalsAt + TotalsBlockLength;
    const bool compact = std::memcmp(data, DefaultSignature, totalsAt) == 0 && size >= bodyAt + 6 &&
                         std::memcmp(data + bodyAt, "\x0CGLCP\x01", 6) == 0;
    // A compact body never throws (a classic copy from where no file can
    // seek does, and a wrong signature).
    FUZZ_CHECK(!(threw && compact));
    if (Fuzz::ScannerFindsItWrong(patchBytes, true)) FUZZ_CHECK(threw || engine.GetFailureCount() > 0);
    FUZZ_CHECK(reporter->m_openPhases == 0 || threw);
    FUZZ_CHECK(static_cast<size_t>(engine.GetFailureCount()) == reporter->m_reportCount);

    const Bytes written = Fuzz::ReadWholeFile(newPath);
    if (declared <= MaxFileLength) FUZZ_CHECK(written.size() <= declared);
    if (!threw && engine.GetFailureCount() == 0) {
        FUZZ_CHECK(written.size() == declared);
        FUZZ_CHECK(Fuzz::ByteSum(written) == ReadTotal(&patchBytes[totalsAt + 12]));
        FUZZ_CHECK(Fuzz::SampleOriginal().size() == ReadTotal(&patchBytes[totalsAt]));
    }
    return 0;
}
