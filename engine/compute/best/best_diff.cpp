// Computing a patch with the suffix matcher and the cost parse: the same
// signature, totals and classic operation stream as ComputeDiff writes, with
// other, fewer bytes of operations.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "engine/calculator.h"
#include "engine/compute/best/classic_writer.h"
#include "engine/compute/best/cost_parse.h"
#include "engine/compute/byte_source.h"
#include "engine/compute/suffix_matcher.h"
#include "engine/format/byte_sum.h"
#include "engine/format/header.h"
#include "engine/format/messages.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"
#include "platform/threads/parallel_tasks.h"

using namespace RorEdar;

namespace {
// The new file is parsed in stretches of this many bytes, each on its own on
// several threads, then joined in order to what came before it: the patch
// does not depend on how many threads there are. Progress is reported, and a
// stop asked for, after each batch of stretches.
constexpr LONG StretchBytes = 256 << 10;
constexpr std::size_t StretchesPerBatch = 64;
}  // namespace

void DADRorEdarCalculator::ComputeBestDiff(CFile* original, CFile* newFile, CFile* patch, DADDiffFileHeader* header) {
    OperationScope scope(*this);
    WriteClassicPatch(original, newFile, patch, header, &DADRorEdarCalculator::ComputeBestOperations);
}

void DADRorEdarCalculator::ComputeBestOperations(CFile* original, CFile* newFile, CFile* patch, DWORD& originalSum,
                                                 DWORD& newSum) {
    const DWORD originalLength = original->GetLength();
    const DWORD newLength = newFile->GetLength();
    // The suffix array and the inputs live in containers: their lack of
    // memory leaves as the framework's memory exception.
    try {
        ByteSource originalBytes(original, true);
        originalSum = AddByteValues(0, originalBytes.Data(), static_cast<std::size_t>(originalBytes.Size()));
        BeginPhase(Phase::BestSorting, 0, static_cast<LONG>(originalLength));
        const CSuffixMatcher matcher(originalBytes.Data(), originalBytes.Size());
        bool stopped = !Progress(static_cast<LONG>(originalLength));
        if (stopped) Report(FailureKind::Cancelled, MsgAborting);
        FinishPhase();

        ByteSource newBytes(newFile, true);
        const BYTE* data = newBytes.Data();
        const LONG size = std::min(newBytes.Size(), static_cast<LONG>(newLength));
        newSum = AddByteValues(0, data, static_cast<std::size_t>(size));
        BeginPhase(Phase::BestMatching, 0, static_cast<LONG>(newLength));
        CClassicWriter writer(patch, data);
        std::vector<StretchParse> parsed(StretchesPerBatch);
        ParseState before;
        for (LONG batch = 0; batch < size;) {
            // Once stopped, the rest goes as literals: the patch stays whole.
            if (stopped) {
                writer.Add({size - batch, -1});
                break;
            }
            const LONG batchEnd = static_cast<LONG>(
                std::min<long long>(size, batch + static_cast<long long>(StretchBytes) * StretchesPerBatch));
            const auto stretches = static_cast<std::size_t>((batchEnd - batch + StretchBytes - 1) / StretchBytes);
            ForEachOnThreads(stretches, WorkersFor(stretches, 1), [&](std::size_t k) {
                const LONG begin = batch + static_cast<LONG>(k) * StretchBytes;
                const LONG end = batchEnd - begin > StretchBytes ? begin + StretchBytes : batchEnd;
                ParseStretch(matcher, data, begin, end, parsed[k]);
            });
            for (std::size_t k = 0; k < stretches; ++k) {
                if (parsed[k].begin > 0) JoinStretch(matcher, data, before, parsed[k]);
                before = parsed[k].after;
                for (const BestOperation& operation : parsed[k].operations) writer.Add(operation);
            }
            batch = batchEnd;
            if (!Progress(batch)) {
                Report(FailureKind::Cancelled, MsgAborting);
                stopped = true;
            }
        }
        writer.Finish();
        FinishPhase();
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
}
