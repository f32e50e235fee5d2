#include "wizard/patch_app.h"

#include "platform/ui/property_sheet.h"
#include "wizard/file_pages.h"
#include "wizard/resources/resource.h"
#include "wizard/wiz_apply_patch.h"
#include "wizard/wiz_start.h"

BEGIN_MESSAGE_MAP(CPatchApp, CWinApp)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

// No name of its own: the string table's application title.
CPatchApp::CPatchApp() : CWinApp(nullptr) {}

BOOL CPatchApp::InitInstance() {
    Enable3dControls();
    CPropertySheet sheet;
    // The apply page reads the paths from indices 1 to 3: this order binds.
    CWizStart start;
    CWizChooseOrg chooseOriginal;
    CWizChoosePatch choosePatch;
    CWizChooseNewFile chooseNewFile;
    CWizApplyPatch applyPatch;
    sheet.AddPage(&start);
    sheet.AddPage(&chooseOriginal);
    sheet.AddPage(&choosePatch);
    sheet.AddPage(&chooseNewFile);
    sheet.AddPage(&applyPatch);
    sheet.m_psh.dwFlags |= PSH_WIZARD;
    sheet.DoModal();
    return FALSE;
}
