// roredar on a terminal: bars are drawn there, the terminal's settings are
// never touched and nothing typed is read, so what the user typed ahead
// reaches the shell after the run. (Ctrl-C arrives as SIGINT: see the
// interrupted runs of tests/faults.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>

#include <cstring>

#include "tests/cli/run_roredar.h"
#include "tests/engine/apply_support.h"

namespace {
bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class TerminalTest : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        // Large enough for marks inside the checking pass.
        Bytes original(1 << 20, '\0');
        for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>(i * 31 + (i >> 9));
        Write("o", original);
        Write("p", PatchFor(original, "x", Hex({0x00, 'x', 0x0F})));
        Write("old", "precious");
        ASSERT_EQ(openpty(&m_master, &m_slave, nullptr, nullptr, nullptr), 0);
        tcgetattr(m_slave, &m_before);
    }
    void TearDown() override {
        if (m_master >= 0) close(m_master);
        if (m_slave >= 0) close(m_slave);
        ScratchFolder::TearDown();
    }
    // Types keys, then runs roredar with the terminal as its standard input
    // and error, as a shell's foreground job; what the terminal showed.
    std::string TypeAndRun(const std::string& keys, const std::vector<std::string>& args, int& status) {
        EXPECT_EQ(write(m_master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        pid_t child = fork();
        if (child == 0) {
            if (chdir(m_dir.c_str()) != 0) _exit(126);
            setsid();
            ioctl(m_slave, TIOCSCTTY, 0);
            dup2(m_slave, 0);
            dup2(open("/dev/null", O_WRONLY), 1);
            dup2(m_slave, 2);
            std::vector<char*> argv{const_cast<char*>(ROREDAR_PATH)};
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(ROREDAR_PATH, argv.data());
            _exit(127);
        }
        std::string shown;
        int wstatus = 0;
        for (bool ended = false; !ended;) {
            ended = waitpid(child, &wstatus, WNOHANG) == child;
            for (pollfd pfd{m_master, POLLIN, 0}; poll(&pfd, 1, ended ? 0 : 20) > 0;) {
                char chunk[4096];
                ssize_t got = read(m_master, chunk, sizeof chunk);
                if (got <= 0) break;
                shown.append(chunk, static_cast<size_t>(got));
            }
        }
        status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        return shown;
    }
    // What a shell reading the terminal after the run gets.
    std::string Unread() {
        termios settings;
        tcgetattr(m_slave, &settings);
        settings.c_lflag &= static_cast<tcflag_t>(~ICANON);
        settings.c_cc[VMIN] = 0;
        settings.c_cc[VTIME] = 0;
        tcsetattr(m_slave, TCSANOW, &settings);
        std::string text;
        char chunk[256];
        for (ssize_t got; (got = read(m_slave, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(got));
        return text;
    }

    int m_master = -1;
    int m_slave = -1;
    termios m_before{};
};
}  // namespace

TEST_F(TerminalTest, TypedAheadTextReachesTheShellAfterTheRun) {
    struct Case {
        const char* name;
        std::string keys;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"a command line", "ls -l\n", {"apply", "-f", "o", "p", "old"}},
        {"keys that once stopped a run", "x\x03y", {"apply", "-f", "-q", "o", "p", "old"}},
        {"a diff", "make\n", {"diff", "o", "old", "d"}},
        {"a dry run", "make\n", {"apply", "--check", "o", "p"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keys typed as characters: no signal from the terminal for them.
        termios settings = m_before;
        settings.c_lflag &= static_cast<tcflag_t>(~(ISIG | ECHO));
        tcsetattr(m_slave, TCSANOW, &settings);
        tcgetattr(m_slave, &settings);
        Write("old", "precious");
        int status = -1;
        TypeAndRun(c.keys, c.args, status);
        EXPECT_EQ(status, 0);
        termios after;
        tcgetattr(m_slave, &after);
        EXPECT_TRUE(SameSettings(after, settings)) << "the terminal's settings were changed";
        EXPECT_EQ(Unread(), c.keys);
        if (c.args[0] == "apply" && c.args[1] != "--check") {
            EXPECT_EQ(Read("old"), "x");
        }
        tcsetattr(m_slave, TCSANOW, &m_before);
    }
}

TEST_F(TerminalTest, BarsAreDrawnOnATerminalOnly) {
    int status = -1;
    std::string shown = TypeAndRun("", {"apply", "-f", "o", "p", "old"}, status);
    EXPECT_EQ(status, 0);
    // As wide as the terminal (80 columns when it gives no width), the last
    // column free, with the percentage; each phase ends full on a line of its
    // own (the terminal shows "\r\n" as "\r\r\n").
    const auto check = [](const std::string& drawn, int columns) {
        for (const char* caption : {"Checking:", "Apply diff:"}) {
            const int room = columns - 1 - static_cast<int>(std::strlen(caption)) - 6;
            const std::string full =
                room < 10 ? std::string(caption) + " 100%"
                          : std::string(caption) + " " + std::string(static_cast<size_t>(room), '#') + " 100%";
            EXPECT_NE(drawn.find("\r" + full + "\r\r\n"), std::string::npos) << full;
        }
        std::size_t from = 0;
        for (std::size_t at; (at = drawn.find_first_of("\r\n", from)) != std::string::npos; from = at + 1)
            EXPECT_LT(static_cast<int>(at - from), columns) << drawn.substr(from, at - from);
    };
    check(shown, 80);
    EXPECT_EQ(Read("old"), "x");
    for (const unsigned short columns : {20, 132}) {
        SCOPED_TRACE(columns);
        winsize size{};
        size.ws_col = columns;
        size.ws_row = 24;
        ioctl(m_slave, TIOCSWINSZ, &size);
        shown = TypeAndRun("", {"apply", "-f", "o", "p", "old"}, status);
        EXPECT_EQ(status, 0);
        check(shown, columns);
    }

    shown = TypeAndRun("", {"apply", "-f", "--no-progress", "o", "p", "old"}, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(shown, "Checking: done\r\nApply diff: done\r\n");
    shown = TypeAndRun("", {"apply", "-f", "-q", "o", "p", "old"}, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(shown, "");
}

// On a terminal a diff ends with one line of sizes, ratio and time; -q and a
// log get none.
TEST_F(TerminalTest, DiffEndsWithASummaryOnATerminal) {
    Write("b", "0123456789 and some more");
    int status = -1;
    std::string shown = TypeAndRun("", {"diff", "o", "b", "d"}, status);
    EXPECT_EQ(status, 0);
    const std::string size = std::to_string(std::filesystem::file_size(Path("d")));
    const std::size_t line = shown.rfind("\r\r\n", shown.size() - 4) + 3;
    const std::string summary = shown.substr(line);
    EXPECT_EQ(summary.rfind("d: " + size + " bytes for a new file of 24 (", 0), 0u) << summary;
    EXPECT_NE(summary.find("%), original " + std::to_string(std::filesystem::file_size(Path("o"))) + " bytes, "),
              std::string::npos)
        << summary;
    EXPECT_EQ(summary.substr(summary.size() - 4), " s\r\n") << summary;
    EXPECT_EQ(TypeAndRun("", {"diff", "-f", "-q", "o", "b", "d"}, status), "");
    shown = TypeAndRun("", {"diff", "-f", "--no-progress", "o", "b", "d"}, status);
    EXPECT_EQ(shown.find("bytes for a new file"), std::string::npos) << shown;
}

// Binary data never goes to a terminal, nor is a patch read from one: both
// are refused before anything is read or written.
TEST_F(TerminalTest, BinaryDataToOrFromATerminalIsRefused) {
    Write("b", "another new file");
    struct Case {
        std::vector<std::string> args;
        int outputFd;  // -1: a file
        std::string err;
    };
    const std::string toTerminal = "roredar: refusing to write binary data to a terminal\n";
    const std::string fromTerminal = "roredar: refusing to read binary data from a terminal\n";
    const std::string diffHelp = "Try 'roredar diff --help' for more information.\n";
    const std::string applyHelp = "Try 'roredar apply --help' for more information.\n";
    const Case cases[] = {
        {{"diff", "o", "b", "-"}, m_slave, toTerminal + diffHelp},
        {{"diff", "o", "b", "/dev/stdout"}, m_slave, toTerminal + diffHelp},
        {{"apply", "o", "p", "-"}, m_slave, toTerminal + applyHelp},
        {{"apply", "o", "-", "n"}, -1, fromTerminal + applyHelp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        Ran ran = RunRoredar(m_dir, c.args, m_slave, Terminal::Foreground, c.outputFd);
        EXPECT_EQ(ran.status, 2);
        EXPECT_EQ(ran.err, c.err);
        EXPECT_EQ(Names(), (std::vector<std::string>{"b", "o", "old", "p"}));
    }
    EXPECT_EQ(Unread(), "");
}

TEST_F(TerminalTest, WithoutKeysTheRunCompletes) {
    Ran ran = RunRoredar(m_dir, {"apply", "-f", "-q", "o", "p", "old"}, m_slave, Terminal::Foreground);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(Read("old"), "x");
    termios after;
    tcgetattr(m_slave, &after);
    EXPECT_TRUE(SameSettings(after, m_before));
}

// Started in the background (a shell's "&"), roredar is not stopped for
// touching the terminal: it never does.
TEST_F(TerminalTest, InTheBackgroundTheTerminalIsLeftAlone) {
    Ran ran = RunRoredar(m_dir, {"apply", "-f", "-q", "o", "p", "old"}, m_slave, Terminal::Background);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(Read("old"), "x");
    termios after;
    tcgetattr(m_slave, &after);
    EXPECT_TRUE(SameSettings(after, m_before));
}
