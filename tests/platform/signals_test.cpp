// Temporary files do not outlive the process, however it ends; a single
// Ctrl-C becomes a key, a stop signal removes them and ends by the signal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/console/console.h"
#include "platform/console/keyboard.h"
#include "platform/console/stop_signals.h"
#include "platform/file/pending_files.h"
#include "platform/file/replacement_file.h"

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

// The first stop signal is only noted; the run then ends by it, and a
// second one ends it at once, as does a run that does not stop in time.
TEST(StopSignalsDeathTest, StopsEndByTheSignalAndRemoveTheFiles) {
    const std::string path = PendingFile();
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        EXPECT_EXIT(
            {
                PendingFiles::Add(path.c_str());
                Console::HandleTerminationSignals();
                std::raise(sig);
                if (Console::StopSignal() != sig || !std::filesystem::exists(path)) std::exit(1);
                Console::EndByStopSignal();
            },
            ::testing::KilledBySignal(sig), "");
        EXPECT_FALSE(std::filesystem::exists(path));
        std::ofstream(path) << "again";
        EXPECT_EXIT(
            {
                PendingFiles::Add(path.c_str());
                Console::SetAbortLine("program: Aborting\n");
                Console::HandleTerminationSignals();
                std::raise(SIGTERM);
                std::raise(sig);  // ends the run at once, by this one
                std::exit(2);
            },
            ::testing::KilledBySignal(sig), "^program: Aborting\n$");
        EXPECT_FALSE(std::filesystem::exists(path));
        std::ofstream(path) << "again";
    }
    EXPECT_EXIT(
        {
            PendingFiles::Add(path.c_str());
            Console::HandleTerminationSignals();
            std::raise(SIGINT);
            for (;;) pause();  // never looks: the grace runs out
        },
        ::testing::KilledBySignal(SIGINT), "");
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Once a stop is asked, a finished replacement is not put in place: the run
// is ending by the signal, and must leave the destination as it was.
TEST(StopSignalsDeathTest, NothingIsCommittedOnceAStopIsAsked) {
    const std::string path = PendingFile();
    EXPECT_EXIT(
        {
            Console::HandleTerminationSignals();
            CReplacementFile file;
            if (!file.OpenReplacement(path.c_str(), 0644, {}, nullptr)) std::exit(1);
            file.Write("new contents", 12);
            std::raise(SIGTERM);
            file.Commit();
            std::ifstream in(path);
            std::string kept((std::istreambuf_iterator<char>(in)), {});
            std::exit(kept == "temporary" && PendingFiles::Count() == 0 ? 7 : 2);
        },
        ::testing::ExitedWithCode(7), "");
    std::filesystem::remove(path);
}

// A signal ignored at start (nohup) stays ignored; the others are caught.
TEST(StopSignalsDeathTest, IgnoredAtStartStaysIgnored) {
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            Console::HandleTerminationSignals();
            std::raise(SIGHUP);
            struct sigaction hup = {};
            struct sigaction term = {};
            sigaction(SIGHUP, nullptr, &hup);
            sigaction(SIGTERM, nullptr, &term);
            std::exit(Console::StopSignal() == 0 && hup.sa_handler == SIG_IGN && term.sa_handler != SIG_DFL ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

// A wait for input that gets none ends when a stop is asked.
TEST(StopSignalsDeathTest, WaitForInputEndsOnAStop) {
    EXPECT_EXIT(
        {
            Console::HandleTerminationSignals();
            int ends[2];
            if (pipe(ends) != 0) std::exit(1);
            [[maybe_unused]] ssize_t put = write(ends[1], "x", 1);
            const bool data = Console::WaitForInput(ends[0]);
            char byte;
            [[maybe_unused]] ssize_t got = read(ends[0], &byte, 1);
            std::thread later([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                kill(getpid(), SIGTERM);
            });
            const bool stopped = !Console::WaitForInput(ends[0]);
            later.join();
            std::exit(data && stopped ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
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
    const std::string path = PendingFile();
    EXPECT_EXIT(
        {
            PendingFiles::Add(path.c_str());
            Console::Start();
            std::raise(SIGINT);
            if (_getch() != 3) std::exit(1);
            std::raise(SIGINT);  // the second ends the run
            std::exit(2);
        },
        ::testing::KilledBySignal(SIGINT), "");
    EXPECT_FALSE(std::filesystem::exists(path));
}
