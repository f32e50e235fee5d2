// The engine on generated inputs of growing size: the fitted complexity of
// ComputeDiff shows whether an input kind makes it superlinear.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <utility>

#include "bench/inputs.h"
#include "engine/calculator.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"

namespace {

using BenchInputs::Kind;

constexpr UINT readFlags = CFile::modeRead | CFile::typeBinary;
constexpr UINT createFlags = CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary;

// Both strings are file paths, not contents. bytes is the size of the two files together, so the
// reported throughput counts the original as well as the edited file.
struct Pair {
    std::string original, edited;
    int64_t bytes;
};

// One original and its edited successor per kind and size, written once.
const Pair& InputPair(Kind kind, size_t size) {
    // The library calls a benchmark function repeatedly while it settles on an iteration count, so
    // the files are kept for the whole process. A std::map never moves its nodes, which keeps
    // returned references valid while later sizes are added.
    static std::map<std::pair<Kind, size_t>, Pair> made;
    auto found = made.find({kind, size});
    if (found != made.end()) return found->second;
    std::string name = std::string(BenchInputs::KindName(kind)) + "-" + std::to_string(size);
    BenchInputs::Bytes original = BenchInputs::MakeOriginal(kind, size, 1);
    // A spacing of 4096 leaves 2048 to 6143 untouched bytes between edits, so a 256 KiB original
    // gets roughly 64 edits. The fixed seeds 1 and 2 give the same pair on a later run.
    BenchInputs::Bytes edited = BenchInputs::MakeEdited(original, 4096, 2);
    Pair pair{BenchInputs::WriteScratchFile(name + ".old", original),
              BenchInputs::WriteScratchFile(name + ".new", edited),
              static_cast<int64_t>(original.size() + edited.size())};
    return made.emplace(std::make_pair(kind, size), pair).first->second;
}

// An engine that reports nothing and never stops.
std::unique_ptr<DADRorEdarCalculator> QuietEngine() {
    auto engine = std::make_unique<DADRorEdarCalculator>();
    engine->SetReporter(nullptr);
    return engine;
}

// Runs body; a CException ends the benchmark with its message instead.
template <typename Body>
bool Guarded(benchmark::State& state, Body body) {
    try {
        body();
        return true;
    } catch (CException* e) {
        ExceptionGuard guard(e);
        state.SkipWithError(("failed: " + std::string(static_cast<LPCTSTR>(e->GetErrorMessage()))).c_str());
        return false;
    }
}

// Opens all three files itself, so in BM_ComputeDiff the opening and closing are timed too. A
// CException thrown here is left to the caller's Guarded.
void ComputePatch(const Pair& pair, const std::string& patchPath) {
    CStdioFile original(pair.original.c_str(), readFlags);
    CStdioFile edited(pair.edited.c_str(), readFlags);
    CFile patch(patchPath.c_str(), createFlags);
    QuietEngine()->ComputeDiff(&original, &edited, &patch, nullptr);
    patch.Close();
}

void BM_ComputeDiff(benchmark::State& state, Kind kind) {
    const Pair& pair = InputPair(kind, static_cast<size_t>(state.range(0)));
    const std::string patchPath = BenchInputs::ScratchPath("compute.patch");
    for (auto _ : state) {
        // SkipWithError does not end a range-for over state, so the loop has to be left
        // explicitly.
        if (!Guarded(state, [&] { ComputePatch(pair, patchPath); })) break;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * pair.bytes);
    // N is the size of the original alone, unlike the byte count above.
    state.SetComplexityN(state.range(0));
}

void BM_ApplyDiff(benchmark::State& state) {
    const Pair& pair = InputPair(Kind::textLines, static_cast<size_t>(state.range(0)));
    const std::string patchPath = BenchInputs::ScratchPath("apply.patch");
    const std::string rebuiltPath = BenchInputs::ScratchPath("apply.rebuilt");
    // The patch is computed once, ahead of the timed loop, so the iterations measure applying
    // alone.
    if (!Guarded(state, [&] { ComputePatch(pair, patchPath); })) return;
    for (auto _ : state) {
        bool done = Guarded(state, [&] {
            CStdioFile original(pair.original.c_str(), readFlags);
            CFile patch(patchPath.c_str(), readFlags);
            CStdioFile rebuilt(rebuiltPath.c_str(), createFlags);
            QuietEngine()->ApplyDiff(&original, &rebuilt, &patch, nullptr);
            rebuilt.Close();
        });
        if (!done) break;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * pair.bytes);
    state.SetComplexityN(state.range(0));
}
// Four sizes: 256 KiB, 1 MiB, 4 MiB and 16 MiB.
BENCHMARK(BM_ApplyDiff)
    ->RangeMultiplier(4)
    ->Range(1 << 18, 1 << 24)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// The initializer runs before main, so the benchmarks exist when the library looks for them. Sizes
// are 256 KiB, 1 MiB and 4 MiB, ending a factor of four below BM_ApplyDiff.
const bool registered = [] {
    for (Kind kind : {Kind::randomBytes, Kind::textLines, Kind::ascendingLines, Kind::records, Kind::repeating}) {
        benchmark::RegisterBenchmark((std::string("BM_ComputeDiff/") + BenchInputs::KindName(kind)).c_str(),
                                     BM_ComputeDiff, kind)
            ->RangeMultiplier(4)
            ->Range(1 << 18, 1 << 22)
            ->Complexity(benchmark::oN)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
