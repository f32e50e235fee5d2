// What roredar meets from the process that starts it: standard descriptors
// closed, a file size limit, a user without the rights it needs, and
// signals in the middle of a run.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>

#include <cstring>

#include "tests/cli/run_roredar.h"
#include "tests/engine/apply_support.h"

namespace {
const Bytes Precious = "precious old contents";

class ProcessTest : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        Bytes lines;
        for (int i = 0; i < 4000; ++i) lines += "line " + std::to_string(i * 17) + "\n";
        Write("a", lines);
        Write("b", "a new first line\n" + lines.substr(0, 20000) + "another line\n" + lines.substr(21000));
        ASSERT_EQ(RunRoredar(m_dir, {"diff", "-q", "a", "b", "p"}).status, 0);
        Write("old", Precious);
    }
};

void CloseStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) close(fd);
}

// The stop signals as a shell's foreground job has them (a test run in the
// background would pass SIGINT ignored), and no core file from SIGQUIT.
void DefaultStopSignals() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, SIG_DFL);
    rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// Unprivileged, so that permissions hold even where the tests run as root.
void BecomeNobody() {
    if (geteuid() != 0) return;
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
}
}  // namespace

// With 0 to 2 closed, a file opened by roredar would become standard error
// and receive its messages (or bars).
TEST_F(ProcessTest, ClosedStandardDescriptorsReceiveNothing) {
    Ran ran =
        RunRoredar(m_dir, {"apply", "--progress", "a", "p", "n"}, -1, Terminal::None, -1, CloseStandardDescriptors);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(Read("n"), Read("b"));
    ran = RunRoredar(m_dir, {"diff", "--progress", "a", "b", "d"}, -1, Terminal::None, -1, CloseStandardDescriptors);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(Read("d"), Read("p"));
    // A failure still ends with its status, and writes into no file.
    ran = RunRoredar(m_dir, {"apply", "-f", "b", "p", "old"}, -1, Terminal::None, -1, CloseStandardDescriptors);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(Read("old"), Precious);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "d", "n", "old", "p"}));
}

// Output for standard output that was closed at start would be lost: such a
// command fails before it runs, and one that writes files goes on.
TEST_F(ProcessTest, OutputToAClosedStandardOutputFails) {
    const auto closeOutput = [] { close(1); };
    const std::vector<std::string> refused[] = {
        {"diff", "-q", "a", "b", "-"},
        {"apply", "-q", "a", "p", "-"},
        {"apply", "-q", "a", "p", "/dev/stdout"},
        {"info", "p"},
        {"info", "--json", "p", "a"},
    };
    for (const std::vector<std::string>& args : refused) {
        SCOPED_TRACE(args[0] + " " + args.back());
        Ran ran = RunRoredar(m_dir, args, -1, Terminal::None, -1, closeOutput);
        EXPECT_EQ(ran.status, 255);
        EXPECT_EQ(ran.err, "roredar: standard output is closed\n");
    }
    EXPECT_EQ(RunRoredar(m_dir, {"apply", "-q", "--check", "a", "p"}, -1, Terminal::None, -1, closeOutput).status, 0);
    EXPECT_EQ(RunRoredar(m_dir, {"apply", "-q", "a", "p", "n"}, -1, Terminal::None, -1, closeOutput).status, 0);
    EXPECT_EQ(Read("n"), Read("b"));
}

// When the system starts no thread (ulimit -u, ulimit -v), every part of
// the work runs on the calling thread: the same patches, the same new file.
TEST_F(ProcessTest, WithoutThreadsTheWorkIsDoneAlone) {
#ifndef NO_THREADS_SHIM
    GTEST_SKIP() << "the sanitizer builds preload nothing";
#else
    // Over a block of the digest, so that a sealed apply would start its thread.
    Bytes lines;
    for (int i = 0; i < 150000; ++i) lines += "record " + std::to_string(i * 31) + "\n";
    Write("big", lines);
    Write("big2", lines.substr(0, 1000000) + "changed\n" + lines.substr(1000100));
    const std::string count = Path("refused");
    const auto noThreads = [&count] {
        setenv("LD_PRELOAD", NO_THREADS_SHIM, 1);
        setenv("NO_THREADS_COUNT", count.c_str(), 1);
    };
    for (const char* form : {"--no-verify", "--best", "--compact"}) {
        SCOPED_TRACE(form);
        ASSERT_EQ(RunRoredar(m_dir, {"diff", "-f", "-q", form, "big", "big2", "threaded.pat"}).status, 0);
        const Ran alone = RunRoredar(m_dir, {"diff", "-f", "-q", form, "big", "big2", "alone.pat"}, -1, Terminal::None,
                                     -1, noThreads);
        EXPECT_EQ(alone.status, 0) << alone.err;
        EXPECT_GT(std::stoi(Read("refused")), 0) << "no thread was refused";
        EXPECT_TRUE(Read("alone.pat") == Read("threaded.pat"));
    }
    // Checked by the apply that diff runs, then applied and checked again.
    ASSERT_EQ(
        RunRoredar(m_dir, {"diff", "-f", "-q", "big", "big2", "alone.pat"}, -1, Terminal::None, -1, noThreads).status,
        0);
    const Ran applied =
        RunRoredar(m_dir, {"apply", "-f", "-q", "big", "alone.pat", "rebuilt"}, -1, Terminal::None, -1, noThreads);
    EXPECT_EQ(applied.status, 0) << applied.err;
    EXPECT_GT(std::stoi(Read("refused")), 0);
    EXPECT_TRUE(Read("rebuilt") == Read("big2"));
#endif
}

