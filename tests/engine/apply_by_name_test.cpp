#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/calculator.h"
#include "engine/format/header.h"
#include "platform/core/exception.h"
#include "platform/file/pending_files.h"
#include "tests/engine/apply_support.h"

namespace {
const Bytes Digits = "0123456789";
const Bytes Lettered = "AB0123456789CD";
// 0x10 stands for two literal bytes, "AB"; 0x93 with offset 0 copies all 10 digits; 0x10 again
// gives "CD"; two end bytes follow. That makes the 14 bytes of Lettered.
const Bytes Ops = Hex({0x10, 'A', 'B', 0x93, 0x00, 0x00, 0x10, 'C', 'D', 0x0F, 0x0F});
const Bytes Existing = "precious old contents";

// Reporting and throwing are recorded apart, because some failures are reported and the call still
// returns normally. The last three fields keep their defaults unless a CFileException was thrown.
struct RunResult {
    std::vector<std::string> log;
    int failures = 0;
    bool threw = false;
    int cause = 0;
    long osError = 0;
    std::string fileName;
};

class ApplyByNameTest : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        Write("original", Digits);
        Write("patch", PatchFor(Digits, Lettered, Ops));
    }
    void TearDown() override {
        // Checked after each test, so a run that forgets to take its temporary file off the list
        // is caught even if the file itself is gone.
        EXPECT_EQ(PendingFiles::Count(), 0) << "a temporary file is still listed";
        ScratchFolder::TearDown();
    }
    RunResult ByName(const std::string& original, const std::string& newPath, const std::string& patch,
                     DADDiffFileHeader* header = nullptr) {
        // Declared before the engine so that it is destroyed after it: the reporter writes into
        // run.log through a pointer.
        RunResult run;
        DADRorEdarCalculator engine;
        engine.SetReporter(new RecordingReporter(&run.log));
        try {
            engine.ApplyDiffByName(original.c_str(), newPath.c_str(), patch.c_str(), header);
        } catch (CException* e) {
            // The exception arrives as a pointer, so its details are copied into run here, inside
            // the scope of the guard.
            ExceptionGuard guard(e);
            run.threw = true;
            if (auto* file = dynamic_cast<CFileException*>(e)) {
                run.cause = file->m_cause;
                run.osError = file->m_lOsError;
                run.fileName = file->m_strFileName.str();
            }
        }
        run.failures = engine.GetFailureCount();
        return run;
    }
};
}  // namespace

