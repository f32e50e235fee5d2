// Computing a patch with a compact body: signature, totals, then the body
// and the two end bytes. Both files are held whole; the sampled index of the
// original takes four bytes per byte, a suffix array as many.
#include <memory>
#include <new>

#include "engine/calculator.h"
#include "engine/compute/byte_source.h"
#include "engine/compute/compact/compact_encoder.h"
#include "engine/compute/compact/compact_parse.h"
#include "engine/compute/sampled/sampled_index.h"
#include "engine/compute/suffix_matcher.h"
#include "engine/format/byte_order.h"
#include "engine/format/byte_sum.h"
#include "engine/format/header.h"
#include "engine/format/messages.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"

using namespace RorEdar;

void DADRorEdarCalculator::ComputeCompactDiff(CFile* original, CFile* newFile, CFile* patch,
                                              DADDiffFileHeader* header) {
    OperationScope scope(*this);
    std::unique_ptr<DADDiffFileHeader> own;
    header = StartPatch(original, newFile, header, own);
    if (!header) return;
    try {
        auto originalBytes = std::make_unique<ByteSource>(original, true);
        auto newBytes = std::make_unique<ByteSource>(newFile, true);
        const BYTE* a = originalBytes->Data();
        const BYTE* b = newBytes->Data();
        const LONG originalLength = originalBytes->Size();
        const LONG newLength = newBytes->Size();
        const DWORD totals[] = {static_cast<DWORD>(originalLength), AddByteValues(0, a, originalLength),
                                static_cast<DWORD>(newLength), AddByteValues(0, b, newLength)};

        CCompactEncoder encoder(a, b);
        {
            BeginPhase(Phase::CompactSorting, 0, originalLength);
            auto index = std::make_unique<CSampledIndex>(a, originalLength, [this](LONG at) {
                if (Progress(at)) return true;
                Report(FailureKind::Cancelled, MsgAborting);
                return false;
            });
            // Where most strings recur, the longest match among all their
            // places is worth the sort (records drawn from a few kinds).
            std::unique_ptr<CSuffixMatcher> matcher;
            if (index->Repetitive()) {
                index.reset();
                matcher = std::make_unique<CSuffixMatcher>(a, originalLength);
            }
            FinishPhase();
            BeginPhase(Phase::CompactMatching, 0, newLength);
            auto progress = [this](LONG at) {
                if (!Progress(at)) Report(FailureKind::Cancelled, MsgAborting);
            };
            if (matcher) ParseCompact(a, originalLength, b, newLength, *matcher, encoder, progress);
            else if (index->Complete()) ParseCompact(a, originalLength, b, newLength, *index, encoder, progress);
            else encoder.Insert(0, newLength);  // stopped: the patch stays whole
            FinishPhase();
        }
        // The streams hold all they need: the files and the index go before
        // the compressors take their memory.
        originalBytes.reset();
        newBytes.reset();

        header->SaveTo(patch);
        for (DWORD total : totals) RorEdar::WriteBigEndian(total, patch, 4);
        encoder.Write(patch);
        const BYTE ends[] = {EndByte, EndByte};
        patch->Write(ends, sizeof ends);
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
}
