// Computing a patch: signature, totals, and the operation stream of the three passes.
#include <memory>
#include <new>

#include "engine/calculator.h"
#include "engine/compute/compute_internal.h"
#include "engine/compute/emitter.h"
#include "engine/compute/passes/fast_passes.h"
#include "engine/format/byte_order.h"
#include "engine/format/byte_sum.h"
#include "engine/format/header.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"

using namespace RorEdar;

void DADRorEdarCalculator::ComputeDiff(CFile* original, CFile* newFile, CFile* patch, DADDiffFileHeader* header) {
    OperationScope scope(*this);
    WriteClassicPatch(original, newFile, patch, header, &DADRorEdarCalculator::ComputeOperations);
}

DADDiffFileHeader* DADRorEdarCalculator::StartPatch(CFile* original, CFile* newFile, DADDiffFileHeader* header,
                                                    std::unique_ptr<DADDiffFileHeader>& own) {
    // Refused before a byte is written.
    for (CFile* input : {original, newFile})
        if (RefuseTooLarge(*this, input)) return nullptr;
    if (header) return header;
    own.reset(AfxNew<DADDiffFileHeader>(DefaultSignature));
    return own.get();
}

void DADRorEdarCalculator::WriteClassicPatch(CFile* original, CFile* newFile, CFile* patch, DADDiffFileHeader* header,
                                             ClassicOperations operations) {
    std::unique_ptr<DADDiffFileHeader> own;
    header = StartPatch(original, newFile, header, own);
    if (!header) return;
    header->SaveTo(patch);
    const DWORD after = patch->GetPosition();
    const DWORD originalLength = original->GetLength();
    const DWORD newLength = newFile->GetLength();
    for (int i = 0; i < 4; ++i) RorEdar::WriteBigEndian(0, patch, 4);
    DWORD originalSum = 0;
    DWORD newSum = 0;
    if (newLength == 0) {
        patch->Write(&EndByte, 1);
        BYTE buffer[CopyBufferSize];
        while (const UINT got = original->Read(buffer, sizeof buffer))
            originalSum = AddByteValues(originalSum, buffer, got);
    } else {
        (this->*operations)(original, newFile, patch, originalSum, newSum);
    }
    patch->Write(&EndByte, 1);
    patch->Seek(static_cast<LONG>(after), CFile::begin);
    for (DWORD total : {originalLength, originalSum, newLength, newSum}) RorEdar::WriteBigEndian(total, patch, 4);
}

// As ChooseDelimiter, for an original held whole; the progress marks are
// ChooseDelimiter's.
int DADRorEdarCalculator::ChooseDelimiterOf(ByteSource& original, size_t& occurrences) {
    BeginPhase(Phase::Pass1, 0, original.Size());
    const int result = ChooseDelimiterIn(original, occurrences, [this](LONG mark) {
        if (!Progress(mark)) Report(FailureKind::Cancelled, MsgAborting);
    });
    FinishPhase();
    return result;
}

// The three passes and the emitter. Passes 2 and 3 use the index, which
// finds what the tree would; the original is held in memory, the new file read
// in blocks.
void DADRorEdarCalculator::ComputeOperations(CFile* original, CFile* newFile, CFile* patch, DWORD& originalSum,
                                             DWORD& newSum) {
    const ProgressReport progress = [this](LONG position) {
        if (!Progress(position)) Report(FailureKind::Cancelled, MsgAborting);
    };
    std::vector<MatchRecorder::Match> matches;
    // The index and the list live in containers: their lack of memory leaves
    // as the framework's memory exception, like that of the node pools.
    try {
        ByteSource originalBytes(original, true);
        size_t delimiters = 0;
        int delimiter = ChooseDelimiterOf(originalBytes, delimiters);
        if (delimiter == -1) delimiter = FallbackDelimiter;
        SegmentIndexBuilder builder(originalBytes, delimiter, delimiters);
        const ScanSplit split = SplitFor(originalBytes.Size(), delimiters);
        BeginPhase(Phase::Pass2, 0, static_cast<LONG>(original->GetLength()));
        const std::unique_ptr<SegmentIndex> index =
            IndexSegments(originalBytes, delimiter, originalSum, builder, progress, split);
        FinishPhase();
        ByteSource newBytes(newFile, false);
        BeginPhase(Phase::Pass3, 0, static_cast<LONG>(newFile->GetLength()));
        matches = MatchSegments(*index, originalBytes, newBytes, delimiter, newSum, progress, split);
        FinishPhase();
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
    try {
        EmitMatches(matches, newFile, patch);
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
}