// A new file gets the original's permission bits less the umask, as cp
// gives them; a file replaced keeps its own.
TEST_F(ApplyByNameTest, WritesTheNewFileWithTheOriginalsPermissions) {
    ::chmod(Path("original").c_str(), 04751);  // set-user-ID is not carried over
    const mode_t saved = ::umask(022);
    RunResult run = ByName(Path("original"), Path("new"), Path("patch"));
    Write("private", Existing);
    ::chmod(Path("private").c_str(), 0600);
    RunResult replaced = ByName(Path("original"), Path("private"), Path("patch"));
    ::umask(saved);
    EXPECT_FALSE(run.threw);
    EXPECT_EQ(run.failures, 0);
    EXPECT_EQ(replaced.failures, 0);
    EXPECT_EQ(Read("new"), Lettered);
    EXPECT_EQ(Read("private"), Lettered);
    struct stat st;
    ASSERT_EQ(::stat(Path("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    ASSERT_EQ(::stat(Path("private").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"new", "original", "patch", "private"}));
    EXPECT_EQ(Read("original"), Digits);
}

TEST_F(ApplyByNameTest, NullHeaderMeansTheDefaultSignature) {
    Write("quorlend.pat", PatchFor(Digits, Lettered, Ops, "Quorlend"));
    DADDiffFileHeader wizard("Quorlend");
    EXPECT_EQ(ByName(Path("original"), Path("a"), Path("quorlend.pat"), &wizard).failures, 0);
    EXPECT_EQ(Read("a"), Lettered);
    // The same patch without a header is measured against RorEdar0001 and refused before anything
    // is created at b.
    RunResult run = ByName(Path("original"), Path("b"), Path("quorlend.pat"));
    EXPECT_TRUE(run.threw);
    EXPECT_EQ(run.log, std::vector<std::string>{"error Incorrect difference header"});
    EXPECT_FALSE(std::filesystem::exists(Path("b")));
}

// The opens in their order: the first that fails is reported, and nothing is
// created or changed.
TEST_F(ApplyByNameTest, OpenFailuresInOrder) {
    Write("new", Existing);
    std::filesystem::create_directory(Path("folder"));
    ASSERT_EQ(::link(Path("original").c_str(), Path("hardlink").c_str()), 0);
    ASSERT_EQ(::symlink("original", Path("symlink").c_str()), 0);
    struct Case {
        const char* name;
        std::string original, newPath, patch;
        std::string message;  // reported, and named by the exception
        int cause;
    };
    const std::string missing = Path("missing");
    const Case cases[] = {
        {"missing patch", Path("original"), Path("new"), missing, "Cannot open file " + missing,
         CFileException::fileNotFound},
        {"missing patch comes before a missing original", missing, Path("new"), missing + "2",
         "Cannot open file " + missing + "2", CFileException::fileNotFound},
        {"missing patch comes before new = original", Path("original"), Path("original"), missing,
         "Cannot open file " + missing, CFileException::fileNotFound},
        {"missing original", missing, Path("new"), Path("patch"), "Cannot open file " + missing,
         CFileException::fileNotFound},
        {"new is a folder", Path("original"), Path("folder"), Path("patch"), " Cannot open file " + Path("folder"),
         CFileException::accessDenied},
        {"new is the original", Path("original"), Path("original"), Path("patch"),
         " Cannot open file " + Path("original"), CFileException::sharingViolation},
        {"new is the patch", Path("original"), Path("patch"), Path("patch"), " Cannot open file " + Path("patch"),
         CFileException::sharingViolation},
        {"new is the original spelt otherwise", Path("original"), Path("folder/../original"), Path("patch"),
         " Cannot open file " + Path("folder/../original"), CFileException::sharingViolation},
        {"new is a hard link to the original", Path("original"), Path("hardlink"), Path("patch"),
         " Cannot open file " + Path("hardlink"), CFileException::sharingViolation},
        {"new is a symbolic link to the original", Path("original"), Path("symlink"), Path("patch"),
         " Cannot open file " + Path("symlink"), CFileException::sharingViolation},
        {"new in a missing folder", Path("original"), Path("nowhere/new"), Path("patch"),
         " Cannot open file " + Path("nowhere/new"), CFileException::fileNotFound},
        {"new is a device", Path("original"), "/dev/null", Path("patch"), " Cannot open file /dev/null",
         CFileException::accessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult run = ByName(c.original, c.newPath, c.patch);
        EXPECT_EQ(run.log, std::vector<std::string>{"error " + c.message});
        EXPECT_EQ(run.failures, 1);
        EXPECT_TRUE(run.threw);
        EXPECT_EQ(run.cause, c.cause);
        EXPECT_EQ(c.message.substr(c.message.size() - run.fileName.size()), run.fileName);
        EXPECT_FALSE(run.fileName.empty());
        EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "hardlink", "new", "original", "patch", "symlink"}));
        EXPECT_EQ(Read("new"), Existing);
        EXPECT_EQ(Read("original"), Digits);
        EXPECT_TRUE(std::filesystem::is_empty(Path("folder")));
    }
}

// A file the user may not write, and a folder where no file can be made: the
// system refuses what root would be allowed, so the refusal is injected.
TEST_F(ApplyByNameTest, UnwritableDestinationsAreRefused) {
    Write("new", Existing);
    // Static because the replacement functions capture nothing and can reach only variables with
    // static storage.
    static std::string refused;
    ActiveFileSysCalls().open = [](const char* path, int flags, mode_t mode) {
        // Opens for reading pass, so the run gets as far as the destination. O_RDONLY is zero on
        // Linux, which is why the access mode is masked out and compared rather than tested as a
        // flag.
        if (refused == path && (flags & O_ACCMODE) != O_RDONLY) {
            errno = EACCES;
            return -1;
        }
        return ::open(path, flags, mode);
    };
    // The temporary file, named or not, is made relative to its folder.
    ActiveFileSysCalls().openat = [](int folder, const char* name, int flags, mode_t mode) {
        // O_TMPFILE contains the bit of O_DIRECTORY, so the whole mask is compared; testing for
        // any bit would also catch plain opens of a folder.
        const bool creates = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
        if (creates && std::strstr(refused.c_str(), "folder")) {
            errno = EACCES;  // the folder is write-protected
            return -1;
        }
        return ::openat(folder, name, flags, mode);
    };
    // The first round refuses to open the file itself. The second target exists nowhere on disk:
    // its name merely switches on the refusal in openat. Both rounds must report the new path the
    // user gave.
    for (const std::string& target : {Path("new"), Path("folder")}) {
        refused = target;
        RunResult run = ByName(Path("original"), Path("new"), Path("patch"));
        EXPECT_EQ(run.log, std::vector<std::string>{"error  Cannot open file " + Path("new")}) << target;
        EXPECT_EQ(run.cause, CFileException::accessDenied);
        EXPECT_EQ(run.osError, EACCES);
        EXPECT_EQ(Read("new"), Existing);
        EXPECT_EQ(Names(), (std::vector<std::string>{"new", "original", "patch"}));
    }
}

TEST_F(ApplyByNameTest, SymbolicLinkAtTheNewPathIsFollowed) {
    std::filesystem::create_directory(Path("real"));
    Write("real/target", Existing);
    ASSERT_EQ(::symlink("real/target", Path("link").c_str()), 0);
    RunResult run = ByName(Path("original"), Path("link"), Path("patch"));
    EXPECT_EQ(run.failures, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link")));
    EXPECT_EQ(Read("real/target"), Lettered);
    EXPECT_EQ(Names(), (std::vector<std::string>{"link", "original", "patch", "real"}));
    // A dangling link: the file it names is created.
    ASSERT_EQ(::symlink("real/fresh", Path("dangling").c_str()), 0);
    EXPECT_EQ(ByName(Path("original"), Path("dangling"), Path("patch")).failures, 0);
    EXPECT_EQ(Read("real/fresh"), Lettered);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("real")), {}), 2);
}

