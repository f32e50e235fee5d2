// Inputs at the largest size the engine takes (2^31 - 1 bytes) and just
// below it, on either side, the other side small: `roredar diff` must compute
// a patch that `roredar apply` turns back into the new file. Where the
// positions near the limit overflowed, diff crashed or read the original as
// empty. Every case reads or writes gigabytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/faults/fault_support.h"

#ifdef GEARLOFT_ROREDAR
namespace {
constexpr long long Largest = 0x7FFFFFFFLL;

// What the new file holds when the original is the large side, and what the
// large original holds at its very end: the patch copies it from there.
const std::string kTail = "the last bytes of a file at the size limit\n";

class SizeBoundaryTest : public ::testing::TestWithParam<long long> {
protected:
    long long Size() const { return Largest - GetParam(); }

    // A sparse file of size bytes, of zeros except for tail at its end.
    void WriteSparse(const std::string& path, long long size, const std::string& tail) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), size - static_cast<long long>(tail.size())),
                  static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }

    // A file of size bytes made of block over and over: its patch against
    // block is a list of copies.
    void WriteRepeated(const std::string& path, long long size, const std::string& block) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        std::string chunk;
        while (chunk.size() < (size_t{8} << 20)) chunk += block;
        for (long long done = 0; done < size;) {
            const auto part =
                static_cast<size_t>(std::min<long long>(static_cast<long long>(chunk.size()), size - done));
            ASSERT_EQ(::write(fd, chunk.data(), part), static_cast<ssize_t>(part));
            done += static_cast<long long>(part);
        }
        ::close(fd);
    }

    static std::string Block() {
        std::string block;
        for (int i = 0; block.size() < (size_t{1} << 20); ++i)
            block += "record " + std::to_string(i * 7919 % 100003) + " of a block that repeats\n";
        return block;
    }

    // diff, then apply; the new file comes back byte for byte.
    void ExpectRoundTrip() {
        const ProgramRun diff = RunProgram({GEARLOFT_ROREDAR, "diff", "-f", "-q", "--no-verify",
                                            scratch.Path("original"), scratch.Path("new"), scratch.Path("patch")});
        ASSERT_EQ(diff.status, 0) << diff.err;
        struct stat patch;
        ASSERT_EQ(::stat(scratch.Path("patch").c_str(), &patch), 0);
        EXPECT_LT(patch.st_size, 64 << 20) << "the patch should be mostly copies";
        const ProgramRun apply = RunProgram({GEARLOFT_ROREDAR, "apply", "-f", "-q", scratch.Path("original"),
                                             scratch.Path("patch"), scratch.Path("rebuilt")});
        ASSERT_EQ(apply.status, 0) << apply.err;
        const ProgramRun compare = RunProgram({"/usr/bin/cmp", scratch.Path("new"), scratch.Path("rebuilt")});
        EXPECT_EQ(compare.status, 0) << compare.out << compare.err;
    }

    CScratchFolder scratch;
};

// The large original is sparse: zeros, which make as many segments as bytes,
// and the new file's bytes at its end.
TEST_P(SizeBoundaryTest, LargeOriginal) {
    WriteSparse(scratch.Path("original"), Size(), kTail);
    WriteBytes(scratch.Path("new"), "a first line\n" + kTail);
    ExpectRoundTrip();
}

// The large new file is a small original over and over.
TEST_P(SizeBoundaryTest, LargeNewFile) {
    const std::string block = Block();
    WriteBytes(scratch.Path("original"), block);
    WriteRepeated(scratch.Path("new"), Size(), block);
    ExpectRoundTrip();
}

INSTANTIATE_TEST_SUITE_P(BelowTheLimit, SizeBoundaryTest, ::testing::Values(0, 1, 4095, 65535, 65536),
                         [](const ::testing::TestParamInfo<long long>& test) {
                             return "LimitMinus" + std::to_string(test.param);
                         });
}  // namespace
#endif
