// File dialogs: filter texts, the Qt dialog's set-up, and the seam.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "platform/ui/file_dialog.h"
#include "tests/support/qt_printers.h"
#include "tests/support/scripted_dialogs.h"

namespace {
TEST(FileFilter, TranslatesIntoQtNameFilters) {
    struct Case {
        const char* filter;
        QStringList names;
    };
    const Case cases[] = {
        {"Patch Files (*.pat)|*.pat||", {"Patch Files (*.pat) (*.pat)"}},
        {"Patch Files (*.pat)|*.pat|All files (*)|*||", {"Patch Files (*.pat) (*.pat)", "All files (*) (*)"}},
        {"New File (*.*)|*.*||", {"New File (*.*) (*)"}},
        {"Gearloft 1.1 (gearloft.exe)|gearloft.exe|Original File (*.*)|*.*||",
         {"Gearloft 1.1 (gearloft.exe) (gearloft.exe)", "Original File (*.*) (*)"}},
        {"Texts|*.txt;*.doc||", {"Texts (*.txt *.doc)"}},
        {"", {"(*)"}},
    };
    for (const Case& c : cases) EXPECT_EQ(QtNameFilters(c.filter), c.names) << c.filter;
}

TEST(FileFilter, AllFilesListsFilesWithoutADot) {
    QTemporaryDir dir;
    for (const char* name : {"README", "gearloft.exe", "update.pat"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    std::vector<FileFilter> filters =
        ParseFileFilter("Gearloft 1.1 (gearloft.exe)|gearloft.exe|Original File (*.*)|*.*||");
    ASSERT_EQ(filters.size(), 2u);
    QDir folder(dir.path());
    // The patterns come from the second half of each pair, not from the name in the description's
    // brackets.
    EXPECT_EQ(folder.entryList(QtPatterns(filters[0]), QDir::Files, QDir::Name), QStringList{"gearloft.exe"});
    // README has no dot, so Qt would leave it out if "*.*" were passed on unchanged. The sort is
    // case-sensitive, which puts README first.
    EXPECT_EQ(folder.entryList(QtPatterns(filters[1]), QDir::Files, QDir::Name),
              (QStringList{"README", "gearloft.exe", "update.pat"}));
}

TEST(FileDialog, OpenAcceptsTheNameOfAMissingFile) {
    QTemporaryDir dir;
    QFileDialog dialog;
    // The leading TRUE asks for an open dialog, FALSE in the next test for a save dialog. The
    // flags are the same in both, so the overwrite flag must not get in the way of opening.
    ConfigureFileDialog(dialog,
                        {TRUE, "", "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "Patch Files (*.pat)|*.pat||", nullptr});
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    dialog.setDirectory(dir.path());
    dialog.selectFile("missing.pat");
    // QFileDialog declares accept() protected while QDialog has it public, hence the cast. The
    // call is virtual and still runs QFileDialog's own check, which in its existing-file mode
    // would refuse a missing name.
    static_cast<QDialog&>(dialog).accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.selectedFiles(), QStringList{dir.filePath("missing.pat")});
}

TEST(FileDialog, SaveProposesTheNameAndConfirmsOverwriting) {
    QFileDialog dialog;
    ConfigureFileDialog(dialog, {FALSE, "", "gearloft-v2b.exe", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                                 "New File (*.*)|*.*||", nullptr});
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
    // With this option off, Qt itself asks before an existing file is replaced.
    EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
    // No directory was given, so only the end of the absolute path is known here.
    EXPECT_TRUE(dialog.selectedFiles().first().endsWith("/gearloft-v2b.exe"));
    EXPECT_EQ(dialog.selectedNameFilter(), "New File (*.*)");  // the description, as shown
}

TEST(FileDialog, GoesThroughTheSeamAndKeepsThePathOnCancel) {
    ScriptedDialogs dialogs;
    dialogs.AnswerFileDialog(CString("/data/gearloft.exe"));
    dialogs.AnswerFileDialog(std::nullopt);
    CFileDialog open(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "A|*.exe||");
    ASSERT_EQ(open.DoModal(), IDOK);
    EXPECT_EQ(open.GetPathName(), "/data/gearloft.exe");
    EXPECT_EQ(open.GetFileName(), "gearloft.exe");
    EXPECT_EQ(open.DoModal(), IDCANCEL);
    EXPECT_EQ(open.GetPathName(), "/data/gearloft.exe");
    ASSERT_EQ(dialogs.fileRequests.size(), 2u);
    EXPECT_TRUE(dialogs.fileRequests[0].openDialog);
    EXPECT_EQ(dialogs.fileRequests[0].filter, "A|*.exe||");
    EXPECT_EQ(dialogs.fileRequests[0].flags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
}

// The real dialog, shown, typed into as a user types, with the keys going
// where Qt sends them: to the completion list while it shows.
class TypedDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(m_dir.path()).mkdir("sub");
        for (const char* name : {"gearloft.exe", "update.pat", "sub/inner.pat"}) {
            QFile file(m_dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    // waitActive false: the first keys arrive before the window is active, as
    // they do for a quick typist (Qt's list then keeps rows the name left).
    void Open(const char* filter, bool waitActive = true, BOOL openDialog = TRUE) {
        m_dialog = MakeFileDialog({openDialog, "", "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter, nullptr});
        m_dialog->setDirectory(m_dir.path());
        m_dialog->show();
        if (waitActive) {
            m_dialog->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(m_dialog.get()));
        }
        m_name = m_dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(m_name, nullptr);
        m_name->setFocus();
    }
    void Type(const QString& text) {
        for (QChar c : text) {
            QTest::keyClick(Target(), c.toLatin1());
            QTest::qWait(30);  // as fast as a quick typist, so that the list can show
        }
    }
    void Enter() {
        QTest::keyClick(Target(), Qt::Key_Return);
        QTest::qWait(50);
    }
    QWidget* Target() { return QApplication::activePopupWidget() ? QApplication::activePopupWidget() : m_name; }
    bool Accepted() { return !m_dialog->isVisible() && m_dialog->result() == QDialog::Accepted; }
    QString Directory() { return QDir(m_dialog->directory()).canonicalPath(); }

    QTemporaryDir m_dir;
    std::unique_ptr<QFileDialog> m_dialog;
    QLineEdit* m_name = nullptr;
};

TEST_F(TypedDialogTest, NamingAFolderOpensItAndIsNeverTheAnswer) {
    struct Case {
        const char* name;
        QString typed;
        QString folderAfter;  // relative to the scratch folder
    };
    const Case cases[] = {
        {"an empty name", "", ""},
        {"a folder's name", "sub", "sub"},
        {"a folder's name and a slash", "sub/", "sub"},
        {"a folder's full path", m_dir.filePath("sub"), "sub"},
        {"the folder itself", ".", ""},
    };
    for (BOOL openDialog : {TRUE, FALSE}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (openDialog ? " in Open" : " in Save"));
            Open("Patch Files (*.pat)|*.pat|All files (*)|*||", true, openDialog);
            Type(c.typed);
            Enter();
            EXPECT_FALSE(Accepted());
            EXPECT_EQ(Directory(), QDir(m_dir.filePath(c.folderAfter)).canonicalPath());
            EXPECT_EQ(m_name->text(), "");
            Enter();  // again, on the emptied name: still no answer
            EXPECT_FALSE(Accepted());
            Type("fresh.pat");  // a name of a missing file is an answer
            Enter();
            ASSERT_TRUE(Accepted());
            EXPECT_EQ(m_dialog->selectedFiles(),
                      QStringList{QDir(m_dir.filePath(c.folderAfter)).filePath("fresh.pat")});
        }
    }
}

// The first Enter chooses a typed name or full path, whatever Qt's list
// shows or keeps selected meanwhile.
TEST_F(TypedDialogTest, TheFirstEnterChoosesWhatIsTyped) {
    const char* const filters[] = {"Patch Files (*.pat)|*.pat|All files (*)|*||",
                                   "Gearloft 1.1 (gearloft.exe)|gearloft.exe|Original File (*.*)|*.*||"};
    const QString names[] = {"update.pat", "gearloft.exe"};
    for (bool waitActive : {true, false}) {
        for (int i = 0; i < 2; ++i) {
            for (bool full : {true, false}) {
                SCOPED_TRACE(names[i].toStdString() + (full ? " as a full path" : "") +
                             (waitActive ? "" : ", typed at once"));
                Open(filters[i], waitActive);
                QString path = m_dir.filePath(names[i]);
                Type(full ? path : names[i]);
                Enter();
                // A loaded machine may take longer than a typist to close it.
                ASSERT_TRUE(QTest::qWaitFor([&] { return Accepted(); }, 3000)) << m_name->text().toStdString();
                EXPECT_EQ(m_dialog->selectedFiles(), QStringList{path});
            }
        }
    }
}
}  // namespace