// However the run fails, an existing file at the new path stays as it was
// and no temporary file is left.
TEST_F(ApplyByNameTest, FailedRunsLeaveTheDestinationAlone) {
    struct Case {
        const char* name;
        Bytes original;
        Bytes patch;
        std::vector<std::string> errors;
        bool threw;
    };
    // After the wrong original the recording reporter returns, so the engine goes on and the
    // failed check of the result is reported as well. Cutting at 33 keeps 27 bytes of header and 6
    // of operations, just past the copy, which yields 12 of the 14 bytes. 0x0D has the unassigned
    // tag 13. Of these rows, only the wrong signature throws.
    const Case cases[] = {
        {"wrong signature",
         Digits,
         PatchFor(Digits, Lettered, Ops, "Quorlend"),
         {"error Incorrect difference header"},
         true},
        {"wrong original",
         "01234",
         PatchFor(Digits, Lettered, Ops),
         {"error Original file is not the file the diff was created with.",
          "error CRC failure : New derived file is corrupt.\nPatch file could be invalid"},
         false},
        {"truncated patch",
         Digits,
         PatchFor(Digits, Lettered, Ops).substr(0, 33),
         {"error CRC failure : New derived file is corrupt.\nPatch file could be invalid"},
         false},
        {"reserved tag",
         Digits,
         PatchFor(Digits, Lettered, Hex({0x0D}) + Ops),
         {"error Unknown tag in diff file - possibly created by a more recent RorEdar"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("original", c.original);
        Write("patch", c.patch);
        Write("new", Existing);
        RunResult run = ByName(Path("original"), Path("new"), Path("patch"));
        // Only the error entries are compared, since the log of a run that got further may hold
        // other entries.
        EXPECT_EQ(Lines(run.log, "error"), c.errors);
        EXPECT_EQ(run.threw, c.threw);
        EXPECT_EQ(Read("new"), Existing);
        EXPECT_EQ(Names(), (std::vector<std::string>{"new", "original", "patch"}));
    }
}

TEST_F(ApplyByNameTest, DiskFullWhileWritingPassesTheErrorOnAndKeepsTheOldFile) {
    Write("new", Existing);
    // Every write fails as on a full disk, whatever its size or offset.
    ActiveFileSysCalls().pwrite = [](int, const void*, size_t, off_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    RunResult run = ByName(Path("original"), Path("new"), Path("patch"));
    EXPECT_TRUE(run.threw);
    EXPECT_EQ(run.cause, CFileException::diskFull);
    // The exception names the path the user asked for, not a temporary file.
    EXPECT_EQ(run.fileName, Path("new"));
    ActiveFileSysCalls() = SystemFileSysCalls();
    EXPECT_EQ(Read("new"), Existing);
    EXPECT_EQ(Names(), (std::vector<std::string>{"new", "original", "patch"}));
}

TEST_F(ApplyByNameTest, FailedSyncOrRenameKeepsTheOldFile) {
    Write("new", Existing);
    // By the time of the sync the new contents are written, so this tests a failure after the
    // writing but before the old file is replaced.
    ActiveFileSysCalls().fsync = [](int) {
        errno = EIO;
        return -1;
    };
    RunResult run = ByName(Path("original"), Path("new"), Path("patch"));
    EXPECT_TRUE(run.threw);
    EXPECT_EQ(run.cause, CFileException::hardIO);
    // The real calls must be back before the next injection; otherwise fsync would fail again and
    // the rename would never be reached.
    ActiveFileSysCalls() = SystemFileSysCalls();
    ActiveFileSysCalls().renameat = [](int, const char*, int, const char*) {
        errno = EBUSY;
        return -1;
    };
    EXPECT_TRUE(ByName(Path("original"), Path("new"), Path("patch")).threw);
    // One look after both runs is enough, as neither may have replaced the file.
    EXPECT_EQ(Read("new"), Existing);
    EXPECT_EQ(Names(), (std::vector<std::string>{"new", "original", "patch"}));
}

TEST_F(ApplyByNameTest, TooLittleFreeSpaceIsRefusedBeforeWriting) {
    Write("new", Existing);
    // The real call fills the structure, then 13 blocks of 1 byte are put in as the free space,
    // one byte less than the 14 of the new file.
    ActiveFileSysCalls().fstatvfs = [](int fd, struct statvfs* st) {
        int result = ::fstatvfs(fd, st);
        st->f_bavail = 13;
        st->f_frsize = 1;
        return result;
    };
    RunResult run = ByName(Path("original"), Path("new"), Path("patch"));
    // Lack of space is reported without an exception, unlike the disk that fills up during
    // writing.
    EXPECT_FALSE(run.threw);
    EXPECT_EQ(run.log, std::vector<std::string>{"error Not enough free space in " + m_dir.string() +
                                                ": 14 bytes needed, 13 available"});
    EXPECT_EQ(Read("new"), Existing);
    EXPECT_EQ(Names(), (std::vector<std::string>{"new", "original", "patch"}));
}

// The console reporter ends the process inside ReportError, skipping every
// destructor: the exit handler still removes the temporary file.
TEST_F(ApplyByNameTest, ConsoleReporterExitLeavesNoTemporaryFile) {
    Write("new", Existing);
    Write("patch", PatchFor(Digits, Lettered, Ops).substr(0, 33));
    // The statement runs in a child process, so the exit does not end the test program. No
    // reporter is set, which leaves the engine its own. The parent does not see the child's list
    // of pending files, so the folder's contents are what shows the clean-up.
    EXPECT_EXIT(
        {
            DADRorEdarCalculator engine;
            engine.ApplyDiffByName(Path("original").c_str(), Path("new").c_str(), Path("patch").c_str(), nullptr);
        },
        ::testing::ExitedWithCode(255), "CRC failure : New derived file is corrupt.\nPatch file could be invalid");
    EXPECT_EQ(Read("new"), Existing);
    EXPECT_EQ(Names(), (std::vector<std::string>{"new", "original", "patch"}));
}