// Past ulimit -f a write fails with EFBIG instead of SIGXFSZ ending the
// run: it is reported, and the temporary file goes as after any failure.
TEST_F(ProcessTest, FileSizeLimitIsAWriteError) {
    const auto limit = [] {
        rlimit small = {8192, 8192};
        setrlimit(RLIMIT_FSIZE, &small);
    };
    Ran ran = RunRoredar(m_dir, {"apply", "-f", "-q", "a", "p", "old"}, -1, Terminal::None, -1, limit);
    EXPECT_EQ(ran.status, 255);
    EXPECT_EQ(ran.err, "roredar: " + Path("old").substr(m_dir.string().size() + 1) + ": File too large\n");
    EXPECT_EQ(Read("old"), Precious);
    Write("big", Bytes(20000, 'x'));
    ran = RunRoredar(m_dir, {"diff", "-f", "-q", "a", "big", "old"}, -1, Terminal::None, -1, limit);
    EXPECT_EQ(ran.status, 255);
    EXPECT_EQ(ran.err, "roredar: old: File too large\n");
    EXPECT_EQ(Read("old"), Precious);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "big", "old", "p"}));
}

// The system's reason follows the engine's line: a file that may not be
// written, and a file that may be but whose folder takes no new file.
TEST_F(ProcessTest, OpenFailuresSayWhy) {
    std::filesystem::create_directory(Path("shut"));
    Write("shut/n", Precious);
    chmod(Path("shut/n").c_str(), 0666);
    chmod(Path("shut").c_str(), 0555);
    chmod(Path("old").c_str(), 0444);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"apply", "-f", "-q", "a", "p", "old"}, "roredar: Cannot open file old\nroredar: old: Permission denied\n"},
        {{"apply", "-f", "-q", "a", "p", "shut/n"},
         "roredar: Cannot open file shut/n\nroredar: shut/n: Permission denied (the file may be written, but its "
         "folder cannot take the temporary file)\n"},
        {{"diff", "-f", "-q", "a", "b", "old"}, "roredar: Cannot open file old\nroredar: old: Permission denied\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        Ran ran = RunRoredar(m_dir, c.args, -1, Terminal::None, -1, BecomeNobody);
        EXPECT_EQ(ran.status, 255);
        EXPECT_EQ(ran.err, c.err);
    }
    EXPECT_EQ(Read("old"), Precious);
    EXPECT_EQ(Read("shut/n"), Precious);
    chmod(Path("shut").c_str(), 0755);
}

// Stopped while it writes, a run leaves nothing beside the new file and
// ends by the signal that stopped it, as a shell expects: a stop signal at
// the next look, after "Aborting"; SIGKILL leaves no temporary file either,
// as that has no name until the run is done.
TEST_F(ProcessTest, StoppedRunLeavesNothing) {
    // A sparse original near 2 GiB keeps the checking pass busy for a while;
    // its patch asks for nothing of it.
    const off_t length = 0x7FFF0000;
    Write("huge", "");
    std::filesystem::resize_file(Path("huge"), static_cast<uintmax_t>(length));
    Write("nothing.pat", PatchBytes("RorEdar0001", static_cast<DWORD>(length), 0, 0, 0, "\x0f"));
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        pid_t child = fork();
        if (child == 0) {
            if (chdir(m_dir.c_str()) != 0) _exit(126);
            DefaultStopSignals();
            dup2(ends[1], 2);
            close(ends[0]);
            execl(ROREDAR_PATH, ROREDAR_PATH, "apply", "-f", "--progress", "huge", "nothing.pat", "old",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ends[1]);
        std::string err;
        bool signalled = false;
        for (;;) {
            char chunk[256];
            ssize_t got = read(ends[0], chunk, sizeof chunk);
            if (got <= 0) break;
            err.append(chunk, static_cast<size_t>(got));
            if (!signalled && err.find('#') != std::string::npos) {  // the checking pass is under way
                kill(child, signal);
                signalled = true;
            }
        }
        int status = 0;
        waitpid(child, &status, 0);
        close(ends[0]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status << ": " << err;
        const std::string aborted = "\r\nroredar: Aborting\n";  // on a line of its own after the bar
        if (signal != SIGKILL) {
            EXPECT_TRUE(err.size() > aborted.size() && err.substr(err.size() - aborted.size()) == aborted) << err;
        }
        EXPECT_EQ(Read("old"), Precious);
        EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "huge", "nothing.pat", "old", "p"}));
    }
}
