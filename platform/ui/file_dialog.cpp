#include "platform/ui/file_dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>

#include "platform/ui/qt_text.h"

IMPLEMENT_DYNAMIC(CFileDialog, CWnd)

namespace {
// Qt's dialog with three habits changed. Qt answers the selection of its
// list before the typed name, and its list can keep rows selected that the
// name no longer names (the folders on the way of a typed full path, a
// folder opened by name): Enter then opened "/" or left Open disabled for the
// exact name of a file. Here Enter in the name box, or in the completion
// list when no entry of it was gone to, answers what is typed. Qt opens a
// folder that is named but keeps its name in the box, so that the next Open
// answered "folder/folder"; here the box is emptied: a folder is never the
// answer.
class FileChooser : public QFileDialog {
public:
    explicit FileChooser(QWidget* parent) : QFileDialog(parent) {}

    void accept() override {
        QString chosen = Chosen();
        if (chosen.isEmpty()) return;
        if (QFileInfo(chosen).isDir()) {
            setDirectory(chosen);
            if (QLineEdit* name = NameBox()) name->clear();
            return;
        }
        // Qt's own accept then answers the name, and asks before overwriting.
        if (auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView")))
            list->selectionModel()->clearSelection();
        QFileDialog::accept();
    }

protected:
    void showEvent(QShowEvent* event) override {
        QFileDialog::showEvent(event);
        QLineEdit* name = NameBox();
        if (m_name || !name) return;
        m_name = name;
        m_name->installEventFilter(this);
        if (name->completer()) {
            m_list = name->completer()->popup();
            m_list->installEventFilter(this);
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        bool ours = watched == m_name || (m_list && watched == m_list);
        if (!ours) return QFileDialog::eventFilter(watched, event);
        if (watched == m_list && event->type() == QEvent::Show) m_picked = false;
        if (event->type() != QEvent::KeyPress) return QFileDialog::eventFilter(watched, event);
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            if (watched == m_list) m_picked = true;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (watched == m_list && m_picked) break;  // Enter takes the entry gone to
            if (m_list) m_list->hide();
            accept();
            return true;
        default: break;
        }
        return QFileDialog::eventFilter(watched, event);
    }

private:
    QLineEdit* NameBox() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

    // The typed name, from the folder shown; with none, what the list has
    // selected (a folder to open) or else the folder shown.
    QString Chosen() const {
        QLineEdit* name = NameBox();
        if (name && !name->text().isEmpty()) return QDir(directory()).absoluteFilePath(name->text());
        return selectedFiles().value(0);
    }

    QLineEdit* m_name = nullptr;
    QAbstractItemView* m_list = nullptr;  // the completion list
    bool m_picked = false;                // an entry of it was gone to since it showed
};
}  // namespace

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

std::unique_ptr<QFileDialog> MakeFileDialog(const FileDialogRequest& request) {
    auto dialog = std::make_unique<FileChooser>(request.owner);
    ConfigureFileDialog(*dialog, request);
    return dialog;
}

int CDialogFactory::RunFileDialog(const FileDialogRequest& request, CString& path) {
    std::unique_ptr<QFileDialog> dialog = MakeFileDialog(request);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return IDCANCEL;
    QFileInfo chosen(dialog->selectedFiles().first());
    if (chosen.isDir()) return IDCANCEL;  // made since it was named
    path = AfxFromQt(chosen.absoluteFilePath());
    return IDOK;
}
