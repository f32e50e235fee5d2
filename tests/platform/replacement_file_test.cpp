// Replacement files, on a filesystem that makes unnamed temporary files and on
// one that cannot (the seam refuses O_TMPFILE as such a filesystem does).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/file/pending_files.h"
#include "platform/file/replacement_file.h"
#include "platform/file/syscalls.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {
// Unnamed leaves openat as it is, so the scratch folder's own filesystem has to support O_TMPFILE
// for those expectations to hold; Named puts RefuseUnnamed in its place.
enum class Temporary { Unnamed, Named };

int RefuseUnnamed(int folder, const char* name, int flags, mode_t mode) {
    // O_TMPFILE is several bits and includes O_DIRECTORY, so the whole mask is compared; testing
    // for any common bit would also refuse a plain open of a folder.
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::openat(folder, name, flags, mode);
}

class ReplacementFixture : public ScratchFolder {
protected:
    explicit ReplacementFixture(Temporary temporary) : m_named(temporary == Temporary::Named) {}
    void SetUp() override {
        ScratchFolder::SetUp();
        dest = Write("dest", "old");
        // The list is static and outlives each test object, so entries of an earlier test would
        // otherwise show up in this one's comparison.
        events.clear();
        if (Named()) ActiveFileSysCalls().openat = RefuseUnnamed;
    }
    void TearDown() override {
        // By now the test body's locals are destroyed, so each replacement has been committed,
        // discarded or dropped by its destructor; a count above zero is a registration that
        // leaked.
        EXPECT_EQ(PendingFiles::Count(), 0);
        ScratchFolder::TearDown();
    }
    bool Named() const { return m_named; }
    // What the folder shows while a replacement is pending: the temporary
    // file's name only where it has one.
    size_t NamesWhilePending(size_t files) const { return files + (Named() ? 1 : 0); }

    std::string dest;
    // Static so that the capture-free lambdas put into the seam can append to it.
    static std::vector<std::string> events;

private:
    bool m_named;
};
std::vector<std::string> ReplacementFixture::events;

// Each TEST_P on this fixture runs once per kind of temporary file, so its expectations must hold
// for both or branch on Named().
class ReplacementTest : public ReplacementFixture, public ::testing::WithParamInterface<Temporary> {
protected:
    ReplacementTest() : ReplacementFixture(GetParam()) {}
};
class NamedReplacementTest : public ReplacementFixture {
protected:
    NamedReplacementTest() : ReplacementFixture(Temporary::Named) {}
};
class UnnamedReplacementTest : public ReplacementFixture {
protected:
    UnnamedReplacementTest() : ReplacementFixture(Temporary::Unnamed) {}
};

