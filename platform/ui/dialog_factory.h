#pragma once
// The one seam through which the UI layer opens file dialogs and message
// boxes: the default runs Qt's dialogs, tests install their own answers.
#include "platform/core/cstring.h"

class QWidget;

// What a CFileDialog asks for.
struct FileDialogRequest {
    BOOL openDialog;           // FALSE: a save dialog
    CString defaultExtension;  // added to a name typed without one
    CString fileName;          // proposed name; empty: none
    DWORD flags;               // OFN_ values
    CString filter;            // "description|pattern|...|" ; empty: all files
    QWidget* owner;            // null: the active window
};

class CDialogFactory {
public:
    virtual ~CDialogFactory() = default;

    // IDOK with the full path in path, or IDCANCEL with path unchanged.
    virtual int RunFileDialog(const FileDialogRequest& request, CString& path);
    // The id of the button that closed the box (IDOK, IDCANCEL, IDYES, IDNO).
    virtual int RunMessageBox(QWidget* owner, const CString& text, const CString& caption, UINT type);
};

CDialogFactory& AfxGetDialogFactory();
// Installs factory (not owned; null restores Qt's dialogs); returns the one before.
CDialogFactory* AfxSetDialogFactory(CDialogFactory* factory);
