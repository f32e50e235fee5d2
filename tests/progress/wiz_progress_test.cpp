/*
 * Checks the progress reporter that drives a window's progress bar and status line. The fixture
 * builds real Qt widgets from dialog items, attaches the control wrappers to them and hands those
 * to the reporter; the tests then run phases and read the outcome back from the widgets. The bar
 * follows just the even positions, while error texts go both to the status line and to a list that
 * outlasts the phase. Two tests use a reporter without controls.
 */
#include <gtest/gtest.h>

#include <QProgressBar>
#include <QWidget>

#include "platform/ui/controls.h"
#include "platform/ui/dialog_builder.h"
#include "progress/wiz_progress.h"

namespace {
const DialogItem BarItem{DialogItemKind::ProgressBar, 1017, "Progress1", 96, 100, 184, 14, 0};
const DialogItem StatusItem{DialogItemKind::StaticOneLine, 1019, "Click on Finish to start...", 96, 89, 184, 8, 0};

// A window with the apply page's bar and status line, and a reporter attached to them.
class WizProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_progress.Attach(CreateDialogItem(BarItem, &m_window));
        m_status.Attach(CreateDialogItem(StatusItem, &m_window));
        m_reporter.SetProgressBar(&m_progress);
        m_reporter.SetStatusLine(&m_status);
    }
    // The cast is unchecked and relies on BarItem being of the ProgressBar kind. The tests need
    // the Qt widget to read the range.
    QProgressBar* Bar() { return static_cast<QProgressBar*>(m_progress.GetSafeHwnd()); }

    // The order of these members matters: the reporter is destroyed first, while the controls it
    // points to still exist, and the window last.
    QWidget m_window;
    CProgressCtrl m_progress;
    CStatic m_status;
    CWizProgress m_reporter;
};

TEST_F(WizProgressTest, StartPhaseSetsRangePositionAndCaption) {
    struct Case {
        LONG minimum, maximum, wantMaximum;
    };
    for (Case c :
         {Case{0, 0, 1}, Case{5, 5, 6}, Case{0, 1000, 1000}, Case{0, 70000, 70000}, Case{0, 0x7FFFFFFE, 0x7FFFFFFE}}) {
        // Moves the bar off its start, so that a StartPhase which failed to reset the position
        // would show.
        Bar()->setValue(Bar()->maximum());
        m_reporter.StartPhase(c.minimum, c.maximum, "Checking:");
        EXPECT_EQ(Bar()->minimum(), c.minimum);
        EXPECT_EQ(Bar()->maximum(), c.wantMaximum) << "maximum " << c.maximum;
        // The position starts at 0 or at the minimum if that is higher: 5 for the range 5..5,
        // which is widened to 5..6. 70000 shows that the range is not cut to 16 bits.
        EXPECT_EQ(m_progress.GetPos(), std::max<LONG>(0, c.minimum));
        EXPECT_EQ(m_status.GetWindowText(), "Checking:");
    }
}

TEST_F(WizProgressTest, OnlyEvenPositionsMoveTheBar) {
    m_reporter.StartPhase(0, 100000, "Apply diff:");
    EXPECT_TRUE(m_reporter.SetProgress(4096));
    EXPECT_EQ(m_progress.GetPos(), 4096);
    // An odd position is accepted and returns TRUE, but the bar stays at 4096.
    EXPECT_TRUE(m_reporter.SetProgress(4097));
    EXPECT_EQ(m_progress.GetPos(), 4096);
    EXPECT_TRUE(m_reporter.SetProgress(70000));
    EXPECT_EQ(m_progress.GetPos(), 70000);
}

