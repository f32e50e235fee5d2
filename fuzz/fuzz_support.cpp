/*
 * Gives the fuzz targets scratch files, a sample original held in memory and on disk, and a
 * progress reporter that counts. Things are made on first use: asking for the original's path
 * reads and cuts the test data, creates the scratch folder and writes the copy there. A file that
 * cannot be opened or written ends the process through Fail, so callers have no result to check.
 */
#include "fuzz/fuzz_support.h"

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "engine/apply/patch_scanner.h"
#include "engine/format/format.h"

void CRecordingProgress::StartPhase(LONG, LONG, const char*) { ++m_openPhases; }

BOOL CRecordingProgress::SetProgress(LONG) { return TRUE; }

void CRecordingProgress::ReportError(const char* message) {
    // Counted before the cap is tested: after 70 reports the count is 70 while 64 texts are kept.
    ++m_reportCount;
    if (m_messages.size() < kKeptMessages) m_messages.emplace_back(message);
}

void CRecordingProgress::EndPhase() { --m_openPhases; }

namespace Fuzz {

namespace {
void RemoveScratch() {
    // The error_code overload reports failure without a filesystem exception, which must not leave
    // an exit handler.
    std::error_code ignored;
    std::filesystem::remove_all(ScratchFolder(), ignored);
}
}  // namespace

const std::string& ScratchFolder() {
    // Never destroyed: the exit handler that removes the folder runs after
    // the destructors of statics made before it was registered.
    static const std::string* folder = [] {
        const char* base = std::getenv("TMPDIR");
        auto* pattern = new std::string(std::string(base && *base ? base : "/tmp") + "/gearloft-fuzz-XXXXXX");
        // mkdtemp replaces the X's in the string's own buffer, so pattern then holds the real
        // folder name.
        if (!::mkdtemp(pattern->data())) Fail("mkdtemp", __FILE__, __LINE__);
        std::atexit(RemoveScratch);
        return pattern;
    }();
    return *folder;
}

std::string ScratchPath(const char* name) { return ScratchFolder() + "/" + name; }

bool ScannerFindsItWrong(const std::vector<std::uint8_t>& patch, bool readsCompact) {
    RorEdar::CPatchScanner scanner(RorEdar::DefaultSignature, readsCompact);
    // Take returns how many bytes it used, and the remainder is offered again.
    for (size_t at = 0; at < patch.size() && !scanner.Wrong() && !scanner.Complete();)
        at += scanner.Take(patch.data() + at, patch.size() - at);
    return scanner.Wrong();
}

void WriteWholeFile(const std::string& path, const std::uint8_t* data, size_t size) {
    // Targets reuse the same paths, so truncation keeps a longer earlier input from leaving its
    // tail.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) Fail("open for writing", __FILE__, __LINE__);
    size_t done = 0;
    while (done < size) {
        // write may accept fewer bytes than asked; the loop resumes after those.
        ssize_t put = ::write(fd, data + done, size - done);
        if (put <= 0) Fail("write", __FILE__, __LINE__);
        done += static_cast<size_t>(put);
    }
    ::close(fd);
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) Fail("open for reading", __FILE__, __LINE__);
    std::uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(in);
    return bytes;
}

std::string DataPath(const char* name) { return std::string(GEARLOFT_DATA_DIR) + "/" + name; }

const std::vector<std::uint8_t>& SampleOriginal() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> all = ReadWholeFile(DataPath("original.bin"));
        // Without min, a file shorter than 4096 bytes would be padded with zeros.
        all.resize(std::min(all.size(), SampleOriginalLength));
        return all;
    }();
    return bytes;
}

const std::string& SampleOriginalPath() {
    static const std::string path = [] {
        std::string target = ScratchPath("original");
        WriteWholeFile(target, SampleOriginal().data(), SampleOriginal().size());
        return target;
    }();
    return path;
}

DWORD ByteSum(const std::vector<std::uint8_t>& bytes) {
    // Wraps modulo 2^32.
    DWORD sum = 0;
    for (std::uint8_t byte : bytes) sum += byte;
    return sum;
}

void Fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    // abort skips exit handlers, so the scratch folder stays on disk.
    std::abort();
}

}  // namespace Fuzz