// Reads until end of file or an error. On a pipe the end comes only once every write end is
// closed, so a caller closes its own first or this blocks forever.
std::string Bytes(int fd) {
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
    return text;
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(Filesystems, ReplacementTest, ::testing::Values(Temporary::Unnamed, Temporary::Named),
                         [](const auto& test) { return test.param == Temporary::Named ? "Named" : "Unnamed"; });

// The data reaches the disk before the rename, and the rename before Commit
// returns. A replaced file keeps its permission bits.
TEST_P(ReplacementTest, CommitSyncsRenamesThenSyncsTheFolder) {
    // The descriptor alone does not tell what is synced, so fstat sorts folder from file; the real
    // call still follows.
    ActiveFileSysCalls().fsync = [](int fd) {
        struct stat st;
        fstat(fd, &st);
        events.push_back(S_ISDIR(st.st_mode) ? "fsync folder" : "fsync file");
        return ::fsync(fd);
    };
    ActiveFileSysCalls().renameat = [](int fromFolder, const char* from, int toFolder, const char* to) {
        events.push_back("rename");
        return ::renameat(fromFolder, from, toFolder, to);
    };
    // 0604 differs from the 0750 asked for below, so the last check can tell a mode kept from the
    // old file from one taken from the argument.
    chmod(dest.c_str(), 0604);
    CReplacementFile file;
    ASSERT_TRUE(file.OpenReplacement(dest.c_str(), 0750, {}, nullptr));
    file.Write("new", 3);
    EXPECT_EQ(Read("dest"), "old");
    EXPECT_EQ(Names().size(), NamesWhilePending(1));
    file.Commit();
    // The same three events hold for both kinds: a link cannot take over an existing name, so an
    // unnamed file also ends in a rename here, and linkat is not recorded in this test.
    EXPECT_EQ(events, (std::vector<std::string>{"fsync file", "rename", "fsync folder"}));
    EXPECT_EQ(Read("dest"), "new");
    EXPECT_EQ(Names().size(), 1u);
    struct stat st;
    stat(dest.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

// A destination that did not exist gets the mode asked for less the umask;
// an unnamed file takes its name in one link, with no rename, so that no
// moment exists where a killed run would leave a temporary name.
TEST_P(ReplacementTest, NewDestinationIsLinkedInOneStep) {
    // Recording the target name shows that the link goes straight to the final name and not to a
    // temporary one.
    ActiveFileSysCalls().linkat = [](int fromFolder, const char* from, int toFolder, const char* to, int flags) {
        events.push_back(std::string("link to ") + to);
        return ::linkat(fromFolder, from, toFolder, to, flags);
    };
    ActiveFileSysCalls().renameat = [](int fromFolder, const char* from, int toFolder, const char* to) {
        events.push_back("rename");
        return ::renameat(fromFolder, from, toFolder, to);
    };
    // The umask is in force only around the open, so the mode must be settled there and not in
    // Commit: 0775 less 027 is 0750.
    const mode_t saved = umask(027);
    CReplacementFile file;
    ASSERT_TRUE(file.OpenReplacement(Path("fresh").c_str(), 0775, {}, nullptr));
    umask(saved);
    file.Write("new", 3);
    file.Commit();
    EXPECT_EQ(events, Named() ? std::vector<std::string>{"rename"} : std::vector<std::string>{"link to fresh"});
    EXPECT_EQ(Read("fresh"), "new");
    EXPECT_EQ(Names().size(), 2u);
    struct stat st;
    stat(Path("fresh").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

// A file that appears at the destination meanwhile is replaced as any other.
TEST_F(UnnamedReplacementTest, DestinationThatAppearsMeanwhileIsReplaced) {
    CReplacementFile file;
    ASSERT_TRUE(file.OpenReplacement(Path("fresh").c_str(), 0644, {}, nullptr));
    file.Write("new", 3);
    // Written after the open found no such file, so the name is taken by the time Commit wants to
    // link to it.
    Write("fresh", "someone's");
    file.Commit();
    EXPECT_EQ(Read("fresh"), "new");
    EXPECT_EQ(Names().size(), 2u);
}

TEST_P(ReplacementTest, UncommittedReplacementsAreRemoved) {
    std::string first, second;
    {
        CReplacementFile a, b;
        ASSERT_TRUE(a.OpenReplacement(dest.c_str(), 0600, {}, nullptr));
        ASSERT_TRUE(b.OpenReplacement(dest.c_str(), 0600, {}, nullptr));
        first = a.GetTempPath().str();
        second = b.GetTempPath().str();
        if (Named()) {
            EXPECT_NE(first, second);  // never a predictable name
            EXPECT_EQ(fs::path(first).parent_path(), m_dir);
            // rfind with position 0 matches only at the start, so this asks for the prefix
            // ".dest." and accepts whatever follows.
            EXPECT_EQ(fs::path(first).filename().string().rfind(".dest.", 0), 0u) << first;
        } else {
            EXPECT_EQ(first, "");  // nothing that a killed run could leave
        }
        EXPECT_EQ(PendingFiles::Count(), Named() ? 2 : 0);
        // With names there are three entries, dest and two temporaries; without them only dest.
        EXPECT_EQ(Names().size(), NamesWhilePending(1) + (Named() ? 1 : 0));
        a.Write("x", 1);
        // One replacement is dropped by Discard and the other by its destructor at the end of the
        // scope, so both ways of giving up are covered.
        a.Discard();
        if (Named()) {
            EXPECT_FALSE(fs::exists(first));
        }
    }
    if (Named()) {
        EXPECT_FALSE(fs::exists(second));
    }
    EXPECT_EQ(Read("dest"), "old");
    EXPECT_EQ(Names().size(), 1u);
}

TEST_F(NamedReplacementTest, TemporaryFilesAreCreatedExclusively) {
    static int exclusive;
    // Set apart from the declaration because a static's initialiser runs once per process; a
    // repeated run would start with the old count.
    exclusive = 0;
    ActiveFileSysCalls().openat = [](int folder, const char* name, int flags, mode_t mode) {
        // Only exclusive creations are counted; opening a folder or asking for an unnamed file
        // goes on to RefuseUnnamed uncounted.
        if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
            if (++exclusive == 1) {  // the first name is taken
                errno = EEXIST;
                return -1;
            }
        }
        return RefuseUnnamed(folder, name, flags, mode);
    };
    CReplacementFile file;
    ASSERT_TRUE(file.OpenReplacement(dest.c_str(), 0600, {}, nullptr));
    // One refused name and one retry that succeeded.
    EXPECT_EQ(exclusive, 2);
    file.Discard();
}

// The temporary name beside a path of PATH_MAX - 1 bytes is longer than the
// system takes as a path: it is used relative to the folder.
TEST_P(ReplacementTest, DestinationPathNearTheLimit) {
    std::string folder = m_dir.string();
    // With a PATH_MAX of 4096 the loop adds 201 bytes at a time and stops between 3846 and 4046.
    // The last folder's name then takes 4092 less that size, 46 to 246 bytes, within the usual 255
    // for one name, and "/n" brings the path to 4095.
    while (folder.size() < PATH_MAX - 250) {
        folder += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << strerror(errno);
    }
    // A last folder that leaves room for a name of one byte.
    folder += "/" + std::string(PATH_MAX - 1 - folder.size() - 1 - 2, 'e');
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << strerror(errno);
    const std::string target = folder + "/n";
    ASSERT_EQ(target.size(), static_cast<size_t>(PATH_MAX - 1));
    // The order matters: the first pass creates the file that the second one replaces.
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "replacing a file" : "a new file");
        CReplacementFile file;
        CFileException error;
        ASSERT_TRUE(file.OpenReplacement(target.c_str(), 0600, {}, &error)) << strerror(error.m_lOsError);
        file.Write(exists ? "second" : "first", exists ? 6 : 5);
        file.Commit();
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
    }
    int fd = open(target.c_str(), O_RDONLY);
    EXPECT_EQ(Bytes(fd), "second");
    close(fd);
}

// Naming the unnamed file fails: nothing replaced, nothing left.
TEST_F(UnnamedReplacementTest, FailedLinkKeepsTheOldFile) {
    // An unnamed file needs a name before it can be renamed over dest, so a failing link stops
    // Commit while the old file is untouched.
    ActiveFileSysCalls().linkat = [](int, const char*, int, const char*, int) {
        errno = EIO;
        return -1;
    };
    CReplacementFile file;
    ASSERT_TRUE(file.OpenReplacement(dest.c_str(), 0600, {}, nullptr));
    file.Write("new", 3);
    try {
        file.Commit();
        ADD_FAILURE() << "no exception";
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_lOsError, EIO);
        // The error names the destination the caller asked for, not a temporary name.
        EXPECT_EQ(e->m_strFileName.str(), dest);
        // The exception is thrown by pointer, so the handler that ends it has to free it.
        e->Delete();
    }
    EXPECT_FALSE(file.IsPending());
    EXPECT_EQ(Read("dest"), "old");
    EXPECT_EQ(Names().size(), 1u);
}

// For a stream: nothing reaches the descriptor before Commit, nothing is
// ever named in the folder, and Discard sends nothing.
TEST_P(ReplacementTest, StreamGetsTheDataOnlyOnCommit) {
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "discarded");
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        {
            CReplacementFile file;
            ASSERT_TRUE(file.OpenForStream(ends[1], "the pipe", m_dir.c_str(), Path("(the pipe)").c_str(), nullptr));
            EXPECT_EQ(file.GetFilePath().str(), Path("(the pipe)"));
            file.Write("streamed", 8);
            // One name for both kinds, unlike a pending file replacement: a stream's temporary
            // data has no name even where unnamed files are refused.
            EXPECT_EQ(Names().size(), 1u);
            EXPECT_EQ(PendingFiles::Count(), 0);
            // Nobody reads the pipe yet, so Commit must not fill it; eight bytes fit in its
            // buffer, while a larger text could block this single thread.
            if (commit) file.Commit();
            else file.Discard();
        }
        close(ends[1]);
        EXPECT_EQ(Bytes(ends[0]), commit ? "streamed" : "");
        close(ends[0]);
        EXPECT_EQ(Names().size(), 1u);
    }
}