TEST_F(WizProgressTest, EndPhaseFillsTheBarOnlyForAnEvenMaximum) {
    struct Case {
        LONG maximum, lastReported, wantPosition;
    };
    // EndPhase moves to the maximum under the same even rule. With 8193 the bar keeps the last
    // even report, 4096; with 8191 as the only report nothing has moved it, so it is still at 0.
    for (Case c : {Case{8192, 4096, 8192}, Case{8193, 4096, 4096}, Case{8193, 8191, 0}}) {
        m_reporter.StartPhase(0, c.maximum, "Checking:");
        m_reporter.SetProgress(c.lastReported);
        m_reporter.EndPhase();
        EXPECT_EQ(m_progress.GetPos(), c.wantPosition) << "maximum " << c.maximum;
        EXPECT_EQ(m_status.GetWindowText(), "Checking:");
    }
}

TEST_F(WizProgressTest, ReportErrorShowsTheTextLeavesTheBarAndKeepsEveryMessage) {
    m_reporter.StartPhase(0, 10000, "Checking:");
    m_reporter.SetProgress(4096);
    // Here ReportError returns to its caller and the phase can go on, whereas the console reporter
    // ends the process.
    m_reporter.ReportError("Original file is not the file the diff was created with.");
    m_reporter.ReportError("Incorrect difference header");
    EXPECT_EQ(m_status.GetWindowText(), "Incorrect difference header");
    EXPECT_EQ(m_progress.GetPos(), 4096);
    ASSERT_EQ(m_reporter.GetReportedMessages().size(), 2u);
    EXPECT_EQ(m_reporter.GetReportedMessages()[0], "Original file is not the file the diff was created with.");
    // The next phase replaces the text; the list stays.
    m_reporter.StartPhase(0, 10, "Apply diff:");
    EXPECT_EQ(m_status.GetWindowText(), "Apply diff:");
    EXPECT_EQ(m_reporter.GetReportedMessages().size(), 2u);
}

TEST_F(WizProgressTest, AFailureRepeatedByAHostilePatchIsListedOnce) {
    const char* unknown = "Unknown tag in diff file - possibly created by a more recent RorEdar";
    for (int i = 0; i < 100000; ++i) m_reporter.ReportError(unknown);
    m_reporter.ReportError("CRC failure : New derived file is corrupt.\nPatch file could be invalid");
    // This text is in the list already, though not as its last entry, so the whole list has to be
    // searched for duplicates. The status line shows it again all the same.
    m_reporter.ReportError(unknown);
    ASSERT_EQ(m_reporter.GetReportedMessages().size(), 2u);
    EXPECT_EQ(m_reporter.GetReportedMessages()[0], unknown);
    EXPECT_EQ(m_status.GetWindowText(), unknown);
}

// Counts its paints.
class PaintCounter : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST_F(WizProgressTest, SetProgressRepaintsPendingWindowsAtEveryCall) {
    PaintCounter window;
    window.resize(50, 50);
    window.show();
    m_reporter.StartPhase(0, 100, "Checking:");
    // One odd and one even position: the repaint must happen even when the bar does not move.
    for (LONG position : {1, 2}) {
        int before = window.paints;
        // update() just queues a paint and no event loop runs here, so the count can rise only if
        // SetProgress handles the pending events itself.
        window.update();
        m_reporter.SetProgress(position);
        EXPECT_GT(window.paints, before) << "position " << position;
    }
}

// The class has no record of its own, so a runtime class check cannot tell it from its base.
TEST(WizProgress, AnswersWithTheConsoleReporterRecord) {
    CWizProgress reporter;
    EXPECT_EQ(reporter.GetRuntimeClass(), RUNTIME_CLASS(DADDiffProgress));
    EXPECT_EQ(CRuntimeClass::FromName("CWizProgress"), nullptr);
}

TEST(WizProgress, WithoutControlsReportsQuietly) {
    CWizProgress reporter;
    reporter.StartPhase(0, 10, "Checking:");
    // Position 4 and maximum 10 are both even, so SetProgress and EndPhase take the path that
    // would move a bar, with none set.
    EXPECT_TRUE(reporter.SetProgress(4));
    reporter.ReportError("Incorrect difference header");
    reporter.EndPhase();
    EXPECT_EQ(reporter.GetReportedMessages().size(), 1u);
}
}  // namespace
