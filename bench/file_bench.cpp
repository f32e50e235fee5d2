// The file layer under the engine's access patterns: one byte per call, and
// small blocks after a seek, near the last position or anywhere.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "bench/inputs.h"
#include "platform/file/file.h"

namespace {

constexpr size_t fileSize = 16 << 20;

const std::string& InputFile() {
    static const std::string path =
        BenchInputs::WriteScratchFile("read-input",
                                      BenchInputs::MakeOriginal(BenchInputs::Kind::randomBytes, fileSize, 7));
    return path;
}

// What one Read call per byte costs through CStdioFile.
void BM_CFileReadOneByte(benchmark::State& state) {
    const std::string& path = InputFile();
    for (auto _ : state) {
        CStdioFile file(path.c_str(), CFile::modeRead | CFile::typeBinary);
        BYTE byte;
        DWORD sum = 0;
        while (file.Read(&byte, 1) == 1) sum += byte;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fileSize);
}
BENCHMARK(BM_CFileReadOneByte)->Unit(benchmark::kMillisecond);

// The C library's getc on the same file, for scale.
void BM_StdioGetc(benchmark::State& state) {
    const std::string& path = InputFile();
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        DWORD sum = 0;
        for (int c; (c = std::getc(file)) != EOF;) sum += static_cast<DWORD>(c);
        std::fclose(file);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fileSize);
}
BENCHMARK(BM_StdioGetc)->Unit(benchmark::kMillisecond);

// Seek, then read a 128-byte block, as segment comparisons do. Argument 0:
// every seek lands within the same 32 KiB, which the buffered window should
// serve without a system call; 1: anywhere in the file, as the search of the
// original for a segment of the new file does.
void BM_CFileSeekRead128(benchmark::State& state) {
    const std::string& path = InputFile();
    const bool far = state.range(0) != 0;
    CStdioFile file(path.c_str(), CFile::modeRead | CFile::typeBinary);
    std::mt19937 rng(11);
    BYTE block[128];
    const LONG span = far ? static_cast<LONG>(fileSize) : 32 << 10;
    for (auto _ : state) {
        file.Seek(static_cast<LONG>(rng() % (span - sizeof block)), CFile::begin);
        benchmark::DoNotOptimize(file.Read(block, sizeof block));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * sizeof block);
}
BENCHMARK(BM_CFileSeekRead128)->Arg(0)->Arg(1);

// One Write call per byte, as literal bytes reach the new file.
void BM_CFileWriteOneByte(benchmark::State& state) {
    const std::string path = BenchInputs::ScratchPath("write-output");
    for (auto _ : state) {
        CStdioFile file(path.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary);
        for (size_t i = 0; i < fileSize; ++i) {
            BYTE byte = static_cast<BYTE>(i);
            file.Write(&byte, 1);
        }
        file.Close();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fileSize);
}
BENCHMARK(BM_CFileWriteOneByte)->Unit(benchmark::kMillisecond);

}  // namespace
