// Signals that reach roredar while it waits on standard input: a stop ends
// the wait and the run by that signal; a signal ignored at start stays
// ignored. roredar is caught waiting by what /proc tells of it, not by time.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "tests/cli/run_roredar.h"
#include "tests/engine/apply_support.h"

namespace {

// Bit sig of one of the masks /proc/PID/status shows ("SigCgt", "SigIgn").
bool InMask(pid_t pid, const std::string& mask, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(mask + ":", 0) == 0)
            return (std::stoull(line.substr(mask.size() + 1), nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

bool Sleeping(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("State:", 0) == 0) return line.find_first_not_of(" \t", 6) == line.find('S', 6);
    return false;
}

class StopSignalTest : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        Bytes text;
        for (int i = 0; text.size() < 40000; ++i) text += "entry " + std::to_string(i * 29 % 997) + ";\n";
        Write("a", text);
        Write("b", "a heading\n" + text.substr(0, 20000) + text.substr(20500));
        ASSERT_EQ(RunRoredar(m_dir, {"diff", "-q", "a", "b", "p"}).status, 0);
    }

    // roredar apply a - n, its patch from a pipe that stays silent until Feed;
    // ignored: signals to ignore from the start, as nohup or trap '' do.
    void Start(std::initializer_list<int> ignored) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        m_child = fork();
        if (m_child == 0) {
            if (chdir(m_dir.c_str()) != 0) _exit(126);
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, SIG_DFL);
            for (int sig : ignored) signal(sig, SIG_IGN);
            rlimit none = {0, 0};
            setrlimit(RLIMIT_CORE, &none);
            dup2(ends[0], 0);
            close(ends[1]);
            int err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, 2);
            execl(ROREDAR_PATH, ROREDAR_PATH, "apply", "-q", "a", "-", "n", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ends[0]);
        m_feed = ends[1];
        // Its handlers in place, it sleeps: in the wait for the patch.
        while (!(InMask(m_child, "SigCgt", SIGTERM) && Sleeping(m_child)))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    // Writes the patch and ends the stream.
    void Feed() {
        if (m_feed < 0) return;
        const Bytes patch = Read("p");
        [[maybe_unused]] ssize_t put = write(m_feed, patch.data(), patch.size());
        close(m_feed);
        m_feed = -1;
    }

    // The wait status. A run that goes on waiting gets its patch after a
    // while (only so that a failing test ends) and then says how it ended.
    int Finish() {
        int status = 0;
        for (int i = 0; i < 2000 && waitpid(m_child, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waitpid(m_child, &status, WNOHANG) == 0) {
            Feed();
            waitpid(m_child, &status, 0);
        }
        if (m_feed >= 0) close(m_feed);
        m_feed = -1;
        return status;
    }

    pid_t m_child = -1;
    int m_feed = -1;
};

TEST_F(StopSignalTest, SilentStandardInputStops) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        Start({});
        kill(m_child, sig);
        const int status = Finish();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        EXPECT_EQ(Read(".stderr"), "roredar: Aborting\n");
        EXPECT_EQ(Names(), (std::vector<std::string>{".stderr", "a", "b", "p"}));
    }
}

// nohup and trap '' leave a signal ignored: roredar neither catches it nor
// stops for it, and the run completes.
TEST_F(StopSignalTest, SignalsIgnoredAtStartStayIgnored) {
    for (int sig : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        std::filesystem::remove(Path("n"));
        Start({sig, SIGQUIT});
        EXPECT_TRUE(InMask(m_child, "SigIgn", sig));
        EXPECT_FALSE(InMask(m_child, "SigCgt", sig));
        EXPECT_TRUE(InMask(m_child, "SigCgt", SIGTERM));
        kill(m_child, sig);
        kill(m_child, SIGQUIT);
        Feed();
        const int status = Finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(Read("n"), Read("b"));
    }
}

}  // namespace
