// roredar on a terminal: Ctrl-C typed during a run arrives as character 3,
// the run ends with "Aborting" and status 255, the terminal's settings come
// back and nothing is left behind.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>

#include "tests/cli/run_roredar.h"
#include "tests/engine/apply_support.h"

namespace {
class TerminalTest : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        // Large enough for marks, and so key looks, inside the checking pass.
        Bytes original(1 << 20, '\0');
        for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>(i * 31 + (i >> 9));
        Write("o", original);
        Write("p", PatchFor(original, "x", Hex({0x00, 'x', 0x0F})));
        Write("old", "precious");
        ASSERT_EQ(openpty(&m_master, &m_slave, nullptr, nullptr, nullptr), 0);
        // Keys typed stay characters (no signal, no echo), so they wait in
        // the input queue until roredar reads them.
        termios settings;
        tcgetattr(m_slave, &settings);
        settings.c_lflag &= static_cast<tcflag_t>(~(ISIG | ECHO));
        settings.c_lflag |= ICANON;
        tcsetattr(m_slave, TCSANOW, &settings);
        tcgetattr(m_slave, &m_before);
    }
    void TearDown() override {
        if (m_master >= 0) close(m_master);
        if (m_slave >= 0) close(m_slave);
        ScratchFolder::TearDown();
    }
    // Types keys, runs roredar with the terminal as standard input and
    // returns what it wrote to standard error.
    Ran TypeAndRun(const std::string& keys, const std::vector<std::string>& args) {
        EXPECT_EQ(write(m_master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        return RunRoredar(m_dir, args, m_slave, Terminal::Foreground);
    }
    bool TerminalRestored() {
        termios after;
        tcgetattr(m_slave, &after);
        return after.c_lflag == m_before.c_lflag && after.c_cc[VMIN] == m_before.c_cc[VMIN];
    }

    int m_master = -1;
    int m_slave = -1;
    termios m_before{};
};
}  // namespace

TEST_F(TerminalTest, CtrlCStopsTheRunAndRestoresTheTerminal) {
    struct Case {
        const char* name;
        std::string keys;
        std::vector<std::string> args;
        std::string err;
    };
    const std::string bar = "Checking:\r\n" + std::string(40, '_') + "\r";
    const Case cases[] = {
        {"Ctrl-C at the first mark", "\x03", {"apply", "o", "p", "old"}, bar + "#Aborting\n"},
        {"another key is dropped", "x\x03", {"apply", "o", "p", "old"}, bar + "##Aborting\n"},
        {"quiet still looks at the keyboard", "\x03", {"apply", "-q", "o", "p", "old"}, "Aborting\n"},
        // The dry run's reporter goes on after a failure, but not after a stop.
        {"a dry run stops too", "\x03", {"apply", "--check", "o", "p"}, bar + "#Aborting\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tcflush(m_slave, TCIFLUSH);
        Ran ran = TypeAndRun(c.keys, c.args);
        EXPECT_EQ(ran.status, 255);
        EXPECT_EQ(ran.err, c.err);
        EXPECT_TRUE(TerminalRestored());
        EXPECT_EQ(Read("old"), "precious");
        EXPECT_EQ(Names(), (std::vector<std::string>{"o", "old", "p"}));
    }
}

TEST_F(TerminalTest, WithoutKeysTheRunCompletes) {
    Ran ran = TypeAndRun("", {"apply", "-q", "o", "p", "old"});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(Read("old"), "x");
    EXPECT_TRUE(TerminalRestored());
}

// Started in the background (a shell's "&"), roredar leaves the terminal
// alone instead of being stopped for touching it.
TEST_F(TerminalTest, InTheBackgroundTheTerminalIsLeftAlone) {
    Ran ran = RunRoredar(m_dir, {"apply", "-q", "o", "p", "old"}, m_slave, Terminal::Background);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(Read("old"), "x");
    EXPECT_TRUE(TerminalRestored());
}
