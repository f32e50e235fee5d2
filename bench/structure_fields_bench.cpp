// Reading a program's container and finding the address fields of its
// structures, on whole installed programs: bytes per second of the file is
// the figure to watch. A program that is not installed is skipped.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/program/program_image.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes& FileOf(const std::string& path) {
    static std::map<std::string, Bytes> read;
    auto found = read.find(path);
    if (found != read.end()) return found->second;
    std::ifstream in(path, std::ios::binary);
    Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return read.emplace(path, std::move(bytes)).first->second;
}

void BM_FindStructureFields(benchmark::State& state, const char* path) {
    const Bytes& file = FileOf(path);
    if (file.empty() || !RorEdar::program::ParseProgram(file.data(), file.size())) {
        state.SkipWithError("not installed or not a program");
        return;
    }
    std::vector<RorEdar::program::AddressField> found;
    for (auto _ : state) {
        found.clear();
        const auto image = RorEdar::program::ParseProgram(file.data(), file.size());
        RorEdar::program::FindStructureFields(*image, file.data(), file.size(), found);
        benchmark::DoNotOptimize(found.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
    state.counters["fields"] = static_cast<double>(found.size());
}

BENCHMARK_CAPTURE(BM_FindStructureFields, libcrypto, "/usr/lib/x86_64-linux-gnu/libcrypto.so.3")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindStructureFields, libc, "/usr/lib/x86_64-linux-gnu/libc.so.6")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindStructureFields, libgnat_dll, "/usr/lib/gcc/x86_64-w64-mingw32/12-win32/adalib/libgnat-12.dll")
    ->Unit(benchmark::kMillisecond);

}  // namespace
