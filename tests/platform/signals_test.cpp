// Temporary files do not outlive the process, however it ends; a single
// Ctrl-C becomes a key, anything fatal removes them and ends with 255.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/console/console.h"
#include "platform/console/keyboard.h"
#include "platform/file/pending_files.h"

namespace {
// The process id in the name keeps test processes that run side by side from sharing a file.
// Callers take the path once, before a death test forks its child, so that parent and child look
// at the same file.
std::string PendingFile() {
    std::string path =
        (std::filesystem::temp_directory_path() / ("gearloft_pending_" + std::to_string(getpid()))).string();
    std::ofstream(path) << "temporary";
    return path;
}
}  // namespace

TEST(PendingFilesDeathTest, FatalSignalsRemoveThemAndEndWith255) {
    const std::string path = PendingFile();
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        // The block runs in a child process, so the registration and the handlers never reach the
        // parent. The exit with 1 is reached only if the signal did not end the child.
        EXPECT_EXIT(
            {
                PendingFiles::Add(path.c_str());
                Console::HandleTerminationSignals();
                std::raise(sig);
                std::exit(1);
            },
            ::testing::ExitedWithCode(255), "");
        EXPECT_FALSE(std::filesystem::exists(path));
        // The child has removed the file, so each round puts it back for the next. The last round
        // leaves it for the SIGINT case below.
        std::ofstream(path) << "again";
    }
    // The codes tell the failures apart: 1 means that the first SIGINT already removed the file, 2
    // that the second did not end the process.
    EXPECT_EXIT(
        {
            PendingFiles::Add(path.c_str());
            Console::HandleTerminationSignals();
            std::raise(SIGINT);  // the first is a key press
            if (!std::filesystem::exists(path)) std::exit(1);
            std::raise(SIGINT);  // the second ends the run
            std::exit(2);
        },
        ::testing::ExitedWithCode(255), "");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(PendingFilesDeathTest, ExitRemovesThemAndPipesAreIgnored) {
    const std::string path = PendingFile();
    // By default SIGPIPE kills a process, so code 3 shows that it was ignored and that the
    // ordinary exit followed.
    EXPECT_EXIT(
        {
            PendingFiles::Add(path.c_str());
            Console::HandleTerminationSignals();
            std::raise(SIGPIPE);
            std::exit(3);  // as the console reporter's exit(-1) does
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(PendingFiles, ForgottenFilesStay) {
    const std::string path = PendingFile();
    ASSERT_TRUE(PendingFiles::Add(path.c_str()));
    // Exactly one, because the tests above register their files in child processes.
    EXPECT_EQ(PendingFiles::Count(), 1);
    PendingFiles::Forget(path.c_str());
    EXPECT_EQ(PendingFiles::Count(), 0);
    PendingFiles::RemoveAll();
    EXPECT_TRUE(std::filesystem::exists(path));
    std::filesystem::remove(path);
}

TEST(KeyboardDeathTest, CtrlCArrivesAsCharacterThree) {
    // Code 7 needs all four answers: no key at first, one after the signal, its value 3, and
    // nothing left once it is read.
    EXPECT_EXIT(
        {
            Console::Start();
            bool idle = _kbhit() == 0;
            std::raise(SIGINT);
            bool waiting = _kbhit() != 0;
            bool three = _getch() == 3;
            std::exit(idle && waiting && three && _kbhit() == 0 ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}
