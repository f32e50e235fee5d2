#pragma once
// File dialogs: open or save, with filters in the "description|pattern|" form.
#include <memory>
#include <vector>

#include <QStringList>

#include "platform/ui/dialog_factory.h"
#include "platform/ui/wnd.h"

class QFileDialog;

class CFileDialog : public CWnd {
    DECLARE_DYNAMIC(CFileDialog)
public:
    explicit CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr, LPCTSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = nullptr,
                         CWnd* pParentWnd = nullptr);

    // IDOK when a name was chosen, IDCANCEL otherwise.
    virtual INT_PTR DoModal();
    CString GetPathName() const { return m_strPathName; }
    CString GetFileName() const;

private:
    FileDialogRequest m_request;
    CString m_strPathName;
};

// One description and its patterns, as a filter text lists them.
struct FileFilter {
    QString description;
    QStringList patterns;
};
std::vector<FileFilter> ParseFileFilter(const CString& filter);
// Qt's patterns for one filter: "*.*" becomes "*", so that it lists files
// without a dot as well.
QStringList QtPatterns(const FileFilter& filter);
// Qt's name filters for a filter text.
QStringList QtNameFilters(const CString& filter);
// Sets up a non-native Qt dialog as request asks. Open dialogs accept the
// name of a file that does not exist.
void ConfigureFileDialog(QFileDialog& dialog, const FileDialogRequest& request);
// The dialog the default factory runs, set up as request asks. It never
// answers a folder: naming one (or Open with an empty name) opens it.
std::unique_ptr<QFileDialog> MakeFileDialog(const FileDialogRequest& request);