TEST_P(ReplacementTest, StreamThatCannotBeWrittenThrowsNamingIt) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process before
    // EPIPE can be seen.
    signal(SIGPIPE, SIG_IGN);
    CReplacementFile file;
    ASSERT_TRUE(file.OpenForStream(ends[1], "the pipe", m_dir.c_str(), Path("(the pipe)").c_str(), nullptr));
    // This succeeds although the pipe is broken, since the data is only held until Commit.
    file.Write("streamed", 8);
    try {
        file.Commit();
        ADD_FAILURE() << "no exception";
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_lOsError, EPIPE);
        // Errors carry the display name given as the second argument, whereas GetFilePath gives
        // the path passed as the fourth.
        EXPECT_EQ(e->m_strFileName.str(), "the pipe");
        e->Delete();
    }
    signal(SIGPIPE, SIG_DFL);
    close(ends[1]);
    EXPECT_FALSE(file.IsPending());
    EXPECT_EQ(Names().size(), 1u);
}

TEST_P(ReplacementTest, ScratchFileHasNoName) {
    CFile file;
    ASSERT_TRUE(OpenScratchFile(file, m_dir.c_str(), "scratch", nullptr));
    file.Write("abc", 3);
    // The write left the position at 3, so without going back the read would return nothing.
    file.Seek(0, CFile::begin);
    char back[3];
    EXPECT_EQ(file.Read(back, 3), 3u);
    EXPECT_EQ(std::string(back, 3), "abc");
    EXPECT_EQ(Names().size(), 1u);
    EXPECT_EQ(PendingFiles::Count(), 0);
    CFileException error;
    EXPECT_FALSE(OpenScratchFile(file, Path("missing").c_str(), "scratch", &error));
    EXPECT_EQ(error.m_lOsError, ENOENT);
    // It is the folder that is missing, and the error names it rather than "scratch".
    EXPECT_EQ(error.m_strFileName.str(), Path("missing"));
}

TEST(ReplacementMode, DefaultModeFollowsTheUmask) {
    mode_t saved = umask(027);
    // 0666 less the umask 027 is 0640: no execute bits, unlike a mode passed explicitly such as
    // 0775.
    EXPECT_EQ(DefaultCreationMode(), 0640u);
    umask(saved);
}
