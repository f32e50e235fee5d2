// Ctrl-C and termination signals in the middle of `roredar apply` on a
// terminal: the run says "Aborting" and ends by the signal, the
// terminal's settings come back, no temporary file stays, and an existing
// file at the new path is untouched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "engine/format/format.h"
#include "tests/faults/fault_support.h"
#include "tests/support/patch_bytes.h"

#ifdef GEARLOFT_ROREDAR
namespace {
class InterruptedRun : public ::testing::Test {
protected:
    void SetUp() override {
        // A sparse original large enough that the checking pass is still
        // running when the key arrives, and a patch that asks for nothing.
        int fd = ::open(scratch.Path("original").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kOriginalLength), 0);
        ::close(fd);
        WriteBytes(scratch.Path("patch"),
                   PatchBytes(RorEdar::DefaultSignature, static_cast<DWORD>(kOriginalLength), 0, 0, 0, "\x0f"));
        WriteBytes(scratch.Path("new"), kPrecious);
    }

    // Starts roredar apply on a new terminal, waits for the caption of the
    // checking pass, then does what `interrupt` says; returns the exit status.
    template <typename Interrupt>
    int RunOnTerminal(Interrupt interrupt) {
        return RunOnTerminal({"apply", "-f", scratch.Path("original"), scratch.Path("patch"), scratch.Path("new")},
                             "Checking:", interrupt);
    }

    // The same for roredar with arguments, waiting for caption.
    template <typename Interrupt>
    int RunOnTerminal(const std::vector<std::string>& arguments, const std::string& caption, Interrupt interrupt) {
        int master = -1, slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
        ::tcgetattr(slave, &before);
        pid_t child = ::fork();
        if (child == 0) {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            ::dup2(slave, 0);
            ::dup2(slave, 1);
            ::dup2(slave, 2);
            ::close(master);
            std::vector<char*> argv{const_cast<char*>(GEARLOFT_ROREDAR)};
            for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            ::execv(GEARLOFT_ROREDAR, argv.data());
            ::_exit(127);
        }
        bool interrupted = false;
        int status = 0;
        for (;;) {
            pollfd pfd{master, POLLIN, 0};
            if (::poll(&pfd, 1, 50) > 0) {
                char chunk[4096];
                ssize_t got = ::read(master, chunk, sizeof chunk);
                if (got > 0) output.append(chunk, static_cast<size_t>(got));
            }
            if (!interrupted && output.find(caption) != std::string::npos) {
                interrupt(master, child);
                interrupted = true;
            }
            if (::waitpid(child, &status, WNOHANG) == child) break;
        }
        for (pollfd pfd{master, POLLIN, 0}; ::poll(&pfd, 1, 0) > 0;) {
            char chunk[4096];
            ssize_t got = ::read(master, chunk, sizeof chunk);
            if (got <= 0) break;
            output.append(chunk, static_cast<size_t>(got));
        }
        ::tcgetattr(slave, &after);
        ::close(slave);
        ::close(master);
        // Negative: ended by that signal, as a stopped run must.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    void ExpectTerminalRestored() const {
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
        EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
        EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
    }
    void ExpectNothingLost() const {
        EXPECT_EQ(ReadBytes(scratch.Path("new")), kPrecious);
        EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"new", "original", "patch"}));
    }

    static constexpr off_t kOriginalLength = 0x7FFF0000;  // just below 2 GiB, sparse
    CScratchFolder scratch;
    std::string output;
    termios before{}, after{};
};
}  // namespace

TEST_F(InterruptedRun, CtrlCAbortsAndRestoresTheTerminal) {
    int status = RunOnTerminal([](int master, pid_t) { ASSERT_EQ(::write(master, "\x03", 1), 1); });
    EXPECT_EQ(status, -SIGINT) << output;
    EXPECT_NE(output.find("Aborting"), std::string::npos) << output;
    ExpectTerminalRestored();
    ExpectNothingLost();
}

TEST_F(InterruptedRun, TerminationSignalsRemoveTheTemporaryFile) {
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        output.clear();
        int status = RunOnTerminal([signal](int, pid_t child) { ::kill(child, signal); });
        EXPECT_EQ(status, -signal) << output;
        ExpectTerminalRestored();
        ExpectNothingLost();
    }
}
// Pass 1 of diff counts on several threads: it tells its progress as it
// goes, so that one Ctrl-C is seen at the next mark, and no patch is left.
TEST_F(InterruptedRun, CtrlCDuringPassOneOfDiffAborts) {
    WriteBytes(scratch.Path("new"), kPrecious);
    const int status = RunOnTerminal({"diff", "-f", "--no-verify", scratch.Path("original"), scratch.Path("new"),
                                      scratch.Path("diff-patch")},
                                     "Pass 1 of 3:", [](int, pid_t child) { ::kill(child, SIGINT); });
    EXPECT_EQ(status, -SIGINT) << output;
    EXPECT_NE(output.find("Aborting"), std::string::npos) << output;
    EXPECT_EQ(output.find("Pass 2 of 3:"), std::string::npos) << output;
    ExpectTerminalRestored();
    ExpectNothingLost();
}
#endif
