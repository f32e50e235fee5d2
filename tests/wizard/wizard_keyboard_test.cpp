// The wizard walked with the keyboard alone: where each page puts the focus,
// and that the same keys do the same on every page and never cancel.
#include <QApplication>
#include <QTest>

#include "tests/wizard/support/wizard_fixture.h"

namespace {
class KeyboardWalkTest : public WizardFixture {
protected:
    void SetUp() override {
        WizardFixture::SetUp();
        Dialog()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Dialog()));
    }
    QWidget* Focus() { return QApplication::focusWidget(); }
    QWidget* BrowseOf(CPropertyPage& page) { return page.GetDlgItem(IDC_BROWSE)->GetSafeHwnd(); }
    void Press(Qt::Key key) { QTest::keyClick(Focus() ? Focus() : Dialog(), key); }
    bool Cancelled() { return !Dialog()->isVisible() && Dialog()->result() == IDCANCEL; }
};

TEST_F(KeyboardWalkTest, EachPageStartsOnTheControlAUserGoesToFirst) {
    DemoFiles demo = WriteDemo();
    EXPECT_EQ(Focus(), Button(ID_WIZNEXT));
    Press(Qt::Key_Space);
    CPropertyPage* filePages[] = {&m_original, &m_patch, &m_newFile};
    const std::string paths[] = {demo.original, demo.patch, demo.newFile};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 2);
        ASSERT_EQ(m_sheet.GetActivePage(), filePages[i]);
        EXPECT_EQ(Focus(), BrowseOf(*filePages[i]));
        m_dialogs.AnswerFileDialog(CString(paths[i]));
        Press(Qt::Key_Space);  // Browse
        EXPECT_EQ(PathShown(*filePages[i]), QString::fromStdString(paths[i]));
        EXPECT_EQ(Focus(), Button(ID_WIZNEXT));  // a file chosen: on to the next step
        Press(Qt::Key_Space);
        ASSERT_FALSE(Cancelled());
    }
    ASSERT_EQ(m_sheet.GetActivePage(), &m_apply);
    EXPECT_EQ(Focus(), Button(ID_WIZNEXT));
    EXPECT_EQ(NextText(), "Finish");
    Press(Qt::Key_Space);
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].text, "Done!");
    EXPECT_EQ(Dialog()->result(), ID_WIZFINISH);
    EXPECT_EQ(Read("gearloft-v2b.exe"), demo.expected);
}

// Enter presses the button under the focus: Browse opens the dialog, even
// before a file is chosen; once one is, the focus is on Next and Enter goes on.
TEST_F(KeyboardWalkTest, EnterBrowsesThenGoesOn) {
    DemoFiles demo = WriteDemo();
    Press(Qt::Key_Return);
    const std::pair<CPropertyPage*, std::string> steps[] = {{&m_original, demo.original},
                                                            {&m_patch, demo.patch},
                                                            {&m_newFile, demo.newFile}};
    for (const auto& [page, path] : steps) {
        ASSERT_EQ(m_sheet.GetActivePage(), page);
        size_t dialogsBefore = m_dialogs.fileRequests.size();
        Press(Qt::Key_Return);  // Browse, cancelled: nothing changes
        EXPECT_EQ(m_dialogs.fileRequests.size(), dialogsBefore + 1);
        EXPECT_EQ(Focus(), BrowseOf(*page));
        EXPECT_EQ(PathShown(*page), "");
        m_dialogs.AnswerFileDialog(CString(path));
        Press(Qt::Key_Return);  // Browse again, a file chosen
        EXPECT_EQ(PathShown(*page), QString::fromStdString(path));
        EXPECT_EQ(Focus(), Button(ID_WIZNEXT));
        Press(Qt::Key_Return);  // Next, not the dialog again
        EXPECT_EQ(m_dialogs.fileRequests.size(), dialogsBefore + 2);
    }
    ASSERT_EQ(m_sheet.GetActivePage(), &m_apply);
    Press(Qt::Key_Return);  // Finish
    EXPECT_EQ(Dialog()->result(), ID_WIZFINISH);
    EXPECT_EQ(Read("gearloft-v2b.exe"), demo.expected);
}

// A failed run disables Finish under the focus; when the box closes, the
// focus is on Finish again, so another Space retries and does not cancel.
TEST_F(KeyboardWalkTest, AfterAFailedRunTheFocusIsOnFinishNotCancel) {
    DemoFiles demo = WriteDemo();
    WalkToApplyPage(demo.original + ".missing", demo.patch, demo.newFile);
    ASSERT_EQ(Focus(), Button(ID_WIZNEXT));
    QWidget* focusDuringBox = nullptr;
    m_dialogs.onMessageBox = [&] { focusDuringBox = Focus(); };
    Press(Qt::Key_Space);  // Finish: fails
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_NE(focusDuringBox, Button(IDCANCEL));
    EXPECT_EQ(Focus(), Button(ID_WIZNEXT));
    Press(Qt::Key_Space);  // a second try, not a Cancel
    EXPECT_EQ(m_dialogs.boxes.size(), 2u);
    EXPECT_FALSE(Cancelled());
    EXPECT_TRUE(Dialog()->isVisible());
}
}  // namespace
