/*
 * Shows open and save dialogs. CFileDialog keeps its arguments as a FileDialogRequest, and DoModal
 * hands a copy to the current factory, whose default RunFileDialog runs a QFileDialog set up by
 * ConfigureFileDialog. The filter text is parsed into descriptions and patterns and then rewritten
 * as Qt name filters. The path is stored only on IDOK, so a cancelled run keeps the one chosen
 * before.
 */
#include "platform/ui/file_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

#include "platform/ui/qt_text.h"

IMPLEMENT_DYNAMIC(CFileDialog, CWnd)

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD dwFlags,
                         LPCTSTR lpszFilter, CWnd* pParentWnd)
    : m_request{bOpenFileDialog, CString(lpszDefExt), CString(lpszFileName),
                dwFlags,         CString(lpszFilter), pParentWnd ? pParentWnd->GetSafeHwnd() : nullptr} {
    m_pParentWnd = pParentWnd;
}

INT_PTR CFileDialog::DoModal() {
    // Works on a copy so that the active window found here is not remembered: the next run looks
    // it up afresh.
    FileDialogRequest request = m_request;
    if (!request.owner) request.owner = QApplication::activeWindow();
    CString path;
    if (AfxGetDialogFactory().RunFileDialog(request, path) != IDOK) return IDCANCEL;
    m_strPathName = path;
    return IDOK;
}

// Gives the last part of the path, so "/data/report.txt" yields "report.txt"; empty until a file
// has been chosen.
CString CFileDialog::GetFileName() const { return AfxFromQt(QFileInfo(AfxToQt(m_strPathName)).fileName()); }

std::vector<FileFilter> ParseFileFilter(const CString& filter) {
    std::vector<FileFilter> filters;
    QStringList fields = AfxToQt(filter).split(QLatin1Char('|'));
    // Fields are taken in pairs. "Text|*.txt;*.log|All|*.*||" splits into six fields: two pairs
    // become entries and the empty third ends the loop. A description left without a pattern field
    // is dropped, and an empty text gives no entries.
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        if (fields[i].isEmpty() && fields[i + 1].isEmpty()) break;  // the closing "|"
        FileFilter entry{fields[i], {}};
        for (const QString& pattern : fields[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts))
            entry.patterns << pattern.trimmed();
        filters.push_back(entry);
    }
    return filters;
}

QStringList QtPatterns(const FileFilter& filter) {
    QStringList patterns;
    for (const QString& pattern : filter.patterns) patterns << (pattern == QLatin1String("*.*") ? "*" : pattern);
    return patterns;
}

// The entry "Text" with "*.txt" and "*.log" becomes "Text (*.txt *.log)". A description that
// already lists its patterns in parentheses still shows them, since only the last pair is hidden.
QStringList QtNameFilters(const CString& filter) {
    QStringList names;
    // The dialog hides what is in the last parentheses and shows the description.
    for (const FileFilter& entry : ParseFileFilter(filter))
        names << QStringLiteral("%1 (%2)").arg(entry.description, QtPatterns(entry).join(QLatin1Char(' ')));
    // The list must not be empty, because ConfigureFileDialog selects its first element.
    if (names.isEmpty()) names << QStringLiteral("(*)");
    return names;
}

void ConfigureFileDialog(QFileDialog& dialog, const FileDialogRequest& request) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setWindowTitle(request.openDialog ? QStringLiteral("Open") : QStringLiteral("Save As"));
    dialog.setAcceptMode(request.openDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // OFN_FILEMUSTEXIST counts for open dialogs only; a save dialog has to accept new names.
    bool mustExist = request.openDialog && (request.flags & OFN_FILEMUSTEXIST);
    dialog.setFileMode(mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // The option is a negative: Qt asks before overwriting only when this is a save dialog and
    // OFN_OVERWRITEPROMPT is set.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, request.openDialog || !(request.flags & OFN_OVERWRITEPROMPT));
    QStringList names = QtNameFilters(request.filter);
    dialog.setNameFilters(names);
    dialog.selectNameFilter(names.first());
    if (!request.defaultExtension.IsEmpty()) dialog.setDefaultSuffix(AfxToQt(request.defaultExtension));
    if (!request.fileName.IsEmpty()) dialog.selectFile(AfxToQt(request.fileName));
}

int CDialogFactory::RunFileDialog(const FileDialogRequest& request, CString& path) {
    QFileDialog dialog(request.owner);
    ConfigureFileDialog(dialog, request);
    // The selection is checked as well, since first() below needs at least one file.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
    path = AfxFromQt(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath());
    return IDOK;
}
