// Writing a classic patch: signature, totals, and the operation stream of the three passes.
#include <memory>
#include <new>

#include "engine/compute/compute_internal.h"
#include "engine/compute/compute_steps.h"
#include "engine/compute/emitter.h"
#include "engine/compute/passes/fast_passes.h"
#include "engine/format/byte_order.h"
#include "engine/format/byte_sum.h"
#include "engine/format/header.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"

namespace RorEdar {

DADDiffFileHeader* StartPatch(CEngineReporting& engine, CFile* original, CFile* newFile, DADDiffFileHeader* header,
                              std::unique_ptr<DADDiffFileHeader>& own) {
    // Refused before a byte is written.
    for (CFile* input : {original, newFile})
        if (RefuseTooLarge(engine, input)) return nullptr;
    if (header) return header;
    own.reset(AfxNew<DADDiffFileHeader>(DefaultSignature));
    return own.get();
}

void WriteClassicPatch(CEngineReporting& engine, CFile* original, CFile* newFile, CFile* patch,
                       DADDiffFileHeader* header, ClassicOperations operations) {
    std::unique_ptr<DADDiffFileHeader> own;
    header = StartPatch(engine, original, newFile, header, own);
    if (!header) return;
    header->SaveTo(patch);
    const DWORD after = patch->GetPosition();
    const DWORD originalLength = original->GetLength();
    const DWORD newLength = newFile->GetLength();
    for (int i = 0; i < 4; ++i) WriteBigEndian(0, patch, 4);
    DWORD originalSum = 0;
    DWORD newSum = 0;
    if (newLength == 0) {
        patch->Write(&EndByte, 1);
        BYTE buffer[CopyBufferSize];
        while (const UINT got = original->Read(buffer, sizeof buffer))
            originalSum = AddByteValues(originalSum, buffer, got);
    } else {
        operations(engine, original, newFile, patch, originalSum, newSum);
    }
    patch->Write(&EndByte, 1);
    patch->Seek(static_cast<LONG>(after), CFile::begin);
    for (DWORD total : {originalLength, originalSum, newLength, newSum}) WriteBigEndian(total, patch, 4);
}

// As ChooseDelimiter, for an original held whole; the progress marks are
// ChooseDelimiter's.
int ChooseDelimiterOf(CEngineReporting& engine, ByteSource& original, size_t& occurrences) {
    engine.BeginPhase(Phase::Pass1, 0, original.Size());
    const int result = ChooseDelimiterIn(original, occurrences, [&engine](LONG mark) { engine.Advance(mark); });
    engine.FinishPhase();
    return result;
}

// The three passes and the emitter. Passes 2 and 3 use the index, which
// finds what the tree would; the original is held in memory, the new file read
// in blocks.
void ComputeOperations(CEngineReporting& engine, CFile* original, CFile* newFile, CFile* patch, DWORD& originalSum,
                       DWORD& newSum) {
    const ProgressReport progress = [&engine](LONG position) { engine.Advance(position); };
    std::vector<MatchRecorder::Match> matches;
    // The index and the list live in containers: their lack of memory leaves
    // as the framework's memory exception, like that of the node pools.
    try {
        ByteSource originalBytes(original, true);
        size_t delimiters = 0;
        int delimiter = ChooseDelimiterOf(engine, originalBytes, delimiters);
        if (delimiter == -1) delimiter = FallbackDelimiter;
        SegmentIndexBuilder builder(originalBytes, delimiter, delimiters);
        const ScanSplit split = SplitFor(originalBytes.Size(), delimiters);
        engine.BeginPhase(Phase::Pass2, 0, static_cast<LONG>(original->GetLength()));
        const std::unique_ptr<SegmentIndex> index =
            IndexSegments(originalBytes, delimiter, originalSum, builder, progress, split);
        engine.FinishPhase();
        ByteSource newBytes(newFile, false);
        engine.BeginPhase(Phase::Pass3, 0, static_cast<LONG>(newFile->GetLength()));
        matches = MatchSegments(*index, originalBytes, newBytes, delimiter, newSum, progress, split);
        engine.FinishPhase();
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
    try {
        EmitMatches(matches, newFile, patch);
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
}

}  // namespace RorEdar
