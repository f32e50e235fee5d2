// Checks that a patch computed from any two inputs, by either matcher,
// applies back to the first without a reported failure and rebuilds the
// second exactly.
#include "engine/calculator.h"
#include "fuzz/fuzz_support.h"
#include "platform/file/file.h"

// Writes both inputs once, then makes a full round trip for each matcher. The rounds share the
// patch and rebuilt paths, which modeCreate empties each time. No exception is caught, so one that
// is thrown ends the run as a failed check does.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // Input: a 16-bit split point, then the original and the new file.
    size_t split = (size_t(data[0]) | (size_t(data[1]) << 8)) % (size - 1);
    const std::uint8_t* originalBytes = data + 2;
    const std::uint8_t* newBytes = originalBytes + split;
    // The remainder is at most size - 2, so this cannot wrap below zero. With size 12 and a split
    // value of 13, split is 13 % 11 = 2 and newSize is 8.
    size_t newSize = size - 2 - split;

    const std::string originalPath = Fuzz::ScratchPath("compute-original");
    const std::string newPath = Fuzz::ScratchPath("compute-new");
    const std::string patchPath = Fuzz::ScratchPath("compute-patch");
    const std::string rebuiltPath = Fuzz::ScratchPath("compute-rebuilt");
    Fuzz::WriteWholeFile(originalPath, originalBytes, split);
    Fuzz::WriteWholeFile(newPath, newBytes, newSize);

    for (const bool best : {false, true}) {
        DADRorEdarCalculator engine;
        // A new reporter for each round starts its count at zero, and the one count covers both
        // computing and applying.
        auto* reporter = new CRecordingProgress;
        engine.SetReporter(reporter);
        const UINT readFlags = CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary;
        const UINT createFlags = CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary;
        {
            CStdioFile original(originalPath.c_str(), readFlags);
            CStdioFile newFile(newPath.c_str(), readFlags);
            CStdioFile patch(patchPath.c_str(), createFlags);
            if (best) engine.ComputeBestDiff(&original, &newFile, &patch, nullptr);
            else engine.ComputeDiff(&original, &newFile, &patch, nullptr);
            // The patch has to be complete on disk before the next block opens it by its path.
            patch.Close();
        }
        // Checked before applying, so that a failure in computing is not taken for one in
        // applying.
        FUZZ_CHECK(engine.GetFailureCount() == 0);
        {
            CStdioFile original(originalPath.c_str(), readFlags);
            CStdioFile rebuilt(rebuiltPath.c_str(), createFlags);
            CFile patch(patchPath.c_str(), readFlags);
            engine.ApplyDiff(&original, &rebuilt, &patch, nullptr);
            rebuilt.Close();
        }
        FUZZ_CHECK(engine.GetFailureCount() == 0);
        FUZZ_CHECK(reporter->m_reportCount == 0);
        auto rebuiltBytes = Fuzz::ReadWholeFile(rebuiltPath);
        FUZZ_CHECK(rebuiltBytes == std::vector<std::uint8_t>(newBytes, newBytes + newSize));
    }
    return 0;
}
