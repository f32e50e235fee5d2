// File dialogs: filter texts, the Qt dialog's set-up, and the seam.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>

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
    EXPECT_EQ(folder.entryList(QtPatterns(filters[0]), QDir::Files, QDir::Name), QStringList{"gearloft.exe"});
    EXPECT_EQ(folder.entryList(QtPatterns(filters[1]), QDir::Files, QDir::Name),
              (QStringList{"README", "gearloft.exe", "update.pat"}));
}

TEST(FileDialog, OpenAcceptsTheNameOfAMissingFile) {
    QTemporaryDir dir;
    QFileDialog dialog;
    ConfigureFileDialog(dialog,
                        {TRUE, "", "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "Patch Files (*.pat)|*.pat||", nullptr});
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    dialog.setDirectory(dir.path());
    dialog.selectFile("missing.pat");
    static_cast<QDialog&>(dialog).accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.selectedFiles(), QStringList{dir.filePath("missing.pat")});
}

TEST(FileDialog, SaveProposesTheNameAndConfirmsOverwriting) {
    QFileDialog dialog;
    ConfigureFileDialog(dialog, {FALSE, "", "gearloft-v2b.exe", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                                 "New File (*.*)|*.*||", nullptr});
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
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
}  // namespace
