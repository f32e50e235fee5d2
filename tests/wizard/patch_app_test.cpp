// The application object: the modal wizard from start to end.
#include <QApplication>
#include <QTimer>

#include "tests/wizard/support/wizard_fixture.h"
#include "wizard/patch_app.h"

namespace {
// The sheet that InitInstance runs, found through its modal window.
CPropertySheet* RunningSheet() {
    return dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(QApplication::activeModalWidget()));
}

void Click(CWnd* window, int id) { static_cast<QPushButton*>(window->GetDlgItem(id)->GetSafeHwnd())->click(); }

class PatchAppTest : public ScratchFolder {
protected:
    ScriptedDialogs m_dialogs;
    CPatchApp m_app;
};

TEST_F(PatchAppTest, OpensStraightOnPageOneAndCancelEndsTheProgram) {
    QString title;
    int pages = 0;
    QTimer::singleShot(0, [&] {
        CPropertySheet* sheet = RunningSheet();
        ASSERT_NE(sheet, nullptr);
        title = sheet->GetSafeHwnd()->windowTitle();
        pages = sheet->GetPageCount();
        Click(sheet, IDCANCEL);
    });
    EXPECT_FALSE(m_app.InitInstance());
    EXPECT_EQ(title, "Gearloft Patch - Step 1 of 5 - Welcome");
    EXPECT_EQ(pages, 5);
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(PatchAppTest, FinishAppliesThePatchSaysDoneAndEndsTheProgram) {
    Bytes original(5000, 'o'), successor = Bytes(5000, 'o') + "v2b";
    m_dialogs.AnswerFileDialog(CString(Write("gearloft.exe", original)));
    m_dialogs.AnswerFileDialog(CString(Write("update.pat", PatchWriter::MakePatch(original, successor, "Quorlend"))));
    m_dialogs.AnswerFileDialog(CString(Path("gearloft-v2b.exe")));
    QTimer::singleShot(0, [&] {
        CPropertySheet* sheet = RunningSheet();
        ASSERT_NE(sheet, nullptr);
        Click(sheet, ID_WIZNEXT);
        for (int page = 1; page <= 3; ++page) {
            Click(sheet->GetActivePage(), IDC_BROWSE);
            Click(sheet, ID_WIZNEXT);
        }
        Click(sheet, ID_WIZNEXT);  // Finish
    });
    EXPECT_FALSE(m_app.InitInstance());
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].text, "Done!");
    EXPECT_EQ(Read("gearloft-v2b.exe"), successor);
}

TEST_F(PatchAppTest, HelpNamesTheProgramAndItsVersion) {
    QTimer::singleShot(0, [&] {
        CPropertySheet* sheet = RunningSheet();
        ASSERT_NE(sheet, nullptr);
        sheet->GetActivePage()->SendMessage(WM_COMMAND, MAKEWPARAM(ID_HELP, CN_COMMAND), 0);
        Click(sheet, IDCANCEL);
    });
    m_app.InitInstance();
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].text, "Gearloft Patch Wizard\nVersion 1.0");
    EXPECT_EQ(m_dialogs.boxes[0].caption, "Gearloft Patch Wizard");
}

TEST_F(PatchAppTest, AnswersWithTheApplicationBaseRecord) {
    EXPECT_EQ(m_app.GetRuntimeClass(), RUNTIME_CLASS(CWinApp));
    EXPECT_EQ(m_app.GetAppName(), "Gearloft Patch Wizard");
    EXPECT_EQ(AfxGetApp(), &m_app);
}
}  // namespace
