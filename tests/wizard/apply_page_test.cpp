// The apply page: the paths it shows, and Finish with its outcomes, the
// busy cursor while it runs and the state it is entered again in.
#include <fcntl.h>
#include <cerrno>

#include <QApplication>

#include <QProgressBar>
#include <QTimer>
#include <QWindow>

#include "tests/wizard/support/wizard_fixture.h"

namespace {
using ApplyPageTest = WizardFixture;

// The named files are never written: the test only passes paths through the scripted dialogs and
// does not press Finish, so it is about the texts and buttons alone.
TEST_F(ApplyPageTest, ShowsTheChosenPathsAfreshOnEveryArrival) {
    WalkToApplyPage(Path("gearloft.exe"), Path("update.pat"), Path("gearloft-v2b.exe"));
    EXPECT_EQ(Title(), "Gearloft Patch - Step 5 of 5 - Apply patch");
    EXPECT_EQ(ControlText(m_apply, IDC_ORIGINAL_FILE), QString::fromStdString(Path("gearloft.exe")));
    EXPECT_EQ(ControlText(m_apply, IDC_PATCH_FILE), QString::fromStdString(Path("update.pat")));
    EXPECT_EQ(ControlText(m_apply, IDC_NEW_FILE), QString::fromStdString(Path("gearloft-v2b.exe")));
    EXPECT_EQ(ControlText(m_apply, IDC_STATUS), "Click on Finish to start...");
    EXPECT_TRUE(BackEnabled());
    EXPECT_TRUE(NextEnabled());
    EXPECT_EQ(NextText(), "Finish");

    // Two steps back lead from page 5 past the new file page to the patch page. The two steps
    // forward again need no second answer for the new file, because that page still has its path.
    Back();
    Back();
    Browse(m_patch, Path("other.pat"));
    Next();
    Next();
    EXPECT_EQ(ControlText(m_apply, IDC_PATCH_FILE), QString::fromStdString(Path("other.pat")));
}

TEST_F(ApplyPageTest, ASuccessfulRunSaysDoneAndClosesTheWizard) {
    DemoFiles demo = WriteDemo();
    WalkToApplyPage(demo.original, demo.patch, demo.newFile);
    QString statusDuringBox;
    bool backDuringBox = true, finishDuringBox = true;
    // The hook runs inside RunMessageBox, while the click on Finish has not yet returned, so it
    // sees the page as the user would behind the open box. The two flags start as true, the
    // opposite of what is expected, so a hook that never ran fails the test.
    m_dialogs.onMessageBox = [&] {
        statusDuringBox = ControlText(m_apply, IDC_STATUS);
        backDuringBox = BackEnabled();
        finishDuringBox = NextEnabled();
    };
    Next();  // Finish
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(m_dialogs.boxes[0].text, "Done!");
    EXPECT_EQ(m_dialogs.boxes[0].caption, "Gearloft Patch");
    EXPECT_EQ(m_dialogs.boxes[0].type, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(statusDuringBox, "Done!");
    EXPECT_FALSE(backDuringBox);
    EXPECT_FALSE(finishDuringBox);
    EXPECT_FALSE(Dialog()->isVisible());
    EXPECT_EQ(Dialog()->result(), ID_WIZFINISH);
    EXPECT_EQ(Read("gearloft-v2b.exe"), demo.expected);
}

TEST_F(ApplyPageTest, TheBarAndStatusLineFollowTheRunAndInputWaits) {
    // The original has 300,000 bytes and its successor 300,005, since ten bytes replace five. The
    // bar's expected maximum of 300,000 is therefore the size of the original, the file being
    // checked at that moment.
    DemoFiles demo = WriteDemo(300000);  // more than 65,535 bytes to check
    WalkToApplyPage(demo.original, demo.patch, demo.newFile);
    QString status;
    int barMaximum = 0;
    bool closeAccepted = true, openDuringRun = false, backDuringRun = true, finishDuringRun = true;
    std::optional<Qt::CursorShape> cursorDuringRun, cursorDuringBox;
    // Qt returns a null pointer when no override cursor is set; the empty optional keeps that case
    // apart from every real shape.
    auto cursor = [] {
        QCursor* shown = QApplication::overrideCursor();
        return shown ? std::optional(shown->shape()) : std::nullopt;
    };
    m_dialogs.onMessageBox = [&] { cursorDuringBox = cursor(); };
    // The timer is queued before the click and can fire only when events are processed. If the run
    // handled no events until its end, the values would keep their starting state and the checks
    // below would fail.
    QTimer::singleShot(0, [&] {  // runs at the first repaint inside the run
        cursorDuringRun = cursor();
        status = ControlText(m_apply, IDC_STATUS);
        backDuringRun = BackEnabled();
        finishDuringRun = NextEnabled();
        barMaximum = static_cast<QProgressBar*>(m_apply.m_progress.GetSafeHwnd())->maximum();
        // Closing through the window handle takes the way of a close request from the window
        // system, and gives false when the dialog refuses it. The clicks on Cancel and Back that
        // follow must have no effect either: the dialog stays visible and the result is still
        // ID_WIZFINISH.
        closeAccepted = Dialog()->windowHandle()->close();
        Button(IDCANCEL)->click();
        Back();
        openDuringRun = Dialog()->isVisible();
    });
    Next();  // Finish
    EXPECT_EQ(status, "Checking:");
    EXPECT_EQ(cursorDuringRun, Qt::WaitCursor);
    EXPECT_EQ(cursorDuringBox, std::nullopt);  // "Done!" waits for a click: the usual cursor
    EXPECT_EQ(cursor(), std::nullopt);
    EXPECT_EQ(barMaximum, 300000);
    EXPECT_FALSE(backDuringRun);
    EXPECT_FALSE(finishDuringRun);
    EXPECT_FALSE(closeAccepted);
    EXPECT_TRUE(openDuringRun);
    EXPECT_EQ(Dialog()->result(), ID_WIZFINISH);  // the run went on to the end
    EXPECT_EQ(Read("gearloft-v2b.exe"), demo.expected);
}

// A failed run: no "Done!", one warning lists every message (with the
// system's reason after the engine's when a file was refused), the status
// line then keeps the first, and Back and Finish are enabled again for a retry.
struct Failure {
    // Also becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // Runs before the pages are walked, so it can change the paths the user will choose, write
    // other files or replace system calls. The writer is handed in because the fixture's Write is
    // protected and a free lambda cannot call it.
    std::function<void(DemoFiles&, const FileWriter&)> prepare;
    std::vector<std::string> messageStarts;  // each message of the box begins so, in order
    // Null when the box ends with the last message itself.
    const char* reason = nullptr;            // the line that ends the box
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Failure.
// Without it a failing test would show the parameter as raw bytes.
void PrintTo(const Failure& failure, std::ostream* out) { *out << failure.name; }

// The messages a warning box lists, one paragraph each.
QStringList Messages(const ShownMessageBox& box) { return QString::fromStdString(box.text.str()).split("\n\n"); }

class ApplyFailureTest : public WizardFixture, public ::testing::WithParamInterface<Failure> {};

TEST_P(ApplyFailureTest, KeepsTheWizardOpenAndListsTheMessages) {
    DemoFiles demo = WriteDemo();
    GetParam().prepare(demo, [this](const std::string& name, const Bytes& data) { return Write(name, data); });
    WalkToApplyPage(demo.original, demo.patch, demo.newFile);
    // Taken after prepare, which may add files of its own such as other.exe; an earlier list would
    // make them look like leftovers of the run.
    std::vector<std::string> filesBefore = Names();
    bool busyDuringBox = true, barEmptyDuringBox = false;
    QString statusDuringBox;
    auto* bar = static_cast<QProgressBar*>(m_apply.m_progress.GetSafeHwnd());
    m_dialogs.onMessageBox = [&] {
        busyDuringBox = QApplication::overrideCursor() != nullptr;
        statusDuringBox = ControlText(m_apply, IDC_STATUS);
        barEmptyDuringBox = bar->value() == bar->minimum();  // a full bar would read as success
    };
    Next();  // Finish
    // The replaced calls are needed only up to here. TearDown restores them as well, which covers
    // a test that ends early.
    ActiveFileSysCalls() = SystemFileSysCalls();

    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    const ShownMessageBox& box = m_dialogs.boxes[0];
    EXPECT_EQ(box.caption, "Gearloft Patch");
    EXPECT_EQ(box.type, MB_OK | MB_ICONWARNING);
    QStringList messages = Messages(box);
    // The reason follows its message after a single line break, so it is still part of the last
    // paragraph. "Cannot open file X\nIs a directory" loses its last 15 characters and leaves
    // "Cannot open file X". Since the list itself is changed, the status line is later compared
    // with the message without its reason.
    if (GetParam().reason) {
        QString reasonLine = QString("\n") + GetParam().reason;
        EXPECT_TRUE(messages.last().endsWith(reasonLine)) << box.text.str();
        messages.last().chop(reasonLine.size());
    }
    // This must stop the test on a mismatch, because the loop below indexes the messages by the
    // expected count.
    ASSERT_EQ(static_cast<size_t>(messages.size()), GetParam().messageStarts.size()) << box.text.str();
    for (size_t i = 0; i < GetParam().messageStarts.size(); ++i)
        EXPECT_TRUE(messages[static_cast<qsizetype>(i)].startsWith(QString::fromStdString(GetParam().messageStarts[i])))
            << messages[static_cast<qsizetype>(i)].toStdString();
    EXPECT_EQ(ControlText(m_apply, IDC_STATUS), messages.first());  // the one that explains
    EXPECT_EQ(statusDuringBox, messages.first());
    EXPECT_FALSE(busyDuringBox);
    EXPECT_TRUE(barEmptyDuringBox);
    EXPECT_EQ(bar->value(), bar->minimum());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(Dialog()->isVisible());
    EXPECT_TRUE(BackEnabled());
    EXPECT_TRUE(NextEnabled());
    EXPECT_EQ(NextText(), "Finish");
    EXPECT_FALSE(Exists("gearloft-v2b.exe"));
    EXPECT_EQ(Names(), filesBefore);  // nothing half-written left behind
}

// Rows that give no reason leave it null. The space before "Cannot open file" matters: the message
// for the new file begins with it, the one for the original or the patch does not.
const Failure failures[] = {
    {"WrongOriginal",
     [](DemoFiles& demo, const FileWriter& write) { demo.original = write("other.exe", Bytes(20000, 'x')); },
     {"Original file is not the file the diff was created with.", "CRC failure : New derived file is corrupt."}},
    {"NewFileFailsItsCheck",
     [](DemoFiles& demo, const FileWriter& write) {
         // The two contents share no byte, so the patch is one insert of 1000 bytes. Changing a
         // single bit of the stored sum leaves the original acceptable, and the run fails only
         // when the finished new file is checked; hence one message here and two for
         // WrongOriginal.
         Bytes original(1000, 'a');
         Bytes patch = PatchWriter::MakePatch(original, Bytes(1000, 'b'), "Quorlend");
         patch[8 + 12 + 3] ^= 1;  // the new file's byte sum
         demo.original = write("gearloft.exe", original);
         demo.patch = write("update.pat", patch);
     },
     {"CRC failure : New derived file is corrupt.\nPatch file could be invalid"}},
    {"MissingOriginal",
     [](DemoFiles& demo, const FileWriter&) { demo.original += ".missing"; },
     {"Cannot open file "},
     "No such file or directory"},
    {"OriginalIsAFolder",
     [](DemoFiles& demo, const FileWriter&) { demo.original = std::filesystem::path(demo.original).parent_path(); },
     {"Cannot open file "},
     "Is a directory"},
    {"PatchIsAFolder",
     [](DemoFiles& demo, const FileWriter&) { demo.patch = std::filesystem::path(demo.patch).parent_path(); },
     {"Cannot open file "},
     "Is a directory"},
    {"NewFileIsAFolder",
     [](DemoFiles& demo, const FileWriter&) { demo.newFile = std::filesystem::path(demo.newFile).parent_path(); },
     {" Cannot open file "},
     "Is a directory"},
    {"FolderRefusesTheNewFile",
     [](DemoFiles&, const FileWriter&) {
         ActiveFileSysCalls().open = [](const char* path, int flags, mode_t mode) {
             // O_TMPFILE contains the bit of O_DIRECTORY, so all its bits are compared; a plain
             // test for a nonzero result would also refuse to open a folder. Opens that create
             // nothing go on to the system, and the original and the patch can still be read.
             if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
                 errno = EACCES;
                 return -1;
             }
             return SystemFileSysCalls().open(path, flags, mode);
         };
         // New files are made relative to their folder.
         ActiveFileSysCalls().openat = [](int folder, const char* name, int flags, mode_t mode) {
             if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
                 errno = EACCES;
                 return -1;
             }
             return SystemFileSysCalls().openat(folder, name, flags, mode);
         };
     },
     {" Cannot open file "},
     "Permission denied"},
    {"PatchUnreadable",  // the engine's message, then the system's failure
     [](DemoFiles&, const FileWriter&) {
         // Opening still works, so the failure first appears when the header is read.
         ActiveFileSysCalls().pread = [](int, void*, size_t, off_t) -> ssize_t {
             errno = EIO;
             return -1;
         };
     },
     {"Incorrect difference header", "Input/output error: "}},
    {"NewFileIsTheOriginal",
     [](DemoFiles& demo, const FileWriter&) { demo.newFile = demo.original; },
     {" Cannot open file "},
     "It is the original file or the patch file."},
    {"PatchOfAnotherSignature",
     [](DemoFiles& demo, const FileWriter& write) {
         // The patch is well formed apart from its signature, so the header is what gets it
         // refused.
         demo.patch = write("update.pat", PatchWriter::MakePatch(Bytes(10, 'a'), Bytes(10, 'b'), "RorEdar0001"));
     },
     {"Incorrect difference header"}},
    {"DiskFull",
     [](DemoFiles&, const FileWriter&) {
         // The new file may be created but no byte can be written to it, which makes the
         // comparison of folder names at the end of the test count most here.
         ActiveFileSysCalls().pwrite = [](int, const void*, size_t, off_t) -> ssize_t {
             errno = ENOSPC;
             return -1;
         };
     },
     {"No space left on device"}},
};

// Names each run after its row, as in KeepsTheWizardOpenAndListsTheMessages/DiskFull, instead of
// by index. The scratch folder turns that slash into an underscore, as it would otherwise split
// the path.
INSTANTIATE_TEST_SUITE_P(Runs, ApplyFailureTest, ::testing::ValuesIn(failures),
                         [](const auto& test) { return std::string(test.param.name); });

// After a failure the page is entered again as new: an empty bar and the
// first text.
TEST_F(ApplyPageTest, AfterAFailureTheUserCanCorrectAChoiceAndRetry) {
    DemoFiles demo = WriteDemo();
    WalkToApplyPage(Write("wrong.exe", Bytes(100, 'w')), demo.patch, demo.newFile);
    auto* bar = static_cast<QProgressBar*>(m_apply.m_progress.GetSafeHwnd());
    Next();  // Finish: fails
    ASSERT_EQ(m_dialogs.boxes.size(), 1u);
    EXPECT_EQ(ControlText(m_apply, IDC_STATUS), "Original file is not the file the diff was created with.");
    EXPECT_EQ(bar->value(), bar->minimum());
    // Leaving the page and coming back is enough to replace the failure's text, even with no
    // choice changed.
    Back();
    Next();
    EXPECT_EQ(ControlText(m_apply, IDC_STATUS), "Click on Finish to start...");
    EXPECT_EQ(bar->value(), bar->minimum());
    EXPECT_EQ(bar->minimum(), 0);
    // Three steps back reach the original's page. Only that path is chosen again; the patch and
    // the new file keep theirs on the way forward.
    Back();
    Back();
    Back();
    Browse(m_original, demo.original);
    Next();
    Next();
    Next();
    EXPECT_EQ(ControlText(m_apply, IDC_STATUS), "Click on Finish to start...");
    EXPECT_EQ(bar->value(), bar->minimum());
    Next();  // Finish again
    // The list of boxes is never cleared, so the first entry is still the warning and the second
    // belongs to the retry.
    ASSERT_EQ(m_dialogs.boxes.size(), 2u);
    EXPECT_EQ(m_dialogs.boxes[1].text, "Done!");
    EXPECT_EQ(Dialog()->result(), ID_WIZFINISH);
    EXPECT_EQ(Read("gearloft-v2b.exe"), demo.expected);
}
}  // namespace
