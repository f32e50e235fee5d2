// roredar info: what a patch file holds, read without the original; with an
// original, whether it is the file the patch was made from. Writes nothing.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/commands.h"
#include "cli/failure.h"
#include "engine/apply/compact_reader.h"
#include "engine/format/byte_sum.h"
#include "engine/calculator.h"
#include "engine/format/header.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"

namespace Cli {
namespace {

struct StreamSummary {
    long long inserts = 0;
    long long copies = 0;
    long long literalBytes = 0;
    long long copiedBytes = 0;
    long long reservedTags = 0;
    bool endByte = false;
};

// Walks the operation stream, skipping literals, as applying would read it.
StreamSummary Summarise(DADRorEdarCalculator& engine, CFile& patch) {
    StreamSummary summary;
    BYTE operation;
    while (patch.Read(&operation, 1) == 1) {
        const DiffOperation op = engine.ReadOperation(operation, &patch);
        if (op.kind == DiffOperation::End) {
            summary.endByte = true;
            break;
        }
        if (op.kind == DiffOperation::Reserved) ++summary.reservedTags;
        if (op.kind == DiffOperation::Insert) {
            ++summary.inserts;
            summary.literalBytes += op.length;
            patch.Seek(op.length, CFile::current);
        }
        if (op.kind == DiffOperation::Copy) {
            ++summary.copies;
            summary.copiedBytes += op.length;
        }
    }
    return summary;
}

// The streams of a compact body, before and after compression.
void PrintCompact(const RorEdar::CompactBodyFacts& facts, const RorEdar::CompactOutcome& walk) {
    std::printf("Form:               compact (version %d)\n", facts.version);
    if (!facts.compact) return;
    static const char* const names[] = {"Controls:", "Differences:", "Literals:"};
    for (int s = 0; s < RorEdar::CompactStreamCount; ++s)
        std::printf("%-20s%u bytes, %u compressed\n", names[s], facts.rawLength[s], facts.packedLength[s]);
    static const char* const kinds[] = {"Insert operations:", "Copy operations:", "Differing copies:"};
    for (int k = 0; k < 3; ++k) std::printf("%-20s%lld\n", kinds[k], walk.operations[k]);
    if (walk.failure) std::printf("Damage:             %s\n", walk.failure);
}

// Length and byte sum of a whole file.
void SumFile(CFile& file, unsigned long long& length, DWORD& sum) {
    BYTE buffer[64 * 1024];
    length = 0;
    sum = 0;
    for (UINT got; (got = file.Read(buffer, sizeof buffer)) > 0; length += got)
        sum = RorEdar::AddByteValues(sum, buffer, got);
}

int Inspect(const Options& options) {
    DADRorEdarCalculator engine;
    engine.SetReporter(nullptr);
    CFile patch;
    if (!patch.Open(options.patch.c_str(), ReadOnlySharedFlags)) return Fail("Cannot open file " + options.patch);
    DADDiffFileHeader header(options.signature.c_str());
    try {
        header.LoadFrom(&patch);
    } catch (CException* e) {
        ExceptionGuard guard(e);
        return Fail("Incorrect difference header");
    }
    const DWORD originalLength = engine.ReadBigEndian(&patch, 4);
    const DWORD originalSum = engine.ReadBigEndian(&patch, 4);
    const DWORD newLength = engine.ReadBigEndian(&patch, 4);
    const DWORD newSum = engine.ReadBigEndian(&patch, 4);
    const RorEdar::CompactBodyFacts compact = RorEdar::DescribeCompactBody(&patch);
    const StreamSummary summary = compact.marked ? StreamSummary{} : Summarise(engine, patch);

    std::printf("Signature:          %s\n", options.signature.c_str());
    std::printf("Original length:    %u\n", originalLength);
    std::printf("Original byte sum:  %u\n", originalSum);
    std::printf("New length:         %u\n", newLength);
    std::printf("New byte sum:       %u\n", newSum);
    if (compact.marked) PrintCompact(compact, RorEdar::CheckCompactBody(&patch, originalLength, newLength));
    else std::printf("Form:               classic\n");
    if (!compact.marked) {
    std::printf("Insert operations:  %lld\n", summary.inserts);
    std::printf("Copy operations:    %lld\n", summary.copies);
    std::printf("Literal bytes:      %lld\n", summary.literalBytes);
    std::printf("Copied bytes:       %lld\n", summary.copiedBytes);
    std::printf("Reserved tags:      %lld\n", summary.reservedTags);
    std::printf("End byte:           %s\n", summary.endByte ? "yes" : "no");
    }
    if (options.original.empty()) return ExitSuccess;

    CFile original;
    if (!original.Open(options.original.c_str(), ReadOnlySharedFlags)) {
        std::fflush(stdout);
        return Fail("Cannot open file " + options.original);
    }
    unsigned long long length;
    DWORD sum;
    SumFile(original, length, sum);
    if (length == originalLength && sum == originalSum) {
        std::printf("Original file:      matches\n");
        return ExitSuccess;
    }
    std::printf("Original file:      does not match (length %llu, byte sum %u)\n", length, sum);
    return ExitMismatch;
}
}  // namespace

int RunInfo(const Options& options) {
    return RunGuarded([&] {
        int status = Inspect(options);
        // A report that never arrived (a full disk) is no success; a reader
        // that stopped early is not our failure.
        if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && errno != EPIPE)
            return Fail(std::string("Cannot write standard output: ") + std::strerror(errno));
        return status;
    });
}

}  // namespace Cli
