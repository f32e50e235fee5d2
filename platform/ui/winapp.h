#pragma once
// The application object and the entry routine. Exactly one CWinApp exists,
// constructed during static initialisation; it holds no Qt object, since Qt's
// application object lives only inside AfxWinMain.
#include "platform/core/cstring.h"
#include "platform/ui/cmdtarget.h"

class CWinApp : public CCmdTarget {
    DECLARE_DYNAMIC(CWinApp)
public:
    // Null name: the name is string AFX_IDS_APP_TITLE of the string table.
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitApplication();
    // FALSE ends the program without running the message loop.
    virtual BOOL InitInstance();
    virtual int Run();
    virtual int ExitInstance();

    // Qt's styles shade dialogs and controls already.
    BOOL Enable3dControls();
    // The help command: without a help file, a box naming the program and its version.
    void OnHelp();

    CString GetAppName() const;

private:
    CString m_strAppName;
};

CWinApp* AfxGetApp();
CString AfxGetAppName();
// A message box captioned with the application's name.
int AfxMessageBox(LPCTSTR text, UINT type = 0);

// Creates Qt's application object with no command-line arguments (the
// program's own arguments change nothing), runs the application object and
// returns its exit code.
int AfxWinMain(int argc, char** argv);
