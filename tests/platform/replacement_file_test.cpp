#include <gtest/gtest.h>
#include <fcntl.h>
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
class ReplacementTest : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        dest = Write("dest", "old");
        events.clear();
    }
    void TearDown() override {
        EXPECT_EQ(PendingFiles::Count(), 0);
        ScratchFolder::TearDown();
    }

    std::string dest;
    static std::vector<std::string> events;
};
std::vector<std::string> ReplacementTest::events;
}  // namespace

// The data reaches the disk before the rename, and the rename before Commit returns.
TEST_F(ReplacementTest, CommitSyncsRenamesThenSyncsTheFolder) {
    ActiveFileSysCalls().fsync = [](int fd) {
        struct stat st;
        fstat(fd, &st);
        events.push_back(S_ISDIR(st.st_mode) ? "fsync folder" : "fsync file");
        return ::fsync(fd);
    };
    ActiveFileSysCalls().rename = [](const char* from, const char* to) {
        events.push_back("rename");
        return ::rename(from, to);
    };
    CReplacementFile file;
    ASSERT_TRUE(file.OpenReplacement(dest.c_str(), 0640, {}, nullptr));
    file.Write("new", 3);
    EXPECT_EQ(Read("dest"), "old");
    EXPECT_EQ(Names().size(), 2u);
    file.Commit();
    EXPECT_EQ(events, (std::vector<std::string>{"fsync file", "rename", "fsync folder"}));
    EXPECT_EQ(Read("dest"), "new");
    EXPECT_EQ(Names().size(), 1u);
    struct stat st;
    stat(dest.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ReplacementTest, UncommittedReplacementsAreRemoved) {
    std::string first, second;
    {
        CReplacementFile a, b;
        ASSERT_TRUE(a.OpenReplacement(dest.c_str(), 0600, {}, nullptr));
        ASSERT_TRUE(b.OpenReplacement(dest.c_str(), 0600, {}, nullptr));
        first = a.GetTempPath().str();
        second = b.GetTempPath().str();
        EXPECT_NE(first, second);  // never a predictable name
        EXPECT_EQ(fs::path(first).parent_path(), m_dir);
        EXPECT_EQ(PendingFiles::Count(), 2);
        a.Write("x", 1);
        a.Discard();
        EXPECT_FALSE(fs::exists(first));
    }
    EXPECT_FALSE(fs::exists(second));
    EXPECT_EQ(Read("dest"), "old");
    EXPECT_EQ(Names().size(), 1u);
}

TEST_F(ReplacementTest, TemporaryFilesAreCreatedExclusively) {
    static int exclusive;
    exclusive = 0;
    ActiveFileSysCalls().open = [](const char* path, int flags, mode_t mode) {
        if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
            if (++exclusive == 1) {  // the first name is taken
                errno = EEXIST;
                return -1;
            }
        }
        return ::open(path, flags, mode);
    };
    CReplacementFile file;
    ASSERT_TRUE(file.OpenReplacement(dest.c_str(), 0600, {}, nullptr));
    EXPECT_EQ(exclusive, 2);
    file.Discard();
}

TEST_F(ReplacementTest, DefaultModeFollowsTheUmask) {
    mode_t saved = umask(027);
    EXPECT_EQ(DefaultCreationMode(), 0640u);
    umask(saved);
}
