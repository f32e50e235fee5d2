// The application object: the modal wizard from start to end.
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include "tests/wizard/support/wizard_fixture.h"
#include "wizard/patch_app.h"

namespace {
// The sheet that InitInstance runs, found through its modal window.
CPropertySheet* RunningSheet() {
    // The cast gives null when the window is something other than a property sheet, so callers
    // assert the result before using it.
    return dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(QApplication::activeModalWidget()));
}

// The id must belong to a push button, as the cast does not check it. The click is handled before
// this function returns.
void Click(CWnd* window, int id) { static_cast<QPushButton*>(window->GetDlgItem(id)->GetSafeHwnd())->click(); }

class PatchAppTest : public ScratchFolder {
protected:
    // Once the modal wizard runs: Next, then browse and Next on pages 2 to 4, then Finish.
    static void WalkToFinishOnceRunning() {
        // InitInstance does not return until the wizard closes, so the clicks are queued before it
        // is called and run inside the wizard's own event loop.
        QTimer::singleShot(0, [] {
            CPropertySheet* sheet = RunningSheet();
            ASSERT_NE(sheet, nullptr);
            Click(sheet, ID_WIZNEXT);
            // The counter starts from page index 1, which is page 2. The active page is asked for
            // again in each round because Next has just changed it.
            for (int page = 1; page <= 3; ++page) {
                Click(sheet->GetActivePage(), IDC_BROWSE);
                Click(sheet, ID_WIZNEXT);
            }
            // The last page reuses the Next button for Finish, so the id is the same.
            Click(sheet, ID_WIZNEXT);  // Finish
        });
    }

    // Declared before the application so that it is built first and destroyed last; the script is
    // installed for the application's whole life.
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
    // False tells the framework not to enter a main message loop: the modal wizard was the whole
    // program.
    EXPECT_FALSE(m_app.InitInstance());
    EXPECT_EQ(title, "Gearloft Patch - Step 1 of 5 - Welcome");
    EXPECT_EQ(pages, 5);
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(PatchAppTest, FinishAppliesThePatchSaysDoneAndEndsTheProgram) {
    Bytes original(5000, 'o'), successor = Bytes(5000, 'o') + "v2b";
    // The script hands answers out first in, first out, so they are queued in page order:
    // original, patch, new file.
    m_dialogs.AnswerFileDialog(CString(Write("gearloft.exe", original)));
    m_dialogs.AnswerFileDialog(CString(Write("update.pat", PatchWriter::MakePatch(original, successor, "Quorlend"))));
    m_dialogs.AnswerFileDialog(CString(Path("gearloft-v2b.exe")));
    WalkToFinishOnceRunning();
    EXPECT_FALSE(m_app.InitInstance());
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].text, "Done!");
    EXPECT_EQ(Read("gearloft-v2b.exe"), successor);
}

// Answers Qt's own modal dialogs as they come up: file dialogs with the next
// path typed in, message boxes with their default button.
class QtDialogAnswerer {
public:
    explicit QtDialogAnswerer(std::vector<std::string> paths) : m_paths(std::move(paths)) {
        // Polls every 5 ms, because each modal dialog runs a nested event loop that blocks the
        // code which opened it, while timers still fire there. The connection ends with the timer,
        // so it cannot outlive this object.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { AnswerModal(); });
        m_timer.start(5);
    }
    std::vector<QString> boxTexts;

private:
    void AnswerModal() {
        QWidget* modal = QApplication::activeModalWidget();
        // The wizard itself is modal too; it matches neither branch and is left to the queued
        // clicks.
        if (auto* files = qobject_cast<QFileDialog*>(modal); files && !m_paths.empty()) {
            files->selectFile(QString::fromStdString(m_paths.front()));
            // Removed before the dialog is accepted, so that the next file dialog gets the next
            // path even if it opens at once.
            m_paths.erase(m_paths.begin());
            // Called by name through the meta-object because QFileDialog declares accept as
            // protected.
            QMetaObject::invokeMethod(files, "accept");
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxTexts.push_back(box->text());
            box->defaultButton() ? box->defaultButton()->click() : box->accept();
        }
    }
    std::vector<std::string> m_paths;
    QTimer m_timer;
};

TEST_F(PatchAppTest, WalksToDoneWithQtsOwnDialogs) {
    // Overrides the installation made by m_dialogs, whose destructor later puts back the factory
    // that was active before the test.
    AfxSetDialogFactory(nullptr);  // Qt's dialogs, not the script
    Bytes original(3000, 'o'), successor = "v2b" + Bytes(3000, 'o');
    Write("gearloft.exe", original);
    Write("update.pat", PatchWriter::MakePatch(original, successor, "Quorlend"));
    QtDialogAnswerer answerer({Path("gearloft.exe"), Path("update.pat"), Path("gearloft-v2b.exe")});
    WalkToFinishOnceRunning();
    EXPECT_FALSE(m_app.InitInstance());
    EXPECT_EQ(answerer.boxTexts, std::vector<QString>{"Done!"});
    EXPECT_EQ(Read("gearloft-v2b.exe"), successor);
}

TEST_F(PatchAppTest, HelpNamesTheProgramAndItsVersion) {
    QTimer::singleShot(0, [&] {
        CPropertySheet* sheet = RunningSheet();
        ASSERT_NE(sheet, nullptr);
        // Sends the help command straight to the page. The script answers the box at once, and
        // Cancel must follow, or InitInstance would not return.
        sheet->GetActivePage()->SendMessage(WM_COMMAND, MAKEWPARAM(ID_HELP, CN_COMMAND), 0);
        Click(sheet, IDCANCEL);
    });
    m_app.InitInstance();
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].text, "Gearloft Patch Wizard\nVersion 1.0");
    EXPECT_EQ(m_dialogs.boxes[0].caption, "Gearloft Patch Wizard");
}

TEST_F(PatchAppTest, AnswersWithTheApplicationBaseRecord) {
    // The expected record is that of CWinApp, so CPatchApp answers with its base class's record
    // and not one of its own.
    EXPECT_EQ(m_app.GetRuntimeClass(), RUNTIME_CLASS(CWinApp));
    EXPECT_EQ(m_app.GetAppName(), "Gearloft Patch Wizard");
    EXPECT_EQ(AfxGetApp(), &m_app);
}
}  // namespace
