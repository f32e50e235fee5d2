/*
 * Builds byte buffers that depend on kind, size and seed, and places files in a scratch folder
 * owned by the process. MakeOriginal seeds one generator and lends it to the builder for the kind,
 * so the order of the draws fixes the bytes: a draw added or moved changes what follows it.
 * MakeEdited derives a successor from such a buffer with a generator of its own. The path
 * functions share one folder, which exists from the first request until static objects are
 * destroyed.
 */
#include "bench/inputs.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace BenchInputs {
namespace {

// The scratch folder, made on first use and removed at exit.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "gearloft-bench-XXXXXX").string();
        // mkdtemp overwrites the six X in place, so it needs a writable buffer, and pattern holds
        // the real name only after the call.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch folder");
        m_path = pattern;
    }
    ~ScratchFolder() {
        // The overload with an error code reports a failed removal there instead of throwing; an
        // exception leaving a destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

const ScratchFolder& Scratch() {
    // A static local is built once, at the first call, even with several threads. If the
    // constructor throws, the next call tries again.
    static ScratchFolder folder;
    return folder;
}

const char* const words[] = {"request",  "served",   "user",       "session", "cache",   "miss",  "hit",    "retry",
                             "upstream", "timeout",  "connection", "opened",  "closed",  "queue", "worker", "job",
                             "started",  "finished", "checksum",   "block",   "written", "read"};

void AppendText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

void AppendWords(Bytes& out, std::mt19937_64& rng, int count) {
    for (int i = 0; i < count; ++i) {
        if (i) out.push_back(' ');
        AppendText(out, words[rng() % std::size(words)]);
    }
}

Bytes RandomBytes(size_t size, std::mt19937_64& rng) {
    Bytes out(size);
    for (auto& b : out) b = static_cast<BYTE>(rng());
    return out;
}

Bytes TextLines(size_t size, std::mt19937_64& rng) {
    Bytes out;
    // The loop overshoots size by less than one line. The longest line has 12 blanks, nine words
    // of ten letters, eight blanks between them and two closing bytes: 112, so 128 spare bytes
    // avoid a reallocation.
    out.reserve(size + 128);
    while (out.size() < size) {
        // Indentation of 0, 4, 8 or 12 blanks.
        AppendText(out, std::string(rng() % 4 * 4, ' '));
        AppendWords(out, rng, 2 + static_cast<int>(rng() % 8));
        AppendText(out, ";\n");
    }
    out.resize(size);
    return out;
}

Bytes AscendingLines(size_t size, std::mt19937_64& rng) {
    Bytes out;
    out.reserve(size + 128);
    unsigned long long stamp = 1'700'000'000'000ULL;
    char head[64];
    while (out.size() < size) {
        // The step is at least 1, so no two stamps are equal. With seconds of ten digits
        // throughout, the order of the lines as bytes is also their order in time.
        stamp += 1 + rng() % 5000;
        // A stamp of 1700000001042 gives "1700000001.042 INFO "; without the padding to three
        // digits, .42 would sort after .100.
        std::snprintf(head, sizeof head, "%llu.%03llu INFO ", stamp / 1000, stamp % 1000);
        AppendText(out, head);
        AppendWords(out, rng, 3 + static_cast<int>(rng() % 6));
        out.push_back('\n');
    }
    out.resize(size);
    return out;
}

Bytes Records(size_t size, std::mt19937_64& rng) {
    constexpr size_t recordLength = 64;
    std::vector<Bytes> distinct;
    for (int i = 0; i < 24; ++i) distinct.push_back(RandomBytes(recordLength, rng));
    Bytes out;
    out.reserve(size + recordLength);
    while (out.size() < size) {
        // Skewed choice: a few records make up most of the file.
        size_t first = rng() % distinct.size();
        size_t second = rng() % distinct.size();
        // The smaller of two draws favours low indices: of 576 equally likely pairs, 47 choose
        // record 0 and just one chooses record 23.
        const Bytes& record = distinct[std::min(first, second)];
        out.insert(out.end(), record.begin(), record.end());
    }
    out.resize(size);
    return out;
}

// Runs of a few byte values, each too frequent to be the delimiter: every
// run's entry agrees with the others up to the end of the file.
Bytes Repeating(size_t size, std::mt19937_64& rng) {
    // Two to six pieces, each a run of 10 to 60 equal letters and three to six times "de". The
    // word is therefore never empty, which the filling loop below needs in order to end.
    Bytes word;
    for (int piece = 2 + static_cast<int>(rng() % 5); piece > 0; --piece) {
        // One draw after the other: the order of a call's arguments is the compiler's.
        const auto value = static_cast<BYTE>('a' + rng() % 3);
        const auto run = 10 + rng() % 51;
        word.insert(word.end(), run, value);
        for (int k = 3 + static_cast<int>(rng() % 4); k > 0; --k) AppendText(word, "de");
    }
    Bytes out;
    out.reserve(size + word.size());
    while (out.size() < size) out.insert(out.end(), word.begin(), word.end());
    out.resize(size);
    return out;
}

}  // namespace

const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::randomBytes: return "random";
    case Kind::textLines: return "text";
    case Kind::ascendingLines: return "ascending";
    case Kind::records: return "records";
    case Kind::repeating: return "repeating";
    }
    return "?";
}

Bytes MakeOriginal(Kind kind, size_t size, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    switch (kind) {
    case Kind::randomBytes: return RandomBytes(size, rng);
    case Kind::textLines: return TextLines(size, rng);
    case Kind::ascendingLines: return AscendingLines(size, rng);
    case Kind::records: return Records(size, rng);
    case Kind::repeating: return Repeating(size, rng);
    }
    return {};
}

Bytes MakeEdited(const Bytes& original, size_t spacing, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    Bytes out;
    out.reserve(original.size() + original.size() / 16);
    size_t at = 0;
    while (at < original.size()) {
        // With a spacing of 1000 this keeps 500 to 1499 bytes, about 1000 on average. A spacing of
        // 0 is not allowed, as it would divide by zero.
        size_t keep = std::min(original.size() - at, spacing / 2 + rng() % spacing);
        out.insert(out.end(), original.begin() + at, original.begin() + at + keep);
        at += keep;
        size_t length = 1 + rng() % 48;
        switch (rng() % 3) {
        case 0:  // replace
            for (size_t i = 0; i < length; ++i) out.push_back(static_cast<BYTE>(rng()));
            // Clamped because the loop subtracts at from the size in unsigned arithmetic. Near the
            // end, the replacement can thus be longer than what it replaces.
            at = std::min(original.size(), at + length);
            break;
        case 1:  // insert
            for (size_t i = 0; i < length; ++i) out.push_back(static_cast<BYTE>(rng()));
            break;
        default:  // remove
            at = std::min(original.size(), at + length);
            break;
        }
    }
    return out;
}

std::string ScratchPath(const std::string& name) { return Scratch().Path() + "/" + name; }

std::string WriteScratchFile(const std::string& name, const Bytes& data) {
    std::string path = ScratchPath(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // The order matters: a failed open stops before f is used, and fclose is checked because
    // buffered bytes may reach the disk only there. Empty data passes, since 0 bytes written
    // equals its size.
    if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0)
        throw std::runtime_error("cannot write " + path);
    return path;
}

}  // namespace BenchInputs
