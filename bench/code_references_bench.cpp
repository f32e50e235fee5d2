// The x86-64 code-reference sweep on the code of real programs: bytes per
// second is the figure to watch (the modelling may spend well under 20 ms per
// MB of code). The code is the .text that objcopy cuts out; a program that is
// not installed is skipped.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/inputs.h"
#include "engine/program/program_image.h"

namespace {

using Code = std::vector<std::uint8_t>;

const Code& TextOf(const std::string& program) {
    static std::map<std::string, Code> cut;
    auto found = cut.find(program);
    if (found != cut.end()) return found->second;
    const std::string text = BenchInputs::ScratchPath("text-" + std::to_string(cut.size()));
    Code code;
    const std::string command = "objcopy -O binary --only-section=.text '" + program + "' '" + text + "' 2>/dev/null";
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(text, std::ios::binary);
        code.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return cut.emplace(program, std::move(code)).first->second;
}

void BM_FindCodeReferences(benchmark::State& state, const char* program) {
    const Code& code = TextOf(program);
    if (code.empty()) {
        state.SkipWithError("not installed");
        return;
    }
    std::vector<RorEdar::program::AddressField> found;
    for (auto _ : state) {
        found.clear();
        RorEdar::program::FindCodeReferences(RorEdar::program::Architecture::X86_64, code.data(), code.size(), 0,
                                             found);
        benchmark::DoNotOptimize(found.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * code.size()));
    state.counters["fields"] = static_cast<double>(found.size());
}

BENCHMARK_CAPTURE(BM_FindCodeReferences, libcrypto, "/usr/lib/x86_64-linux-gnu/libcrypto.so.3")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindCodeReferences, libc, "/usr/lib/x86_64-linux-gnu/libc.so.6")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindCodeReferences, cmake, "/usr/bin/cmake")->Unit(benchmark::kMillisecond);

}  // namespace
