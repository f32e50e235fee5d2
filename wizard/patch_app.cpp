#include "wizard/patch_app.h"

#include "wizard/patch_wizard.h"
#include "wizard/resources/resource.h"

BEGIN_MESSAGE_MAP(CPatchApp, CWinApp)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

// No name of its own: the string table's application title.
CPatchApp::CPatchApp() : CWinApp(nullptr) {}

BOOL CPatchApp::InitInstance() {
    Enable3dControls();
    CPatchWizard wizard;
    wizard.m_sheet.DoModal();
    return FALSE;
}
