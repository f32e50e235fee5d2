/*
 * Checks the console progress reporter by its stored range and mark count and by the exact bytes
 * it writes to standard error. A capture object points descriptor 2 at a temporary file, the
 * reporter runs a phase from StartPhase through SetProgress to EndPhase, and reading the text ends
 * the capture. Cases that raise a signal or end the process run in a death test's child, where the
 * exit code carries the verdict.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/console/keyboard.h"
#include "progress/diff_progress.h"

namespace {
// The console reporter with its fields in view.
class ProbeReporter : public DADDiffProgress {
public:
    LONG Minimum() const { return m_minimum; }
    LONG Maximum() const { return m_maximum; }
    LONG Marks() const { return m_marksDrawn; }
};

// Collects what the console (standard error) receives while it lives.
class ConsoleCapture {
public:
    // Text still buffered is flushed first, so that it goes to the old destination and not into
    // the file. Once descriptor 2 refers to the file, fd itself is no longer needed. The process
    // id keeps parallel test processes apart, but two captures alive in one process would share a
    // file.
    ConsoleCapture()
        : m_path(std::filesystem::temp_directory_path() / ("gearloft_console_" + std::to_string(getpid()))) {
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~ConsoleCapture() {
        Stop();
        std::filesystem::remove(m_path);
    }
    // Ends the capture before reading, so buffered output is in the file and anything written
    // later goes to the real console.
    std::string Text() {
        Stop();
        std::ifstream in(m_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    // m_saved is -1 once standard error is restored, which lets both Text and the destructor call
    // this. The flush must come before dup2, or the last captured bytes would land on the console.
    void Stop() {
        if (m_saved < 0) return;
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }
    std::filesystem::path m_path;
    int m_saved = -1;
};

const std::string Underscores(40, '_');
std::string Marks(int n) { return std::string(static_cast<size_t>(n), '#'); }
}  // namespace

TEST(ConsoleReporter, DrawsCaptionBarAndMarksIncrementally) {
    ConsoleCapture console;
    ProbeReporter reporter;
    reporter.StartPhase(0, 1000, "Checking:");
    EXPECT_TRUE(reporter.SetProgress(500));
    // 500 of 1000 gives 20 marks, and the first call has drawn all of them.
    EXPECT_TRUE(reporter.SetProgress(500));  // nothing more due
    EXPECT_TRUE(reporter.SetProgress(-7));   // below the minimum: nothing
    EXPECT_EQ(reporter.Marks(), 20);
    // Draws the 20 marks still lacking, ends the line and sets the range and the count back to
    // zero.
    reporter.EndPhase();
    EXPECT_EQ(reporter.Minimum(), 0);
    EXPECT_EQ(reporter.Maximum(), 0);
    EXPECT_EQ(reporter.Marks(), 0);
    EXPECT_EQ(console.Text(), "Checking:\r\n" + Underscores + "\r" + Marks(40) + "\r\n");
}

// Marks due: (position - minimum) * 40 / (maximum - minimum), for any 32-bit values.
TEST(ConsoleReporter, MarksFollowTheFormulaWithoutOverflow) {
    struct Case {
        LONG minimum, maximum, position;
        // What StartPhase keeps as maximum: an empty range such as 5..5 becomes 5..6, so the
        // formula never divides by zero.
        LONG storedMaximum;
        int marks;
    };
    // The division rounds down: 999 * 40 / 1000 is 39.96 and gives 39. From INT_MIN to INT_MAX the
    // width is 4294967295, and position 0 lies 2147483648 above the minimum, so neither the
    // differences nor the product fit in 32 bits.
    const Case cases[] = {
        {0, 1000, 999, 1000, 39},
        {0, 1000, 1000, 1000, 40},
        {0, 1000, 2000, 1000, 80},  // not capped at 40
        {5, 5, 5, 6, 0},
        {5, 5, 6, 6, 40},
        {0, 0, 1, 1, 40},
        {0, INT_MAX, INT_MAX - 1, INT_MAX, 39},
        {0, INT_MAX, INT_MAX / 2, INT_MAX, 19},
        {INT_MIN, INT_MAX, 0, INT_MAX, 20},
        {INT_MIN, INT_MAX, INT_MAX, INT_MAX, 40},
        {-100, 100, -100, 100, 0},
        {-100, 100, -95, 100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.minimum) + ".." + std::to_string(c.maximum) + " at " +
                     std::to_string(c.position));
        ConsoleCapture console;
        ProbeReporter reporter;
        reporter.StartPhase(c.minimum, c.maximum, "c");
        EXPECT_EQ(reporter.Maximum(), c.storedMaximum);
        EXPECT_TRUE(reporter.SetProgress(c.position));
        EXPECT_EQ(reporter.Marks(), c.marks);
        EXPECT_EQ(console.Text(), "c\r\n" + Underscores + "\r" + Marks(c.marks));
    }
}

TEST(ConsoleReporter, EmptyPhaseEndsWithAFullBar) {
    ConsoleCapture console;
    ProbeReporter reporter;
    reporter.StartPhase(0, 0, "Apply diff:");
    reporter.EndPhase();
    EXPECT_EQ(console.Text(), "Apply diff:\r\n" + Underscores + "\r" + Marks(40) + "\r\n");
}

TEST(ConsoleReporter, QuietDrawsNothingButCountsMarks) {
    ConsoleCapture console;
    ProbeReporter reporter;
    Console::SetQuiet(true);
    reporter.StartPhase(0, 40, "Checking:");
    reporter.SetProgress(20);
    Console::SetQuiet(false);
    EXPECT_EQ(reporter.Marks(), 20);
    // The 20 marks passed over in silence count as drawn, so position 25 adds just five. The
    // caption and the underscores are not made up for either.
    reporter.SetProgress(25);
    EXPECT_EQ(console.Text(), "#####");
}

// Ctrl-C (SIGINT) reaches SetProgress as character 3 after the next mark,
// and only then: a call that draws nothing does not look.
TEST(ConsoleReporterDeathTest, CtrlCStopsAfterTheNextMark) {
    // Position 0 draws no mark, so that call returns true although the signal is already pending.
    // Position 3 has three marks due but stops after one. The last SetProgress succeeds, since the
    // character has been consumed by then.
    EXPECT_EXIT(
        {
            Console::Start();
            std::raise(SIGINT);
            ProbeReporter reporter;
            reporter.StartPhase(0, 40, "c");
            bool quietCall = reporter.SetProgress(0);
            bool stopped = !reporter.SetProgress(3);
            std::exit(quietCall && stopped && reporter.Marks() == 1 && reporter.SetProgress(4) ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

// No mark is due yet, so the message follows directly on the carriage return that ends the
// underscores.
TEST(ConsoleReporterDeathTest, ReportErrorWritesTheMessageAndExits) {
    EXPECT_EXIT(
        {
            DADDiffProgress reporter;
            reporter.StartPhase(0, 10, "Checking:");
            reporter.ReportError("Aborting");
        },
        ::testing::ExitedWithCode(255), "^Checking:\r\n_{40}\rAborting\n$");
}

// The record can be found by name and leads to its base class, but it cannot create an object:
// CreateObject gives null.
TEST(ConsoleReporter, HasItsOwnRecord) {
    DADDiffProgress reporter;
    CRuntimeClass* record = reporter.GetRuntimeClass();
    EXPECT_EQ(record, CRuntimeClass::FromName("DADDiffProgress"));
    EXPECT_EQ(record->m_wSchema, 0xFFFFu);
    EXPECT_EQ(record->m_nObjectSize, static_cast<int>(sizeof(DADDiffProgress)));
    EXPECT_EQ(record->CreateObject(), nullptr);
    EXPECT_EQ(record->m_pBaseClass, RUNTIME_CLASS(CObject));
}
