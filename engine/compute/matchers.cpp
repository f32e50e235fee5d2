// The steps that run the second matcher and the compact one: the files held
// whole, the phases reported through the engine.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "engine/compute/best/best_diff.h"
#include "engine/compute/byte_source.h"
#include "engine/compute/compact/compact_diff.h"
#include "engine/compute/compact/compact_encoder.h"
#include "engine/compute/compute_steps.h"
#include "engine/format/byte_order.h"
#include "engine/format/byte_sum.h"
#include "engine/format/format.h"
#include "engine/format/header.h"
#include "engine/format/messages.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"

namespace RorEdar {

PhaseReport MatcherPhases(CEngineReporting& engine) {
    return {[&engine](Phase phase, LONG maximum) { engine.BeginPhase(phase, 0, maximum); },
            [&engine](LONG position) { return engine.Advance(position); }, [&engine] { engine.FinishPhase(); }};
}

void ComputeBestOperations(CEngineReporting& engine, CFile* original, CFile* newFile, CFile* patch, DWORD& originalSum,
                           DWORD& newSum) {
    const DWORD originalLength = original->GetLength();
    const DWORD newLength = newFile->GetLength();
    // The suffix array and the inputs live in containers: their lack of
    // memory leaves as the framework's memory exception.
    try {
        ByteSource originalBytes(original, true);
        originalSum = AddByteValues(0, originalBytes.Data(), static_cast<std::size_t>(originalBytes.Size()));
        ByteSource newBytes(newFile, true);
        const LONG size = std::min(newBytes.Size(), static_cast<LONG>(newLength));
        newSum = AddByteValues(0, newBytes.Data(), static_cast<std::size_t>(size));
        WriteBestOperations(originalBytes, static_cast<LONG>(originalLength), newBytes.Data(), size, patch,
                            MatcherPhases(engine));
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
}

void WriteCompactPatch(CEngineReporting& engine, CFile* original, CFile* newFile, CFile* patch,
                       DADDiffFileHeader* header, bool modelPrograms) {
    std::unique_ptr<DADDiffFileHeader> own;
    header = StartPatch(engine, original, newFile, header, own);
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
        ParseCompactBody(*originalBytes, originalLength, b, newLength, encoder, MatcherPhases(engine), modelPrograms);
        // The streams hold all they need: the files go before the compressors
        // take their memory.
        originalBytes.reset();
        newBytes.reset();

        header->SaveTo(patch);
        for (DWORD total : totals) WriteBigEndian(total, patch, 4);
        // Told in bytes of the streams, scaled to the engine's positions.
        const std::uint64_t raw = encoder.RawSize();
        const LONG span = static_cast<LONG>(std::min<std::uint64_t>(raw, MaxFileLength));
        engine.BeginPhase(Phase::CompactCompressing, 0, span);
        // A stop is reported once: a run that goes on after it compresses on.
        bool stopped = engine.LastFailure().kind == FailureKind::Cancelled;
        encoder.Write(patch, [&](std::uint64_t compressed) {
            if (stopped || engine.Progress(static_cast<LONG>(raw == 0 ? 0 : compressed * std::uint64_t(span) / raw)))
                return;
            stopped = true;
            engine.Report(FailureKind::Cancelled, MsgAborting);
        });
        engine.FinishPhase();
        const BYTE ends[] = {EndByte, EndByte};
        patch->Write(ends, sizeof ends);
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
}

}  // namespace RorEdar
