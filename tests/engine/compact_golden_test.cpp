// Compact bytes pinned: of pairs that are not programs, which the program
// model leaves as they were, and of two small programs (an ELF shared library
// and a PE32+ executable, kept in tests/data/programs), whose patches every
// later reader must apply: the decoder and the structure passes are part of
// their format. A change to the writer that moves them is a change of format
// and must say so. GEARLOFT_WRITE_GOLDEN=1 writes the files anew instead of
// comparing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/engine/compact_support.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A generator of our own, so that the pairs are the same on every system.
struct Lcg {
    std::uint64_t state;
    std::uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33);
    }
};

Bytes Lines(std::uint64_t seed, int count) {
    Lcg lcg{seed};
    Bytes text;
    for (int i = 0; i < count; ++i) {
        // Drawn last field first, in the order the pinned patches were made with.
        const std::uint32_t ms = lcg.Next() % 900, item = lcg.Next() % 5000, worker = lcg.Next() % 9,
                            minute = lcg.Next() % 60;
        text += "2027-01-04 12:" + std::to_string(minute) + " worker " + std::to_string(worker) + " served /item/" +
                std::to_string(item) + " in " + std::to_string(ms) + " ms\n";
    }
    return text;
}

Bytes Noise(std::uint64_t seed, size_t size) {
    Lcg lcg{seed};
    Bytes bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(lcg.Next());
    return bytes;
}

// Every hundredth line replaced, a block moved, bytes of noise edited.
std::pair<Bytes, Bytes> GeneratedPair(const std::string& name) {
    if (name == "log") {
        Bytes original = Lines(1, 20000);
        Bytes changed = Lines(2, 200);
        Bytes edited;
        size_t at = 0;
        for (int i = 0; at < original.size(); ++i) {
            const size_t end = original.find('\n', at) + 1;
            edited += i % 100 == 7 ? changed.substr(0, changed.find('\n') + 1) : original.substr(at, end - at);
            if (i % 100 == 7) changed.erase(0, changed.find('\n') + 1);
            at = end;
        }
        return {original, edited};
    }
    Bytes original = Noise(3, 300000);
    Bytes edited = original.substr(150000) + original.substr(0, 150000);
    Lcg lcg{4};
    for (int i = 0; i < 50; ++i) edited[lcg.Next() % edited.size()] ^= static_cast<char>(1 + lcg.Next() % 255);
    return {original, edited};
}

struct GoldenPair {
    const char* golden;
    const char* original;  // a file of tests/data, or a generated pair's name
    const char* newFile;
};

const GoldenPair Pairs[] = {
    {"compact-new", "original.bin", "compact-new.bin"},
    {"base-new", "original.bin", "base-new.bin"},
    {"forms-new", "original.bin", "forms-new.bin"},
    {"magic-tail-new", "original.bin", "magic-tail-new.bin"},
    {"swapped", "original.bin", "original-swapped.bin"},
    {"digits", "digits.txt", "digits-new.txt"},
    {"empty-new", "original.bin", "empty-new.bin"},
    {"log", nullptr, nullptr},
    {"noise", nullptr, nullptr},
    {"program-so", "programs/v1.so", "programs/v2.so"},
    {"program-exe", "programs/v1.exe", "programs/v2.exe"},
};

class CompactGoldenTest : public CompactTest, public ::testing::WithParamInterface<GoldenPair> {};

TEST_P(CompactGoldenTest, BytesAreThePinnedOnes) {
    const GoldenPair& pair = GetParam();
    const std::string data = GEARLOFT_DATA_DIR;
    std::pair<Bytes, Bytes> files =
        pair.original ? std::make_pair(ReadFile(data + "/" + pair.original), ReadFile(data + "/" + pair.newFile))
                      : GeneratedPair(pair.golden);
    const Bytes patch = CompactDiff(files.first, files.second);
    const std::string path = data + "/golden/" + pair.golden + ".pat";
    if (std::getenv("GEARLOFT_WRITE_GOLDEN")) {
        std::ofstream(path, std::ios::binary).write(patch.data(), static_cast<std::streamsize>(patch.size()));
        return;
    }
    const Bytes golden = ReadFile(path);
    ASSERT_FALSE(golden.empty()) << path;
    EXPECT_TRUE(patch == golden) << pair.golden << ": " << patch.size() << " bytes against " << golden.size();
    EXPECT_EQ(ApplyByName(files.first, golden).rebuilt, files.second);
    const bool program = std::string(pair.golden).rfind("program", 0) == 0;
    EXPECT_EQ(static_cast<int>(golden[CompactBodyAt + 5]),
              program ? RorEdar::CompactProgramVersion : RorEdar::CompactVersion);
}

INSTANTIATE_TEST_SUITE_P(Pairs, CompactGoldenTest, ::testing::ValuesIn(Pairs), [](const auto& param) {
    std::string name = param.param.golden;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
});

// Program patches of an earlier writer, which parsed the files as they are
// before masking their addresses: a reader predicts from the body alone, so
// they apply as they always did.
TEST_F(CompactTest, EarlierProgramPatchesStillApply) {
    const std::string data = GEARLOFT_DATA_DIR;
    for (const char* name : {"so", "exe"}) {
        SCOPED_TRACE(name);
        const Bytes original = ReadFile(data + "/programs/v1." + name);
        const Bytes patch = ReadFile(data + "/golden/program-" + name + "-earlier.pat");
        ASSERT_FALSE(patch.empty());
        EXPECT_EQ(static_cast<int>(patch[CompactBodyAt + 5]), RorEdar::CompactProgramVersion);
        EXPECT_EQ(ApplyByName(original, patch).rebuilt, ReadFile(data + "/programs/v2." + name));
    }
}

}  // namespace
