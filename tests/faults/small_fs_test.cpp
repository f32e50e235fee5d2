// The same faults for real, on small filesystems mounted in a mount namespace
// of this test process: a full disk while a patch is written, too little free
// space for a new file, and a folder that cannot be written (read-only), with
// roredar. Skipped where the machine allows no such mount.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "tests/faults/fault_support.h"

#ifdef GEARLOFT_ROREDAR
namespace {
bool WriteProcFile(const char* path, const std::string& text) {
    int fd = ::open(path, O_WRONLY);
    if (fd < 0) return false;
    bool done = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return done;
}

// A private mount namespace for this process, so that its mounts vanish with
// it; as a user without privileges, inside a user namespace of its own.
bool EnterMountNamespace() {
    static const bool entered = [] {
        uid_t uid = ::getuid();
        gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWNS) != 0) {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
            WriteProcFile("/proc/self/setgroups", "deny");
            if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
                return false;
        }
        return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    return entered;
}

class SmallFilesystem : public ::testing::Test {
protected:
    // Mounts a tmpfs of size bytes on a folder of the scratch folder.
    void Mount(const char* options) {
        if (!EnterMountNamespace()) GTEST_SKIP() << "no mount namespace on this machine";
        folder = scratch.Path("small");
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs: " << strerror(errno);
        mounted = true;
    }
    void TearDown() override {
        if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
    }
    std::string Random(size_t size, unsigned seed) const {
        std::mt19937 generator(seed);
        std::string bytes(size, '\0');
        for (char& byte : bytes) byte = static_cast<char>(generator());
        return bytes;
    }
    // A line on standard error (and the system's reason on a second one),
    // the exit status 255, and nothing lost.
    void ExpectRefused(const ProgramRun& run, const std::string& target, int lines = 1) const {
        EXPECT_EQ(run.status, 255) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), lines) << run.err;
        EXPECT_EQ(ReadBytes(target), kPrecious);
        EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{std::filesystem::path(target).filename().string()});
    }

    CScratchFolder scratch;
    std::string folder;
    bool mounted = false;
};
}  // namespace

TEST_F(SmallFilesystem, DiskFillingUpWhileAPatchIsWrittenLosesNothing) {
    Mount("size=256k");
    WriteBytes(scratch.Path("a"), Random(600000, 1));
    WriteBytes(scratch.Path("b"), Random(600000, 2));
    const std::string patch = folder + "/p.pat";
    WriteBytes(patch, kPrecious);
    ProgramRun run =
        RunProgram({GEARLOFT_ROREDAR, "diff", "-f", "-q", "--no-verify", scratch.Path("a"), scratch.Path("b"), patch});
    ExpectRefused(run, patch);
}

TEST_F(SmallFilesystem, TooLittleFreeSpaceIsRefusedBeforeWriting) {
    Mount("size=256k");
    const std::string target = folder + "/new.bin";
    WriteBytes(target, kPrecious);
    ProgramRun run = RunProgram(
        {GEARLOFT_ROREDAR, "apply", "-f", "-q", DataPath("original.bin"), DataPath("max-new-length.pat"), target});
    ExpectRefused(run, target);
    EXPECT_NE(run.err.find(folder), std::string::npos) << run.err;

    // A new file that fits is written there as usual.
    run = RunProgram({GEARLOFT_ROREDAR, "apply", "-f", "-q", DataPath("original.bin"), DataPath("base.pat"), target});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(target), ReadBytes(DataPath("base-new.bin")));
}

TEST_F(SmallFilesystem, ReadOnlyFolderIsRefusedNamingTheNewFile) {
    Mount("size=64k");
    const std::string target = folder + "/new.bin";
    WriteBytes(target, kPrecious);
    ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << strerror(errno);
    ProgramRun run =
        RunProgram({GEARLOFT_ROREDAR, "apply", "-f", "-q", DataPath("digits.txt"), DataPath("example.pat"), target});
    ExpectRefused(run, target, 2);
    EXPECT_EQ(run.err, "roredar: Cannot open file " + target + "\nroredar: " + target + ": Read-only file system\n");
}
#endif
